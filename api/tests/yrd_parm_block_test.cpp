// The transaction-manager parameter block: layout, header conversion with table files,
// the default table and a table module, the capacity rule, refused input, the status
// trailer and the check of the returned header.
#include "yrd_parm_block.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "local_conversion_support.h"
#include "local_tables.h"
#include "table_files.h"
#include "test_support.h"

namespace {

using namespace qel::test;
using namespace std::string_literals;
using Bytes = std::vector<unsigned char>;

// The parameters of one call: data and descriptions with the pointer arrays over them.
struct Call {
    // Appends one parameter. Its data bytes and its description bytes go into parallel vectors at
    // the same index. The data is held in `datas` so that `unPackYRDParmBlock` writes returned
    // bytes into these copies, which tests then compare.
    void add(const std::string& data, Bytes description) {
        datas.emplace_back(data.begin(), data.end());
        descriptionBytes.push_back(std::move(description));
    }
    void addText(const std::string& text) {
        // The description's total size and its single CHA item both equal the text length. That
        // length is held in 16 bits.
        const auto size = static_cast<uint16_t>(text.size());
        add(text, DescriptionBuilder().size(size).item(CHA, size).end());
    }
    // One CHA8_BIN4 item covering all twelve bytes. The test data puts eight characters first and
    // a four-byte binary after them.
    void addCha8Bin4(const std::string& twelveBytes) {
        add(twelveBytes, DescriptionBuilder().size(12).item(CHA8_BIN4, 12).end());
    }
    // Pointer arrays; valid until the next add.
    void** data() {
        // Rebuilt on every call, so the array points at the current buffers of every entry in
        // `datas`.
        dataPointers.clear();
        for (Bytes& d : datas) dataPointers.push_back(d.data());
        return dataPointers.data();
    }
    // Built the same way as `data()`, over `descriptionBytes`. Index i pairs with index i of the
    // data array.
    ParmDescriptionByte** descriptions() {
        descriptionPointers.clear();
        for (Bytes& d : descriptionBytes) descriptionPointers.push_back(d.data());
        return descriptionPointers.data();
    }
    // The API takes the parameter count as a signed 32-bit value.
    int32_t count() const { return static_cast<int32_t>(datas.size()); }

    std::vector<Bytes> datas;
    std::vector<Bytes> descriptionBytes;
    std::vector<void*> dataPointers;
    std::vector<ParmDescriptionByte*> descriptionPointers;
};

// Packs or unpacks through a shared linkage entry, error record and size. Each test starts from
// table "NONE", location "NODE1" and AppType OTHER.
class YrdParmBlockTest : public ::testing::Test {
  protected:
    YrdParmBlockTest() {
        // Local conversion state is forgotten before and after every test. A table loaded by one
        // test would otherwise serve the next.
        qel::api::forgetLocalConversionState();
        // With "NONE" the header stays in the local character set. The layout tests compare it
        // against plain text bytes.
        std::strcpy(entry.ConversionTable, "NONE");
        std::strcpy(entry.Location, "NODE1");
        // The expected header bytes show this AppType as the value 1 at bytes 19 and 20.
        entry.AppType = QEL_APPTYPE_OTHER;
    }
    ~YrdParmBlockTest() override { qel::api::forgetLocalConversionState(); }

    // Packs `call` into `block` (its size is the capacity); returns the result.
    int32_t pack(Call& call, Bytes& block, const char* program = "PGM1") {
        // `size` is in and out. It goes in as the capacity and comes back as the block length on
        // success. It stays unchanged when conversion fails and carries the needed length when a
        // block is refused.
        size = static_cast<int32_t>(block.size());
        return PackYRDParmBlock(nullptr, program, call.count(), call.data(), call.descriptions(),
                                &entry, &err, block.data(), &size, nullptr);
    }
    // Copies the block's parameter data back into `call` after the returned header has been
    // checked.
    int32_t unpack(Call& call, const Bytes& block) {
        return unPackYRDParmBlock(call.count(), call.data(), call.descriptions(), "PGM1", &err,
                                  block.data());
    }

