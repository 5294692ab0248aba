// Calls through the test facility: CMCALL with a linkage entry of AppType 2 sends one
// request block to "qelktr" through the entry's driver (the fixture qellu2 plays the test
// facility), with and without a conversion table, and callingKTR's own checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local_conversion_support.h"
#include "local_tables.h"
#include "remote_call_support.h"
#include "table_files.h"
#include "test_support.h"

namespace {

using namespace remote_call_testing;
using namespace std::string_literals;
using qel::test::bytesOf;
using qel::test::DescriptionBuilder;
using Bytes = std::vector<unsigned char>;

// Wraps the fixture module qellu2 and reaches its test-facility controls by exported name. Each
// helper does nothing, and log returns an empty string, when its entry cannot be found. The
// constructor resets the facility, so every test starts with an empty log and no steering left
// over.
class TestFacility : public FixtureModule {
  public:
    TestFacility() : FixtureModule("qellu2") {
        if (auto fn = entry<void (*)()>("testFacilityReset")) fn();
    }
    std::string log() const {
        auto fn = entry<const char* (*)()>("testFacilityLog");
        return fn ? fn() : "";
    }
    // Sets a named behaviour of the facility for later calls; the tests steer its result, reason,
    // handle and code this way.
    void steer(const char* key, int32_t value) const {
        if (auto fn = entry<void (*)(const char*, int32_t)>("testFacilitySteer")) fn(key, value);
    }
    // Sets the data bytes the facility hands back as its reply, which the call then unpacks into
    // the parameters.
    void reply(const Bytes& bytes) const {
        if (auto fn = entry<void (*)(const unsigned char*, uint32_t)>("testFacilityReply"))
            fn(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
};

// Two parameters: text and a binary number.
struct Parameters {
    Bytes text = bytesOf("AB 1234567");
    Bytes number = bytesOf("\x01\x02\x03\x04");
    Bytes textDescription = DescriptionBuilder().size(10).item(CHA, 10).end();
    Bytes numberDescription = DescriptionBuilder().size(4).item(BIN, 4).end();
    // data and descriptions run in parallel: entry i of each belongs to parameter i, and tests
    // swap single entries to change one parameter.
    std::vector<void*> data{text.data(), number.data()};
    std::vector<ParmDescriptionByte*> descriptions{textDescription.data(),
                                                   numberDescription.data()};
};

class TestFacilityCallTest : public ::testing::Test {
  protected:
    // Forgetting the cached conversion state before and after each test keeps a table loaded by
    // one test from serving the next.
    TestFacilityCallTest() { qel::api::forgetLocalConversionState(); }
    ~TestFacilityCallTest() override { qel::api::forgetLocalConversionState(); }

    // Sends the call through a linkage record of AppType test facility. An empty table name leaves
    // ConversionTable unset, and the parameters then go out as given.
    int32_t call(const char* program, Parameters& p, const char* table = "") {
        LinkageEntry linkage = linkageRecord(1, 20);
        linkage.AppType = QEL_APPTYPE_TEST_FACILITY;
        setField(linkage.ConversionTable, table);
        return CMCALL(session.get(), program, 2, p.data.data(), p.descriptions.data(), &linkage,
                      &err);
    }

    ScratchDir scratch;
    TestFacility facility;
    OpenSession session;
    Cmcomp err{};
};

TEST_F(TestFacilityCallTest, BlockCarriesTheParametersAsGiven) {
    ASSERT_TRUE(facility.loaded());
    facility.reply(bytesOf("xy 7654321\x0A\x0B\x0C\x0D"));
    Parameters p;
    ASSERT_EQ(call("PGMA", p), 0) << err.reasonCode;
    // L = 14, the block 27 bytes: one HEX item of 27 bytes without layout.
    EXPECT_EQ(facility.log(),
              "call program=qelktr count=1 description=f31b000000f2041b00ff\n"
              "remote header=0e00000050474d410000000000\n"
              "length=14 name=PGMA terminated=yes data=41422031323334353637" "01020304\n");
    // The 14 reply bytes are split back in parameter order: the first 10 go into text and the last
    // 4 into number.
    EXPECT_EQ(p.text, bytesOf("xy 7654321"));
    EXPECT_EQ(p.number, bytesOf("\x0A\x0B\x0C\x0D"));
}

TEST_F(TestFacilityCallTest, CallWithoutParametersSendsTheHeaderAlone) {
    LinkageEntry linkage = linkageRecord(1, 20);
    linkage.AppType = QEL_APPTYPE_TEST_FACILITY;
    ASSERT_EQ(CMCALL(session.get(), "PGMA", 0, nullptr, nullptr, &linkage, &err), 0)
        << err.reasonCode;
    EXPECT_NE(facility.log().find("description=f30d000000f2040d00ff"), std::string::npos)
        << facility.log();
    // With no parameters only the header is sent, so the logged length is 0.
    EXPECT_NE(facility.log().find("length=0 name=PGMA"), std::string::npos);
}

TEST_F(TestFacilityCallTest, EightCharacterNameFillsItsFieldAndTerminator) {
    Parameters p;
    ASSERT_EQ(call("PROGRAM8", p), 0) << err.reasonCode;
    // A name of exactly eight characters fills the field and is still logged as terminated.
    EXPECT_NE(facility.log().find("name=PROGRAM8 terminated=yes"), std::string::npos);
    Parameters q;
    ASSERT_EQ(call("LONGERNAME", q), 0) << err.reasonCode;
    EXPECT_NE(facility.log().find("name=LONGERNA terminated=yes"), std::string::npos)
        << "the name is cut to 8 characters";
}

TEST_F(TestFacilityCallTest, ConversionTableConvertsDataHeaderAndCode) {
    // Writes TSTE037.CTB with the default spec, which gives an EBCDIC remote type and the tables
    // from fillEbcdicTables.
    qel::test::writeTableFile("TSTE037");
    // The reply in the remote format: "XY" in EBCDIC, blanks, digits, a big-endian number.
    facility.reply(bytesOf("\xE7\xE8\x40\xF7\xF6\xF5\xF4\xF3\xF2\xF1\x00\x00\x01\x00"s));
    facility.steer("code", 42);
    Parameters p;
    EXPECT_EQ(call("PGMA", p, "TSTE037"), 8);
    // The header went out in EBCDIC: the length big-endian, the name in EBCDIC.
    EXPECT_NE(facility.log().find("remote header=0000000ed7c7d4c10000000000"), std::string::npos)
        << facility.log();
    // The text goes out through the table, and the BIN item goes out byte-reversed: 01 02 03 04 is
    // sent as 04 03 02 01.
    EXPECT_NE(facility.log().find("data=c1c240f1f2f3f4f5f6f7" "04030201"), std::string::npos)
        << "the parameters went out converted";
    // The test facility's code is read in the format it was written in.
    EXPECT_EQ(err.reasonCode, 7890);
    EXPECT_STREQ(err.inserts[0], "42");
    EXPECT_STREQ(err.inserts[1], "PGMA");
    EXPECT_EQ(p.text, bytesOf("XY 7654321"));
    // The reply's number 00 00 01 00 comes back reversed as 00 01 00 00, and the text comes back
    // through the table's other direction.
    EXPECT_EQ(p.number, bytesOf("\x00\x01\x00\x00"s));
}

TEST_F(TestFacilityCallTest, TableModuleConvertsTheBlock) {
    Parameters p;
    // No file is written for TUQCNCHS here, yet the block goes out converted exactly as with
    // TSTE037 and comes back to the original bytes.
    ASSERT_EQ(call("PGMA", p, "TUQCNCHS"), 0) << err.reasonCode;
    EXPECT_NE(facility.log().find("data=c1c240f1f2f3f4f5f6f7" "04030201"), std::string::npos)
        << facility.log();
    EXPECT_EQ(p.text, bytesOf("AB 1234567")) << "converted back on the way in";
    EXPECT_EQ(p.number, bytesOf("\x01\x02\x03\x04"));
}

TEST_F(TestFacilityCallTest, FailuresBeforeTheCallSendNothing) {
    {
        Parameters p;  // a table that exists in no form
        EXPECT_EQ(call("PGMA", p, "TSTNONE"), 8);
        // Reason 7005 arises before any request is made, so the facility's log stays empty.
        EXPECT_EQ(err.reasonCode, 7005);
        EXPECT_EQ(facility.log(), "");
    }
    {
        // More data than a request block carries: refused before anything is converted.
        qel::test::writeTableFile("TSTE037");
        Parameters p;
        // The data totals (QEL_KTR_MAX_DATA - 3) + 10 = 32587 bytes, which inserts[1] reports
        // against the limit of 32580 in inserts[2]; QEL_KTR_MAX_DATA is therefore 32580.
        Bytes big(QEL_KTR_MAX_DATA - 3, 'A');
        Bytes bigDescription = DescriptionBuilder()
                                   .size(static_cast<uint32_t>(big.size()))
                                   .item(CHA, static_cast<uint16_t>(big.size()))
                                   .end();
        p.data[1] = big.data();
        p.descriptions[1] = bigDescription.data();
        EXPECT_EQ(call("PGMA", p, "TSTE037"), 8);
        EXPECT_EQ(err.reasonCode, 7891);
        EXPECT_STREQ(err.inserts[1], "32587");
        EXPECT_STREQ(err.inserts[2], "32580");
        EXPECT_EQ(facility.log(), "");
        EXPECT_EQ(p.text, bytesOf("AB 1234567"));
        // Neither buffer was touched, so the refusal came before any conversion in place.
        EXPECT_EQ(big[0], 'A');
    }
}

TEST_F(TestFacilityCallTest, LargestRequestFitsTheBlock) {
    Parameters p;
    // With the 10 text bytes this totals exactly QEL_KTR_MAX_DATA, which is 32580, the largest
    // length accepted.
    Bytes big(QEL_KTR_MAX_DATA - 10, 'A');
    Bytes bigDescription = DescriptionBuilder()
                               .size(static_cast<uint32_t>(big.size()))
                               .item(HEX, static_cast<uint16_t>(big.size()))
                               .end();
    p.data[1] = big.data();
    p.descriptions[1] = bigDescription.data();
    EXPECT_EQ(call("PGMA", p), 0) << err.reasonCode;
    EXPECT_NE(facility.log().find("length=32580 "), std::string::npos);
}

TEST_F(TestFacilityCallTest, FailedTransportIsTheCallsFailure) {
    // The driver reports result 8 and reason 7777. CMCALL returns them unchanged and does not
    // unpack the reply.
    facility.steer("callResult", 8);
    facility.steer("callReason", 7777);
    facility.reply(bytesOf("changed!!!"));
    Parameters p;
    EXPECT_EQ(call("PGMA", p), 8);
    EXPECT_EQ(err.reasonCode, 7777) << "the record as the driver left it";
    EXPECT_EQ(p.text, bytesOf("AB 1234567")) << "nothing unpacked";
}

TEST_F(TestFacilityCallTest, DriverWithoutHandleFailsWith7095) {
    // A driver handle of 0 makes CMCALL fail with 7095 before any request is logged.
    facility.steer("handle", 0);
    Parameters p;
    EXPECT_EQ(call("PGMA", p), 8);
    EXPECT_EQ(err.reasonCode, 7095);
    EXPECT_EQ(facility.log(), "");
}

// callingKTR called directly, as a driver module may.
class CallingKtrTest : public ::testing::Test {
  protected:
    // mode 1 asks callingKTR to pack the parameters into block and to allocate sizes and packed.
    // On success it leaves the data length in mode.
    int32_t before(Parameters& p) {
        mode = 1;
        return callingKTR(&mode, block.data(), &sizes, &packed, 1, "PGMA", 2, p.data.data(),
                          p.descriptions.data(), &linkage, &err, nullptr);
    }
    // mode 0 unpacks block back into the parameters, releases sizes and packed, and resets both
    // pointers to null.
    int32_t after(Parameters& p) {
        mode = 0;
        return callingKTR(&mode, block.data(), &sizes, &packed, 1, "PGMA", 2, p.data.data(),
                          p.descriptions.data(), &linkage, &err, nullptr);
    }

    Bytes block = Bytes(QEL_KTR_BLOCK_SIZE, 0);
    int32_t mode = 1;
    uint32_t* sizes = nullptr;
    unsigned char* packed = nullptr;
    LinkageEntry linkage = linkageRecord(1, 20);
    Cmcomp err{};
};

TEST_F(CallingKtrTest, BothHalvesWithTheBlockInBetween) {
    Parameters p;
    ASSERT_EQ(before(p), 0);
    // The data length is 10 + 4 = 14, and the data starts after the 13-byte header, at offset 13.
    EXPECT_EQ(mode, 14);
    ASSERT_NE(sizes, nullptr);
    EXPECT_EQ(Bytes(block.begin() + 13, block.begin() + 27),
              bytesOf("AB 1234567\x01\x02\x03\x04"));
    // A change made to the block between the two halves must reach the parameters, just as a reply
    // would.
    block[13] = 'Z';
    ASSERT_EQ(after(p), 0);
    EXPECT_EQ(p.text[0], 'Z');
    EXPECT_EQ(sizes, nullptr) << "released";
    EXPECT_EQ(packed, nullptr);
}

TEST_F(CallingKtrTest, ReplyWhoseLengthDisagreesIsRefused) {
    Parameters p;
    ASSERT_EQ(before(p), 0);
    // Byte 0 starts the length field. A value of 200 against the packed 14 makes the after half
    // refuse with 7052 naming the program, but it still frees sizes and packed.
    block[0] = 200;  // the length field no longer matches the call
    block[13] = 'Z';
    EXPECT_EQ(after(p), 8);
    EXPECT_EQ(err.reasonCode, 7052);
    EXPECT_STREQ(err.inserts[0], "PGMA");
    EXPECT_EQ(p.text[0], 'A') << "nothing copied back";
    EXPECT_EQ(sizes, nullptr);
    EXPECT_EQ(packed, nullptr);
}

TEST_F(CallingKtrTest, MissingPiecesAreReasonsNotCrashes) {
    {
        Parameters p;
        // Parameters are numbered from 1 in the inserts, so a null data pointer for the first
        // parameter gives 7066 with insert 1.
        p.data[0] = nullptr;
        EXPECT_EQ(before(p), 8);
        EXPECT_EQ(err.reasonCode, 7066);
        EXPECT_STREQ(err.inserts[0], "1");
        EXPECT_EQ(sizes, nullptr);
    }
    {
        Parameters p;
        p.descriptions[1] = nullptr;
        EXPECT_EQ(before(p), 8);
        EXPECT_EQ(err.reasonCode, 7035);
    }
    {
        Parameters p;
        // Overwriting the first description byte with BIN alone leaves no size code, which gives
        // 7065 for parameter 2.
        p.numberDescription[0] = BIN;  // no size code
        EXPECT_EQ(before(p), 8);
        EXPECT_EQ(err.reasonCode, 7065);
        EXPECT_STREQ(err.inserts[0], "2");
    }
    {
        Parameters p;
        EXPECT_EQ(callingKTR(&mode, nullptr, &sizes, &packed, 1, "PGMA", 2, p.data.data(),
                             p.descriptions.data(), &linkage, &err, nullptr),
                  8);
        EXPECT_EQ(err.reasonCode, 7067);
        EXPECT_STREQ(err.inserts[0], "block");
    }
    {
        Parameters p;
        mode = 1;
        // The argument that is 1 in every other call is 0 here, and this gives 7095, the same
        // reason a driver without a handle gives.
        EXPECT_EQ(callingKTR(&mode, block.data(), &sizes, &packed, 0, "PGMA", 2, p.data.data(),
                             p.descriptions.data(), &linkage, &err, nullptr),
                  8);
        EXPECT_EQ(err.reasonCode, 7095);
    }
}

}  // namespace
