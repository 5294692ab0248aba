// The binding of the layout services module (kwlayout) for bidirectional tables: loading
// it, and creating and destroying the layout object of each direction of a table.
// Transforming an item is layout_transform.h.
#pragma once

#include <array>
#include <cstdint>

#include "conv_error_detail.h"

namespace qel::api {

// Layout kinds kept in TableDescriptor::layoutKind.
inline constexpr int16_t kLayoutNone = 0;
inline constexpr int16_t kLayoutArabic = 1;
inline constexpr int16_t kLayoutHebrew = 2;

// Loads the layout module and looks up its four entries; the kind follows the table's
// local code page ("1256" Arabic, "1255" Hebrew). kLayoutNone when the module or an entry
// is missing (the table then works without layout) or the code page has no layout.
int16_t loadLayoutModule(const char (&localCodePage)[4]);

// The five values an attribute word selects, in the order of the values list: text type,
// orientation, numerals, swapping, text shaping.
std::array<int32_t, 5> layoutValuesOf(uint32_t attributes);

// Creates the descriptor's layout object for its layoutKind from its inLayout and
// outLayout; Arabic objects also get the code pages (input `secondName`, output
// `firstName`). kLayoutFailed with the error detail filled when a step fails.
WalkResult createLayout(TableDescriptor& descriptor, const char* firstName,
                        const char* secondName);

// Destroys the descriptor's layout object, if any, and forgets it.
WalkResult destroyLayout(TableDescriptor& descriptor);

}  // namespace qel::api
