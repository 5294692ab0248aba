// The conversion trace file: when it is written and what its lines hold.
#include "driver_fixture.h"

namespace qel::conv::testing {
namespace {

class ConversionTrace : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        writeTableFile("EBC037", {});
    }
    // Splits the trace file at each newline; text after the last newline is not returned, and a
    // missing file yields no lines because readFile then gives an empty string.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::string all = readFile("qeldump.out");
        std::size_t start = 0;
        for (std::size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1) {
            out.push_back(all.substr(start, nl - start));
        }
        return out;
    }
    // Matches whole lines exactly and rereads the file on each call, so it sees output written
    // after earlier calls.
    bool has(const std::string& line) const {
        for (const std::string& l : lines()) {
            if (l == line) return true;
        }
        return false;
    }
    // Builds a 60-byte parameter from a HEX item of 16 bytes (the raw type byte 0x04 with length
    // 0x0010), a BIN item of 4 bytes and a CHA item of 40 bytes: 16 + 4 + 40 = 60, so the items
    // fill the parameter exactly.
    void convertSample() {
        Desc d(60);
        d.raw({0x04, 0x10, 0x00}).item(1, 4).item(2, 40).end();
        Bytes client(60, 0);
        // A little-endian 1 at client offset 16, which the trace later shows as client 01000000
        // and server 00000001.
        client[16] = 1;
        // i % 26 wraps the letters, so bytes 26 to 39 repeat 'a' to 'n' and the Ascii line ends in
        // "abcdefghijklmn".
        for (int i = 0; i < 40; ++i) client[20 + i] = static_cast<unsigned char>('a' + i % 26);
        Bytes server(60, 0);
        // ASSERT_EQ inside a void helper returns only from this helper when it fails, so the
        // calling test goes on and later checks report the missing output.
        ASSERT_EQ(convert("EBC037", 1, client.data(), server.data(), d), 0);
    }
};

TEST_F(ConversionTrace, AllProgramsTraceHeaderItemsAndDumps) {
    setenv("QEL_DUMP_DATA", "all", 1);
    convertSample();
    const std::vector<std::string> all = lines();
    // Loading the table file dumps its client-to-server table first.
    ASSERT_GE(all.size(), 10u);
    // rfind(prefix, 0) == 0 is a starts-with test: only the fixed text is checked and the address
    // after it may vary.
    EXPECT_EQ(all[0].rfind("Reset Conversion table address in hex:  ", 0), 0u);
    EXPECT_EQ(all[1], "Conversion table in hex:");
    // The first dump row starts at offset 000000 and groups the table's bytes by four; only the
    // first two groups are compared.
    EXPECT_EQ(all[2].rfind("000000 00010203 372D2E2F ", 0), 0u) << all[2];
    // The separator line anchors the header. l starts one line before it, so l[0] is the blank
    // line and l[1] the separator. If the separator is missing, header is end() and the size check
    // below fails.
    const auto header = std::find(all.begin(), all.end(), "==================================");
    ASSERT_NE(header, all.begin());
    // At least seven lines from the separator keep l[7], which is header + 6, inside the vector.
    ASSERT_GE(all.end() - header, 7);
    const auto l = header - 1;
    EXPECT_EQ(l[0], "");
    EXPECT_EQ(l[2].rfind("Tessaly Fleetcore Conversion Trace, time = ", 0), 0u);
    EXPECT_EQ(l[3], "Level: QELCONV.DLL - A7");
    EXPECT_EQ(l[4], "Conversion table=EBC037, Call to program:  XRACONV");
    EXPECT_EQ(l[5], "Server type:  Ebcdic,  Direction:  client to server");
    EXPECT_EQ(l[6], "");
    EXPECT_EQ(l[7], "Parameter #1");
    // The HEX item takes server offsets 0 to 15, so the BIN item starts at 0x10.
    EXPECT_TRUE(has("Data item, type=HEX, bytes=16, server offset=00000000 "));
    EXPECT_TRUE(has("Data item, type=BIN, bytes=4, server offset=00000010 "));
    EXPECT_TRUE(has("Client value in hex:  01000000 "));
    EXPECT_TRUE(has("Server value in hex:  00000001 "));
    EXPECT_TRUE(has("Client value  in Ascii:  abcdefghijklmnopqrstuvwxyzabcdefghijklmn"));
    EXPECT_TRUE(has("Client value in hex:"));
    // The 40-byte value is dumped in rows of 32 bytes, so the row at offset 000020 holds the
    // remaining 8 bytes.
    EXPECT_TRUE(
        has("000000 61626364 65666768 696A6B6C 6D6E6F70 71727374 75767778 797A6162 "
            "63646566 "));
    EXPECT_TRUE(has("000020 6768696A 6B6C6D6E "));
    // Without a remote call every parameter starts a new header.
    convertSample();
    // The two convertSample calls each write a header, so "Parameter #1" is expected twice.
    int headers = 0;
    for (const std::string& line : lines()) headers += line == "Parameter #1";
    EXPECT_EQ(headers, 2);
}

