// The exported entries: the function table, the state's life, directions, NONE.
#include "driver_fixture.h"

namespace qel::conv::testing {
namespace {

using DriverEntries = DriverTest;

TEST_F(DriverEntries, InitDriverFillsResetDeleteConvertInOrder) {
    ConvEntries entries{};
    EXPECT_EQ(InitDriver(&entries), &entries);
    EXPECT_EQ(reinterpret_cast<void*>(entries.reset),
              reinterpret_cast<void*>(&convStateResetOnCall));
    EXPECT_EQ(reinterpret_cast<void*>(entries.remove), reinterpret_cast<void*>(&convStateDelete));
    EXPECT_EQ(reinterpret_cast<void*>(entries.convert), reinterpret_cast<void*>(&qelconv));
}

TEST_F(DriverEntries, DeleteWithoutStateDoesNothing) {
    ASSERT_EQ(session->convState, nullptr);
    EXPECT_EQ(convStateDelete(session), 0);
    EXPECT_EQ(session->convState, nullptr);
}

TEST_F(DriverEntries, FirstConvertCreatesStateAndSameTableIsNotReloaded) {
    writeTableFile("EBC037", {});
    Desc d(4);
    d.item(2, 4).end();
    Bytes client = text("AB 1"), server(4, 0);
    ASSERT_EQ(convert("EBC037", 1, client.data(), server.data(), d), 0);
    ASSERT_NE(session->convState, nullptr);
    EXPECT_EQ(server, (Bytes{0xC1, 0xC2, 0x40, 0xF1}));
    // The table stays loaded: removing its file changes nothing, also after NONE.
    std::filesystem::remove(dir_ / "EBC037.CTB");
    Bytes none(4, 0x55);
    ASSERT_EQ(convert("NONE", 1, client.data(), none.data(), d), 0);
    EXPECT_EQ(none, Bytes(4, 0x55));
    server.assign(4, 0);
    ASSERT_EQ(convert("ebc037", 1, client.data(), server.data(), d), 0);
    EXPECT_EQ(server, (Bytes{0xC1, 0xC2, 0x40, 0xF1}));
    EXPECT_EQ(convStateDelete(session), 0);
    EXPECT_EQ(session->convState, nullptr);
}

TEST_F(DriverEntries, DirectionOtherThanOneOrTwoIs7055) {
    for (int32_t direction : {0, 3, -1}) {
        err = {};
        Desc d(2);
        d.item(2, 2).end();
        Bytes client = text("AB"), server(2, 0);
        EXPECT_EQ(convert("BINARY", direction, client.data(), server.data(), d), 8);
        EXPECT_EQ(err.reasonCode, 7055);
        EXPECT_EQ(err.insertCount, 0);
        EXPECT_EQ(server, Bytes(2, 0));
    }
}

TEST_F(DriverEntries, NoneAndEmptyNameConvertNothing) {
    for (const char* name : {"NONE", "none", ""}) {
        Desc d(2);
        d.item(1, 2).end();
        Bytes client{0x34, 0x12}, server{0x99, 0x99};
        EXPECT_EQ(convert(name, 1, client.data(), server.data(), d), 0) << name;
        EXPECT_EQ(server, (Bytes{0x99, 0x99})) << name;
        EXPECT_EQ(client, (Bytes{0x34, 0x12})) << name;
    }
}

TEST_F(DriverEntries, ProgramNameIsCutToEightCharactersInInserts) {
    ASSERT_EQ(reset("BINARY", "PROGRAMNAME12"), 0);
    Desc d(4);
    d.item(2, 5).end();  // one byte past the parameter
    Bytes client(4, 'x'), server(4, 0);
    EXPECT_EQ(convert("BINARY", 1, client.data(), server.data(), d), 8);
    EXPECT_EQ(err.reasonCode, 7961);
    ASSERT_EQ(err.insertCount, 4);
    EXPECT_EQ(insert(0), "PROGRAMN");
    EXPECT_EQ(insert(1), "1");
    EXPECT_EQ(insert(2), "00000005 ");
    EXPECT_EQ(insert(3), "00000000 ");
    EXPECT_EQ(server, Bytes(4, 0));
}

TEST_F(DriverEntries, FileErrorIsSetAsideForTheModuleAndItsLongInsertIsCut) {
    // A table file with a wrong signature: the module of the same name is loaded
    // instead; the call succeeds and the record keeps the file error, whose insert is
    // the file's full path, cut to 71 characters.
    std::filesystem::path deep = dir_;
    for (int i = 0; i < 4; ++i) deep /= "directory_with_a_long_name";
    std::filesystem::create_directories(deep);
    std::filesystem::current_path(deep);
    dir_.swap(deep);
    TableFile bad;
    bad.signature = "NOTATABL";
    writeTableFile("TUQCNCHS", bad);
    dir_.swap(deep);
    const std::string path = (deep / "TUQCNCHS.CTB").string();
    ASSERT_GT(path.size(), 71u);

    EXPECT_EQ(reset("TUQCNCHS", "PGM"), 0);
    EXPECT_EQ(err.returnCode, 0);
    EXPECT_EQ(err.reasonCode, 7020);
    EXPECT_EQ(insert(0), path.substr(0, 71));
    // The module's tables are in use: 'A' goes to the host as C1.
    Desc d(1);
    d.item(2, 1).end();
    Bytes client = text("A"), server(1, 0);
    EXPECT_EQ(convert("TUQCNCHS", 1, client.data(), server.data(), d), 0);
    EXPECT_EQ(server[0], 0xC1);
    std::filesystem::current_path(dir_);
}

}  // namespace
}  // namespace qel::conv::testing
