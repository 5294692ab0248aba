// The walk over a description: items, groups, header codes, bounds, in place.
#include "driver_fixture.h"

namespace qel::conv::testing {
namespace {

// Every walk test can use the EBC037 table file written here.
class ParameterWalk : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        writeTableFile("EBC037", {});
    }
};

// EBC037 sends CHA text through its single-byte tables. BINARY and PICTURE have no table file in
// the directory, yet the text passes unchanged in both directions.
TEST_F(ParameterWalk, ChaGoesThroughTheSingleByteTableOrIsCopied) {
    const Bytes client = text("Hello World!");
    const Bytes ebcdic{0xC8, 0x85, 0x93, 0x93, 0x96, 0x40, 0xE6, 0x96, 0x99, 0x93, 0x84, 0x5A};
    struct Case {
        const char* table;
        Bytes expected;
    } cases[] = {{"EBC037", ebcdic}, {"BINARY", client}, {"PICTURE", client}};
    for (const Case& c : cases) {
        Desc d(12);
        d.item(2, 12).end();
        Bytes in = client, server(12, 0);
        ASSERT_EQ(convert(c.table, 1, in.data(), server.data(), d), 0) << c.table;
        EXPECT_EQ(server, c.expected) << c.table;
        Bytes back(12, 0);
        ASSERT_EQ(convert(c.table, 2, back.data(), server.data(), d), 0) << c.table;
        EXPECT_EQ(back, client) << c.table;
    }
}

// Each description is built by hand. Insert 2 is the offset of the rejected entry within the
// description, and insert 3 is the server offset reached so far. For example, in "item past the
// end" the second CHA starts at description offset 8 and server offset 4, and 4 + 5 exceeds the
// size 8.
TEST_F(ParameterWalk, DescriptionErrorsAre7961WithTheirOffsets) {
    struct Case {
        const char* label;
        Bytes description;
        std::string descOffset;
        std::string serverOffset;
    } cases[] = {
        {"no size code first", {0x02, 0x04, 0x00, 0x00, 0x00, 0xFF}, "00000000 ", "00000000 "},
        {"item past the end", {0xF3, 8, 0, 0, 0, 2, 4, 0, 2, 5, 0, 0xFF}, "00000008 ", "00000004 "},
        {"undefined code", {0xF3, 8, 0, 0, 0, 4, 2, 0, 11, 2, 0, 0xFF}, "00000008 ", "00000002 "},
        {"local bound code", {0xF3, 8, 0, 0, 0, 0xFA, 2, 0, 0xFF}, "00000005 ", "00000000 "},
        {"binary of 3 bytes", {0xF3, 8, 0, 0, 0, 1, 3, 0, 0xFF}, "00000005 ", "00000000 "},
        {"later size beyond the first",
         {0xF3, 8, 0, 0, 0, 0xF3, 9, 0, 0, 0, 0xFF},
         "00000005 ",
         "00000000 "},
        {"nested group",
         {0xF3, 8, 0, 0, 0, 0xFD, 1, 0, 2, 0, 0xFD, 1, 0, 2, 0, 4, 1, 0, 0xFF},
         "0000000A ",
         "00000000 "},
        {"short CHA8_BIN4", {0xF3, 8, 0, 0, 0, 10, 8, 0, 0xFF}, "00000005 ", "00000000 "},
    };
    for (const Case& c : cases) {
        err = {};
        Bytes description = c.description;
        Bytes client = text("ABCDEFGH"), server(8, 0);
        ConvRequest request{};
        request.direction = 1;
        // No reset has run on this session, so the first insert, which holds the program name in
        // other tests, is expected to be empty.
        std::strcpy(request.tableName, "EBC037");
        EXPECT_EQ(
            qelconv(session, &request, client.data(), server.data(), description.data(), &err), 8)
            << c.label;
        EXPECT_EQ(err.reasonCode, 7961) << c.label;
        ASSERT_EQ(err.insertCount, 4) << c.label;
        EXPECT_EQ(insert(0), "") << c.label;
        EXPECT_EQ(insert(2), c.descOffset) << c.label;
        EXPECT_EQ(insert(3), c.serverOffset) << c.label;
    }
}

TEST_F(ParameterWalk, ItemPastTheEndLeavesItsTargetUntouched) {
    Desc d(6);
    d.item(2, 2).item(2, 5).end();
    Bytes client = text("ABCDEF"), server(6, 0);
    EXPECT_EQ(convert("EBC037", 1, client.data(), server.data(), d), 8);
    // The first item has already been converted when the second is rejected; its C1 C2 stays and
    // the rest of the target stays zero.
    EXPECT_EQ(server, (Bytes{0xC1, 0xC2, 0, 0, 0, 0}));
}