    ScratchDir scratch;
    // Both variables are removed for the test's lifetime. A default table then comes only from
    // what a test sets, as `xrarcvt.set` does below.
    ScopedEnv xrarcvt{"XRARCVT", std::nullopt};
    ScopedEnv xrarnls{"XRARNLS", std::nullopt};
    LinkageEntry entry{};
    Cmcomp err{};
    int32_t size = 0;
};

// Worked length: a 56-byte header, 3 sizes of 4 bytes, then 12+12+3 data bytes make 95. Bytes 1 to
// 8 hold the location cut to "LOCATION". Bytes 9 to 16 hold "PGM1" padded with blanks. Bytes 54
// and 55 hold the count 3, low byte first.
TEST_F(YrdParmBlockTest, LaysOutHeaderSizesAndDataInAnExactlyFittingBuffer) {
    std::strcpy(entry.Location, "LOCATIONLONG");
    Call call;
    call.addCha8Bin4("ABCDEFGH\x01\x00\x00\x00"s);
    call.addCha8Bin4("IJKLMNOP\x02\x00\x00\x00"s);
    call.addText("xyz");
    Bytes block(56 + 3 * 4 + 27);  // capacity exactly the block length
    ASSERT_EQ(pack(call, block), 0) << err.reasonCode;
    EXPECT_EQ(size, 95);

    Bytes expected = bytesOf(" LOCATIONPGM1    "s);
    expected.insert(expected.end(), {2, 0, 1, 0});  // two CHA8_BIN4 parameters; AppType 1
    expected.resize(54, 0);
    expected.insert(expected.end(), {3, 0, 12, 0, 0, 0, 12, 0, 0, 0, 3, 0, 0, 0});
    for (const Bytes& d : call.datas) expected.insert(expected.end(), d.begin(), d.end());
    EXPECT_EQ(block, expected);
}

// The field at bytes 17 and 18 names parameter 1. Only that parameter's description begins with
// CHA8_BIN4. The block needs 56 + 3*4 + (12+2+14) = 96 bytes.
TEST_F(YrdParmBlockTest, NumberFieldNamesTheLastParameterStartingWithCha8Bin4) {
    Call call;
    call.addCha8Bin4("ABCDEFGH\x01\x00\x00\x00"s);
    call.addText("ab");
    // CHA8_BIN4 later in a description does not count.
    call.add("abCDEFGHIJ\x01\x00\x00\x00"s,
             DescriptionBuilder().size(14).item(CHA, 2).item(CHA8_BIN4, 12).end());
    Bytes block(56 + 12 + 28);
    ASSERT_EQ(pack(call, block), 0);
    // Low byte first, as no conversion table is in use.
    EXPECT_EQ(block[17], 1);
    EXPECT_EQ(block[18], 0);
}

// Each case fills bytes 1 to 16 of a header-only block. An empty location gives eight blanks.
// Eight characters fit exactly. Longer names are cut at eight.
TEST_F(YrdParmBlockTest, NamesAreCutToEightCharactersOrPaddedWithBlanks) {
    struct Case {
        const char* location;
        const char* program;
        const char* field;  // bytes 1 to 16
    };
    const Case cases[] = {
        {"", "P", "        P       "},
        {"ABCDEFGH", "ABCDEFGH", "ABCDEFGHABCDEFGH"},
        {"ABCDEFGHIJKLMNOPQRS", "PROGRAM123", "ABCDEFGHPROGRAM1"},
    };
    for (const Case& c : cases) {
        // Zeroing first leaves a terminator after the copied text. A shorter location therefore
        // keeps no tail from the previous case.
        std::memset(entry.Location, 0, sizeof entry.Location);
        std::memcpy(entry.Location, c.location, std::strlen(c.location));
        Call call;
        Bytes block(56);
        ASSERT_EQ(pack(call, block, c.program), 0);
        EXPECT_EQ(std::string(block.begin() + 1, block.begin() + 17), c.field) << c.program;
    }
}

// With a table, the blank, location and program go out converted. Bytes 17 to 20 go out high byte
// first, here as count 1 and AppType 1.
TEST_F(YrdParmBlockTest, HeaderGoesOutInEbcdicWithATableFileCutToEightCharacters) {
    writeTableFile("TSTE0370");
    std::memcpy(entry.ConversionTable, "TSTE0370X", 9);  // no terminator: 8 characters count
    Call call;
    call.addCha8Bin4("ABCDEFGH\x01\x00\x00\x00"s);
    call.addText("ab");
    Bytes block(56 + 8 + 14);
    ASSERT_EQ(pack(call, block), 0) << err.reasonCode;
    const Bytes expected = {0x40,                                            // blank
                            0xD5, 0xD6, 0xC4, 0xC5, 0xF1, 0x40, 0x40, 0x40,  // NODE1
                            0xD7, 0xC7, 0xD4, 0xF1, 0x40, 0x40, 0x40, 0x40,  // PGM1
                            0,    1,    0,    1};                            // reversed BINs
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 21), expected);
    // The count 2 and the sizes 12 and 2 also appear high byte first.
    EXPECT_EQ(Bytes(block.begin() + 54, block.begin() + 64),
              Bytes({0, 2, 0, 0, 0, 12, 0, 0, 0, 2}));
    // The parameter data is not converted.
    EXPECT_EQ(Bytes(block.begin() + 64, block.end()), bytesOf("ABCDEFGH\x01\x00\x00\x00"
                                                              "ab"s));
}

