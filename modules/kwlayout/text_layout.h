// The ICU steps of a layout transform on UTF-16 text: reordering between logical and
// visual order with optional mirroring, and Arabic letter and digit shaping.
#pragma once

#include <unicode/ubidi.h>
#include <unicode/ubiditransform.h>

#include <cstdint>
#include <string>

namespace qel::kwlayout {

struct TextOrder {
    UBiDiLevel paragraphLevel;  // UBIDI_LTR, UBIDI_RTL or UBIDI_DEFAULT_LTR
    UBiDiOrder order;           // UBIDI_LOGICAL or UBIDI_VISUAL
};

// Rewrites `text` from one order to the other; `mirror` swaps the mirrored characters
// (brackets and the like) of right-to-left runs. The length does not change.
// Returns 0 or an errno value.
int reorder(std::u16string& text, TextOrder from, TextOrder to, bool mirror);

// u_shapeArabic on text in logical order with `options` (letter and digit options only;
// the text direction and the fixed length are added here, so a lam-alef ligature leaves
// a blank beside it and unshaping one takes the blank beside it).
// Returns 0 or an errno value.
int shapeLogical(std::u16string& text, uint32_t options);

}  // namespace qel::kwlayout