TEST_F(ParameterWalk, LocalConversionCodesAreInternalErrors) {
    struct Case {
        unsigned char code;
        const char* value;
    } cases[] = {{0xF4, "10002"}, {0xF6, "10001"}, {0xF7, "10001"}};
    for (const Case& c : cases) {
        err = {};
        Desc d(2);
        // Each local code is followed by two zero bytes and is expected to fail with 7135, naming
        // the table in insert 2.
        d.raw({c.code, 0, 0}).item(2, 2).end();
        Bytes client = text("AB"), server(2, 0);
        EXPECT_EQ(convert("EBC037", 1, client.data(), server.data(), d), 8);
        EXPECT_EQ(err.reasonCode, 7135);
        ASSERT_EQ(err.insertCount, 3);
        EXPECT_EQ(insert(0), "Internal Error");
        EXPECT_EQ(insert(1), c.value);
        EXPECT_EQ(insert(2), "EBC037");
    }
}

TEST_F(ParameterWalk, HeaderCodesAreSkipped) {
    // The codes F2, F8 and FE, together with the bytes that follow them, including 18 filler
    // bytes, must be passed over so that the CHA item after them converts A to D.
    Bytes description{0xF3, 4, 0, 0, 0, 0xF2, 0xF8, 9, 9, 0xFE};
    description.insert(description.end(), 18, 'N');
    description.insert(description.end(), {2, 4, 0, 0xFF});
    Bytes client = text("ABCD"), server(4, 0);
    ConvRequest request{};
    request.direction = 1;
    std::strcpy(request.tableName, "EBC037");
    ASSERT_EQ(qelconv(session, &request, client.data(), server.data(), description.data(), &err),
              0);
    EXPECT_EQ(server, (Bytes{0xC1, 0xC2, 0xC3, 0xC4}));
}

// A fixed group of two entries (a 2-byte BIN and a 4-byte CHA) repeats occurs times. The test
// expects an occurs of 0 to convert one occurrence, just as 1 does.
TEST_F(ParameterWalk, FixedGroupRepeatsItsItems) {
    struct Case {
        std::uint16_t occurs;
        std::size_t converted;  // bytes converted
    } cases[] = {{3, 18}, {1, 6}, {0, 6}};
    for (const Case& c : cases) {
        Desc d(18);
        d.group(0xFD, 2, c.occurs).item(1, 2).item(2, 4).end();
        Bytes client;
        for (int i = 0; i < 3; ++i) {
            client.insert(client.end(), {0x01, static_cast<unsigned char>(i)});
            client.insert(client.end(), {'A', 'B', 'C', 'D'});
        }
        Bytes server(18, 0);
        ASSERT_EQ(convert("EBC037", 1, client.data(), server.data(), d), 0) << c.occurs;
        for (std::size_t i = 0; i < 3; ++i) {
            const Bytes got(server.begin() + 6 * i, server.begin() + 6 * i + 6);
            // The BIN item 01 i is byte-swapped to i 01, and ABCD becomes C1 to C4.
            const Bytes want =
                6 * i < c.converted
                    ? Bytes{static_cast<unsigned char>(i), 0x01, 0xC1, 0xC2, 0xC3, 0xC4}
                    : Bytes(6, 0);
            EXPECT_EQ(got, want) << "occurs " << c.occurs << " occurrence " << i;
        }
    }
}

