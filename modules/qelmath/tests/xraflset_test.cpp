// XRAFLSET through its export: floating point to numeric items and back.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelmath/qelmath.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Value-initialized, so every field not set here is zero. The unused bytes are filled so that any
// result depending on them would show up.
NumericDescriptor descriptor(int16_t type, int32_t length, int16_t places = 0) {
    NumericDescriptor d{};
    d.length = length;
    d.type = type;
    d.decimalPlaces = places;
    d.unused[0] = d.unused[1] = 0xAA;  // never read
    return d;
}

// Fills the target and the bytes past it, so a write beyond the item's length, or any write on
// failure, is caught.
constexpr unsigned char kCanary = 0xEE;

// The cases expect 0 on success, 12 where the value does not fit the item and 8 for rejected
// input.
struct ToItemCase {
    const char* name;
    double value;
    bool single;
    int16_t type;
    int32_t length;
    int16_t places;
    int32_t result;
    Bytes expected;  // written item when result is 0
};

// The target gets exactly its length and nothing beyond; on failure nothing at all.
TEST(Xraflset, FloatToItem) {
    // 123.456 with two places is 12345.6, which rounds to 12346 = 0x303A. 2.675 is scaled from its
    // shortest form to 267.5, giving 268 = 0x010C. 32767.5 rounds to 32768 and overflows two
    // bytes. 1e19 has 20 digits, one more than eight bytes hold. 1234.5 with two places is 123450,
    // six digits for a three-byte packed item's five. With -2 places, 12345 becomes 123.45, which
    // rounds to 123 and packs as 12 3C. -0.001 rounds to zero, which is written with the positive
    // sign.
    const ToItemCase cases[] = {
        {"round half up", 123.456, false, QEL_NUMERIC_BIN, 4, 2, 0, {0x3A, 0x30, 0, 0}},
        {"shortest form decides", 2.675, false, QEL_NUMERIC_BIN, 2, 2, 0, {0x0C, 0x01}},
        {"half away from zero", 2.5, false, QEL_NUMERIC_BIN, 2, 0, 0, {0x03, 0x00}},
        {"negative half away", -2.5, false, QEL_NUMERIC_BIN, 2, 0, 0, {0xFD, 0xFF}},
        {"below half", 0.49, false, QEL_NUMERIC_BIN, 2, 0, 0, {0x00, 0x00}},
        {"bin 2 max", 32767, false, QEL_NUMERIC_BIN, 2, 0, 0, {0xFF, 0x7F}},
        {"bin 2 min", -32768, false, QEL_NUMERIC_BIN, 2, 0, 0, {0x00, 0x80}},
        {"bin 2 over", 32768, false, QEL_NUMERIC_BIN, 2, 0, 12, {}},
        {"bin 2 under", -32769, false, QEL_NUMERIC_BIN, 2, 0, 12, {}},
        {"bin 2 rounds over", 32767.5, false, QEL_NUMERIC_BIN, 2, 0, 12, {}},
        {"bin 8",
         1e18,
         false,
         QEL_NUMERIC_BIN,
         8,
         0,
         0,
         {0x00, 0x00, 0x64, 0xA7, 0xB3, 0xB6, 0xE0, 0x0D}},
        {"bin 8 over", 1e19, false, QEL_NUMERIC_BIN, 8, 0, 12, {}},
        {"single 0.1 nine places", 0.1, true, QEL_NUMERIC_BIN, 4, 9, 0, {0x00, 0xE1, 0xF5, 0x05}},
        {"zoned positive", 12.34, false, QEL_NUMERIC_NUM, 5, 2, 0, {0x30, 0x31, 0x32, 0x33, 0x34}},
        {"zoned negative",
         -12.34,
         false,
         QEL_NUMERIC_NUMC,
         5,
         2,
         0,
         {0x30, 0x31, 0x32, 0x33, 0x74}},
        {"zoned too many digits", 123456, false, QEL_NUMERIC_NUM, 5, 0, 12, {}},
        {"zoned one digit", -7, false, QEL_NUMERIC_NUM, 1, 0, 0, {0x77}},
        {"pack", 123.45, false, QEL_NUMERIC_PACK, 3, 2, 0, {0x12, 0x34, 0x5C}},
        {"pack negative", -123.45, false, QEL_NUMERIC_PACK, 3, 2, 0, {0x12, 0x34, 0x5D}},
        {"pacf", 123.45, false, QEL_NUMERIC_PACF, 3, 2, 0, {0x12, 0x34, 0x5F}},
        {"pack too many digits", 1234.5, false, QEL_NUMERIC_PACK, 3, 2, 12, {}},
        {"pack leading zeros", 1.5, false, QEL_NUMERIC_PACK, 4, 1, 0, {0x00, 0x00, 0x01, 0x5C}},
        {"tiny negative is plus zero", -0.001, false, QEL_NUMERIC_PACK, 2, 2, 0, {0x00, 0x0C}},
        {"negative places", 12345, false, QEL_NUMERIC_PACK, 2, -2, 0, {0x12, 0x3C}},
        {"huge value", 1e300, false, QEL_NUMERIC_NUM, 18, 0, 12, {}},
        {"infinity",
         std::numeric_limits<double>::infinity(),
         false,
         QEL_NUMERIC_PACK,
         4,
         0,
         12,
         {}},
        {"not a number", std::nan(""), false, QEL_NUMERIC_PACK, 4, 0, 8, {}},
        {"binary of length 3", 1, false, QEL_NUMERIC_BIN, 3, 0, 8, {}},
        {"unknown type", 1, false, 2, 4, 0, 8, {}},
    };
    // Each case converts into a target four bytes longer than the item, all canary. The first
    // length bytes must match the expected item, or stay canary on failure, and the four bytes
    // beyond must always stay canary.
    for (const ToItemCase& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char source[8];
        if (c.single) {
            float f = static_cast<float>(c.value);
            std::memcpy(source, &f, 4);
        } else {
            std::memcpy(source, &c.value, 8);
        }
        NumericDescriptor from = descriptor(QEL_NUMERIC_FLOAT, c.single ? 4 : 8);
        NumericDescriptor to = descriptor(c.type, c.length, c.places);
        Bytes target(static_cast<size_t>(c.length) + 4, kCanary);
        ASSERT_EQ(XRAFLSET(source, &from, target.data(), &to), c.result);
        Bytes written(target.begin(), target.begin() + c.length);
        EXPECT_EQ(written,
                  c.result == 0 ? c.expected : Bytes(static_cast<size_t>(c.length), kCanary));
        EXPECT_EQ(Bytes(target.begin() + c.length, target.end()), Bytes(4, kCanary));
    }
}

