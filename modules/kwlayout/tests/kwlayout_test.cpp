// The layout module as the library uses it: loaded by name, driven through its four
// entries. Expected layouts come from ICU called directly, or from the code page tables.
#include <gtest/gtest.h>
#include <unicode/ubidi.h>
#include <unicode/ucnv.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/module_loader.h"
#include "qel40api/layout_module.h"

namespace {

using Bytes = std::string;

// Resolves one exported entry of the "kwlayout" module by name; a failed lookup is a non-fatal
// failure carrying the loader's message, and a null address is still returned.
template <typename Fn>
Fn entry(const char* name) {
    auto lookup = qel::platform::loadModuleEntry("kwlayout", name);
    EXPECT_NE(lookup.address, nullptr) << lookup.loaderMessage;
    return reinterpret_cast<Fn>(lookup.address);
}

// Each default initializer runs one lookup, so constructing Entries resolves all four entries.
struct Entries {
    LayoutCreateFn create = entry<LayoutCreateFn>(QEL_LAYOUT_CREATE_ENTRY);
    LayoutSetValuesFn setValues = entry<LayoutSetValuesFn>(QEL_LAYOUT_SETVALUES_ENTRY);
    LayoutTransformFn transform = entry<LayoutTransformFn>(QEL_LAYOUT_TRANSFORM_ENTRY);
    LayoutDestroyFn destroy = entry<LayoutDestroyFn>(QEL_LAYOUT_DESTROY_ENTRY);
};

// Constructed on first use and shared by every test, so each entry is looked up only once per run.
const Entries& layout() {
    static const Entries entries;
    return entries;
}

// ICU's own conversions, for building inputs and expectations. Encoding takes ICU's
// fallbacks: 864 holds a few presentation forms only as the glyph of a neighbouring form.
Bytes encode(const char* converterName, const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    // A converter is opened so that fallbacks can be turned on; the one-shot conversion in decode
    // takes no such setting.
    UConverter* converter = ucnv_open(converterName, &status);
    ucnv_setFallback(converter, true);
    char buffer[256];
    // Converts straight from UTF-16 units into a fixed 256-byte buffer; the length is counted in
    // units.
    const auto length = ucnv_fromUChars(converter, buffer, sizeof buffer, text.data(),
                                        static_cast<int32_t>(text.size()), &status);
    ucnv_close(converter);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return Bytes(buffer, static_cast<std::size_t>(length));
}

std::u16string decode(const char* converterName, const Bytes& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    // 512 bytes hold 256 UTF-16 units; the returned byte count is halved to get the unit count.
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
    // Sized to the logical text; the resize below trims to the length writeReordered reports.
    std::u16string visual(logical.size(), u'\0');
    uint16_t options = mirror ? UBIDI_DO_MIRRORING : 0;
    // Only an explicit RTL level adds the reversal; a contextual row still passes UBIDI_RTL to ICU
    // here.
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
    // Braced initializers fill typeOfText and then orientation; numerals, swapping and textShaping
    // keep their defaults unless set by name.
    int32_t typeOfText = QEL_LAYOUT_TEXT_IMPLICIT;
    int32_t orientation = QEL_LAYOUT_ORIENTATION_LTR;
    int32_t numerals = QEL_LAYOUT_NUMERALS_NOMINAL;
    int32_t swapping = QEL_LAYOUT_SWAPPING_NO;
    int32_t textShaping = QEL_LAYOUT_TEXT_NOMINAL;
};

// A layout object set up the way the library sets one up.
class Layout {
public:
    // A refused locale leaves object_ null; the destructor then skips destroy, and set and
    // transform hand the null to the entries.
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
        // The records point into this member, so the pairs outlive the setValues call; each pair
        // is {input side, output side}.
        pairs_ = {{in.typeOfText, out.typeOfText}, {in.orientation, out.orientation},
                  {in.numerals, out.numerals},     {in.swapping, out.swapping},
                  {in.textShaping, out.textShaping}};
        // Every list carries all five attributes, so a call fully replaces both sides' attributes.
        std::vector<LayoutValueRecord> list{{QEL_LAYOUT_TYPE_OF_TEXT, pairs_[0].data()},
                                            {QEL_LAYOUT_ORIENTATION, pairs_[1].data()},
                                            {QEL_LAYOUT_NUMERALS, pairs_[2].data()},
                                            {QEL_LAYOUT_SWAPPING, pairs_[3].data()},
                                            {QEL_LAYOUT_TEXT_SHAPING, pairs_[4].data()}};
        // Optional code page entries follow the attributes, and the id 0 record ends the list.
        if (inputCodePage) list.push_back({QEL_LAYOUT_INPUT_CODE_PAGE, inputCodePage});
        if (outputCodePage) list.push_back({QEL_LAYOUT_OUTPUT_CODE_PAGE, outputCodePage});
        list.push_back({0, nullptr});
        // Gives the entry a non-null index pointer even when the test does not ask for one.
        int ignored = -1;
        return layout().setValues(object_, list.data(), index ? index : &ignored);
    }

