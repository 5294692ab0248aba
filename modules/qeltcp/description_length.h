// How many bytes of a parameter description travel with a call: the codes up to and
// including DESC_END, walked code by code with their operand lengths (an operand may hold
// the byte X'FF'). Like the conversion driver, the walk also ends after 30 top-level
// entries (a group with its items is one), so a description without an end code is
// bounded; a code no description holds ends it with an error.
#pragma once

#include <cstddef>
#include <variant>

#include "qel40api.h"

namespace qel::tcp {

struct InvalidDescriptionCode {
    unsigned char code;
};

std::variant<std::size_t, InvalidDescriptionCode> descriptionLength(
    const ParmDescriptionByte* description);

}  // namespace qel::tcp