// For a single target, the expected double is narrowed to float before the comparison.
struct ToFloatCase {
    const char* name;
    int16_t type;
    Bytes item;
    int16_t places;
    bool single;
    int32_t result;
    double expected;
};

TEST(Xraflset, ItemToFloat) {
    // Twenty bytes of 99 and a last byte of 9C hold 41 nines, positive. With no places the value
    // is about 1e41, beyond float's range, so the single case overflows. With 40 places it is 10 -
    // 1e-40, whose nearest double is 10.0.
    Bytes fortyOneNines(21, 0x99);
    fortyOneNines.back() = 0x9C;
    // 0x303A with two places reads as 123.46, and the eight-byte minimum reads as -2^63. A D sign
    // on all-zero digits reads as zero. 12 34 has no sign nibble, 1A and 3C hold a digit nibble
    // above 9, and all of these give INVALID.
    const ToFloatCase cases[] = {
        {"bin 4", QEL_NUMERIC_BIN, {0x3A, 0x30, 0, 0}, 2, false, 0, 123.46},
        {"bin 2 negative", QEL_NUMERIC_BIN, {0xFD, 0xFF}, 0, false, 0, -3},
        {"bin 8 min",
         QEL_NUMERIC_BIN,
         {0, 0, 0, 0, 0, 0, 0, 0x80},
         0,
         false,
         0,
         -9223372036854775808.0},
        {"zoned negative", QEL_NUMERIC_NUM, {0x30, 0x31, 0x32, 0x33, 0x74}, 2, false, 0, -12.34},
        {"zoned positive", QEL_NUMERIC_NUMC, {0x31, 0x32, 0x33}, 1, true, 0, 12.3f},
        {"pack negative", QEL_NUMERIC_PACK, {0x12, 0x34, 0x5D}, 2, false, 0, -123.45},
        {"pacf single", QEL_NUMERIC_PACF, {0x12, 0x34, 0x5F}, 2, true, 0, 123.45f},
        {"pack zero negative sign", QEL_NUMERIC_PACK, {0x00, 0x0D}, 0, false, 0, 0},
        {"single overflows", QEL_NUMERIC_PACK, fortyOneNines, 0, true, 12, 0},
        {"nearest double", QEL_NUMERIC_PACK, fortyOneNines, 40, false, 0, 10.0},
        {"bad packed digit", QEL_NUMERIC_PACK, {0x1A, 0x0C}, 0, false, 8, 0},
        {"packed without sign", QEL_NUMERIC_PACK, {0x12, 0x34}, 0, false, 8, 0},
        {"bad zoned digit", QEL_NUMERIC_NUM, {0x31, 0x3C}, 0, false, 8, 0},
    };
    // The target is twelve canary bytes. On success, everything past the float or double must be
    // untouched; on failure, all of it must be.
    for (const ToFloatCase& c : cases) {
        SCOPED_TRACE(c.name);
        NumericDescriptor from = descriptor(c.type, static_cast<int32_t>(c.item.size()), c.places);
        NumericDescriptor to = descriptor(QEL_NUMERIC_FLOAT, c.single ? 4 : 8);
        unsigned char target[12];
        std::memset(target, kCanary, sizeof target);
        ASSERT_EQ(XRAFLSET(c.item.data(), &from, target, &to), c.result);
        size_t size = c.single ? 4 : 8;
        for (size_t i = c.result == 0 ? size : 0; i < sizeof target; ++i)
            ASSERT_EQ(target[i], kCanary) << i;
        if (c.result != 0) continue;
        if (c.single) {
            float f;
            std::memcpy(&f, target, 4);
            EXPECT_EQ(f, static_cast<float>(c.expected));
        } else {
            double d;
            std::memcpy(&d, target, 8);
            EXPECT_EQ(d, c.expected);
        }
    }
}