// A count of 0 with null data and description arrays is accepted. Only the 56 header bytes are
// converted and written, and bytes 54 and 55 carry a zero count.
TEST_F(YrdParmBlockTest, HeaderAloneWithoutParametersIsConvertedWithinItsFiftySixBytes) {
    writeTableFile("TSTE037");
    std::strcpy(entry.ConversionTable, "TSTE037");
    Bytes exact(56, 0xAA);  // a heap block of exactly the header: no walk past it
    size = 56;
    ASSERT_EQ(PackYRDParmBlock(nullptr, "PGM1", 0, nullptr, nullptr, &entry, &err, exact.data(),
                               &size, nullptr),
              0)
        << err.reasonCode;
    EXPECT_EQ(size, 56);
    EXPECT_EQ(exact[0], 0x40);
    EXPECT_EQ(exact[20], 1);  // AppType 1, reversed
    EXPECT_EQ(exact[54], 0);
    EXPECT_EQ(exact[55], 0);

    // The header description for zero parameters ends at index 21 and totals 56 bytes, the same
    // length the block uses.
    const auto description = qel::api::yrdHeaderDescription(0);
    EXPECT_EQ(description[21], DESC_END);
    EXPECT_EQ(getSize(description.data()), 56u);
}

// An empty table name falls back to the table named by XRARCVT. Byte 1 matches the converted first
// letter of NODE1 from the table-file test.
TEST_F(YrdParmBlockTest, EmptyTableNameTakesTheDefaultTable) {
    writeTableFile("TSTE037");
    xrarcvt.set("TSTE037");
    entry.ConversionTable[0] = '\0';
    Call call;
    Bytes block(56);
    ASSERT_EQ(pack(call, block), 0) << err.reasonCode;
    EXPECT_EQ(block[0], 0x40);
    EXPECT_EQ(block[1], 0xD5);
}

// No table file is written for this name, yet the header comes out converted, with the same six
// leading bytes as the table-file test. The data byte at 56+4 stays 'A'.
TEST_F(YrdParmBlockTest, TableModuleConvertsTheHeader) {
    std::strcpy(entry.ConversionTable, "TUQCNCHS");
    Call call;
    call.addText("A");
    Bytes block(61);
    ASSERT_EQ(pack(call, block), 0) << err.reasonCode;
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 6), Bytes({0x40, 0xD5, 0xD6, 0xC4, 0xC5, 0xF1}));
    EXPECT_EQ(block[60], 'A');
}

// At trace level 2 a successful conversion leaves both an entry and an exit line.
TEST_F(YrdParmBlockTest, ConversionIsTracedAndItsFailureReturnedWithSizeUnchanged) {
    Call call;
    call.addText("A");
    Bytes block(61);
    {
        ScopedTrace trace("2");
        ASSERT_EQ(pack(call, block), 0);
        EXPECT_NE(trace.text().find("->ZOLTCOMMPTR/YRD:Convert"), std::string::npos);
        EXPECT_NE(trace.text().find("<-ZOLTCOMMPTR/YRD:Convert"), std::string::npos);
    }
    // The first call's trace output is removed, so the second trace's text holds only the failing
    // call.
    std::remove("trace.out");
    // No file is written for this table, so conversion fails with 8 and reason 7005. The trace
    // shows an entry line with no exit, and the capacity in `size` is left as it was.
    std::strcpy(entry.ConversionTable, "TSTNONE");
    ScopedTrace trace("2");
    EXPECT_EQ(pack(call, block), 8);
    EXPECT_EQ(err.reasonCode, 7005);
    EXPECT_EQ(size, 61) << "the capacity stays";
    EXPECT_NE(trace.text().find("->ZOLTCOMMPTR/YRD:Convert"), std::string::npos);
    EXPECT_EQ(trace.text().find("<-ZOLTCOMMPTR/YRD:Convert"), std::string::npos);
}

