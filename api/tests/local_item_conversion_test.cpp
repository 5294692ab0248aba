/*
 * Checks how one item is converted by type, and the packed, zoned and integer helpers from
 * local_number_forms. Each item test copies its input into a heap block of exactly its length and
 * points the descriptor at it with setCurrentItem. It then calls convertByType and reads back the
 * result, the bytes and the descriptor's workLength. The descriptors come from toEbcdic and
 * fromEbcdic, which point into one static set of small tables, and tests change single fields of
 * them to reach each case. The number helpers are called directly on byte vectors.
 */
#include "local_item_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "local_number_forms.h"
#include "qel40api.h"

namespace {

using namespace qel::api;
using Bytes = std::vector<unsigned char>;

// A few letters and digits between ASCII and EBCDIC; every other byte maps to itself.
struct Tables {
    std::array<unsigned char, 256> toEbcdic{};
    std::array<unsigned char, 256> toAscii{};
    ConvDoubleRow asciiLeadRow{};   // ASCII lead 0x82 -> EBCDIC pairs
    ConvDoubleRow ebcdicLeadRow{};  // EBCDIC lead 0x45 -> ASCII pairs
    // Indexed by lead byte. Only one entry per array points to a row; every other lead has a null
    // entry and therefore no row.
    std::array<const ConvDoubleRow*, 256> asciiRows{};
    std::array<const ConvDoubleRow*, 256> ebcdicRows{};

