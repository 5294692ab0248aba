/*
 * Drives walkParameter over descriptions built byte by byte, checking the result, the converted
 * data, the error detail and the totals written back into the description. A description is the
 * size code with a 4-byte little-endian size, then codes with 16-bit little-endian operands:
 * items, groups, field references, bounds, prefixes, a struct name and the total-out code, closed
 * by DESC_END. Parameter holds description and data in separate exact-size heap blocks and reads
 * bytes and operands back after the walk. The fixture builds a to-host and a to-local descriptor
 * over shared static tables, both reporting failures into detail.
 */
#include "local_walker.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qel40api.h"

namespace {

using namespace qel::api;
using Bytes = std::vector<unsigned char>;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Low byte first, the same order in which operandAt decodes the operands after a walk.
Bytes le16(uint16_t v) {
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
}
Bytes item(unsigned char type, uint16_t length) {
    return cat({{type}, le16(length)});
}
Bytes withOperand(unsigned char code, uint16_t operand) {
    return cat({{code}, le16(operand)});
}
// The code, the number of member items that follow, then the number of occurrences, which acts as
// the maximum for a depending group.
Bytes group(unsigned char code, uint16_t items, uint16_t occurrences) {
    return cat({{code}, le16(items), le16(occurrences)});
}
// Six bytes: the code, the field's offset in the data, its item type and its length.
Bytes fieldRef(unsigned char code, uint16_t offset, unsigned char type, uint16_t length) {
    return cat({{code}, le16(offset), {type}, le16(length)});
}
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A few letters and digits between ASCII and EBCDIC; double-byte rows for ASCII lead 0x82
// and EBCDIC lead 0x45.
struct Tables {
    std::array<unsigned char, 256> toEbcdic{};
    std::array<unsigned char, 256> toAscii{};
    ConvDoubleRow asciiLeadRow{};
    ConvDoubleRow ebcdicLeadRow{};
    std::array<const ConvDoubleRow*, 256> asciiRows{};
    std::array<const ConvDoubleRow*, 256> ebcdicRows{};