// Each case offers a 63-byte capacity. "One byte short" needs 56+2*4+0 = 64, and that 64 comes
// back in `size`. A total past what an int holds, or more parameters than the count field holds,
// reports -1. In every case the block stays all 0xAA and the error record, preset with reason
// 1234, is not written.
TEST_F(YrdParmBlockTest, BlocksThatDoNotFitAreRefusedWithoutTouchingBlockOrRecord) {
    // Every data pointer is non-null, so only the size checks can refuse.
    static char payload[4];
    const Bytes huge = DescriptionBuilder().size(0x7FFFFFF0u).item(HEX, 4).end();
    const Bytes empty = DescriptionBuilder().size(0).item(HEX, 0).end();
    struct Case {
        const char* what;
        std::vector<const Bytes*> descriptions;
        int32_t needed;
    };
    const Case cases[] = {
        {"one byte short", {&empty, &empty}, 64},
        {"longer than an int holds", {&huge, &huge}, -1},
        {"more parameters than the count field holds",
         std::vector<const Bytes*>(qel::api::kYrdMaxParameters + 1, &empty), -1},
    };
    for (const Case& c : cases) {
        std::vector<void*> data(c.descriptions.size(), payload);
        std::vector<ParmDescriptionByte*> descriptions;
        for (const Bytes* d : c.descriptions)
            descriptions.push_back(const_cast<ParmDescriptionByte*>(d->data()));
        Bytes block(63, 0xAA);
        Cmcomp before{};
        before.reasonCode = 1234;
        err = before;
        size = 63;
        EXPECT_EQ(PackYRDParmBlock(nullptr, "PGM1", static_cast<int32_t>(data.size()), data.data(),
                                   descriptions.data(), &entry, &err, block.data(), &size, nullptr),
                  8)
            << c.what;
        EXPECT_EQ(size, c.needed) << c.what;
        EXPECT_EQ(block, Bytes(63, 0xAA)) << c.what;
        EXPECT_EQ(std::memcmp(&err, &before, sizeof err), 0) << c.what;
    }
}

// Each case passes one bad argument. The call returns 8 with return code 8, the listed reason and
// inserts, and leaves `size` and the block untouched.
TEST_F(YrdParmBlockTest, RefusesMissingArgumentsWithAReasonAndWritesNothing) {
    Call call;
    call.addText("abc");
    call.addText("de");
    void** data = call.data();
    ParmDescriptionByte** descriptions = call.descriptions();
    // A CHA item followed by DESC_END, without the size that `DescriptionBuilder().size()` writes.
    // It is refused as parameter 2 with 7065.
    Bytes noSize = {CHA, 2, 0, DESC_END};
    ParmDescriptionByte* withoutSize[] = {descriptions[0], noSize.data()};
    void* missingData[] = {data[0], nullptr};
    ParmDescriptionByte* missingDescription[] = {descriptions[0], nullptr};
    Bytes block(100, 0xAA);
    struct Case {
        const char* what;
        const char* program;
        int32_t count;
        void** data;
        ParmDescriptionByte** descriptions;
        LinkageEntry* entry;
        unsigned char* block;
        int32_t* size;
        int32_t reason;
        const char* insert1;
        const char* insert2;
    };
    const Case cases[] = {
        {"no program", nullptr, 2, data, descriptions, &entry, block.data(), &size, 7085, "", ""},
        {"empty program", "", 2, data, descriptions, &entry, block.data(), &size, 7085, "", ""},
        {"negative count", "PGM1", -1, data, descriptions, &entry, block.data(), &size, 7053,
         "PGM1", "a parameter count of -1"},
        {"no description array", "PGM1", 2, data, nullptr, &entry, block.data(), &size, 7065, "1",
         ""},
        {"null description", "PGM1", 2, data, missingDescription, &entry, block.data(), &size, 7065,
         "2", ""},
        {"description without size", "PGM1", 2, data, withoutSize, &entry, block.data(), &size,
         7065, "2", ""},
        {"no data array", "PGM1", 2, nullptr, descriptions, &entry, block.data(), &size, 7053,
         "PGM1", "no data for parameter 1"},
        {"null data", "PGM1", 2, missingData, descriptions, &entry, block.data(), &size, 7053,
         "PGM1", "no data for parameter 2"},
        {"no entry", "PGM1", 2, data, descriptions, nullptr, block.data(), &size, 7053, "PGM1",
         "no linkage entry"},
        {"no block", "PGM1", 2, data, descriptions, &entry, nullptr, &size, 7053, "PGM1",
         "no block"},
        {"no size", "PGM1", 2, data, descriptions, &entry, block.data(), nullptr, 7053, "PGM1",
         "no block size"},
    };
    for (const Case& c : cases) {
        err = Cmcomp{};
        size = 100;
        EXPECT_EQ(PackYRDParmBlock(nullptr, c.program, c.count, c.data, c.descriptions, c.entry,
                                   &err, c.block, c.size, nullptr),
                  8)
            << c.what;
        EXPECT_EQ(err.returnCode, 8) << c.what;
        EXPECT_EQ(err.reasonCode, c.reason) << c.what;
        // An empty expected insert means that insert is not checked.
        if (c.insert1[0] != '\0') {
            EXPECT_STREQ(err.inserts[0], c.insert1) << c.what;
        }
        if (c.insert2[0] != '\0') {
            EXPECT_STREQ(err.inserts[1], c.insert2) << c.what;
        }
        EXPECT_EQ(size, 100) << c.what;
        EXPECT_EQ(block, Bytes(100, 0xAA)) << c.what;
    }
    // A parameter of size 0 needs no data.
    Call zero;
    zero.add("", DescriptionBuilder().size(0).item(HEX, 0).end());
    ParmDescriptionByte** zeroDescriptions = zero.descriptions();
    // A null data pointer passes for a zero-size parameter. The block is then 56 + 4 = 60 bytes.
    void* none[] = {nullptr};
    size = 100;
    EXPECT_EQ(PackYRDParmBlock(nullptr, "PGM1", 1, none, zeroDescriptions, &entry, &err,
                               block.data(), &size, nullptr),
              0);
    EXPECT_EQ(size, 60);

    // Pack and unpack each fail with 8 when given no error record. At trace level 1 the two
    // failures leave exactly two trace lines.
    ScopedTrace trace("1");
    EXPECT_EQ(PackYRDParmBlock(nullptr, "PGM1", 2, data, descriptions, &entry, nullptr,
                               block.data(), &size, nullptr),
              8);
    EXPECT_EQ(unPackYRDParmBlock(2, data, descriptions, "PGM1", nullptr, block.data()), 8);
    EXPECT_EQ(trace.lines().size(), 2u) << trace.text();
}