    // Every byte starts out as itself, then six pairs are mapped both ways. Each double row maps
    // any trail byte t to the other side's lead with the same t, so ASCII 0x82 0x31 becomes EBCDIC
    // 0x45 0x31 and back.
    Tables() {
        for (int b = 0; b < 256; ++b) toEbcdic[b] = toAscii[b] = static_cast<unsigned char>(b);
        const std::pair<unsigned char, unsigned char> pairs[] = {
            {'A', 0xC1}, {'B', 0xC2}, {'C', 0xC3}, {' ', 0x40}, {'1', 0xF1}, {'2', 0xF2}};
        for (auto [ascii, ebcdic] : pairs) {
            toEbcdic[ascii] = ebcdic;
            toAscii[ebcdic] = ascii;
        }
        for (int t = 0; t < 256; ++t) {
            asciiLeadRow.entry[t][0] = 0x45;
            asciiLeadRow.entry[t][1] = static_cast<unsigned char>(t);
            ebcdicLeadRow.entry[t][0] = 0x82;
            ebcdicLeadRow.entry[t][1] = static_cast<unsigned char>(t);
        }
        asciiRows[0x82] = &asciiLeadRow;
        ebcdicRows[0x45] = &ebcdicLeadRow;
    }
};

// A function-local static builds the tables once and keeps them alive for the whole run, because
// the descriptors hold raw pointers into them.
const Tables& tables() {
    static const Tables instance;
    return instance;
}

// Source type '1' to target '0', with host pad 0x40 and the substitute pair 0xFE 0xFD for leads
// without a row. Binaries are swapped and transformBefore is set.
TableDescriptor toEbcdic() {
    TableDescriptor d{};
    d.singleTable = tables().toEbcdic.data();
    d.doubleRows = tables().asciiRows.data();
    d.doubleSubstitute[0] = 0xFE;
    d.doubleSubstitute[1] = 0xFD;
    d.pad = 0x40;
    d.sourceType = '1';
    d.targetType = '0';
    d.swapBinary = 1;
    d.hasSingle = d.hasDouble = 1;
    d.transformBefore = 1;
    return d;
}

// Keeps the swap and the substitute of toEbcdic, but pads with 0x20 and sets transformAfter
// instead of transformBefore.
TableDescriptor fromEbcdic() {
    TableDescriptor d = toEbcdic();
    d.singleTable = tables().toAscii.data();
    d.doubleRows = tables().ebcdicRows.data();
    d.pad = 0x20;
    d.sourceType = '0';
    d.targetType = '1';
    d.transformBefore = 0;
    d.transformAfter = 1;
    return d;
}

// Converts `input` as one item of the given type, in a heap block of exactly its length.
struct Converted {
    WalkResult result;
    Bytes bytes;
    // For MIX items this is the converted length, which falls below the item length once shift
    // codes are dropped or runs are cut.
    uint32_t length;  // workLength afterwards
};

Converted convert(TableDescriptor d, unsigned char type, const Bytes& input) {
    // An exact-size heap block means any write past the item lands outside the allocation.
    auto block = std::make_unique<unsigned char[]>(input.size());
    std::memcpy(block.get(), input.data(), input.size());
    setCurrentItem(d, type, block.get(), static_cast<uint32_t>(input.size()),
                   static_cast<uint32_t>(input.size()));
    const WalkResult result = convertByType(d);
    return {result, Bytes(block.get(), block.get() + input.size()), d.workLength};
}

TEST(LocalItemConversion, BinaryByteOrder) {
    struct Case {
        int swapBinary, swapHalves;
        Bytes in, out;
    };
    const Bytes eight = {1, 2, 3, 4, 5, 6, 7, 8};
    // swapBinary alone reverses 2-, 4- and 8-byte items. swapHalves alone only exchanges the two
    // 4-byte halves of an 8-byte item. With both flags, 8 bytes are reversed whole, the same as
    // with swapBinary alone, and a 1-byte item is left as it is.
    const std::vector<Case> cases = {
        {1, 0, {1, 2}, {2, 1}},
        {1, 0, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {1, 0, eight, {8, 7, 6, 5, 4, 3, 2, 1}},
        // Intel and Unix: both flags, the 64-bit value is kept by a whole reversal
        {1, 1, eight, {8, 7, 6, 5, 4, 3, 2, 1}},
        {1, 1, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {0, 1, eight, {5, 6, 7, 8, 1, 2, 3, 4}},
        {0, 1, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {1, 1, {9}, {9}},
        {0, 0, eight, eight},
    };
    for (const auto& c : cases) {
        TableDescriptor d{};
        d.swapBinary = c.swapBinary;
        d.swapHalves = c.swapHalves;
        const Converted r = convert(d, BIN, c.in);
        EXPECT_EQ(r.result, WalkResult::kOk);
        EXPECT_EQ(r.bytes, c.out) << c.swapBinary << c.swapHalves << " length " << c.in.size();
    }
}

TEST(LocalItemConversion, UnchangedAndInvalidTypes) {
    const Bytes in = {0x12, 0x3C, 'A'};
    // Types with no conversion of their own come back unchanged with kOk.
    for (unsigned char type : Bytes{0, HEX, PACK, PACF}) {
        const Converted r = convert(toEbcdic(), type, in);
        EXPECT_EQ(r.result, WalkResult::kOk);
        EXPECT_EQ(r.bytes, in) << int(type);
    }
    // convertByType refuses these three codes with kInvalidType and leaves the bytes as they were.
    for (unsigned char type : Bytes{CHA8_BIN4, BIN_AS_SIGNED_PICTURE, DESC_END}) {
        const Converted r = convert(toEbcdic(), type, in);
        EXPECT_EQ(r.result, WalkResult::kInvalidType) << int(type);
        EXPECT_EQ(r.bytes, in);
    }
}

TEST(LocalItemConversion, CharactersThroughTheSingleByteTable) {
    // 'x' has no pair in the table and so maps to itself.
    EXPECT_EQ(convert(toEbcdic(), CHA, {'A', ' ', '2', 'x'}).bytes, (Bytes{0xC1, 0x40, 0xF2, 'x'}));
    EXPECT_EQ(convert(fromEbcdic(), CHA, {0xC3, 0x40}).bytes, (Bytes{'C', ' '}));

    // The single-byte step needs both hasSingle and a non-null table; without either one, the byte
    // stays 'A'.
    TableDescriptor withoutTable = toEbcdic();
    withoutTable.hasSingle = 0;
    EXPECT_EQ(convert(withoutTable, CHA, {'A'}).bytes, Bytes{'A'});
    TableDescriptor nullTable = toEbcdic();
    nullTable.singleTable = nullptr;
    EXPECT_EQ(convert(nullTable, CHA, {'A'}).bytes, Bytes{'A'});
}

TEST(LocalItemConversion, DoubleBytePairs) {
    // a known row, a lead without a row (substitute), and an odd last byte left as it is
    EXPECT_EQ(convert(toEbcdic(), DBCS, {0x82, 0x31, 0x11, 0x22, 0x82}).bytes,
              (Bytes{0x45, 0x31, 0xFE, 0xFD, 0x82}));
    TableDescriptor noDouble = toEbcdic();
    noDouble.hasDouble = 0;
    EXPECT_EQ(convert(noDouble, DBCS, {0x82, 0x31}).bytes, (Bytes{0x82, 0x31}));
}

TEST(LocalItemConversion, MixedFromEbcdicDropsShiftCodesAndPads) {
    struct Case {
        Bytes in, out;
        uint32_t length;
    };
    const std::vector<Case> cases = {
        {{0x0E, 0x45, 0x45, 0x0F, 0xC1}, {0x82, 0x45, 'A', 0x20, 0x20}, 3},
        {{0xC1, 0x0E, 0x45, 0x41, 0x45, 0x42, 0x0F, 0xC2},
         {'A', 0x82, 0x41, 0x82, 0x42, 'B', 0x20, 0x20},
         6},
        // no shift-in: pairs up to the end, an odd last byte converts as a single byte
        {{0x0E, 0x45, 0x41, 0xC3}, {0x82, 0x41, 'C', 0x20}, 3},
        {{0xC1, 0xC2}, {'A', 'B'}, 2},
        {{0x0E, 0x0F}, {0x20, 0x20}, 0},
    };
    for (const auto& c : cases) {
        // In the first case the shift codes 0x0E and 0x0F are dropped, the pair 0x45 0x45 becomes
        // 0x82 0x45, and 0xC1 becomes 'A'. That gives 3 bytes of content and two 0x20 pads.
        const Converted r = convert(fromEbcdic(), MIX, c.in);
        EXPECT_EQ(r.result, WalkResult::kOk);
        EXPECT_EQ(r.bytes, c.out);
        EXPECT_EQ(r.length, c.length);
    }
}

TEST(LocalItemConversion, MixedToEbcdicAddsShiftCodesWithinTheItem) {
    struct Case {
        const char* what;
        Bytes in, out;
        uint32_t length;
    };
    const std::vector<Case> cases = {
        {"run between letters",
         {'A', 0x82, 0x31, 0x82, 0x32, 'B', ' ', ' ', ' '},
         {0xC1, 0x0E, 0x45, 0x31, 0x45, 0x32, 0x0F, 0xC2, 0x40},
         9},
        {"run cut to the room before its shift-in",
         {'A', 0x82, 0x31, 0x82, 0x32, 'B'},
         {0xC1, 0x0E, 0x45, 0x31, 0x0F, 0x40},
         5},
        {"fewer than 4 bytes of room: the rest is dropped",
         {'A', 'B', 'C', 0x82, 0x31},
         {0xC1, 0xC2, 0xC3, 0x40, 0x40},
         3},
        {"a lead as the last byte is dropped",
         {'A', ' ', ' ', ' ', 0x82},
         {0xC1, 0x40, 0x40, 0x40, 0x40},
         4},
        {"single bytes cut to the room", {'A', 'B'}, {0xC1, 0xC2}, 2},
    };
    for (const auto& c : cases) {
        // In the first case the item holds 'A', two pairs, 'B' and three spaces. Wrapping the
        // pairs in 0x0E and 0x0F leaves room for only one space, and the length stays 9. In the
        // second case, after 'A', the shift-out and one pair, only the shift-in still fits, so the
        // second pair and 'B' are dropped and one pad follows.
        const Converted r = convert(toEbcdic(), MIX, c.in);
        EXPECT_EQ(r.result, WalkResult::kOk) << c.what;
        EXPECT_EQ(r.bytes, c.out) << c.what;
        EXPECT_EQ(r.length, c.length) << c.what;
    }
}

TEST(LocalItemConversion, MixedToEbcdicOfALongItemUsesTheWholeItem) {
    Bytes in(600, 'A');
    in[0] = 0x82;
    in[1] = 0x31;
    const Converted r = convert(toEbcdic(), MIX, in);
    ASSERT_EQ(r.result, WalkResult::kOk);
    // The shifted pair takes four bytes, so 596 of the 598 letters fit and the length is the full
    // 600.
    EXPECT_EQ(r.length, 600u);
    EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + 5), (Bytes{0x0E, 0x45, 0x31, 0x0F, 0xC1}));
    EXPECT_EQ(r.bytes.back(), 0xC1);
}

TEST(LocalItemConversion, MixedIsLeftBetweenTwoAsciiSidesOrWithoutDoubleRows) {
    TableDescriptor ascii = toEbcdic();
    // With target type '2', a MIX item keeps both its bytes and its length of 3.
    ascii.targetType = '2';
    const Bytes in = {0x82, 0x31, 'A'};
    EXPECT_EQ(convert(ascii, MIX, in).bytes, in);
    EXPECT_EQ(convert(ascii, MIX, in).length, 3u);
    TableDescriptor noDouble = toEbcdic();
    noDouble.hasDouble = 0;
    EXPECT_EQ(convert(noDouble, MIX, in).bytes, in);
}

TEST(LocalItemConversion, ZonedSigns) {
    struct Case {
        bool toHost;
        unsigned char type;
        Bytes in, out;
    };
    const std::vector<Case> cases = {
        {false, NUM, {0xF1, 0xF2, 0xF3}, {0x31, 0x32, 0x33}},
        {false, NUMC, {0xF1, 0xF2, 0xC3}, {0x31, 0x32, 0x33}},
        {false, NUM, {0xF1, 0xF2, 0xD3}, {0x31, 0x32, 0x73}},
        {true, NUM, {0x31, 0x32, 0x33}, {0xF1, 0xF2, 0xF3}},
        {true, NUMC, {0x31, 0x32, 0x33}, {0xF1, 0xF2, 0xC3}},
        {true, NUM, {0x31, 0x32, 0x73}, {0xF1, 0xF2, 0xD3}},
        {true, NUMC, {0x31, 0x32, 0x73}, {0xF1, 0xF2, 0xD3}},
        {true, NUM, {0x35}, {0xF5}},
    };
    for (const auto& c : cases) {
        // From the host, 0xF3 and the NUMC 0xC3 both give '3', while 0xD3 gives 0x73. To the host,
        // NUM puts an 0xF zone on the last digit and NUMC puts 0xC, while 0x73 becomes 0xD3 for
        // both types.
        const Converted r = convert(c.toHost ? toEbcdic() : fromEbcdic(), c.type, c.in);
        EXPECT_EQ(r.bytes, c.out) << int(c.type) << " to host " << c.toHost;
    }
    TableDescriptor ascii = toEbcdic();
    ascii.targetType = '2';
    // With target type '2', zoned items are left as they are, including the last byte 0x72.
    EXPECT_EQ(convert(ascii, NUM, {0x31, 0x72}).bytes, (Bytes{0x31, 0x72}));
}

TEST(LocalNumberForms, PackedToInteger) {
    struct Case {
        Bytes packed;
        int32_t value;
    };
    const std::vector<Case> cases = {
        {{0x12, 0x3C}, 123},
        {{0x12, 0x3D}, -123},
        {{0x12, 0x3F}, 123},
        {{0x00, 0x00, 0x5C}, 5},
        // 9999999999 wraps modulo 2^32
        {{0x09, 0x99, 0x99, 0x99, 0x99, 0x9C}, static_cast<int32_t>(9999999999ULL % 4294967296ULL)},
        {{0x02, 0x14, 0x74, 0x83, 0x64, 0x8D}, INT32_MIN},
        {{}, 0},
    };
    // The last nibble is the sign: C and F give positive, D gives negative. 02 14 74 83 64 8D
    // holds 2147483648 negative, which is exactly INT32_MIN, and an empty input gives 0.
    for (const auto& c : cases) EXPECT_EQ(packedToInteger(c.packed), c.value);
}

TEST(LocalNumberForms, IntegerToPackedAndZoned) {
    struct Case {
        int32_t value;
        Bytes packed3;
        Bytes zoned4;
    };
    const std::vector<Case> cases = {
        {123, {0x00, 0x12, 0x3C}, {0x30, 0x31, 0x32, 0x33}},
        {-45, {0x00, 0x04, 0x5D}, {0x30, 0x30, 0x34, 0x75}},
        {0, {0x00, 0x00, 0x0C}, {0x30, 0x30, 0x30, 0x30}},
        // high digits that do not fit are dropped
        {1234567, {0x34, 0x56, 0x7C}, {0x34, 0x35, 0x36, 0x37}},
        {INT32_MIN, {0x83, 0x64, 0x8D}, {0x33, 0x36, 0x34, 0x78}},
    };
    for (const auto& c : cases) {
        // The 0xAA fill shows that integerToPacked writes every byte of the target, including
        // leading zeros. For -45 the sign nibble is D and the zoned last byte takes zone 7 (0x75).
        // INT32_MIN keeps its low five digits, 83648, in three packed bytes.
        Bytes packed(3, 0xAA);
        integerToPacked(c.value, packed);
        EXPECT_EQ(packed, c.packed3) << c.value;
        // The zoned digits come from an 8-byte packed form, wide enough for any int32_t, so only
        // the four zoned bytes limit them: INT32_MIN keeps 3648 there.
        Bytes wide(8);
        integerToPacked(c.value, wide);
        Bytes zoned(4);
        packedToZoned(wide, zoned);
        EXPECT_EQ(zoned, c.zoned4) << c.value;
    }
}

TEST(LocalNumberForms, ZonedToPacked) {
    struct Case {
        Bytes zoned;
        Bytes packed;
    };
    const std::vector<Case> cases = {
        {{0x31, 0x32, 0x33}, {0x12, 0x3C}},
        {{0x31, 0x32, 0x73}, {0x12, 0x3D}},
        {{0x37}, {0x7C}},
        {{0x31, 0x32, 0x33, 0x34}, {0x01, 0x23, 0x4C}},
    };
    for (const auto& c : cases) {
        // packedLengthOfZoned gives 2 bytes for 3 digits, 1 for 1 and 3 for 4, and the 4-digit
        // case gets a leading zero nibble: 0x01 0x23 0x4C. A last zone of 7 gives the sign D. The
        // 0xAA fill shows every byte is written.
        Bytes packed(packedLengthOfZoned(c.zoned.size()), 0xAA);
        zonedToPacked(c.zoned, packed);
        EXPECT_EQ(packed, c.packed);
    }
}

}  // namespace