    Tables() {
        for (int b = 0; b < 256; ++b) toEbcdic[b] = toAscii[b] = static_cast<unsigned char>(b);
        // Only A to H change, to 0xC1 to 0xC8; every other byte, such as '.', 'S' or 'x', maps to
        // itself.
        for (int i = 0; i < 8; ++i) {  // A..H <-> C1..C8
            toEbcdic['A' + i] = static_cast<unsigned char>(0xC1 + i);
            toAscii[0xC1 + i] = static_cast<unsigned char>('A' + i);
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

const Tables& tables() {
    static const Tables instance;
    return instance;
}

// A parameter in heap blocks of exactly its description's and its data's sizes, so that
// the sanitizer catches any access outside either.
class Parameter {
  public:
    // The data is filled with '.' first, then with as much of the given bytes as fits, so bytes
    // past the given data show as '.'.
    Parameter(uint32_t size, const Bytes& codes, const Bytes& data)
        : descriptionLength_(5 + codes.size()),
          description_(std::make_unique<unsigned char[]>(descriptionLength_)),
          size_(size),
          data_(std::make_unique<unsigned char[]>(size)) {
        description_[0] = DESC_PARM_SIZE;
        for (int i = 0; i < 4; ++i)
            description_[1 + i] = static_cast<unsigned char>(size >> (8 * i));
        std::memcpy(description_.get() + 5, codes.data(), codes.size());
        std::memset(data_.get(), '.', size);
        std::memcpy(data_.get(), data.data(), std::min<size_t>(data.size(), size));
    }

    WalkResult walk(TableDescriptor& descriptor) {
        return walkParameter(descriptor, description_.get(), data_.get());
    }
    Bytes data() const { return Bytes(data_.get(), data_.get() + size_); }
    Bytes dataAt(size_t offset, size_t length) const {
        return Bytes(data_.get() + offset, data_.get() + offset + length);
    }
    // The 16-bit operand at `position` of the codes after the leading size.
    uint16_t operandAt(size_t position) const {
        // The 5 skips the size code and its four size bytes.
        const unsigned char* p = description_.get() + 5 + position;
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }

  private:
    // Declared before description_ because description_'s initialiser reads it; moving it below
    // would allocate with an unset length.
    size_t descriptionLength_;
    std::unique_ptr<unsigned char[]> description_;
    uint32_t size_;
    std::unique_ptr<unsigned char[]> data_;
};

class LocalWalker : public ::testing::Test {
  protected:
    void SetUp() override {
        toHost.singleTable = tables().toEbcdic.data();
        toHost.doubleRows = tables().asciiRows.data();
        toHost.pad = 0x40;
        toHost.sourceType = '1';
        toHost.targetType = '0';
        toHost.swapBinary = 1;
        toHost.hasSingle = toHost.hasDouble = 1;
        toHost.transformBefore = 1;
        toHost.errorDetail = &detail;

        // toLocal copies toHost and then turns around the tables, pad, types and transform flags,
        // keeping swapBinary and the shared errorDetail.
        toLocal = toHost;
        toLocal.singleTable = tables().toAscii.data();
        toLocal.doubleRows = tables().ebcdicRows.data();
        toLocal.pad = 0x20;
        toLocal.sourceType = '0';
        toLocal.targetType = '1';
        toLocal.transformBefore = 0;
        toLocal.transformAfter = 1;
    }

    TableDescriptor toHost{};
    TableDescriptor toLocal{};
    ConvErrorDetail detail{};
};

// The total lands in DESC_TOTAL_OUT's operand, at position 1 of these descriptions.
constexpr size_t kTotalOut = 1;
// 0xBEEF is a marker: when the operand still holds it after a walk, no total was written.
const Bytes kTotalOutCode = withOperand(DESC_TOTAL_OUT, 0xBEEF);

TEST_F(LocalWalker, ConvertsEachItemByTypeAndReportsTheTotal) {
    Parameter p(12,
                cat({kTotalOutCode,
                     item(BIN, 2),
                     item(CHA, 3),
                     item(NUM, 3),
                     item(HEX, 2),
                     item(PACK, 2),
                     {DESC_END}}),
                {0x01, 0x02, 'A', 'B', 'C', 0x31, 0x32, 0x73, 0xAA, 0xBB, 0x12, 0x3C});
    ASSERT_EQ(p.walk(toHost), WalkResult::kOk);
    // BIN 01 02 becomes 02 01, ABC becomes 0xC1 to 0xC3, and NUM 31 32 73 becomes F1 F2 D3, while
    // HEX and PACK stay as they are. All 12 bytes count toward the total.
    EXPECT_EQ(p.data(),
              (Bytes{0x02, 0x01, 0xC1, 0xC2, 0xC3, 0xF1, 0xF2, 0xD3, 0xAA, 0xBB, 0x12, 0x3C}));
    EXPECT_EQ(p.operandAt(kTotalOut), 12);
}

TEST_F(LocalWalker, DefaultBoundStopsAt32767) {
    Parameter text(32770, cat({kTotalOutCode, item(HEX, 32760), item(CHA, 10), {DESC_END}}),
                   Bytes(32770, 'A'));
    ASSERT_EQ(text.walk(toHost), WalkResult::kOk);
    // Without an inline bound the walk stops at 32767, so after the HEX 32760 only 7 of the 10
    // letters are converted.
    EXPECT_EQ(text.dataAt(32760, 10),
              (Bytes{0xC1, 0xC1, 0xC1, 0xC1, 0xC1, 0xC1, 0xC1, 'A', 'A', 'A'}));
    EXPECT_EQ(text.operandAt(kTotalOut), 32767);

    Parameter number(32770, cat({kTotalOutCode, item(HEX, 32760), item(BIN, 8), {DESC_END}}),
                     Bytes(32770, 1));
    // The BIN 8 at 32760 would end at 32768, past the bound, so it is cut short. detail.number is
    // the 32760 counted bytes plus the 7 left, and no total is written.
    EXPECT_EQ(number.walk(toHost), WalkResult::kNumericCutShort);
    EXPECT_EQ(detail.number, 32767);
    EXPECT_EQ(number.operandAt(kTotalOut), 0xBEEF);
}

TEST_F(LocalWalker, InlineBoundCutsTextAndReceivesTheTotal) {
    Parameter p(20, cat({withOperand(DESC_INLINE_BOUND, 10), item(CHA, 20), {DESC_END}}),
                Bytes(20, 'B'));
    // The inline bound's own operand receives the total. CHA 20 converts only up to byte 10, so
    // the 11th 'B' is left as it is.
    ASSERT_EQ(p.walk(toHost), WalkResult::kOk);
    EXPECT_EQ(p.dataAt(0, 11), cat({Bytes(10, 0xC2), {'B'}}));
    EXPECT_EQ(p.operandAt(1), 10);

    // a bound past the parameter is cut to its size
    Parameter past(6, cat({withOperand(DESC_INLINE_BOUND, 100), item(CHA, 20), {DESC_END}}),
                   Bytes(6, 'B'));
    ASSERT_EQ(past.walk(toHost), WalkResult::kOk);
    EXPECT_EQ(past.data(), Bytes(6, 0xC2));
    EXPECT_EQ(past.operandAt(1), 6);
}

TEST_F(LocalWalker, NumericItemCutShortConvertsNothingOfItAndWritesNothingBack) {
    Bytes name = text("ORDER-RECORD");
    name.resize(18, 0);
    Parameter p(
        13, cat({kTotalOutCode, {DESC_STRUCT_NAME}, name, item(CHA, 8), item(PACK, 8), {DESC_END}}),
        cat({text("ABCDEFGH"), {0x12, 0x34, 0x56, 0x78, 0x9C}}));
    // The 18-byte zero-padded name after DESC_STRUCT_NAME is what the detail reports. The PACK 8
    // at offset 8 would need 16 bytes in a 13-byte parameter, so it stays untouched, and
    // detail.number is 8 counted plus 5 left.
    EXPECT_EQ(p.walk(toHost), WalkResult::kNumericCutShort);
    EXPECT_EQ(detail.number, 13);
    EXPECT_STREQ(detail.structName, "ORDER-RECORD");
    EXPECT_EQ(p.dataAt(0, 1), Bytes{0xC1});
    EXPECT_EQ(p.dataAt(8, 5), (Bytes{0x12, 0x34, 0x56, 0x78, 0x9C}));
    EXPECT_EQ(p.operandAt(kTotalOut), 0xBEEF);

    Parameter unnamed(1, cat({item(NUM, 2), {DESC_END}}), {0x31});
    // Filling the name with 'x' first shows that a walk without a struct name clears it instead of
    // leaving the old one.
    std::memset(detail.structName, 'x', sizeof detail.structName);
    EXPECT_EQ(unnamed.walk(toHost), WalkResult::kNumericCutShort);
    EXPECT_EQ(detail.number, 1);
    EXPECT_EQ(detail.structName[0], '\0');
}

TEST_F(LocalWalker, DependingGroupTakesTheSmallerOfCountAndMaximum) {
    struct Case {
        uint16_t count;
        Bytes data;
        uint16_t total;
    };
    // count field (BIN 2 at 0), a group of one CHA 1 with at most 3, then CHA 1
    const std::vector<Case> cases = {
        {0, {0x00, 0x00, 'A', 'B', 'C', 'D'}, 2},  // no occurrence ends the walk
        {2, {0x00, 0x02, 0xC1, 0xC2, 0xC3, 'D'}, 5},
        {9, {0x00, 0x09, 0xC1, 0xC2, 0xC3, 0xC4}, 6},
    };
    // The count field is read in its source form, before the BIN 2 item swaps it. With 2, two
    // letters convert and the trailing CHA takes 'C', for a total of 5. With 9 the maximum of 3
    // applies, so all four letters convert and the total is 6.
    for (const auto& c : cases) {
        Parameter p(6,
                    cat({kTotalOutCode,
                         fieldRef(DESC_OCCURS_COUNT, 0, BIN, 2),
                         item(BIN, 2),
                         group(DESC_GROUP_DEPENDING, 1, 3),
                         item(CHA, 1),
                         item(CHA, 1),
                         {DESC_END}}),
                    cat({le16(c.count), text("ABCD")}));
        ASSERT_EQ(p.walk(toHost), WalkResult::kOk) << c.count;
        EXPECT_EQ(p.data(), c.data) << c.count;
        EXPECT_EQ(p.operandAt(kTotalOut), c.total) << c.count;
    }
}

TEST_F(LocalWalker, FixedGroupRepeatsItsItemsAndContinues) {
    Parameter p(10,
                cat({kTotalOutCode,
                     group(DESC_GROUP_FIXED, 2, 3),
                     item(CHA, 1),
                     item(BIN, 2),
                     item(CHA, 1),
                     {DESC_END}}),
                {'A', 1, 2, 'B', 3, 4, 'C', 5, 6, 'D'});
    // The group repeats its two items three times, swapping each binary, then the walk goes on to
    // the final CHA. All 10 bytes count.
    ASSERT_EQ(p.walk(toHost), WalkResult::kOk);
    EXPECT_EQ(p.data(), (Bytes{0xC1, 2, 1, 0xC2, 4, 3, 0xC3, 6, 5, 0xC4}));
    EXPECT_EQ(p.operandAt(kTotalOut), 10);
}

TEST_F(LocalWalker, GroupsWalkedOnceTakeHeaderCodesRepeatedOnesRefuseThem) {
    struct Case {
        unsigned char code;
        uint16_t occurrences;
        WalkResult result;
    };
    const std::vector<Case> cases = {
        {DESC_GROUP_FIXED, 0, WalkResult::kOk},
        {DESC_GROUP_DEPENDING, 1, WalkResult::kOk},
        {DESC_GROUP_FIXED, 1, WalkResult::kInvalidType},
        {DESC_GROUP_DEPENDING, 2, WalkResult::kInvalidType},
    };
    for (const auto& c : cases) {
        // A header code such as DESC_NO_LAYOUT among the members is accepted in a fixed group with
        // 0 occurrences or a depending group with a maximum of 1. A fixed group with 1 and a
        // depending group with 2 refuse it.
        Parameter p(2,
                    cat({group(c.code, 2, c.occurrences),
                         item(CHA, 1),
                         {DESC_NO_LAYOUT},
                         item(CHA, 1),
                         {DESC_END}}),
                    text("AB"));
        EXPECT_EQ(p.walk(toHost), c.result) << int(c.code) << " x" << c.occurrences;
    }
}

TEST_F(LocalWalker, CodesOtherThanItemsInsideARepeatedGroupAreInvalid) {
    for (const Bytes& inside :
         {Bytes{DESC_END}, withOperand(DESC_INLINE_BOUND, 1), group(DESC_GROUP_FIXED, 1, 2),
          item(CHA8_BIN4, 12), item(NUM_AS_FLOAT, 4), item(11, 1)}) {
        Parameter p(
            4,
            cat({kTotalOutCode, group(DESC_GROUP_FIXED, 2, 2), item(CHA, 1), inside, {DESC_END}}),
            text("ABCD"));
        // itemType is cleared first so the check reads the code this walk failed on. The first CHA
        // converts 'A' before the bad member is met, and no total is written.
        toHost.itemType = 0;
        EXPECT_EQ(p.walk(toHost), WalkResult::kInvalidType) << int(inside[0]);
        EXPECT_EQ(toHost.itemType, inside[0]);
        EXPECT_EQ(p.dataAt(0, 2), (Bytes{0xC1, 'B'}));
        EXPECT_EQ(p.operandAt(kTotalOut), 0xBEEF);
    }
}

TEST_F(LocalWalker, GroupsThatMoveThroughNoDataEnd) {
    // no items, or only empty ones, with the largest counts: the walk ends and goes on
    for (const Bytes& members : {Bytes{}, cat({item(HEX, 0), item(CHA, 0)})}) {
        // Each item encodes to three bytes, so this is the member count, 0 or 2. Even with 0xFFFF
        // occurrences, members that consume no data must let the walk end.
        const auto count = static_cast<uint16_t>(members.size() / 3);
        Parameter p(1,
                    cat({kTotalOutCode,
                         group(DESC_GROUP_FIXED, count, 0xFFFF),
                         members,
                         item(CHA, 1),
                         {DESC_END}}),
                    text("A"));
        ASSERT_EQ(p.walk(toHost), WalkResult::kOk);
        EXPECT_EQ(p.data(), Bytes{0xC1});
        EXPECT_EQ(p.operandAt(kTotalOut), 1);
    }
    // a count beyond the description's items meets its end and stops there
    Parameter overlong(4, cat({group(DESC_GROUP_FIXED, 1000, 2), item(CHA, 1), {DESC_END}}),
                       text("ABCD"));
    // A member count of 1000 runs past the one real item into DESC_END, which is then reported as
    // the failing code.
    EXPECT_EQ(overlong.walk(toHost), WalkResult::kInvalidType);
    EXPECT_EQ(toHost.itemType, DESC_END);
}

TEST_F(LocalWalker, PrefixesPrecedeEveryItem) {
    Parameter skip(10, cat({kTotalOutCode, {DESC_PREFIX_SKIP6}, item(CHA, 2), {DESC_END}}),
                   cat({text("SSSSSS"), {1, 2}, text("AB")}));
    // The six skipped bytes are passed over and not counted. The 2-byte binary before the item is
    // swapped and counted, which gives the total of 4.
    ASSERT_EQ(skip.walk(toHost), WalkResult::kOk);
    EXPECT_EQ(skip.data(), cat({text("SSSSSS"), {2, 1, 0xC1, 0xC2}}));
    EXPECT_EQ(skip.operandAt(kTotalOut), 4);

    Parameter two(
        10, cat({kTotalOutCode, {DESC_PREFIX_TWO_BIN}, item(CHA, 1), item(CHA, 1), {DESC_END}}),
        {1, 2, 3, 4, 'A', 5, 6, 7, 8, 'B'});
    // Each item gets two swapped 2-byte binaries in front of it. The whole 10 bytes are binaries
    // and letters, and all of them count.
    ASSERT_EQ(two.walk(toHost), WalkResult::kOk);
    EXPECT_EQ(two.data(), (Bytes{2, 1, 4, 3, 0xC1, 6, 5, 8, 7, 0xC2}));
    EXPECT_EQ(two.operandAt(kTotalOut), 10);
}

TEST_F(LocalWalker, PrefixBinaryThatDoesNotFitIsCutShort) {
    Parameter skip(7, cat({{DESC_PREFIX_SKIP6}, item(CHA, 1), {DESC_END}}), text("SSSSSSX"));
    // After the six skipped bytes only 1 byte remains for the 2-byte binary, so the walk is cut
    // short with detail.number 1 and nothing changed. With two binaries in 3 bytes, the first is
    // swapped and the second fails: 2 counted plus 1 left gives 3.
    EXPECT_EQ(skip.walk(toHost), WalkResult::kNumericCutShort);
    EXPECT_EQ(detail.number, 1);
    EXPECT_EQ(skip.data(), text("SSSSSSX"));

    Parameter two(3, cat({{DESC_PREFIX_TWO_BIN}, item(CHA, 1), {DESC_END}}), {1, 2, 3});
    EXPECT_EQ(two.walk(toHost), WalkResult::kNumericCutShort);
    EXPECT_EQ(detail.number, 3);
    EXPECT_EQ(two.data(), (Bytes{2, 1, 3}));
}

TEST_F(LocalWalker, Cha8Bin4TakesTwelveBytesThatAreNotCounted) {
    Parameter p(13, cat({kTotalOutCode, item(CHA8_BIN4, 0), item(CHA, 1), {DESC_END}}),
                cat({text("ABCDEFGH"), {1, 2, 3, 4}, text("A")}));
    // Eight letters convert and the four binary bytes are reversed, but none of the twelve bytes
    // count, so the total of 1 comes from the trailing CHA. The length operand of 0 does not
    // shorten the item.
    ASSERT_EQ(p.walk(toHost), WalkResult::kOk);
    EXPECT_EQ(p.data(), (Bytes{0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 4, 3, 2, 1, 0xC1}));
    EXPECT_EQ(p.operandAt(kTotalOut), 1);
}

TEST_F(LocalWalker, Cha8Bin4StopsAtTheBound) {
    struct Case {
        uint32_t size;
        int32_t number;
        Bytes data;
    };
    const std::vector<Case> cases = {
        {5, 0, {0xC1, 0xC2, 0xC3, 0xC4, 0xC5}},
        {10, 2, {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 1, 2}},
    };
    for (const auto& c : cases) {
        Parameter p(c.size, cat({item(CHA8_BIN4, 12), {DESC_END}}),
                    cat({text("ABCDEFGH"), {1, 2, 3, 4}}));
        // With size 5 the letters stop at the bound and leave no room for the binary, so
        // detail.number is 0. With size 10 all eight letters convert and the binary has 2 bytes
        // left, so the number is 2 and those bytes stay 1, 2.
        EXPECT_EQ(p.walk(toHost), WalkResult::kNumericCutShort) << c.size;
        EXPECT_EQ(detail.number, c.number) << c.size;
        EXPECT_EQ(p.data(), c.data) << c.size;
    }
}

TEST_F(LocalWalker, FieldRefsOutsideTheParameterOrTooLongAreRefused) {
    struct Case {
        uint16_t offset;
        unsigned char type;
        uint16_t length;
    };
    const std::vector<Case> cases = {
        {0, PACK, 9}, {7, BIN, 2}, {6, NUM, 3}, {0xFFFF, BIN, 2}, {9, CHA, 0},
    };
    for (unsigned char code : {DESC_LL_BOUND, DESC_LENGTH_BOUND, DESC_OCCURS_COUNT}) {
        // Each case fails a different check. PACK 9 is too long, BIN 2 at 7 and NUM 3 at 6 end
        // past the 8-byte parameter, offset 0xFFFF is far outside, and a zero-length CHA at 9
        // starts past the end.
        for (const auto& c : cases) {
            Parameter p(8,
                        cat({fieldRef(code, c.offset, c.type, c.length), item(CHA, 8), {DESC_END}}),
                        text("ABCDEFGH"));
            EXPECT_EQ(p.walk(toHost), WalkResult::kInvalidType) << int(code) << " " << c.offset;
            // The reference is refused before any item is walked, so all eight letters stay and
            // itemType names the field's type.
            EXPECT_EQ(toHost.itemType, c.type);
            EXPECT_EQ(p.data(), text("ABCDEFGH"));
        }
    }
}

TEST_F(LocalWalker, FieldsWithoutADefinedValueReadAsZeroAndReceiveNothing) {
    for (const Bytes& ref :
         {fieldRef(DESC_LENGTH_BOUND, 0, CHA, 2), fieldRef(DESC_LENGTH_BOUND, 0, BIN, 3),
          fieldRef(DESC_LENGTH_BOUND, 0, NUM, 0)}) {
        // A CHA field, a 3-byte binary and a zero-length NUM hold no defined number. Each reads as
        // 0, which bounds the walk at 0.
        Parameter p(4, cat({ref, item(CHA, 4), {DESC_END}}), text("ABCD"));
        ASSERT_EQ(p.walk(toHost), WalkResult::kOk);
        EXPECT_EQ(p.data(), text("ABCD"));  // bound 0: nothing converted, nothing written
    }
}

TEST_F(LocalWalker, LengthFieldBoundsTheWalkAndReceivesTheTotalInTheTargetFormat) {
    struct Case {
        const char* what;
        bool toLocalFormat;
        unsigned char type;
        Bytes field;
        Bytes after;  // the field after the walk
    };
    const std::vector<Case> cases = {
        // a length of 9 in a parameter of 5: the bound is cut to 5, the total is 5
        {"zoned, to the host", false, NUM, {0x30, 0x39}, {0xF0, 0xF5}},
        {"zoned, from the host", true, NUMC, {0xF0, 0xC9}, {0x30, 0x35}},
        {"packed", false, PACF, {0x00, 0x9F}, {0x00, 0x5C}},
        {"binary, to the host", false, BIN, {0x09, 0x00}, {0x00, 0x05}},
        {"binary, from the host", true, BIN, {0x00, 0x09}, {0x05, 0x00}},
    };
    for (const auto& c : cases) {
        Parameter p(5,
                    cat({fieldRef(DESC_LENGTH_BOUND, 0, c.type, 2),
                         item(HEX, 2),
                         item(CHA, 9),
                         {DESC_END}}),
                    cat({c.field, text("xyz")}));
        ASSERT_EQ(p.walk(c.toLocalFormat ? toLocal : toHost), WalkResult::kOk) << c.what;
        // The total goes back in the target form of the field's type: zoned 0xF0 0xF5 on the host
        // and 0x30 0x35 locally, packed with a C sign, and binaries in the target byte order. Only
        // "xyz" lies within the bound.
        EXPECT_EQ(p.dataAt(0, 2), c.after) << c.what;
    }
}

TEST_F(LocalWalker, LlFieldCountsFromItsOwnOffset) {
    // the field at 2 holds 4: the walk stops at 6 and the field receives 6 - 2
    Parameter p(9,
                cat({fieldRef(DESC_LL_BOUND, 2, BIN, 2),
                     item(CHA, 2),
                     item(BIN, 2),
                     item(CHA, 5),
                     {DESC_END}}),
                cat({text("AB"), {4, 0}, text("CDEFG")}));
    ASSERT_EQ(p.walk(toHost), WalkResult::kOk);
    // The BIN 2 item at 2 is the field itself. The walk stops at 6, so CHA 5 converts only 'C' and
    // 'D', and 4 is written back in host byte order as 0, 4.
    EXPECT_EQ(p.data(), cat({{0xC1, 0xC2, 0, 4, 0xC3, 0xC4}, text("EFG")}));
}

TEST_F(LocalWalker, InvalidItemTypesAndAMissingSizeAreRefused) {
    Parameter p(4, cat({item(CHA, 1), item(BIN_AS_FLOAT, 2), item(CHA, 1), {DESC_END}}),
                text("ABCD"));
    EXPECT_EQ(p.walk(toHost), WalkResult::kInvalidType);
    // The CHA before the bad item is already converted when BIN_AS_FLOAT stops the walk.
    EXPECT_EQ(toHost.itemType, BIN_AS_FLOAT);
    EXPECT_EQ(p.data(), text("\xC1"
                             "BCD"));

    unsigned char noSize[] = {CHA, 1, 0, DESC_END};
    unsigned char data[] = {'A'};
    // Without the size code the description is refused outright, and the single data byte is
    // untouched.
    EXPECT_EQ(walkParameter(toHost, noSize, data), WalkResult::kInvalidType);
    EXPECT_EQ(data[0], 'A');
}

TEST_F(LocalWalker, MixedItemCountsItsConvertedLength) {
    Parameter p(5, cat({kTotalOutCode, item(MIX, 5), {DESC_END}}), {0x0E, 0x45, 0x45, 0x0F, 0xC1});
    ASSERT_EQ(p.walk(toLocal), WalkResult::kOk);
    EXPECT_EQ(p.data(), (Bytes{0x82, 0x45, 'A', 0x20, 0x20}));
    // The total counts the 3 bytes the item converts to, not its length of 5.
    EXPECT_EQ(p.operandAt(kTotalOut), 3);
}

// Layout calls made during a walk, and the result the transform gives.
std::vector<size_t> layoutLengths;
// Shared with countingTransform, which the descriptor calls through a plain function pointer;
// tests reset both before use.
int layoutResult = 0;

int countingTransform(void*, const void* input, size_t length, void* output, size_t* outputLength,
                      size_t*, size_t*, unsigned char*, size_t*) {
    // The input is copied to the output unchanged, so only the call and its length are observed,
    // and layoutResult is returned as the step's result.
    layoutLengths.push_back(length);
    std::memcpy(output, input, length);
    *outputLength = length;
    return layoutResult;
}

TEST_F(LocalWalker, CharacterItemsTakeTheLayoutUnlessTheDescriptionSaysNo) {
    toHost.layoutKind = 1;
    toHost.transformEntry = countingTransform;
    layoutLengths.clear();
    layoutResult = 0;
    Parameter p(15, cat({item(CHA, 3), item(CHA8_BIN4, 12), {DESC_END}}), text("ABC"));
    ASSERT_EQ(p.walk(toHost), WalkResult::kOk);
    // CHA 3 gives one layout call of length 3. CHA8_BIN4 gives a call of 8, for its character part
    // only.
    EXPECT_EQ(layoutLengths, (std::vector<size_t>{3, 8}));

    layoutLengths.clear();
    Parameter off(3, cat({item(CHA, 1), {DESC_NO_LAYOUT}, item(CHA, 2), {DESC_END}}), text("ABC"));
    ASSERT_EQ(off.walk(toHost), WalkResult::kOk);
    // DESC_NO_LAYOUT switches the layout off for the items after it, so only the first CHA is laid
    // out, and the flag is still set on the descriptor after the walk.
    EXPECT_EQ(layoutLengths, (std::vector<size_t>{1}));
    EXPECT_FALSE(toHost.noLayout == 0);

    // the next walk starts with the layout on again; a failing step ends it
    layoutLengths.clear();
    layoutResult = 5;
    Parameter failing(2, cat({kTotalOutCode, item(CHA, 2), {DESC_END}}), text("AB"));
    // A nonzero result fails the step. The walk returns kLayoutFailed, names the function and its
    // result in detail, leaves the data unconverted and writes no total.
    EXPECT_EQ(failing.walk(toHost), WalkResult::kLayoutFailed);
    EXPECT_EQ(layoutLengths, (std::vector<size_t>{2}));
    EXPECT_STREQ(detail.functionName, "m_transform_layout");
    EXPECT_EQ(detail.functionResult, 5);
    EXPECT_EQ(failing.data(), text("AB"));
    EXPECT_EQ(failing.operandAt(kTotalOut), 0xBEEF);
}

}  // namespace
