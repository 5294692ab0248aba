// Binary, zoned, packed, picture and floating-point items in both directions.
#include <cmath>

#include "driver_fixture.h"

namespace qel::conv::testing {
namespace {

// INTEL (server type '1') and UNIX (server type '2') use identity tables, so only the handling of
// numbers differs between them. EBC037 keeps the default Latin-1 to EBCDIC tables with server type
// '0'.
class NumericConversion : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        TableFile intel;
        intel.serverType = '1';
        intel.toServer = intel.toClient = identity();
        writeTableFile("INTEL", intel);
        TableFile unix;
        unix.serverType = '2';
        unix.toServer = unix.toClient = identity();
        writeTableFile("UNIX", unix);
        writeTableFile("EBC037", {});
    }
    static Bytes identity() {
        Bytes t(256);
        for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
        return t;
    }
    // Converts one item of the given descriptor; returns the target bytes.
    Bytes one(const char* table, int32_t direction, Desc& d, Bytes source, std::size_t targetLength,
              int32_t expectedRc = 0) {
        Bytes target(targetLength, 0);
        // Clearing err keeps reason codes and inserts from an earlier case out of this one.
        err = {};
        // source is always the data being converted: for direction 2 it is passed as the server
        // area and the result comes back in the client area, so one helper covers both directions.
        int32_t rc = direction == 1 ? convert(table, 1, source.data(), target.data(), d)
                                    : convert(table, 2, target.data(), source.data(), d);
        // EXPECT rather than ASSERT, so the target is still returned and the caller's checks run
        // after a wrong return code.
        EXPECT_EQ(rc, expectedRc);
        return target;
    }
};

