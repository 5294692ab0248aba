// CMCONV without a bound conversion driver: the table names with a fixed meaning, the
// default table, table files and the module fallback, the directions, the mapping of
// failures into reason codes, the dumps, and the bound driver's path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local_conversion_support.h"
#include "local_tables.h"
#include "remote_call_support.h"
#include "table_files.h"
#include "test_support.h"

namespace {

using namespace qel::test;
using namespace std::string_literals;
using Bytes = std::vector<unsigned char>;

// Each test starts and ends with the library's local conversion state forgotten, so a table loaded
// by one test cannot be the current table of the next. The two ScopedEnv members keep XRARCVT and
// XRARNLS unset unless a test sets them, which fixes the name that the "*" requests resolve to.
class LocalConversionTest : public ::testing::Test {
  protected:
    // Forgetting the state in both the constructor and the destructor matters because tables are
    // kept by name across calls. The once-per-name test passes only because a second call reuses
    // the loaded table, and that reuse must not cross tests.
    LocalConversionTest() { qel::api::forgetLocalConversionState(); }
    ~LocalConversionTest() override { qel::api::forgetLocalConversionState(); }

    // Converts `data` in place with a null session; returns the return code.
    int32_t convert(const char* table, int32_t direction, Bytes& data, Bytes& description) {
        ConvRequest request = convRequest(table, direction);
        const int32_t rc = CMCONV(nullptr, &request, data.data(), description.data(), &err);
        lastName = request.tableName;
        return rc;
    }

    // The parameter size code comes before the single CHA item. Without that leading size, CMCONV
    // refuses the description with reason 7065.
    static Bytes chaDescription(uint16_t length) {
        return DescriptionBuilder().size(length).item(CHA, length).end();
    }

