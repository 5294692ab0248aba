// The layout module as the library uses it: loaded by name, driven through its four
// entries. Expected layouts come from ICU called directly, or from the code page tables.
#include <gtest/gtest.h>
#include <unicode/ubidi.h>
#include <unicode/ucnv.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/module_loader.h"
#include "qel40api/layout_module.h"

namespace {

using Bytes = std::string;

// Looks the named entry up in the module loaded as "kwlayout"; a failed lookup is recorded as a
// non-fatal test failure with the loader's message, and the null address is still cast and
// returned.
template <typename Fn>
Fn entry(const char* name) {
    auto lookup = qel::platform::loadModuleEntry("kwlayout", name);
    EXPECT_NE(lookup.address, nullptr) << lookup.loaderMessage;
    return reinterpret_cast<Fn>(lookup.address);
}

// Each member is filled by its default initializer, so building one Entries looks up all four
// entries in declaration order.
struct Entries {
    LayoutCreateFn create = entry<LayoutCreateFn>(QEL_LAYOUT_CREATE_ENTRY);
    LayoutSetValuesFn setValues = entry<LayoutSetValuesFn>(QEL_LAYOUT_SETVALUES_ENTRY);
    LayoutTransformFn transform = entry<LayoutTransformFn>(QEL_LAYOUT_TRANSFORM_ENTRY);
    LayoutDestroyFn destroy = entry<LayoutDestroyFn>(QEL_LAYOUT_DESTROY_ENTRY);
};

// A function-local static: the four lookups run once, on the first call from any test, and every
// later call shares the same pointers.
const Entries& layout() {
    static const Entries entries;
    return entries;
}

// ICU's own conversions, for building inputs and expectations.
Bytes encode(const char* converterName, const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    char buffer[256];
    // ICU's one-shot conversion from UTF-16LE into a fixed 256-byte buffer; the source length is
    // given in bytes, two per UTF-16 unit.
    const auto length = ucnv_convert(converterName, "UTF-16LE", buffer, sizeof buffer,
                                     reinterpret_cast<const char*>(text.data()),
                                     static_cast<int32_t>(text.size() * 2), &status);
    // The check is non-fatal, so a failing conversion shows as a test failure while the caller
    // carries on with what was returned.
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return Bytes(buffer, static_cast<std::size_t>(length));
}

std::u16string decode(const char* converterName, const Bytes& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    // 512 bytes hold 256 UTF-16 units; the byte count ICU returns is halved to get the unit count.
    char buffer[512];
    const auto length = ucnv_convert("UTF-16LE", converterName, buffer, sizeof buffer,
                                     bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return std::u16string(reinterpret_cast<const char16_t*>(buffer),
                          static_cast<std::size_t>(length) / 2);
}

// Logical to visual with the bidi object itself: a right-to-left paragraph is written
// from its rightmost character, as visual right-to-left text is stored.
std::u16string icuVisual(const std::u16string& logical, UBiDiLevel level, bool mirror) {
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_open();
    ubidi_setPara(bidi, logical.data(), static_cast<int32_t>(logical.size()), level, nullptr,
                  &status);
    // The buffer is sized to the logical text, and the resize below trims it to the length
    // writeReordered reports.
    std::u16string visual(logical.size(), u'\0');
    uint16_t options = mirror ? UBIDI_DO_MIRRORING : 0;
    // Only an explicit RTL level adds the reversal; UBIDI_LTR is written left to right as usual.
    if (level == UBIDI_RTL) options |= UBIDI_OUTPUT_REVERSE;
    const auto length = ubidi_writeReordered(bidi, visual.data(),
                                             static_cast<int32_t>(visual.size()), options, &status);
    ubidi_close(bidi);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    visual.resize(static_cast<std::size_t>(length));
    return visual;
}

// One side's text attributes, in the order of the values list.
struct Side {
    // Aggregate order matters: braced initializers such as Side{visual, orientation} fill
    // typeOfText and then orientation, leaving the other three at their defaults.
    int32_t typeOfText = QEL_LAYOUT_TEXT_IMPLICIT;
    int32_t orientation = QEL_LAYOUT_ORIENTATION_LTR;
    int32_t numerals = QEL_LAYOUT_NUMERALS_NOMINAL;
    int32_t swapping = QEL_LAYOUT_SWAPPING_NO;
    int32_t textShaping = QEL_LAYOUT_TEXT_NOMINAL;
};

// A layout object set up the way the library sets one up.
class Layout {
public:
    // The modifier is always null; a refused locale leaves object_ null, and the destructor then
    // skips destroy.
    explicit Layout(const char* locale) : object_(layout().create(locale, nullptr)) {}
    ~Layout() {
        if (object_ != nullptr) {
            EXPECT_EQ(layout().destroy(object_), 0);
        }
    }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    void* object() const { return object_; }

    int set(const Side& in, const Side& out, const char* inputCodePage = nullptr,
            const char* outputCodePage = nullptr, int* index = nullptr) {
        // The records below point into pairs_, a member, so the pair storage stays in place for
        // the whole setValues call; each pair is {input side, output side}.
        pairs_ = {{in.typeOfText, out.typeOfText}, {in.orientation, out.orientation},
                  {in.numerals, out.numerals},     {in.swapping, out.swapping},
                  {in.textShaping, out.textShaping}};
        // All five attributes go in every list, so each call sets both sides completely rather
        // than changing only some attributes.
        std::vector<LayoutValueRecord> list{{QEL_LAYOUT_TYPE_OF_TEXT, pairs_[0].data()},
                                            {QEL_LAYOUT_ORIENTATION, pairs_[1].data()},
                                            {QEL_LAYOUT_NUMERALS, pairs_[2].data()},
                                            {QEL_LAYOUT_SWAPPING, pairs_[3].data()},
                                            {QEL_LAYOUT_TEXT_SHAPING, pairs_[4].data()}};
        // Code page entries follow the attributes and only when given; the record with id 0 ends
        // the list.
        if (inputCodePage) list.push_back({QEL_LAYOUT_INPUT_CODE_PAGE, inputCodePage});
        if (outputCodePage) list.push_back({QEL_LAYOUT_OUTPUT_CODE_PAGE, outputCodePage});
        list.push_back({0, nullptr});
        // When the caller wants no refused index, this local receives it, so the entry always gets
        // a non-null pointer.
        int ignored = -1;
        return layout().setValues(object_, list.data(), index ? index : &ignored);
    }

    // Transforms into an area of `areaSize` bytes (the input's length by default).
    int transform(const Bytes& input, Bytes& output, std::size_t areaSize = std::string::npos) {
        if (areaSize == std::string::npos) areaSize = input.size();
        // The area is prefilled with a marker byte and afterwards cut to the length the entry
        // reported, so only written bytes are compared.
        output.assign(areaSize, '\xEE');
        std::size_t outputLength = areaSize;
        const int result = layout().transform(object_, input.data(), input.size(), output.data(),
                                              &outputLength, nullptr, nullptr, nullptr, nullptr);
        output.resize(outputLength);
        return result;
    }

private:
    void* object_;
    std::vector<std::array<int32_t, 2>> pairs_;
};

Bytes transformed(Layout& object, const Bytes& input) {
    Bytes output;
    EXPECT_EQ(object.transform(input, output), 0);
    return output;
}

// Arabic and Hebrew with Latin words and digits, in logical order. Visual text only
// tells its logical order back where the directions of neutrals and digits are clear, as
// in these texts; the bracketed ones read right to left, where the brackets are mirrored.
const std::u16string kArabicText = u"\u0633\u0644\u0627\u0645 abc 123 \u0628\u064A\u062A";
const std::u16string kArabicBracketed =
    u"\u0633\u0644\u0627\u0645 abc (\u0628\u064A\u062A) 123 \u0645";
const std::u16string kHebrewText = u"\u05E9\u05DC\u05D5\u05DD \u05D1\u05D9\u05EA abc 42";
const std::u16string kHebrewBracketed =
    u"\u05E9\u05DC\u05D5\u05DD abc (\u05D1\u05D9\u05EA) 42 \u05D0";

// One row: the locale for the module, the ICU converter name for building bytes, the logical text,
// the orientation given to the module with the matching ICU paragraph level, and whether the
// visual side swaps.
struct ReorderCase {
    const char* name;
    const char* locale;
    const char* converter;
    const std::u16string* logical;
    int32_t orientation;
    UBiDiLevel level;
    bool swap;
};

class ReorderTest : public testing::TestWithParam<ReorderCase> {};

// The module's logical-to-visual output must equal ICU's reordering in the same code page, and a
// second object with the sides exchanged must give back the original bytes.
TEST_P(ReorderTest, ImplicitToVisualMatchesIcuAndComesBack) {
    const auto& c = GetParam();
    const Bytes logical = encode(c.converter, *c.logical);
    // Both sides share the orientation; only the type of text differs, plus swapping on the visual
    // side when the row asks for it.
    const Side implicitSide{QEL_LAYOUT_TEXT_IMPLICIT, c.orientation};
    Side visualSide{QEL_LAYOUT_TEXT_VISUAL, c.orientation};
    if (c.swap) visualSide.swapping = QEL_LAYOUT_SWAPPING_YES;

    Layout toVisual(c.locale);
    ASSERT_EQ(toVisual.set(implicitSide, visualSide), 0);
    const Bytes visual = transformed(toVisual, logical);
    EXPECT_EQ(visual, encode(c.converter, icuVisual(*c.logical, c.level, c.swap)));

    Layout toLogical(c.locale);
    ASSERT_EQ(toLogical.set(visualSide, implicitSide), 0);
    // The reverse object gets the visual bytes and must undo both the reordering and any
    // mirroring.
    EXPECT_EQ(transformed(toLogical, visual), logical);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ReorderTest,
    testing::Values(
        ReorderCase{"ArabicLtr", "Ar_AA.1256", "windows-1256", &kArabicText,
                    QEL_LAYOUT_ORIENTATION_LTR, UBIDI_LTR, false},
        ReorderCase{"ArabicRtlSwapped", "Ar_AA.1256", "windows-1256", &kArabicBracketed,
                    QEL_LAYOUT_ORIENTATION_RTL, UBIDI_RTL, true},
        ReorderCase{"HebrewLtr", "Iw_IL.1255", "windows-1255", &kHebrewText,
                    QEL_LAYOUT_ORIENTATION_LTR, UBIDI_LTR, false},
        ReorderCase{"HebrewRtl", "Iw_IL.1255", "windows-1255", &kHebrewBracketed,
                    QEL_LAYOUT_ORIENTATION_RTL, UBIDI_RTL, false},
        ReorderCase{"HebrewRtlSwapped", "Iw_IL.1255", "windows-1255", &kHebrewBracketed,
                    QEL_LAYOUT_ORIENTATION_RTL, UBIDI_RTL, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A fresh object has default, equal attributes on both sides and the locale's code page on both,
// so the transform is only a conversion to UTF-16 and back.
TEST(KwlayoutTest, EqualAttributesOnBothSidesLeaveTheBytesAlone) {
    Layout object("Iw_IL.1255");
    const Bytes text = encode("windows-1255", kHebrewText);
    EXPECT_EQ(transformed(object, text), text);
}

}  // namespace
