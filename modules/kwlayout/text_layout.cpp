/*
 * Runs two ICU layout steps on a UTF-16 string in place: reorder passes the text through a
 * UBiDiTransform, and shapeLogical passes it through u_shapeArabic. Each writes into a buffer of
 * the input's length and moves that buffer over the input only on success. An ICU failure is
 * returned as an errno value from errnoForIcu and leaves the text as it was.
 */
#include "text_layout.h"

#include <unicode/ubiditransform.h>
#include <unicode/ushape.h>

#include <memory>

#include "icu_result.h"

namespace qel::kwlayout {

namespace {

// A deleter that lets unique_ptr close the transform on every return, including the one after a
// failed transform call.
struct TransformCloser {
    void operator()(UBiDiTransform* transform) const { ubiditransform_close(transform); }
};

}  // namespace

int reorder(std::u16string& text, TextOrder from, TextOrder to, bool mirror) {
    if (text.empty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBiDiTransform, TransformCloser> transform(ubiditransform_open(&status));
    if (U_FAILURE(status)) return errnoForIcu(status);
    // The output capacity is the input length, and the string is then cut to the length ICU
    // reports.
    std::u16string result(text.size(), u'\0');
    const auto length = ubiditransform_transform(
        transform.get(), text.data(), static_cast<int32_t>(text.size()), result.data(),
        static_cast<int32_t>(result.size()), from.paragraphLevel, from.order, to.paragraphLevel,
        to.order, mirror ? UBIDI_MIRRORING_ON : UBIDI_MIRRORING_OFF, 0, &status);
    if (U_FAILURE(status)) return errnoForIcu(status);
    result.resize(length);
    text = std::move(result);
    return 0;
}

int shapeLogical(std::u16string& text, uint32_t options) {
    // Zero options asks for no letter or digit work, so the text is returned as it is.
    if (text.empty() || options == 0) return 0;
    options |= U_SHAPE_TEXT_DIRECTION_LOGICAL | U_SHAPE_LENGTH_FIXED_SPACES_NEAR;
    UErrorCode status = U_ZERO_ERROR;
    std::u16string result(text.size(), u'\0');
    const auto length =
        u_shapeArabic(text.data(), static_cast<int32_t>(text.size()), result.data(),
                      static_cast<int32_t>(result.size()), options, &status);
    if (U_FAILURE(status)) return errnoForIcu(status);
    result.resize(static_cast<std::size_t>(length));
    text = std::move(result);
    return 0;
}

}  // namespace qel::kwlayout
