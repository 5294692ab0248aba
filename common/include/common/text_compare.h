// Comparing names the way the run time does: letter case aside.
#pragma once

#include <string_view>

namespace qel::common {

// True when the two texts are equal apart from the case of their letters.
bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept;

}  // namespace qel::common