// Packs `call` without conversion into a block of exactly its length.
class YrdReturnedBlockTest : public YrdParmBlockTest {
  protected:
    // Packs "abc" and a four-byte BIN parameter without conversion. That gives a 56-byte header, 8
    // bytes of sizes and 7 data bytes, 71 in all.
    YrdReturnedBlockTest() {
        call.addText("abc");
        call.add("\x01\x02\x03\x04"s, DescriptionBuilder().size(4).item(BIN, 4).end());
        block.resize(56 + 8 + 7);
        EXPECT_EQ(pack(call, block), 0);
    }
    // What a server returns: every parameter's bytes in the block replaced.
    void answer() { std::memcpy(block.data() + 64, "XYZ\x09\x08\x07\x06", 7); }

    Call call;
    Bytes block;
};

// At trace level 2 the block is dumped one byte per line after one empty line. That gives 1 + 71 =
// 72 lines.
TEST_F(YrdReturnedBlockTest, DataIsCopiedBackAndTheDumpStaysWithinTheBlock) {
    answer();
    ScopedTrace trace("2");
    ASSERT_EQ(unpack(call, block), 0) << err.reasonCode;
    EXPECT_EQ(call.datas[0], bytesOf("XYZ"));
    EXPECT_EQ(call.datas[1], bytesOf("\x09\x08\x07\x06"));
    EXPECT_EQ(err.returnCode, 0);
    // One empty line, then one line a byte: the 71 bytes of the block, not 100.
    EXPECT_EQ(trace.lines().size(), 72u);
}

// A 260-byte block is dumped only up to 100 bytes, so 1 + 100 lines.
TEST_F(YrdReturnedBlockTest, LongBlocksAreDumpedUpToHundredBytes) {
    Call longCall;
    longCall.addText(std::string(200, 'q'));
    Bytes longBlock(56 + 4 + 200);
    ASSERT_EQ(pack(longCall, longBlock), 0);
    ScopedTrace trace("2");
    ASSERT_EQ(unpack(longCall, longBlock), 0);
    EXPECT_EQ(trace.lines().size(), 101u);
}