    ScratchDir scratch;
    ScopedEnv xrarcvt{"XRARCVT", std::nullopt};
    ScopedEnv xrarnls{"XRARNLS", std::nullopt};
    // Every call in a test shares this one error block, so assertions read the outcome of the
    // latest call only.
    Cmcomp err{};
    std::string lastName;
};

TEST_F(LocalConversionTest, NoConversionNamesLeaveDataAndRecordAlone) {
    for (const char* name : {"NONE", "none", "Kw"}) {
        Bytes data = bytesOf("AB 1");
        Bytes description = chaDescription(4);
        // Nonzero values go in first so the checks below can tell reset fields from untouched
        // ones: only the return code comes back as 0.
        err.reasonCode = 7777;
        err.insertCount = 2;
        err.returnCode = 8;
        EXPECT_EQ(convert(name, 1, data, description), 0) << name;
        EXPECT_EQ(data, bytesOf("AB 1")) << name;
        EXPECT_EQ(err.returnCode, 0);
        EXPECT_EQ(err.reasonCode, 7777) << "the reason and inserts stay";
        EXPECT_EQ(err.insertCount, 2);
    }
}

TEST_F(LocalConversionTest, TableFileConvertsCharactersBothWays) {
    // With no spec, writeTableFile writes TSTE037.CTB with the default spec into the working
    // directory. The removal in the next test uses the same relative name form.
    writeTableFile("TSTE037");
    Bytes data = bytesOf("AZ 09");
    Bytes description = chaDescription(5);
    // Direction 1 runs local to remote: 'A' becomes 0xC1, 'Z' 0xE9, the space 0x40, and the digits
    // 0xF0 and 0xF9. Direction 2 reverses this, and the lower-case name reaches the same table.
    ASSERT_EQ(convert("TSTE037", 1, data, description), 0);
    EXPECT_EQ(data, Bytes({0xC1, 0xE9, 0x40, 0xF0, 0xF9}));
    EXPECT_EQ(err.reasonCode, 0);
    ASSERT_EQ(convert("tste037", 2, data, description), 0);
    EXPECT_EQ(data, bytesOf("AZ 09"));
}

TEST_F(LocalConversionTest, TableIsLoadedOncePerNameWhateverItsCase) {
    writeTableFile("TUQCNENU");
    Bytes data = bytesOf("A");
    Bytes description = chaDescription(1);
    ASSERT_EQ(convert("TUQCNENU", 1, data, description), 0);
    // With the file gone, only a table already held under that name can satisfy the second call.
    std::filesystem::remove("TUQCNENU.CTB");
    // A reload would find neither the file nor a module of that name.
    ASSERT_EQ(convert("tuqcnenu", 2, data, description), 0) << err.reasonCode;
    EXPECT_EQ(data, bytesOf("A"));
}

TEST_F(LocalConversionTest, DefaultTableNameIsWrittenIntoTheRequest) {
    struct Case {
        const char* requested;
        std::optional<std::string> table, language;
        const char* expected;
    };
    // With no environment set, "*" resolves to TUQCNENU. With XRARNLS=DEU the quoted "'*'" also
    // counts as the default and gives TUQCNDEU. An XRARCVT value itself becomes the name.
    const Case cases[] = {
        {"*", std::nullopt, std::nullopt, "TUQCNENU"},
        {"'*'", std::nullopt, "DEU", "TUQCNDEU"},
        {"*", "LONGTABLENAME", std::nullopt, "LONGTABL"},  // cut to its 8 characters
    };
    for (const Case& c : cases) {
        // Setting nullopt unsets the variable, so each case starts from exactly the two values it
        // lists and nothing carries over from the case before.
        xrarcvt.set(c.table);
        xrarnls.set(c.language);
        Bytes data = bytesOf("A");
        Bytes description = chaDescription(1);
        // No table of that name exists: the module of the name is reported missing.
        EXPECT_EQ(convert(c.requested, 1, data, description), 8);
        // The resolved name is written back into the request even though the conversion then fails
        // with return code 8.
        EXPECT_EQ(lastName, c.expected);
        EXPECT_EQ(err.reasonCode, 7005);
        EXPECT_STREQ(err.inserts[0], c.expected) << "the module, not the file, is named";
    }
}

TEST_F(LocalConversionTest, DefaultTableNamedNoneConvertsNothing) {
    // The default name NONE is itself a no-conversion name. So "*" ends with return code 0 and the
    // data unchanged, while the request still receives NONE.
    xrarcvt.set("NONE");
    Bytes data = bytesOf("A");
    Bytes description = chaDescription(1);
    EXPECT_EQ(convert("*", 1, data, description), 0);
    EXPECT_EQ(lastName, "NONE");
    EXPECT_EQ(data, bytesOf("A"));
}

TEST_F(LocalConversionTest, BadTableFilesFallBackToTheModuleOfTheName) {
    // TUQCNCHS exists as a module: a broken file of that name is passed over.
    const TableFileSpec shortFile{.size = 671};
    const TableFileSpec wrongSignature{.signature = "TUQAHCTB"};
    const TableFileSpec lowerCaseSignature{.ownTables = false, .signature = "tuqasctb"};
    for (const TableFileSpec& spec : {shortFile, wrongSignature, lowerCaseSignature}) {
        // The state is forgotten on every pass so that each broken file is read afresh, rather
        // than the module loaded by the previous pass being reused under the same name.
        qel::api::forgetLocalConversionState();
        writeTableFile("TUQCNCHS", spec);
        Bytes data = bytesOf("A0 ");
        Bytes description = chaDescription(3);
        // Each spec spoils the file differently: a size of 671 bytes, a wrong signature, or a
        // lower-case signature with ownTables off. In all three, the module converts 'A', '0' and
        // the space to 0xC1, 0xF0 and 0x40.
        ASSERT_EQ(convert("TUQCNCHS", 1, data, description), 0) << err.reasonCode;
        EXPECT_EQ(data, Bytes({0xC1, 0xF0, 0x40}));
    }
}

TEST_F(LocalConversionTest, ShortFileIsNotReadWithTheLastTablesBytes) {
    writeTableFile("TSTGOOD");
    Bytes data = bytesOf("A");
    Bytes description = chaDescription(1);
    // Loading TSTGOOD first leaves a table current, so a 600-byte TSTSHORT could only convert if
    // its missing bytes came from that table. Instead it fails with 7005 naming TSTSHORT, and the
    // data stays as it was.
    ASSERT_EQ(convert("TSTGOOD", 1, data, description), 0);
    writeTableFile("TSTSHORT", {.size = 600});
    data = bytesOf("A");
    EXPECT_EQ(convert("TSTSHORT", 1, data, description), 8);
    EXPECT_EQ(err.reasonCode, 7005);
    EXPECT_STREQ(err.inserts[0], "TSTSHORT");
    EXPECT_EQ(data, bytesOf("A"));
    // After a failed load no table is current: the next call loads again.
    writeTableFile("TSTSHORT");
    EXPECT_EQ(convert("TSTSHORT", 1, data, description), 0);
    EXPECT_EQ(data, Bytes({0xC1}));
}

TEST_F(LocalConversionTest, TableModuleConvertsMixedText) {
    // GB2312 "啊" (B0 A1) between ASCII letters: to the host with shift codes and back.
    Bytes data = bytesOf("A\xB0\xA1" "B    ");
    // The eight bytes are 'A', the two-byte character, 'B' and four spaces. On the host side the
    // shift-out and shift-in take room the trailing spaces held, so the converted text still fits
    // the eight-byte item.
    Bytes description = DescriptionBuilder().size(8).item(MIX, 8).end();
    ASSERT_EQ(convert("TUQCNCHS", 1, data, description), 0) << err.reasonCode;
    EXPECT_EQ(data[0], 0xC1);
    EXPECT_EQ(data[1], 0x0E);
    EXPECT_EQ(data[4], 0x0F);
    EXPECT_EQ(data[5], 0xC2);
    ASSERT_EQ(convert("TUQCNCHS", 2, data, description), 0) << err.reasonCode;
    EXPECT_EQ(data, bytesOf("A\xB0\xA1" "B    "));
}

TEST_F(LocalConversionTest, NumbersAndBinariesFollowTheRemoteFormat) {
    writeTableFile("TSTE037");
    writeTableFile("TSTUNIX", {.remoteCodePage = "0850", .remoteType = '2'});
    writeTableFile("TSTINTEL", {.remoteCodePage = "0850", .remoteType = '1'});
    // Fifteen bytes: a BIN 4 item, a BIN 8 item and a NUMC 3 item. The local data holds two
    // binaries followed by the digits "123".
    const Bytes description =
        DescriptionBuilder().size(15).item(BIN, 4).item(BIN, 8).item(NUMC, 3).end();
    const Bytes local = bytesOf("\x01\x02\x03\x04\x01\x02\x03\x04\x05\x06\x07\x08" "123");
    struct Case {
        const char* table;
        Bytes remote;
    };
    // With TSTE037 each binary is reversed per item, and NUMC "123" becomes 0xF1 0xF2 0xC3, the
    // last zone carrying the sign. TSTUNIX reverses the binaries and leaves the digits as ASCII.
    // With remote type '1', nothing changes in either direction.
    const Case cases[] = {
        {"TSTE037", bytesOf("\x04\x03\x02\x01\x08\x07\x06\x05\x04\x03\x02\x01\xF1\xF2\xC3")},
        // Intel to Unix reverses the whole 8-byte item, as the conversion driver does.
        {"TSTUNIX", bytesOf("\x04\x03\x02\x01\x08\x07\x06\x05\x04\x03\x02\x01" "123")},
        {"TSTINTEL", local},
    };
    for (const Case& c : cases) {
        Bytes data = local;
        // Each case gets its own copy of the description, so every conversion starts from the same
        // description bytes whatever an earlier walk wrote into them.
        Bytes d = description;
        ASSERT_EQ(convert(c.table, 1, data, d), 0) << c.table << " " << err.reasonCode;
        EXPECT_EQ(data, c.remote) << c.table;
        ASSERT_EQ(convert(c.table, 2, data, d), 0) << c.table;
        EXPECT_EQ(data, local) << c.table;
    }
}

TEST_F(LocalConversionTest, BinaryTableSwapsBinariesInAnyDirection) {
    Bytes data = bytesOf("\x01\x02\x03\x04" "AB");
    Bytes description = DescriptionBuilder().size(6).item(BIN, 4).item(CHA, 2).end();
    // The name "binary" needs no table file or module, and direction 5 is accepted for it. The BIN
    // item is reversed while the CHA item keeps its ASCII bytes.
    EXPECT_EQ(convert("binary", 5, data, description), 0) << err.reasonCode;
    EXPECT_EQ(data, bytesOf("\x04\x03\x02\x01" "AB"));
}

TEST_F(LocalConversionTest, OtherDirectionsFailWith7055) {
    writeTableFile("TSTE037");
    Bytes data = bytesOf("A");
    Bytes description = chaDescription(1);
    // Direction 3 is refused before anything is converted: return code 8, reason 7055, no inserts,
    // and the data untouched.
    EXPECT_EQ(convert("TSTE037", 3, data, description), 8);
    EXPECT_EQ(err.reasonCode, 7055);
    EXPECT_EQ(err.insertCount, 0);
    EXPECT_EQ(data, bytesOf("A"));
}

TEST_F(LocalConversionTest, MissingFileAndModuleFailWith7005) {
    Bytes data = bytesOf("A");
    Bytes description = chaDescription(1);
    // Trace level "1" makes the failure also appear in the trace text together with its reason
    // code.
    ScopedTrace trace("1");
    EXPECT_EQ(convert("TSTNONE", 1, data, description), 8);
    EXPECT_EQ(err.reasonCode, 7005);
    EXPECT_STREQ(err.inserts[0], "TSTNONE");
    EXPECT_NE(trace.text().find("REASON CODE: 7005"), std::string::npos) << trace.text();
}

TEST_F(LocalConversionTest, WalkFailuresBecomeReasonsWithInserts) {
    writeTableFile("TSTE037");
    {
        // Type 0x2A is not a valid item type. The result is reason 7040 with the type as a
        // two-digit hex insert, while the CHA item before it is already converted in place.
        Bytes data(4, 'A');
        Bytes description = DescriptionBuilder().size(4).item(CHA, 2).item(0x2A, 2).end();
        EXPECT_EQ(convert("TSTE037", 1, data, description), 8);
        EXPECT_EQ(err.reasonCode, 7040);
        EXPECT_EQ(err.insertCount, 1);
        EXPECT_STREQ(err.inserts[0], "2A");
        EXPECT_EQ(data, bytesOf("\xC1\xC1" "AA")) << "items before the failure stay converted";
    }
    {
        Bytes data(7, 0);
        // The inline bound of 7 equals the parameter size. The PACK 8 item starts at offset 3 and
        // would end at 11, so the walk stops with reason 7120, and the struct name becomes the
        // second insert.
        Bytes description = DescriptionBuilder()
                                .size(7)
                                .structName("CUSTOMER-RECORD")
                                .inlineBound(7)
                                .item(CHA, 3)
                                .item(PACK, 8)
                                .end();
        EXPECT_EQ(convert("TSTE037", 1, data, description), 8);
        EXPECT_EQ(err.reasonCode, 7120);
        EXPECT_EQ(err.insertCount, 2);
        EXPECT_STREQ(err.inserts[0], "7");  // the 3 converted bytes and the 4 left
        EXPECT_STREQ(err.inserts[1], "CUSTOMER-RECORD");
    }
}

TEST_F(LocalConversionTest, DescriptionWithoutSizeCodeIsRefused) {
    writeTableFile("TSTE037");
    Bytes data = bytesOf("AB");
    // The raw description has an item and the end code but no leading size code. CMCONV therefore
    // refuses it with reason 7065 and converts nothing.
    Bytes description = {CHA, 2, 0, DESC_END};
    EXPECT_EQ(convert("TSTE037", 1, data, description), 8);
    EXPECT_EQ(err.reasonCode, 7065);
    EXPECT_EQ(data, bytesOf("AB"));
}

TEST_F(LocalConversionTest, DumpsBeforeAndAfterWithTheTableName) {
    // Setting QEL_DUMP_CONV, even to an empty value, turns the conversion dump on once a session
    // has re-read the switches.
    ScopedEnv dumpConv("QEL_DUMP_CONV", "");
    { remote_call_testing::OpenSession reread; }  // the switches are read at CMINIT
    writeTableFile("TSTE037");
    Bytes data = bytesOf("A");
    Bytes description = chaDescription(1);
    ASSERT_EQ(convert("TSTE037", 2, data, description), 0);
    // The switch is cleared and read again so that later tests in the same process write no dump.
    dumpConv.set(std::nullopt);
    { remote_call_testing::OpenSession reread; }
    const std::string sep = "=====================================\n";
    // Direction 2 starts from remote data, so the first block is labelled remote format and shows
    // the table name, the description bytes and the data. The second block shows only the data
    // after the call, all in lower-case hex, each byte followed by a comma.
    EXPECT_EQ(readFile("qeldump.out"),
              sep + "CMCONV: description and data before conversion, remote format\n" +
                  "ConversionTable='TSTE037'\nDescription #0\nf3,1,0,0,0,2,1,0,ff,\n" +
                  "Parameter #0\n41,\n" + sep + sep +
                  "CMCONV: data after conversion, local format\nParameter #0\nc1,\n" + sep);
}

// Bidirectional tables through the layout module kwlayout (built on ICU).
TEST_F(LocalConversionTest, HebrewTextIsLaidOutInVisualOrderAndBack) {
    // Logical (implicit) locally, visual remotely; left to right on both sides.
    writeTableFile("TSTHEB", {.remoteCodePage = "1255",
                              .localCodePage = "1255",
                              .bidirectional = true,
                              .remoteLayout = "01000000",
                              .localLayout = "00000000"});
    const Bytes logical = bytesOf("abc \xE0\xE1\xE2 xyz");  // alef bet gimel in 1255
    Bytes data = logical;
    // The description covers all twelve bytes as one CHA item, so the layout sees the whole line
    // at once.
    Bytes description = chaDescription(static_cast<uint16_t>(data.size()));
    ASSERT_EQ(convert("TSTHEB", 1, data, description), 0) << err.reasonCode;
    // The right-to-left run is stored in display order; the rest stays where it was.
    EXPECT_EQ(data, bytesOf("abc \xE2\xE1\xE0 xyz"));
    ASSERT_EQ(convert("TSTHEB", 2, data, description), 0) << err.reasonCode;
    EXPECT_EQ(data, logical);
}

TEST_F(LocalConversionTest, ArabicTextIsShapedForTheHostCodePageAndBack) {
    // 1256 logical with nominal letters locally; 864 visual with shaped letters remotely.
    writeTableFile("TSTARB", {.remoteCodePage = "0864",
                              .localCodePage = "1256",
                              .bidirectional = true,
                              .remoteLayout = "01000000",
                              .localLayout = "00000010"});
    const Bytes logical = bytesOf("AB \xC8\xC7\xC8");  // beh alef beh
    Bytes data = logical;
    const Bytes binary = bytesOf("\x01\x02\x03\x04");
    data.insert(data.end(), binary.begin(), binary.end());
    Bytes description = DescriptionBuilder().size(10).item(CHA, 6).item(BIN, 4).end();
    // The CHA item takes the six text bytes and the BIN item takes the four appended binary bytes.
    ASSERT_EQ(convert("TSTARB", 1, data, description), 0) << err.reasonCode;
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 3), bytesOf("AB "));
    // The exact shaped bytes are not asserted; the round trip below is what shows that the host
    // form converts back to the original.
    EXPECT_NE(Bytes(data.begin() + 3, data.begin() + 6), bytesOf("\xC8\xC7\xC8"))
        << "shaped and in display order";
    EXPECT_EQ(Bytes(data.begin() + 6, data.end()), binary) << "a layout-only table";
    ASSERT_EQ(convert("TSTARB", 2, data, description), 0) << err.reasonCode;
    Bytes expected = logical;
    expected.insert(expected.end(), binary.begin(), binary.end());
    EXPECT_EQ(data, expected);
}