// Client binaries are little-endian. INTEL keeps that byte order, while UNIX and EBC037 reverse it
// for 2, 4 and 8 bytes. Each case also converts back, so it checks a round trip.
TEST_F(NumericConversion, BinaryFollowsTheServerByteOrder) {
    struct Case {
        const char* table;
        Bytes client;
        Bytes server;
    } cases[] = {
        {"INTEL", {0x34, 0x12}, {0x34, 0x12}},
        {"UNIX", {0x34, 0x12}, {0x12, 0x34}},
        {"EBC037", {0x34, 0x12}, {0x12, 0x34}},
        {"UNIX", {1, 2, 3, 4}, {4, 3, 2, 1}},
        {"INTEL", {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"EBC037", {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"INTEL", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        const auto n = static_cast<std::uint16_t>(c.client.size());
        Desc d(n);
        // The item length equals the parameter size, so the single item fills the parameter.
        d.item(1, n).end();
        EXPECT_EQ(one(c.table, 1, d, c.client, n), c.server) << c.table << " " << n;
        EXPECT_EQ(one(c.table, 2, d, c.server, n), c.client) << c.table << " " << n;
    }
}

// On EBC037, digit bytes 0x3n become 0xFn. A last client byte 0x70 becomes D0, and type 7 turns a
// plain 0x33 into C3 where type 6 gives F3. Back to the client, C3 gives 0x33 and D3 gives 0x73.
TEST_F(NumericConversion, ZonedDecimalOnEbcdicHosts) {
    struct Case {
        unsigned char type;
        int32_t direction;
        Bytes from;
        Bytes to;
    } cases[] = {
        {6, 1, {0x31, 0x32, 0x70}, {0xF1, 0xF2, 0xD0}},
        {6, 1, {0x31, 0x32, 0x33}, {0xF1, 0xF2, 0xF3}},
        {7, 1, {0x31, 0x32, 0x33}, {0xF1, 0xF2, 0xC3}},
        {6, 1, {0x35}, {0xF5}},
        {6, 2, {0xF1, 0xF2, 0xC3}, {0x31, 0x32, 0x33}},
        {6, 2, {0xF1, 0xF2, 0xD3}, {0x31, 0x32, 0x73}},
        {6, 2, {0xF1, 0xF2, 0xF3}, {0x31, 0x32, 0x33}},
        {7, 2, {0xD9}, {0x79}},
    };
    for (const Case& c : cases) {
        const auto n = static_cast<std::uint16_t>(c.from.size());
        Desc d(n);
        d.item(c.type, n).end();
        EXPECT_EQ(one("EBC037", c.direction, d, c.from, n), c.to);
    }
    // ASCII servers keep the zoned bytes.
    Desc d(3);
    d.item(7, 3).end();
    // The UNIX table is an identity, so the sign byte 0x73 goes to the server unchanged.
    EXPECT_EQ(one("UNIX", 1, d, {0x31, 0x32, 0x73}, 3), (Bytes{0x31, 0x32, 0x73}));
}

TEST_F(NumericConversion, PackedItemsAreCopied) {
    for (unsigned char type : {8, 9}) {
        Desc d(3);
        d.item(type, 3).end();
        // The same 3 bytes come back for both types, so the EBCDIC table is not applied to packed
        // data.
        EXPECT_EQ(one("EBC037", 1, d, {0x12, 0x34, 0x5C}, 3), (Bytes{0x12, 0x34, 0x5C}));
    }
}

// The client picture is a sign plus c - 1 digits. For example, 0x007B is 123 and gives "+0123",
// and 0xFFFB is -5 and gives "-0005". INTEL FF C9 9A 3B is 999999999 read little-endian. The
// 8-byte value 0x0DE0B6B3A763FFFF is 10^18 - 1 and fits in 18 digits, while 0x0DE0B6B3A7640000 is
// 10^18 and gives 7963.
TEST_F(NumericConversion, BinaryPictureFromTheServer) {
    struct Case {
        const char* table;
        std::uint16_t s, c;
        Bytes server;
        std::string picture;  // empty: 7963
    } cases[] = {
        {"UNIX", 2, 5, {0x00, 0x7B}, "+0123"},
        {"UNIX", 2, 5, {0xFF, 0xFB}, "-0005"},
        {"INTEL", 2, 5, {0x00, 0x00}, "+0000"},
        {"UNIX", 2, 5, {0x27, 0x10}, ""},
        {"INTEL", 4, 10, {0xFF, 0xC9, 0x9A, 0x3B}, "+999999999"},
        {"EBC037", 8, 19, {0x0D, 0xE0, 0xB6, 0xB3, 0xA7, 0x63, 0xFF, 0xFF}, "+999999999999999999"},
        {"EBC037", 8, 19, {0x0D, 0xE0, 0xB6, 0xB3, 0xA7, 0x64, 0x00, 0x00}, ""},
    };
    for (const Case& c : cases) {
        Desc d(c.c);
        d.picture(17, c.s, 0, c.c).end();
        const bool overflow = c.picture.empty();
        Bytes got = one(c.table, 2, d, c.server, c.c, overflow ? 8 : 0);
        if (overflow) {
            EXPECT_EQ(err.reasonCode, 7963) << c.table;
            // On overflow five inserts are expected: the type name, the server length and the
            // server offset of the item at indexes 2 to 4.
            ASSERT_EQ(err.insertCount, 5);
            EXPECT_EQ(insert(2), "BIN_AS_SIGNED_PICTURE");
            EXPECT_EQ(insert(3), std::to_string(c.s));
            EXPECT_EQ(insert(4), "00000000 ");
        } else {
            EXPECT_EQ(std::string(got.begin(), got.end()), c.picture);
        }
    }
}

// Expected server values are big-endian, as on UNIX: "+0123" gives 0x007B, " -12x" gives -12
// (0xFFF4), "+000070000" gives 0x00011170, and letters alone give 0. The last two pictures are
// expected to fail with 7963.
TEST_F(NumericConversion, BinaryPictureToTheServer) {
    struct Case {
        std::uint16_t s, c;
        std::string picture;
        Bytes server;  // UNIX server; empty: 7963
    } cases[] = {
        {2, 5, "+0123", {0x00, 0x7B}},
        {2, 5, " -12x", {0xFF, 0xF4}},
        {2, 5, "abcde", {0x00, 0x00}},
        {4, 10, "+000070000", {0x00, 0x01, 0x11, 0x70}},
        {8, 19, "-000000000000000042", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xD6}},
        {8, 19, " +12345678901234567", {0x00, 0x2B, 0xDC, 0x54, 0x5D, 0x6B, 0x4B, 0x87}},
        {8, 19, "A00000000000000042", {}},
        {8, 19, "1234567890123456789", {}},
    };
    for (const Case& c : cases) {
        Desc d(c.c);
        d.picture(17, c.s, 0, c.c).end();
        Bytes picture(c.picture.begin(), c.picture.end());
        // Pictures shorter than the client length are padded with blanks, for example the
        // 18-character "A0…42" case.
        picture.resize(c.c, ' ');
        const bool overflow = c.server.empty();
        Bytes got = one("UNIX", 1, d, picture, c.c, overflow ? 8 : 0);
        if (overflow) {
            EXPECT_EQ(err.reasonCode, 7963) << c.picture;
        } else {
            // Only the first s bytes are compared, because the target buffer is c.c bytes long.
            EXPECT_EQ(Bytes(got.begin(), got.begin() + c.s), c.server) << c.picture;
        }
    }
}

// Type 24 reads 3 packed bytes into a sign and five digits: 12 34 5C gives "+12345". With only 5
// characters the same value fails with 7963, while 01 23 4D fits as "-1234". Toward the server,
// type 25 writes sign nibbles F and D, and type 24 writes C.
TEST_F(NumericConversion, PackedPictures) {
    struct Case {
        unsigned char type;
        int32_t direction;
        std::uint16_t s, c;
        Bytes from;
        Bytes to;  // empty: 7963
    } cases[] = {
        {24, 2, 3, 6, {0x12, 0x34, 0x5C}, text("+12345")},
        {24, 2, 3, 5, {0x01, 0x23, 0x4D}, text("-1234")},
        {24, 2, 3, 5, {0x12, 0x34, 0x5C}, {}},
        {25, 1, 3, 6, text("+12345"), {0x12, 0x34, 0x5F}},
        {25, 1, 3, 6, text("-12345"), {0x12, 0x34, 0x5D}},
        {24, 1, 3, 5, text("+1234"), {0x01, 0x23, 0x4C}},
        {24, 2, 1, 2, {0x7F}, text("+7")},
    };
    for (const Case& c : cases) {
        Desc d(c.c);
        d.picture(c.type, c.s, 0, c.c).end();
        const bool overflow = c.to.empty();
        // The target is the server item for direction 1 and the client picture for direction 2.
        const std::size_t targetLength = c.direction == 1 ? c.s : c.c;
        Bytes got = one("EBC037", c.direction, d, c.from, targetLength, overflow ? 8 : 0);
        if (overflow) {
            EXPECT_EQ(err.reasonCode, 7963);
        } else {
            EXPECT_EQ(got, c.to);
        }
    }
}

// Every case uses 3 server bytes and 4 client characters, a sign plus three digits. Type 22 writes
// F3 for a positive value and type 23 writes C3; a negative value gives D3, or 0x73 on UNIX.
TEST_F(NumericConversion, ZonedPictures) {
    struct Case {
        unsigned char type;
        int32_t direction;
        const char* table;
        Bytes from;
        Bytes to;
    } cases[] = {
        {22, 1, "EBC037", text("+123"), {0xF1, 0xF2, 0xF3}},
        {23, 1, "EBC037", text("+123"), {0xF1, 0xF2, 0xC3}},
        {23, 1, "EBC037", text("-123"), {0xF1, 0xF2, 0xD3}},
        {22, 1, "UNIX", text("-123"), {0x31, 0x32, 0x73}},
        {22, 2, "EBC037", {0xF1, 0xF2, 0xC3}, text("+123")},
        {22, 2, "EBC037", {0xF1, 0xF2, 0xD3}, text("-123")},
        {22, 2, "UNIX", {0x31, 0x32, 0x73}, text("-123")},
    };
    for (const Case& c : cases) {
        Desc d(4);
        d.picture(c.type, 3, 0, 4).end();
        EXPECT_EQ(one(c.table, c.direction, d, c.from, c.direction == 1 ? 3 : 4), c.to);
    }
}

// Every pairing of type and lengths here is expected to fail with 7961 in both directions, while
// pairings such as type 22 with 3 and 4 or type 17 with 2 and 5 convert in the other tests.
TEST_F(NumericConversion, PictureLengthsThatDoNotFitTheTypeAre7961) {
    struct Case {
        unsigned char type;
        std::uint16_t s, c;
    } cases[] = {{22, 3, 5}, {17, 2, 6}, {17, 3, 5}, {24, 3, 4}, {24, 1, 1}, {22, 0, 1}};
    for (const Case& c : cases) {
        Desc d(8);
        d.picture(c.type, c.s, 0, c.c).end();
        for (int32_t direction : {1, 2}) {
            // The source is 8 bytes of '1' and the expected return code is 8; the helper checks
            // it.
            one("EBC037", direction, d, Bytes(8, '1'), 8, 8);
            EXPECT_EQ(err.reasonCode, 7961) << int(c.type) << " " << c.s << " " << c.c;
        }
    }
}

// The client holds a double. With 2 decimal places, -123.45 becomes -12345 on the server: zoned
// F0…F4 D5 (type 54), packed 00 00 00 12 34 5D (type 56), and binary 0xFFFFCFC7 (type 49), which
// is big-endian on UNIX and reversed on INTEL.
TEST_F(NumericConversion, FloatingPointItemsGoThroughTheMathModule) {
    // 2 decimal places: -123.45 as a zoned, packed and binary server item.
    const double value = -123.45;
    Bytes dbl(8);
    std::memcpy(dbl.data(), &value, 8);
    struct Case {
        unsigned char type;
        const char* table;
        Bytes server;
    } cases[] = {
        {54, "EBC037", {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xD5}},
        {56, "EBC037", {0x00, 0x00, 0x00, 0x12, 0x34, 0x5D}},
        {49, "UNIX", {0xFF, 0xFF, 0xCF, 0xC7}},
        {49, "INTEL", {0xC7, 0xCF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        const auto s = static_cast<std::uint16_t>(c.server.size());
        Desc d(8);
        d.picture(c.type, s, 2, 8).end();
        Bytes got = one(c.table, 1, d, dbl, 8);
        const Bytes& expected = c.server;
        EXPECT_EQ(Bytes(got.begin(), got.begin() + s), expected) << int(c.type);
        Bytes server(8, 0);
        // The server buffer is 8 bytes with the expected item at the front. Converting it back
        // must give -123.45 within EXPECT_DOUBLE_EQ's four-ULP tolerance.
        std::copy(expected.begin(), expected.end(), server.begin());
        Bytes back = one(c.table, 2, d, server, 8);
        double result = 0;
        std::memcpy(&result, back.data(), 8);
        EXPECT_DOUBLE_EQ(result, value) << int(c.type);
    }
}

TEST_F(NumericConversion, SinglePrecisionAndMathErrors) {
    const float value = 2.5f;
    Bytes flt(4);
    std::memcpy(flt.data(), &value, 4);
    Desc d(4);
    d.picture(38, 2, 0, 4).end();  // NUM_AS_FLOAT, 2 digits, no decimals: 2.5 -> 03
    Bytes got = one("EBC037", 1, d, flt, 4);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 2), (Bytes{0xF0, 0xF3}));

    // 1234 needs four digits but the item has two, so reason 7964 is expected with seven inserts.
    // Insert 5 shows the decimal places and insert 6 the value with 18 decimals.
    const float big = 1234.0f;
    std::memcpy(flt.data(), &big, 4);
    one("EBC037", 1, d, flt, 4, 8);
    EXPECT_EQ(err.reasonCode, 7964);
    ASSERT_EQ(err.insertCount, 7);
    EXPECT_EQ(insert(2), "NUM_AS_FLOAT");
    EXPECT_EQ(insert(5), "0");
    EXPECT_EQ(insert(6), "1234.000000000000000000");
}

}  // namespace
}  // namespace qel::conv::testing