// A value written with D places and read back with D places is the value rounded to D
// places: the nearest double to the decimal text.
TEST(Xraflset, RoundTripGivesTheDecimalValue) {
    // Each value goes out to an eight-byte item of each type and comes back as a double. 99.995
    // with two places scales to 9999.5, rounds to 10000 and reads back as 100.0. 123456.125
    // becomes 12345613, eight digits, which an eight-byte zoned item still holds. 1e-7 with six
    // places rounds to zero.
    const struct {
        double value;
        int16_t places;
        double expected;
    } cases[] = {{3.14159, 2, 3.14},
                 {-0.005, 2, -0.01},
                 {1e-7, 6, 0},
                 {99.995, 2, 100.0},
                 {123456.125, 2, 123456.13}};
    for (int16_t type : {QEL_NUMERIC_NUM, QEL_NUMERIC_PACK, QEL_NUMERIC_BIN}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << type << ' ' << c.value);
            NumericDescriptor floating = descriptor(QEL_NUMERIC_FLOAT, 8);
            NumericDescriptor item = descriptor(type, 8, c.places);
            unsigned char data[8];
            // Starts as 42, so a read that leaves the double unwritten fails the comparison.
            double back = 42;
            ASSERT_EQ(XRAFLSET(&c.value, &floating, data, &item), 0);
            ASSERT_EQ(XRAFLSET(data, &item, &back, &floating), 0);
            EXPECT_EQ(back, c.expected);
        }
    }
}

// Float to float, item to item, a six-byte float on either side, a zero-length item and null
// pointers are all rejected with 8.
TEST(Xraflset, RejectsDescriptorPairsThatAreNotOneFloatAndOneItem) {
    double value = 1;
    unsigned char target[8] = {};
    NumericDescriptor floating = descriptor(QEL_NUMERIC_FLOAT, 8);
    NumericDescriptor oddFloat = descriptor(QEL_NUMERIC_FLOAT, 6);
    NumericDescriptor pack = descriptor(QEL_NUMERIC_PACK, 4);
    NumericDescriptor empty = descriptor(QEL_NUMERIC_NUM, 0);
    EXPECT_EQ(XRAFLSET(&value, &floating, target, &floating), 8);
    EXPECT_EQ(XRAFLSET(target, &pack, target, &pack), 8);
    EXPECT_EQ(XRAFLSET(&value, &oddFloat, target, &pack), 8);
    EXPECT_EQ(XRAFLSET(target, &pack, target, &oddFloat), 8);
    EXPECT_EQ(XRAFLSET(&value, &floating, target, &empty), 8);
    EXPECT_EQ(XRAFLSET(nullptr, &floating, target, &pack), 8);
    EXPECT_EQ(XRAFLSET(&value, &floating, target, nullptr), 8);
}

}  // namespace