// The first 2 bytes are a BIN count, the raw 0xFB entry ties it to the 0xFC group, and the group
// allows at most 4 occurrences. A count of 9 is cut to 4, and counts of 0 and 0xFFFF convert
// nothing. PICTURE copies bytes, so a converted occurrence equals the client bytes.
TEST_F(ParameterWalk, DependingGroupTakesTheCountField) {
    // A 2-byte count, then up to 4 occurrences of a 2-byte CHA.
    struct Case {
        Bytes count;  // client bytes of the count field
        std::uint16_t maximum;
        int converted;
    } cases[] = {{{2, 0}, 4, 2}, {{9, 0}, 4, 4}, {{0, 0}, 4, 0}, {{0xFF, 0xFF}, 4, 0}};
    for (const Case& c : cases) {
        Desc d(10);
        d.item(1, 2).raw({0xFB, 0, 0, 1, 2, 0}).group(0xFC, 1, c.maximum).item(2, 2).end();
        Bytes client = c.count;
        client.insert(client.end(), {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'});
        Bytes server(10, 0);
        ASSERT_EQ(convert("PICTURE", 1, client.data(), server.data(), d), 0);
        for (int i = 0; i < 4; ++i) {
            const bool done = i < c.converted;
            EXPECT_EQ(server[2 + 2 * i], done ? client[2 + 2 * i] : 0) << i;
        }
    }
    // Without a count entry the maximum holds.
    Desc d(8);
    // With no count entry, the maximum of 3 occurrences converts 6 bytes and the last 2 stay zero.
    d.group(0xFC, 1, 3).item(2, 2).end();
    Bytes client = text("ABCDEFGH"), server(8, 0);
    ASSERT_EQ(convert("EBC037", 1, client.data(), server.data(), d), 0);
    EXPECT_EQ(server, (Bytes{0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0, 0}));
}

TEST_F(ParameterWalk, HugeGroupCountsStopAtTheEndCode) {
    // 65535 entries announced, 65535 occurrences: the end code ends each pass and the
    // parameter after the group; items of no length do not make the repetitions run on.
    Desc d(4);
    // Items of length 0 move no server offset and convert nothing, so the target stays zero.
    d.group(0xFD, 0xFFFF, 0xFFFF).item(2, 0).item(4, 0).end();
    Bytes client = text("ABCD"), server(4, 0);
    ASSERT_EQ(convert("EBC037", 1, client.data(), server.data(), d), 0);
    EXPECT_EQ(server, Bytes(4, 0));
    // The same with data: the occurrences stop at the end of the parameter.
    Desc withData(4);
    withData.group(0xFD, 0xFFFF, 0xFFFF).item(2, 1).end();
    // The one-byte CHA repeats until the fifth occurrence would pass the 4-byte parameter, which
    // fails with server offset 4; the four bytes already converted remain.
    EXPECT_EQ(convert("EBC037", 1, client.data(), server.data(), withData), 8);
    EXPECT_EQ(err.reasonCode, 7961);
    EXPECT_EQ(insert(3), "00000004 ");
    EXPECT_EQ(server, (Bytes{0xC1, 0xC2, 0xC3, 0xC4}));
}

// Of the 31 one-byte items, only the first 29 are expected to be converted; the last two bytes
// stay zero.
TEST_F(ParameterWalk, OnlyThirtyTopLevelEntriesAreWalked) {
    Desc d(31);
    for (int i = 0; i < 31; ++i) d.item(2, 1);
    d.end();
    Bytes client(31, 'A'), server(31, 0);
    ASSERT_EQ(convert("EBC037", 1, client.data(), server.data(), d), 0);
    EXPECT_EQ(Bytes(server.begin(), server.begin() + 29), Bytes(29, 0xC1));
    EXPECT_EQ(Bytes(server.begin() + 29, server.end()), Bytes(2, 0));
}

TEST_F(ParameterWalk, InPlaceConversionUsesTheCallersArea) {
    Desc d(8);
    // In place, the CHA bytes are translated while the HEX bytes 01 02 and the uncovered "xyz" are
    // kept. Converting back restores the original text.
    d.item(2, 3).item(4, 2).end();  // bytes 5 to 7 are covered by no item
    Bytes area = text("ABC\x01\x02xyz");
    ASSERT_EQ(convert("EBC037", 1, area.data(), area.data(), d), 0);
    EXPECT_EQ(area, (Bytes{0xC1, 0xC2, 0xC3, 0x01, 0x02, 'x', 'y', 'z'}));
    ASSERT_EQ(convert("EBC037", 2, area.data(), area.data(), d), 0);
    EXPECT_EQ(area, text("ABC\x01\x02xyz"));
    // A parameter larger than the first scratch block.
    Desc big(5000);
    big.item(2, 5000).end();
    Bytes large(5000, 'A');
    ASSERT_EQ(convert("EBC037", 1, large.data(), large.data(), big), 0);
    EXPECT_EQ(large, Bytes(5000, 0xC1));
}

TEST_F(ParameterWalk, FailedInPlaceConversionToServerKeepsTheClientData) {
    Desc d(4);
    // The 3-byte BIN is rejected, and the area still holds the client text, including the CHA
    // bytes that were converted before the error.
    d.item(2, 2).item(1, 3).end();
    Bytes area = text("ABCD");
    EXPECT_EQ(convert("EBC037", 1, area.data(), area.data(), d), 8);
    EXPECT_EQ(area, text("ABCD"));
}

TEST_F(ParameterWalk, Cha8Bin4KeepsItsBinaryPart) {
    Desc d(12);
    // Type 10 takes 12 bytes: the first 8 go through the table and the last 4 are copied in the
    // same order, with no byte swap.
    d.item(10, 12).end();
    Bytes client = text("ABCDEFGH");
    client.insert(client.end(), {0x01, 0x02, 0x03, 0x04});
    Bytes server(12, 0);
    ASSERT_EQ(convert("EBC037", 1, client.data(), server.data(), d), 0);
    EXPECT_EQ(server, (Bytes{0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace qel::conv::testing