// The conversion driver's entry as a bound session holds it.
int32_t recordingConvert(SessionBlock*, ConvRequest* request, void* client, void* server,
                         ParmDescriptionByte*, Cmcomp* err) {
    // Writing 'Z' into the first client byte shows that the driver works on the caller's own
    // buffer. The reason 7300 plus the direction, and the return value 12, show that CMCONV passes
    // both straight back.
    static_cast<unsigned char*>(client)[0] = 'Z';
    EXPECT_EQ(client, server) << "one area serves as source and target";
    err->returnCode = 8;
    err->reasonCode = 7300 + request->direction;
    return 12;
}

TEST_F(LocalConversionTest, BoundDriverConvertsAndNothingIsDumped) {
    ScopedEnv dumpConv("QEL_DUMP_CONV", "");
    remote_call_testing::OpenSession session;
    int state = 0;
    // A non-null convState marks the session as having a bound driver, so CMCONV hands the call to
    // conv.convert instead of walking the parameter itself.
    session->convState = &state;
    session->conv.convert = recordingConvert;
    writeTableFile("TSTE037");
    Bytes data = bytesOf("A");
    Bytes description = chaDescription(1);
    ConvRequest request = convRequest("TSTE037", 2);
    EXPECT_EQ(CMCONV(session.get(), &request, data.data(), description.data(), &err), 12);
    EXPECT_EQ(err.reasonCode, 7302);
    EXPECT_EQ(data, bytesOf("Z"));
    // The dump switch was on when this session was opened, yet no dump file appears, so the bound
    // path writes no dump.
    EXPECT_FALSE(std::filesystem::exists("qeldump.out"));
    // The pointer to the local int is cleared before the session goes out of scope. The dump
    // switch is then cleared and re-read as in the dump test.
    session->convState = nullptr;
    dumpConv.set(std::nullopt);
    remote_call_testing::OpenSession reread;
}

