/*
 * Validates values lists into a layout object's two attribute sets and two code pages, and lays
 * text out between them. setValues checks each entry with applyValue against a PendingValues copy
 * and commits only when the whole list passes, so a refused list changes nothing. transform
 * decodes the input bytes to UTF-16 with the input code page. When the sides' attributes differ,
 * it brings visual text to logical order, shapes letters and digits there, and reorders to visual
 * order when the output side is visual. It then encodes with the output code page and copies as
 * much as fits into the caller's area.
 */
#include "layout_object.h"

#include <unicode/ushape.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>

#include "text_layout.h"

namespace qel::kwlayout {

namespace {

// shapeWithNeighbours puts it around the text to give the edge letters a joining neighbour.
constexpr char16_t kTatweel = u'\u0640';  // joins on both sides, takes no form of its own

constexpr int32_t kOrientations[] = {QEL_LAYOUT_ORIENTATION_LTR, QEL_LAYOUT_ORIENTATION_RTL,
                                     QEL_LAYOUT_ORIENTATION_CONTEXTUAL};
// Each table lists every value its attribute accepts; isOneOf searches it linearly.
constexpr int32_t kTypesOfText[] = {QEL_LAYOUT_TEXT_VISUAL, QEL_LAYOUT_TEXT_IMPLICIT};
constexpr int32_t kSwappings[] = {QEL_LAYOUT_SWAPPING_NO, QEL_LAYOUT_SWAPPING_YES};
constexpr int32_t kNumerals[] = {QEL_LAYOUT_NUMERALS_NOMINAL, QEL_LAYOUT_NUMERALS_NATIONAL,
                                 QEL_LAYOUT_NUMERALS_CONTEXTUAL};
constexpr int32_t kTextShapings[] = {QEL_LAYOUT_TEXT_SHAPED, QEL_LAYOUT_TEXT_NOMINAL,
                                     QEL_LAYOUT_TEXT_INITIAL, QEL_LAYOUT_TEXT_MIDDLE,
                                     QEL_LAYOUT_TEXT_FINAL,  QEL_LAYOUT_TEXT_ISOLATED};

// The values one text attribute id accepts; empty for an id that is not one.
std::span<const int32_t> allowedValues(int32_t id) {
    switch (id) {
        case QEL_LAYOUT_ORIENTATION: return kOrientations;
        case QEL_LAYOUT_TYPE_OF_TEXT: return kTypesOfText;
        case QEL_LAYOUT_SWAPPING: return kSwappings;
        case QEL_LAYOUT_NUMERALS: return kNumerals;
        case QEL_LAYOUT_TEXT_SHAPING: return kTextShapings;
        default: return {};
    }
}

bool isOneOf(int32_t value, std::span<const int32_t> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

int32_t& attributeOf(TextAttributes& side, int32_t id) {
    switch (id) {
        case QEL_LAYOUT_ORIENTATION: return side.orientation;
        case QEL_LAYOUT_TYPE_OF_TEXT: return side.typeOfText;
        case QEL_LAYOUT_SWAPPING: return side.swapping;
        case QEL_LAYOUT_NUMERALS: return side.numerals;
        // Only reached for QEL_LAYOUT_TEXT_SHAPING, because applyValue calls this only after
        // allowedValues has refused every id that is not an attribute.
        default: return side.textShaping;
    }
}

// What a values list changes, kept apart until the whole list is accepted.
struct PendingValues {
    TextAttributes input;
    TextAttributes output;
    std::optional<CodePage> inputCodePage;
    std::optional<CodePage> outputCodePage;
};

int applyValue(const LayoutValueRecord& record, PendingValues& pending) {
    // Checked before the id, so a null value is refused for every id, known or not.
    if (record.value == nullptr) return EINVAL;
    if (record.id == QEL_LAYOUT_INPUT_CODE_PAGE || record.id == QEL_LAYOUT_OUTPUT_CODE_PAGE) {
        // The name goes through CodePage::open, so only the module's digit names pass: "0864" and
        // "864" both do, while "ibm-864" and "1252" are refused.
        auto codePage = CodePage::open(static_cast<const char*>(record.value));
        if (!codePage) return EINVAL;
        (record.id == QEL_LAYOUT_INPUT_CODE_PAGE ? pending.inputCodePage
                                                 : pending.outputCodePage) = std::move(codePage);
        return 0;
    }
    const auto allowed = allowedValues(record.id);
    if (allowed.empty()) return EINVAL;
    int32_t pair[2];  // the value may sit anywhere in the caller's memory
    std::memcpy(pair, record.value, sizeof pair);
    // Both the input and the output value must belong to this attribute; the entry is refused if
    // either does not.
    if (!isOneOf(pair[0], allowed) || !isOneOf(pair[1], allowed)) return EINVAL;
    // As with code pages, a repeated attribute id in one list keeps its last pair.
    attributeOf(pending.input, record.id) = pair[0];
    attributeOf(pending.output, record.id) = pair[1];
    return 0;
}

// CONTEXTUAL maps to UBIDI_DEFAULT_LTR: ICU takes the level from the first strong character, and
// uses LTR when there is none.
UBiDiLevel paragraphLevel(int32_t orientation) {
    switch (orientation) {
        case QEL_LAYOUT_ORIENTATION_RTL: return UBIDI_RTL;
        case QEL_LAYOUT_ORIENTATION_CONTEXTUAL: return UBIDI_DEFAULT_LTR;
        default: return UBIDI_LTR;
    }
}

bool isVisual(const TextAttributes& side) { return side.typeOfText == QEL_LAYOUT_TEXT_VISUAL; }

// Shapes as if joining letters stood before and/or after the text, so that its first or
// last letter takes the form it has inside a longer word.
int shapeWithNeighbours(std::u16string& text, bool joinedBefore, bool joinedAfter) {
    // Example: a lone ain with both neighbours becomes tatweel, ain, tatweel; shaping gives the
    // ain its medial form, and the substring from index 1 of length 1 takes just that letter back.
    std::u16string extended;
    if (joinedBefore) extended += kTatweel;
    extended += text;
    if (joinedAfter) extended += kTatweel;
    if (int result = shapeLogical(extended, U_SHAPE_LETTERS_SHAPE)) return result;
    // The substring takes the text's original count of units, starting right after the optional
    // leading tatweel, so the added tatweels never reach the result.
    text = extended.substr(joinedBefore ? 1 : 0, text.size());
    return 0;
}

}  // namespace

std::optional<LayoutObject> LayoutObject::create(std::string_view localeName) {
    const auto dot = localeName.rfind('.');
    // A name with no dot, or starting with one, is refused, so "Ar_AA" and ".1256" give nothing;
    // "Ar_AA." reaches CodePage::open with an empty name.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const auto codePageName = localeName.substr(dot + 1);
    auto inputCodePage = CodePage::open(codePageName);
    // Opened twice because each CodePage owns its converter through a unique_ptr; both sides start
    // on the same page.
    auto outputCodePage = CodePage::open(codePageName);
    if (!inputCodePage || !outputCodePage) return std::nullopt;
    return LayoutObject(std::move(*inputCodePage), std::move(*outputCodePage));
}

int LayoutObject::setValues(const LayoutValueRecord* values, int* refusedIndex) {
    if (values == nullptr) return EINVAL;
    // Starts from the current attributes, so attributes missing from the list keep their values;
    // empty code page slots mean that page stays.
    PendingValues pending{input_, output_, std::nullopt, std::nullopt};
    // The terminator is found by id 0 alone; its value is never read.
    for (int index = 0; values[index].id != 0; ++index) {
        if (int result = applyValue(values[index], pending)) {
            // Positions count from 0, so a refusal at the third entry reports 2.
            if (refusedIndex != nullptr) *refusedIndex = index;
            return result;
        }
    }
    // Reached only when every entry passed; move-assigning a new code page closes the converter it
    // replaces.
    input_ = pending.input;
    output_ = pending.output;
    if (pending.inputCodePage) inputCodePage_ = std::move(*pending.inputCodePage);
    if (pending.outputCodePage) outputCodePage_ = std::move(*pending.outputCodePage);
    return 0;
}

int LayoutObject::shapeLetters(std::u16string& logicalText) const {
    // Nothing is done when both sides name the same shaping, so SHAPED to SHAPED leaves the
    // letters as they are; SHAPED and ISOLATED both fall to plain shaping below.
    if (input_.textShaping == output_.textShaping) return 0;
    switch (output_.textShaping) {
        case QEL_LAYOUT_TEXT_NOMINAL: return shapeLogical(logicalText, U_SHAPE_LETTERS_UNSHAPE);
        case QEL_LAYOUT_TEXT_INITIAL: return shapeWithNeighbours(logicalText, false, true);
        case QEL_LAYOUT_TEXT_MIDDLE: return shapeWithNeighbours(logicalText, true, true);
        case QEL_LAYOUT_TEXT_FINAL: return shapeWithNeighbours(logicalText, true, false);
        default: return shapeLogical(logicalText, U_SHAPE_LETTERS_SHAPE);  // shaped, isolated
    }
}

int LayoutObject::shapeDigits(std::u16string& logicalText) const {
    if (input_.numerals == output_.numerals) return 0;
    // The default covers NOMINAL output, turning Arabic-Indic digits back into European ones.
    uint32_t digits = U_SHAPE_DIGITS_AN2EN;
    if (output_.numerals == QEL_LAYOUT_NUMERALS_NATIONAL) digits = U_SHAPE_DIGITS_EN2AN;
    // ALEN2AN_INIT_LR makes digits Arabic-Indic when the most recent strong character before them
    // is an Arabic letter, and leaves them European before any strong character.
    if (output_.numerals == QEL_LAYOUT_NUMERALS_CONTEXTUAL) digits = U_SHAPE_DIGITS_ALEN2AN_INIT_LR;
    return shapeLogical(logicalText, digits | U_SHAPE_DIGIT_TYPE_AN);
}

int LayoutObject::transform(const unsigned char* input, std::size_t inputLength,
                            unsigned char* output, std::size_t* outputLength) const {
    // All layout work happens on UTF-16, so the input is decoded first.
    std::u16string text;
    if (int result = inputCodePage_.toUnicode(
            std::string_view(reinterpret_cast<const char*>(input), inputLength), text))
        return result;

    // Equal attributes skip every layout step and leave only the code page conversion, which still
    // changes the bytes when the two pages differ.
    if (input_ != output_) {
        // Shaping works on logical order: visual input is brought there first. Mirrored
        // characters are swapped once, on the reordering step nearest the visual side.
        const bool mirror = input_.swapping != output_.swapping;
        const TextOrder inputOrder{paragraphLevel(input_.orientation),
                                   isVisual(input_) ? UBIDI_VISUAL : UBIDI_LOGICAL};
        const TextOrder outputOrder{paragraphLevel(output_.orientation),
                                    isVisual(output_) ? UBIDI_VISUAL : UBIDI_LOGICAL};
        // Visual input is reordered to logical order, mirroring here only when the output is
        // logical. Implicit-to-implicit with differing swapping makes a logical-to-logical pass
        // just to mirror. A visual output mirrors on its final step. So when swapping differs,
        // exactly one step mirrors.
        if (isVisual(input_)) {
            // Uses the input's paragraph level, so visual input is resolved by the input
            // orientation even when the output orientation differs.
            const TextOrder logical{inputOrder.paragraphLevel, UBIDI_LOGICAL};
            if (int result = reorder(text, inputOrder, logical, mirror && !isVisual(output_)))
                return result;
        } else if (mirror && !isVisual(output_)) {
            if (int result = reorder(text, inputOrder, outputOrder, true)) return result;
        }
        // Letters are shaped before digits, and both on logical text.
        if (int result = shapeLetters(text)) return result;
        if (int result = shapeDigits(text)) return result;
        if (isVisual(output_)) {
            const TextOrder logical{outputOrder.paragraphLevel, UBIDI_LOGICAL};
            if (int result = reorder(text, logical, outputOrder, mirror)) return result;
        }
    }

    std::string bytes;
    if (int result = outputCodePage_.fromUnicode(text, bytes)) return result;
    // Example: a 5-byte area for a longer result gets its first 5 bytes, *outputLength becomes 5,
    // and E2BIG is returned.
    const auto written = std::min(bytes.size(), *outputLength);
    std::memcpy(output, bytes.data(), written);
    *outputLength = written;
    return written < bytes.size() ? E2BIG : 0;
}

}  // namespace qel::kwlayout