    // Transforms into an area of `areaSize` bytes (the input's length by default).
    int transform(const Bytes& input, Bytes& output, std::size_t areaSize = std::string::npos) {
        if (areaSize == std::string::npos) areaSize = input.size();
        // Prefilled with a marker byte and cut afterwards to the reported length, so unwritten
        // bytes never take part in a comparison.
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

// Expects result 0 with an area exactly as long as the input.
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

// The orientation goes to the module, and level is the paragraph level ICU is given to build the
// expected visual text.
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

// The module's implicit-to-visual result must match ICU's reordering, and the exchanged layout
// must restore the logical bytes.
TEST_P(ReorderTest, ImplicitToVisualMatchesIcuAndComesBack) {
    const auto& c = GetParam();
    const Bytes logical = encode(c.converter, *c.logical);
    // Only the type of text differs between the sides, plus swapping on the visual side when the
    // row asks for it.
    const Side implicitSide{QEL_LAYOUT_TEXT_IMPLICIT, c.orientation};
    Side visualSide{QEL_LAYOUT_TEXT_VISUAL, c.orientation};
    if (c.swap) visualSide.swapping = QEL_LAYOUT_SWAPPING_YES;

    Layout toVisual(c.locale);
    ASSERT_EQ(toVisual.set(implicitSide, visualSide), 0);
    const Bytes visual = transformed(toVisual, logical);
    EXPECT_EQ(visual, encode(c.converter, icuVisual(*c.logical, c.level, c.swap)));

    Layout toLogical(c.locale);
    ASSERT_EQ(toLogical.set(visualSide, implicitSide), 0);
    // Undoing the reordering and any mirroring must give back exactly the bytes that went in.
    EXPECT_EQ(transformed(toLogical, visual), logical);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ReorderTest,
    testing::Values(
        ReorderCase{"ArabicLtr", "Ar_AA.1256", "windows-1256", &kArabicText,
                    QEL_LAYOUT_ORIENTATION_LTR, UBIDI_LTR, false},
        ReorderCase{"ArabicRtlSwapped", "Ar_AA.1256", "windows-1256", &kArabicBracketed,
                    QEL_LAYOUT_ORIENTATION_RTL, UBIDI_RTL, true},
        // Contextual: the first strong character, Arabic here, makes the paragraph RTL.
        ReorderCase{"ArabicContextual", "Ar_AA.1256", "windows-1256", &kArabicBracketed,
                    QEL_LAYOUT_ORIENTATION_CONTEXTUAL, UBIDI_RTL, false},
        ReorderCase{"HebrewLtr", "Iw_IL.1255", "windows-1255", &kHebrewText,
                    QEL_LAYOUT_ORIENTATION_LTR, UBIDI_LTR, false},
        ReorderCase{"HebrewRtl", "Iw_IL.1255", "windows-1255", &kHebrewBracketed,
                    QEL_LAYOUT_ORIENTATION_RTL, UBIDI_RTL, false},
        ReorderCase{"HebrewRtlSwapped", "Iw_IL.1255", "windows-1255", &kHebrewBracketed,
                    QEL_LAYOUT_ORIENTATION_RTL, UBIDI_RTL, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Fresh objects have equal default attributes and one code page, so the bytes only make a round
// trip through UTF-16.
TEST(KwlayoutTest, EqualAttributesOnBothSidesLeaveTheBytesAlone) {
    Layout object("Iw_IL.1255");
    const Bytes text = encode("windows-1255", kHebrewText);
    EXPECT_EQ(transformed(object, text), text);
}

// Only swapping differs between two implicit LTR sides, so the text keeps its order and only
// mirrored characters change: the brackets beside Hebrew flip, the ones around the Latin x do not.
TEST(KwlayoutTest, SwappingBetweenImplicitSidesMirrorsRightToLeftBrackets) {
    Side swapped;
    swapped.swapping = QEL_LAYOUT_SWAPPING_YES;
    Layout object("Iw_IL.1255");
    ASSERT_EQ(object.set(Side{}, swapped), 0);
    EXPECT_EQ(transformed(object, encode("windows-1255", u"\u05D0(\u05D1) (x)")),
              encode("windows-1255", u"\u05D0)\u05D1( (x)"));
}

// beh, yeh, teh: a word whose letters take initial, medial and final forms.
const std::u16string kBeit = u"\u0628\u064A\u062A";

TEST(KwlayoutTest, ShapesIntoPresentationFormsOf864AndBackToNominal) {
    // The input side is implicit LTR with nominal letters; the output side is visual LTR with
    // shaped letters.
    const Side pcSide{QEL_LAYOUT_TEXT_IMPLICIT, QEL_LAYOUT_ORIENTATION_LTR};
    Side hostSide{QEL_LAYOUT_TEXT_VISUAL, QEL_LAYOUT_ORIENTATION_LTR};
    hostSide.textShaping = QEL_LAYOUT_TEXT_SHAPED;

    Layout toHost("Ar_AA.1256");
    // Reads 1256 and writes 864; the leading zero in "0864" names the same page as "864".
    ASSERT_EQ(toHost.set(pcSide, hostSide, "1256", "0864"), 0);
    const Bytes shaped = transformed(toHost, encode("windows-1256", kBeit));
    // Visual order with the final teh first, then the medial yeh and the initial beh.
    EXPECT_EQ(shaped, encode("ibm-864", u"\uFE96\uFEF4\uFE91"));
    // Three letters give three single bytes, and the third is the initial beh.
    EXPECT_EQ(shaped.substr(2), "\xC8") << "864 holds the initial beh at 0xC8";

    Layout toPc("Ar_AA.1256");
    // The reverse uses "864" without the zero: the visual shaped bytes are brought to logical
    // order and unshaped to nominal letters in 1256.
    ASSERT_EQ(toPc.set(hostSide, pcSide, "864", "1256"), 0);
    EXPECT_EQ(transformed(toPc, shaped), encode("windows-1256", kBeit));
}

// Four letters in must give four bytes out: the size assertion requires the lam-alef ligature to
// keep the item's length.
TEST(KwlayoutTest, LamAlefLigatureKeepsTheItemLength) {
    const std::u16string salaam = u"\u0633\u0644\u0627\u0645";  // seen lam alef meem
    Side nominal;
    Side shapedSide;
    shapedSide.textShaping = QEL_LAYOUT_TEXT_SHAPED;

    Layout shape("Ar_AA.1256");
    ASSERT_EQ(shape.set(nominal, shapedSide, "1256", "864"), 0);
    const Bytes shaped = transformed(shape, encode("windows-1256", salaam));
    ASSERT_EQ(shaped.size(), salaam.size());
    // The bytes are decoded with ICU's 864 table to look for the ligature's code point.
    EXPECT_NE(decode("ibm-864", shaped).find(u'\uFEFC'), std::u16string::npos)
        << "final lam-alef ligature expected";

    Layout unshape("Ar_AA.1256");
    ASSERT_EQ(unshape.set(shapedSide, nominal, "864", "1256"), 0);
    // Unshaping must expand the ligature back into lam and alef, giving the original 1256 bytes.
    EXPECT_EQ(transformed(unshape, shaped), encode("windows-1256", salaam));
}

struct FormCase {
    int32_t textShaping;
    char16_t ainForm;  // the form of a lone ain; 864 holds all four
};

class ForcedFormTest : public testing::TestWithParam<FormCase> {};

// The item is taken as part of a longer word: joined after it (initial), before it
// (final), on both sides (middle) or on neither (isolated, as plain shaping).
TEST_P(ForcedFormTest, LoneLetterTakesTheFormOfItsPlaceInTheWord) {
    // Only textShaping differs from the default side, so the lone ain is just shaped into the
    // requested form and converted from 1256 to 864.
    Side shapedSide;
    shapedSide.textShaping = GetParam().textShaping;
    Layout object(QEL_LAYOUT_LOCALE_ARABIC);
    ASSERT_EQ(object.set(Side{}, shapedSide, "1256", "864"), 0);
    EXPECT_EQ(transformed(object, encode("windows-1256", u"\u0639")),
              encode("ibm-864", std::u16string(1, GetParam().ainForm)));
}

// SHAPED and ISOLATED both give the isolated form; INITIAL, MIDDLE and FINAL force the other
// three.
INSTANTIATE_TEST_SUITE_P(Forms, ForcedFormTest,
                         testing::Values(FormCase{QEL_LAYOUT_TEXT_SHAPED, u'\uFEC9'},
                                         FormCase{QEL_LAYOUT_TEXT_ISOLATED, u'\uFEC9'},
                                         FormCase{QEL_LAYOUT_TEXT_INITIAL, u'\uFECB'},
                                         FormCase{QEL_LAYOUT_TEXT_MIDDLE, u'\uFECC'},
                                         FormCase{QEL_LAYOUT_TEXT_FINAL, u'\uFECA'}));

struct NumeralsCase {
    const char* name;
    int32_t inputNumerals;
    int32_t outputNumerals;
    std::u16string input;
    std::u16string expected;
};

class NumeralsTest : public testing::TestWithParam<NumeralsCase> {};

// Only numerals differ between the sides, and the 864 locale gives both sides that page.
TEST_P(NumeralsTest, DigitsFollowTheOutputNumerals) {
    const auto& c = GetParam();
    Side in;
    in.numerals = c.inputNumerals;
    Side out;
    out.numerals = c.outputNumerals;
    Layout object("Ar_AA.864");
    ASSERT_EQ(object.set(in, out), 0);
    EXPECT_EQ(transformed(object, encode("ibm-864", c.input)), encode("ibm-864", c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Numerals, NumeralsTest,
    testing::Values(
        NumeralsCase{"National", QEL_LAYOUT_NUMERALS_NOMINAL, QEL_LAYOUT_NUMERALS_NATIONAL,
                     u"a 1 20", u"a \u0661 \u0662\u0660"},
        NumeralsCase{"Nominal", QEL_LAYOUT_NUMERALS_NATIONAL, QEL_LAYOUT_NUMERALS_NOMINAL,
                     u"\u0661 \u0662\u0660", u"1 20"},
        // Digits after Arabic letters turn national, digits after Latin ones stay.
        NumeralsCase{"Contextual", QEL_LAYOUT_NUMERALS_NOMINAL, QEL_LAYOUT_NUMERALS_CONTEXTUAL,
                     u"\uFE8F 12 a 3", u"\uFE8F \u0661\u0662 a 3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KwlayoutTest, NationalNumeralOneIsTheArabicIndicDigitOf864) {
    Side national;
    national.numerals = QEL_LAYOUT_NUMERALS_NATIONAL;
    Layout object("Ar_AA.1256");
    // The ASCII "1" is decoded with 1256, turned national, and encoded with 864.
    ASSERT_EQ(object.set(Side{}, national, "1256", "864"), 0);
    EXPECT_EQ(transformed(object, "1"), "\xB1");  // 864 keeps the Arabic-Indic digits at 0xB0
}

TEST(KwlayoutTest, NullInputCallAfterAnItemSucceedsWithNothingWritten) {
    Layout object(QEL_LAYOUT_LOCALE_HEBREW);
    // Braced with one value, so only the type of text is visual; the other attributes keep their
    // defaults.
    Side visual{QEL_LAYOUT_TEXT_VISUAL};
    ASSERT_EQ(object.set(Side{}, visual), 0);
    const Bytes item = encode("windows-1255", kHebrewText);
    Bytes output;
    ASSERT_EQ(object.transform(item, output), 0);

    char area[2] = {'x', 'y'};
    std::size_t areaLength = sizeof area;
    // A null input returns 0 and sets the length to 0 before any other check, without writing to
    // the area.
    EXPECT_EQ(layout().transform(object.object(), nullptr, 2, area, &areaLength, nullptr, nullptr,
                                 nullptr, nullptr),
              0);
    EXPECT_EQ(areaLength, 0u);
    // The next item is laid out as the first was.
    Bytes again;
    // Nothing carries over between calls, so a later item comes out exactly as the first did.
    EXPECT_EQ(object.transform(item, again), 0);
    EXPECT_EQ(again, output);
}

// Default attributes make the output a plain conversion, so the truncated result must equal the
// input's first 5 bytes.
TEST(KwlayoutTest, OutputAreaTooSmallGetsWhatFitsAndE2big) {
    Layout object(QEL_LAYOUT_LOCALE_ARABIC);
    const Bytes text = encode("windows-1256", kArabicText);
    Bytes output;
    EXPECT_EQ(object.transform(text, output, 5), E2BIG);
    EXPECT_EQ(output, text.substr(0, 5));
}

// An empty input with a 4-byte area still succeeds; the length becomes 0, so the prefilled area is
// cut to nothing.
TEST(KwlayoutTest, EmptyItemGivesNothing) {
    Layout object(QEL_LAYOUT_LOCALE_ARABIC);
    ASSERT_EQ(object.set(Side{}, Side{QEL_LAYOUT_TEXT_VISUAL}), 0);
    Bytes output;
    EXPECT_EQ(object.transform("", output, 4), 0);
    EXPECT_EQ(output, "");
}

struct RefusedListCase {
    const char* name;
    int32_t id;
    int32_t values[2];
    const char* codePage;  // the value for a code page id
};

class RefusedListTest : public testing::TestWithParam<RefusedListCase> {};

// A list is taken whole or not at all: the visual output its first entry asks for must
// not show after the refusal.
TEST_P(RefusedListTest, ReportsTheEntryAndChangesNothing) {
    const auto& c = GetParam();
    const int32_t visual[2] = {QEL_LAYOUT_TEXT_IMPLICIT, QEL_LAYOUT_TEXT_VISUAL};
    // A code page row passes its name string; any other row passes its pair array.
    const void* value = c.codePage ? static_cast<const void*>(c.codePage) : c.values;
    // The first two entries are valid and the third is the one under test, so the refused index
    // must be 2.
    const LayoutValueRecord list[] = {{QEL_LAYOUT_TYPE_OF_TEXT, visual},
                                      {QEL_LAYOUT_INPUT_CODE_PAGE, "1256"},
                                      {c.id, value},
                                      {0, nullptr}};
    Layout object(QEL_LAYOUT_LOCALE_ARABIC);
    int index = -1;
    EXPECT_EQ(layout().setValues(object.object(), list, &index), EINVAL);
    EXPECT_EQ(index, 2);

    const Bytes text = encode("windows-1256", kArabicText);
    // Nothing was committed, so the output side is still implicit and the text passes through
    // unchanged.
    EXPECT_EQ(transformed(object, text), text);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RefusedListTest,
    testing::Values(
        RefusedListCase{"UnknownId", 2, {QEL_LAYOUT_TEXT_VISUAL, QEL_LAYOUT_TEXT_VISUAL}, nullptr},
        RefusedListCase{"UnknownInputValue", QEL_LAYOUT_ORIENTATION,
                        {3, QEL_LAYOUT_ORIENTATION_LTR}, nullptr},
        // A value of another attribute is no value of this one.
        RefusedListCase{"ValueOfAnotherAttribute", QEL_LAYOUT_SWAPPING,
                        {QEL_LAYOUT_SWAPPING_NO, QEL_LAYOUT_NUMERALS_NOMINAL}, nullptr},
        RefusedListCase{"UnknownCodePage", QEL_LAYOUT_OUTPUT_CODE_PAGE, {}, "1252"},
        RefusedListCase{"CodePageNotDigits", QEL_LAYOUT_INPUT_CODE_PAGE, {}, "ibm-864"},
        RefusedListCase{"NullValue", QEL_LAYOUT_NUMERALS, {}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Accepted: each listed page, with or without a leading zero, whatever precedes the dot.
TEST(KwlayoutTest, CreateTakesTheCodePageAfterTheDot) {
    for (const char* locale : {"Ar_AA.1256", "Iw_IL.1255", "Ar_AA.0864", "Ar_AA.864", "x.420",
                               "x.0424", "x.856", "x.862", "x.1089"}) {
        void* object = layout().create(locale, nullptr);
        EXPECT_NE(object, nullptr) << locale;
        if (object != nullptr) {
            EXPECT_EQ(layout().destroy(object), 0);
        }
    }
    // Refused: empty, no dot, nothing before or after the dot, a page the module lacks,
    // non-digits, all zeros and an ICU converter name.
    for (const char* locale : {"", "1256", "Ar_AA", "Ar_AA.", ".1256", "Ar_AA.1252",
                               "Ar_AA.12x6", "Ar_AA.0000", "Ar_AA.windows-1256"}) {
        EXPECT_EQ(layout().create(locale, nullptr), nullptr) << locale;
    }
    // The create entry checks the locale pointer before parsing it.
    EXPECT_EQ(layout().create(nullptr, nullptr), nullptr);
}

// Each entry checks its object pointer first and returns EINVAL; the test only requires a nonzero
// result.
TEST(KwlayoutTest, NullObjectIsRefusedByEveryEntry) {
    const LayoutValueRecord end{0, nullptr};
    int index = 0;
    std::size_t length = 1;
    char area[1];
    EXPECT_NE(layout().setValues(nullptr, &end, &index), 0);
    EXPECT_NE(layout().transform(nullptr, "a", 1, area, &length, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_NE(layout().destroy(nullptr), 0);
}

}  // namespace