// The twelve trailer bytes written at offset 21 make unpack return 12 with return code 8 and
// reason 7050. The inserts are the program and two six-digit fields, and the answered data is not
// copied back.
TEST_F(YrdReturnedBlockTest, ServerStatusIsReportedWithItsDigitsAndNothingIsCopied) {
    answer();
    const Bytes trailer = {0, 0, 0, 0, 0, 0, 0x01, 0x5C, 0, 0, 0, 0x0C};
    std::copy(trailer.begin(), trailer.end(), block.begin() + 21);
    // Shows that the third insert is overwritten, not left as it was.
    std::strcpy(err.inserts[2], "left over");
    EXPECT_EQ(unpack(call, block), 12);
    EXPECT_EQ(err.returnCode, 8);
    EXPECT_EQ(err.reasonCode, 7050);
    EXPECT_EQ(err.insertCount, 3);
    EXPECT_STREQ(err.inserts[0], "PGM1");
    EXPECT_STREQ(err.inserts[1], "000015");
    EXPECT_STREQ(err.inserts[2], "000000");
    EXPECT_EQ(call.datas[0], bytesOf("abc"));
    EXPECT_EQ(call.datas[1], bytesOf("\x01\x02\x03\x04"));
}

// The returned count and sizes are accepted in either byte order. When neither order matches, the
// message reports the low-byte-first reading, so {0, 3} at offset 54 appears as 768.
TEST_F(YrdReturnedBlockTest, HeaderIsCheckedAgainstTheCallInEitherByteOrder) {
    answer();
    struct Case {
        std::size_t at;
        Bytes bytes;
        const char* mismatch;  // null: accepted
    };
    const Case cases[] = {
        {54, {0, 2}, nullptr},        // count as an EBCDIC or Unix server returns it
        {60, {0, 0, 0, 4}, nullptr},  // size of parameter 2 reversed
        {54, {3, 0}, "count 3, expected 2"},
        {54, {0, 3}, "count 768, expected 2"},
        {60, {40, 0, 0, 0}, "size of parameter 2 is 40, expected 4"},
        {56, {4, 0, 0, 0}, "size of parameter 1 is 4, expected 3"},
    };
    for (const Case& c : cases) {
        // Each case edits its own copy of the answered block.
        Bytes returned = block;
        std::copy(c.bytes.begin(), c.bytes.end(), returned.begin() + static_cast<long>(c.at));
        // A fresh call shows whether this case alone copied data back.
        Call fresh;
        fresh.addText("abc");
        fresh.add("\x01\x02\x03\x04"s, DescriptionBuilder().size(4).item(BIN, 4).end());
        err = Cmcomp{};
        if (c.mismatch == nullptr) {
            EXPECT_EQ(unpack(fresh, returned), 0) << c.at;
            EXPECT_EQ(fresh.datas[0], bytesOf("XYZ"));
            continue;
        }
        EXPECT_EQ(unpack(fresh, returned), 8) << c.mismatch;
        EXPECT_EQ(err.reasonCode, 7052);
        EXPECT_EQ(err.insertCount, 2);
        EXPECT_STREQ(err.inserts[0], "PGM1");
        EXPECT_STREQ(err.inserts[1], c.mismatch);
        EXPECT_EQ(fresh.datas[0], bytesOf("abc")) << "nothing is copied back";
    }
}

// Null block, null data or a negative count gives 7053. Null descriptions give 7065, and a null
// program gives 7085, matching the codes pack uses.
TEST_F(YrdReturnedBlockTest, RefusesMissingArguments) {
    void** data = call.data();
    ParmDescriptionByte** descriptions = call.descriptions();
    EXPECT_EQ(unPackYRDParmBlock(2, data, descriptions, "PGM1", &err, nullptr), 8);
    EXPECT_EQ(err.reasonCode, 7053);
    EXPECT_EQ(unPackYRDParmBlock(2, data, nullptr, "PGM1", &err, block.data()), 8);
    EXPECT_EQ(err.reasonCode, 7065);
    EXPECT_EQ(unPackYRDParmBlock(2, nullptr, descriptions, "PGM1", &err, block.data()), 8);
    EXPECT_EQ(err.reasonCode, 7053);
    EXPECT_EQ(unPackYRDParmBlock(-1, data, descriptions, "PGM1", &err, block.data()), 8);
    EXPECT_EQ(err.reasonCode, 7053);
    EXPECT_EQ(unPackYRDParmBlock(2, data, descriptions, nullptr, &err, block.data()), 8);
    EXPECT_EQ(err.reasonCode, 7085);
}

}  // namespace
