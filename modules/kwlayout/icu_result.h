// How a failing ICU call shows in the module's results: an errno value, never an
// exception or an ICU code.
#pragma once

#include <unicode/utypes.h>

#include <cerrno>

namespace qel::kwlayout {

inline int errnoForIcu(UErrorCode status) {
    switch (status) {
        case U_MEMORY_ALLOCATION_ERROR: return ENOMEM;
        case U_NO_SPACE_AVAILABLE: return ENOSPC;  // a lam-alef with no blank to expand into
        case U_BUFFER_OVERFLOW_ERROR: return E2BIG;
        default: return EIO;
    }
}

}  // namespace qel::kwlayout
