// Choosing the conversion table: special names, table files, table modules, errors.
#include <sys/stat.h>

#include "driver_fixture.h"

namespace qel::conv::testing {
namespace {

using TableSelection = DriverTest;

// Each of "*", "'*'" and "*XYZ" is expected to select the name held in XRARCVT, and the chosen
// name is copied back into request.tableName. With that name, the client byte 'A' must come out as
// 0xC1.
TEST_F(TableSelection, DefaultNameComesFromTheEnvironmentAndIsWrittenBack) {
    setenv("XRARCVT", "TUQCNCHS", 1);
    for (const char* asked : {"*", "'*'", "*XYZ"}) {
        ConvRequest request{};
        request.direction = 1;
        std::strcpy(request.tableName, asked);
        Desc d(1);
        d.item(2, 1).end();
        Bytes client = text("A"), server(1, 0);
        EXPECT_EQ(qelconv(session, &request, client.data(), server.data(), d.data(), &err), 0);
        EXPECT_STREQ(request.tableName, "TUQCNCHS") << asked;
        EXPECT_EQ(server[0], 0xC1) << asked;
    }
}

// After the first call, changing XRARCVT must have no effect. The second "*" request still
// resolves to TUQCNCHS, because the fixture's state keeps the name it read the first time.
TEST_F(TableSelection, DefaultNameIsFetchedOncePerState) {
    setenv("XRARCVT", "TUQCNCHS", 1);
    ConvRequest request{};
    request.direction = 1;
    std::strcpy(request.tableName, "*");
    Desc d(1);
    d.item(2, 1).end();
    Bytes client = text("A"), server(1, 0);
    ASSERT_EQ(qelconv(session, &request, client.data(), server.data(), d.data(), &err), 0);
    setenv("XRARCVT", "OTHER", 1);
    std::strcpy(request.tableName, "*");
    ASSERT_EQ(qelconv(session, &request, client.data(), server.data(), d.data(), &err), 0);
    EXPECT_STREQ(request.tableName, "TUQCNCHS");
}

// The names are matched regardless of case. Under BINARY the 2-byte type-1 item is byte-swapped:
// client 34 12 becomes server 12 34. Under PICTURE it is copied as it stands. The type-2 bytes 'a'
// 'b' pass through unchanged in both cases.
TEST_F(TableSelection, BinaryIsBigEndianAndPictureKeepsBytes) {
    struct Case {
        const char* name;
        Bytes expected;
    } cases[] = {{"BINARY", {0x12, 0x34, 'a', 'b'}},
                 {"binary", {0x12, 0x34, 'a', 'b'}},
                 {"PICTURE", {0x34, 0x12, 'a', 'b'}},
                 {"Picture", {0x34, 0x12, 'a', 'b'}}};
    for (const Case& c : cases) {
        Desc d(4);
        d.item(1, 2).item(2, 2).end();
        Bytes client{0x34, 0x12, 'a', 'b'}, server(4, 0);
        ASSERT_EQ(convert(c.name, 1, client.data(), server.data(), d), 0) << c.name;
        EXPECT_EQ(server, c.expected) << c.name;
    }
}

// Each TableFile starts from the fixture's valid defaults and changes one field. The signature is
// compared without regard to case. A file with no own tables copies the data unchanged. A bad
// signature or a short length gives reason 7005. A client code set other than '1', or an unknown
// server code set, gives reason 7020.
TEST_F(TableSelection, TableFileVariants) {
    struct Case {
        const char* label;
        TableFile file;
        int32_t rc;
        int32_t reason;
        Bytes expected;  // "AB" converted to the server
    };
    TableFile lowerSignature;
    lowerSignature.signature = "tuqasctb";
    TableFile noTables;
    noTables.ownTables = false;
    TableFile wrongSignature;
    wrongSignature.signature = "TUQAHCTB";
    TableFile shortFile;
    shortFile.length = sizeof(ConvTableFile) - 1;
    TableFile clientNotIntel;
    clientNotIntel.clientType = '2';
    TableFile unknownServer;
    unknownServer.serverType = '7';
    TableFile intelServer;
    intelServer.serverType = '1';
    const Case cases[] = {
        {"upper-case signature", TableFile{}, 0, 0, {0xC1, 0xC2}},
        {"lower-case signature", lowerSignature, 0, 0, {0xC1, 0xC2}},
        {"no own tables: copied", noTables, 0, 0, {'A', 'B'}},
        {"intel server with tables", intelServer, 0, 0, {0xC1, 0xC2}},
        {"wrong signature, no module", wrongSignature, 8, 7005, {0, 0}},
        {"shorter than a table, no module", shortFile, 8, 7005, {0, 0}},
        {"client code set not 1", clientNotIntel, 8, 7020, {0, 0}},
        {"server code set unknown", unknownServer, 8, 7020, {0, 0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case writes its own file (TBL0, TBL1, and so on), so no case can pick up the table
        // file written by an earlier one.
        const std::string name = "TBL" + std::to_string(n++);
        writeTableFile(name, c.file);
        // The error block is cleared so that a reason left by a failing case cannot be seen by the
        // next case that succeeds.
        err = {};
        Desc d(2);
        d.item(2, 2).end();
        Bytes client = text("AB"), server(2, 0);
        EXPECT_EQ(convert(name.c_str(), 1, client.data(), server.data(), d), c.rc) << c.label;
        EXPECT_EQ(err.reasonCode, c.reason) << c.label;
        // Every failure is expected to carry exactly one insert, the table name as requested. The
        // server buffer, zeroed beforehand, must stay zero.
        if (c.rc == 8) {
            ASSERT_EQ(err.insertCount, 1) << c.label;
            EXPECT_EQ(insert(0), name) << c.label;
        }
        EXPECT_EQ(server, c.expected) << c.label;
    }
}

// When neither a table file nor a table module exists, the call returns 8 with reason 7005, and
// the requested name is the only insert.
TEST_F(TableSelection, NoFileAndNoModuleIs7005WithTheName) {
    Desc d(1);
    d.item(2, 1).end();
    Bytes client = text("A"), server(1, 0);
    EXPECT_EQ(convert("NOSUCHTB", 1, client.data(), server.data(), d), 8);
    EXPECT_EQ(err.reasonCode, 7005);
    EXPECT_EQ(insert(0), "NOSUCHTB");
}

// A table module that fails to load gives 7005, and the other two broken modules give 7020. In
// every case the module name is the single insert and the server byte is left untouched.
TEST_F(TableSelection, BrokenTableModules) {
    struct Case {
        const char* name;
        int32_t reason;
    } cases[] = {{"NOCONVEP", 7005}, {"NULLTBL", 7020}, {"BADTYPE", 7020}};
    for (const Case& c : cases) {
        err = {};
        Desc d(1);
        d.item(2, 1).end();
        Bytes client = text("A"), server(1, 0);
        EXPECT_EQ(convert(c.name, 1, client.data(), server.data(), d), 8) << c.name;
        EXPECT_EQ(err.reasonCode, c.reason) << c.name;
        ASSERT_EQ(err.insertCount, 1) << c.name;
        EXPECT_EQ(insert(0), c.name);
        EXPECT_EQ(server[0], 0) << c.name;
    }
}

// A failed selection is not remembered. After the file is rewritten with valid defaults, the next
// call reads it again and converts 'A' to 0xC1.
TEST_F(TableSelection, AfterAFailedSelectionTheNextCallSelectsAgain) {
    TableFile bad;
    bad.clientType = '0';
    writeTableFile("RETRY", bad);
    Desc d(1);
    d.item(2, 1).end();
    Bytes client = text("A"), server(1, 0);
    ASSERT_EQ(convert("RETRY", 1, client.data(), server.data(), d), 8);
    EXPECT_EQ(err.reasonCode, 7020);
    writeTableFile("RETRY", {});
    err = {};
    EXPECT_EQ(convert("RETRY", 1, client.data(), server.data(), d), 0);
    EXPECT_EQ(server[0], 0xC1);
}

// The test is skipped for root because permission bits do not restrict root. With the file made
// read-only, reset is still expected to return 0. It must report reason 7010 with the file's full
// path as the insert.
TEST_F(TableSelection, WriteProtectedFileCountsAsNotOpened) {
    if (geteuid() == 0) GTEST_SKIP() << "write protection does not hold for root";
    writeTableFile("TUQCNCHS", {});
    std::filesystem::permissions(dir_ / "TUQCNCHS.CTB", std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    EXPECT_EQ(reset("TUQCNCHS", "PGM"), 0);
    EXPECT_EQ(err.reasonCode, 7010);
    EXPECT_EQ(insert(0), (dir_ / "TUQCNCHS.CTB").string());
}

}  // namespace
}  // namespace qel::conv::testing
