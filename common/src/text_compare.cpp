/*
 * Compares two texts byte by byte after tolower on each unsigned byte; different lengths never
 * match.
 */
#include "common/text_compare.h"

#include <cctype>

namespace qel::common {

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace qel::common
