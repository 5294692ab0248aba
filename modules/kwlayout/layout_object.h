// A layout object: the layout attributes of the input text and of the output text, and
// the code pages of both, set by values lists and used by every transform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "code_pages.h"
#include "qel40api/layout_module.h"

namespace qel::kwlayout {

// The five text attributes of one side, as the values of layout_module.h.
struct TextAttributes {
    int32_t typeOfText = QEL_LAYOUT_TEXT_IMPLICIT;
    int32_t orientation = QEL_LAYOUT_ORIENTATION_LTR;
    int32_t swapping = QEL_LAYOUT_SWAPPING_NO;
    int32_t numerals = QEL_LAYOUT_NUMERALS_NOMINAL;
    int32_t textShaping = QEL_LAYOUT_TEXT_NOMINAL;

    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

class LayoutObject {
public:
    // From a locale name "ll_TT.NNNN": code page NNNN on both sides, default attributes.
    // Nothing for a malformed name or a code page the module does not know.
    static std::optional<LayoutObject> create(std::string_view localeName);

    // Applies a values list ended by id 0, all or nothing. Returns 0, or an errno value
    // with *refusedIndex (when not null) the position of the entry refused.
    int setValues(const LayoutValueRecord* values, int* refusedIndex);

    // Lays the input bytes out into `output`, whose size is *outputLength; *outputLength
    // becomes the bytes written. Returns 0, E2BIG when the result did not fit (what fits
    // is written), or another errno value on failure.
    int transform(const unsigned char* input, std::size_t inputLength, unsigned char* output,
                  std::size_t* outputLength) const;

    const TextAttributes& inputAttributes() const { return input_; }
    const TextAttributes& outputAttributes() const { return output_; }

private:
    LayoutObject(CodePage inputCodePage, CodePage outputCodePage)
        : inputCodePage_(std::move(inputCodePage)), outputCodePage_(std::move(outputCodePage)) {}

    int shapeLetters(std::u16string& logicalText) const;
    int shapeDigits(std::u16string& logicalText) const;

    TextAttributes input_;
    TextAttributes output_;
    CodePage inputCodePage_;
    CodePage outputCodePage_;
};

}  // namespace qel::kwlayout