TEST_F(ConversionTrace, OptionsThatSwitchTheTraceOff) {
    struct Case {
        const char* variable;
        const char* value;
    } cases[] = {{"QELTROPT", "3"}, {"QELTROPT", "0"}, {"QEL_DUMP_DATA", "OTHERPGM"}};
    for (const Case& c : cases) {
        // Dropping the conversion state and the trace file before each case means the next convert
        // starts with a new state, and any dump file found afterwards comes from this case alone.
        convStateDelete(session);
        std::filesystem::remove(dir_ / "qeldump.out");
        unsetenv("QELTROPT");
        unsetenv("QEL_DUMP_DATA");
        setenv(c.variable, c.value, 1);
        convertSample();
        // The file must not exist at all; an empty file would also fail.
        EXPECT_FALSE(std::filesystem::exists(dir_ / "qeldump.out")) << c.variable << "=" << c.value;
    }
}

TEST_F(ConversionTrace, OneProgramIsTracedByName) {
    // The value is given in lower case while reset passes upper-case names, and the test expects
    // it to select PGMONE.
    setenv("QEL_DUMP_DATA", "pgmone", 1);
    ASSERT_EQ(reset("EBC037", "PGMTWO"), 0);
    convertSample();
    // No conversion with PGMTWO is traced, so the file is not created at all.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "qeldump.out"));
    ASSERT_EQ(reset("EBC037", "PGMONE"), 0);
    convertSample();
    EXPECT_TRUE(has("Conversion table=EBC037, Call to program:  PGMONE"));
    EXPECT_FALSE(has("Conversion table=EBC037, Call to program:  PGMTWO"));
}

TEST_F(ConversionTrace, LevelOneTracesEveryCallAndErrors) {
    setenv("QELTROPT", "1", 1);
    // a language without a message file anywhere, so that the error line names the reason
    // code even where the English message file sits beside the test programs
    setenv("XRARNLS", "ZZQ", 1);
    ASSERT_EQ(reset("EBC037", "PGM"), 0);
    // A CHA item of 8 bytes in a 4-byte parameter runs past the end, which makes the call fail
    // with return code 8.
    Desc d(4);
    d.item(2, 8).end();
    Bytes client(4, 'a'), server(4, 0);
    ASSERT_EQ(convert("EBC037", 1, client.data(), server.data(), d), 8);
    const std::vector<std::string> l = lines();
    auto at = std::find(l.begin(), l.end(), "Error in converting parameter: ");
    ASSERT_NE(at, l.end());
    ASSERT_NE(at + 1, l.end());
    // The line holds the message text of the error, as CMGETERROR gives it.
    char message[512] = {};
    // size passes the buffer's capacity in bytes. The trace line must equal the message cut to 256
    // characters, so longer messages are expected to be truncated in the trace.
    int32_t size = sizeof message;
    CMGETERROR(&err, &size, message);
    EXPECT_EQ(err.reasonCode, 7961);
    EXPECT_EQ(at[1], std::string(message).substr(0, 256));
    EXPECT_FALSE(at[1].empty());
}

TEST_F(ConversionTrace, ValueThatDoesNotFitShowsTheServerItem) {
    setenv("QELTROPT", "2", 1);
    Desc d(5);
    // Type 17 with 2 server bytes and 5 client characters: server 0x2710 is 10000, whose five
    // digits do not fit beside the sign, so reason 7963 is expected.
    d.picture(17, 2, 0, 5).end();
    Bytes server{0x27, 0x10, 0, 0, 0}, client(5, 0);
    ASSERT_EQ(convert("EBC037", 2, client.data(), server.data(), d), 8);
    EXPECT_EQ(err.reasonCode, 7963);
    EXPECT_TRUE(
        has("Data item, type=BIN_AS_SIGNED_PICTURE, bytes=2, client-bytes=5, server "
            "offset=00000000 "));
    // Only the 2 server bytes of the item are dumped, not the whole 5-byte buffer.
    EXPECT_TRUE(has("Server item in hex:  2710 "));
    EXPECT_TRUE(has("Server type:  Ebcdic,  Direction:  server to client"));
}

}  // namespace
}  // namespace qel::conv::testing