// The same parameter through the conversion driver bound to a session and through the
// library's own walk: the bytes must agree for every item both convert alike.
TEST_F(LocalConversionTest, BoundConversionDriverAndLocalWalkAgree) {
    writeTableFile("TSTE037");
    const Bytes local = bytesOf("\x01\x02\x03\x04" "AZ 09" "\x31\x32\x73" "\x12\x3C");
    const Bytes description =
        DescriptionBuilder().size(14).item(BIN, 4).item(CHA, 5).item(NUMC, 3).item(PACK, 2).end();

    Bytes walked = local, d = description;
    ASSERT_EQ(convert("TSTE037", 1, walked, d), 0) << err.reasonCode;
    // The walk through the null session fixes the expected bytes. The BIN item is reversed, "AZ
    // 09" goes through the table, NUMC 0x31 0x32 0x73 becomes 0xF1 0xF2 0xD3, and the PACK bytes
    // stay as they are.
    EXPECT_EQ(walked, bytesOf("\x04\x03\x02\x01\xC1\xE9\x40\xF0\xF9\xF1\xF2\xD3\x12\x3C"));

    remote_call_testing::OpenSession session;
    void* initDriver = nullptr;
    // The driver's InitDriver is taken from the qelconv module and fills the session's conv
    // entries. reset then binds the driver to TSTE037 through a linkage record, and must leave
    // convState set.
    ASSERT_EQ(loadModuleGetAddr("qelconv", "InitDriver", &initDriver, &err), 0);
    reinterpret_cast<InitDriverFn>(initDriver)(&session->conv);
    LinkageEntry linkage = remote_call_testing::linkageRecord(2, 19);
    remote_call_testing::setField(linkage.ConversionTable, "TSTE037");
    ASSERT_EQ(session->conv.reset(session.get(), &linkage, &err, "PGM"), 0) << err.reasonCode;
    ASSERT_NE(session->convState, nullptr) << "the driver is bound";

    Bytes converted = local;
    d = description;
    ConvRequest request = convRequest("TSTE037", 1);
    ASSERT_EQ(CMCONV(session.get(), &request, converted.data(), d.data(), &err), 0)
        << err.reasonCode;
    // The same table, description and input must give the same bytes by both routes. Direction 2
    // through the driver then has to restore the local bytes.
    EXPECT_EQ(converted, walked);
    request = convRequest("TSTE037", 2);
    ASSERT_EQ(CMCONV(session.get(), &request, converted.data(), d.data(), &err), 0);
    EXPECT_EQ(converted, local);
}

}  // namespace
