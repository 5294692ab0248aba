// Description header walk, size arrays, packed buffers and the server status trailer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "qel40api.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The tests vary only AppType; every other field is zero-initialised.
LinkageEntry entryOfAppType(int32_t appType) {
    LinkageEntry entry{};
    entry.AppType = appType;
    return entry;
}

TEST(SkipHeader, StopsAtTheFirstItemGroupOrEnd) {
    struct Case {
        Bytes description;
        std::ptrdiff_t itemAt;
    };
    // Each case gives a description and the offset where skipHeader should stop. In the first
    // case, 0xF3 and its four bytes end at offset 5, the single byte 0xF2 is passed, and the walk
    // stops on the 0x01 at offset 6.
    const Case cases[] = {
        {{0xF3, 13, 0, 0, 0, 0xF2, 0x01, 4, 0, 0x02, 9, 0, 0xFF}, 6},
        {{0xF3, 1, 0, 0, 0, 0xF4, 1, 2, 0xF8, 0, 0, 0xFA, 5, 0, 0xF6, 0xF7, 0x06, 1, 0}, 16},
        {{0xF3, 1, 0, 0, 0, 0xF5, 1, 2, 3, 4, 5, 0xF9, 1, 2, 3, 4, 5, 0xFB, 1, 2, 3, 4, 5, 0xFC},
         23},
        {[] {
             // 0xFE followed by eighteen bytes is passed as one group, and the walk stops on the
             // 0xFD at offset 24.
             Bytes name{0xF3, 1, 0, 0, 0, 0xFE};
             name.resize(name.size() + 18, 'N');
             name.push_back(0xFD);
             return name;
         }(),
         24},
        {{0x02, 0, 0, 0, 0}, 0},  // an item code first: nothing to skip
        {{0xF3, 0, 0, 0, 0, 0xFF}, 5},
        {{0xF3, 0, 0, 0, 0, 57}, 5},
        {{0xF3, 0, 0, 0, 0, 17}, 5},
    };
    for (const Case& c : cases) {
        Bytes description = c.description;
        ParmDescriptionByte* p = description.data();
        Cmcomp err{};
        // Seeded as a failure to show that success resets the return code.
        err.returnCode = 8;
        EXPECT_EQ(skipHeader(&p, &err), 0);
        EXPECT_EQ(err.returnCode, 0);
        EXPECT_EQ(p - description.data(), c.itemAt);
    }
}

TEST(SkipHeader, RejectsEndsAndInvalidCodes) {
    struct Case {
        Bytes description;
        int32_t reason;
        const char* insert;
    };
    // Each bad description gives its reason and, where set, the insert: the offending byte in
    // lower-case hex without a leading zero, so 0x0B gives "b" and 58 gives "3a".
    const Case cases[] = {
        {{0xF3, 1, 0, 0, 0, 0x00}, 7035, nullptr},
        {{0xF3, 1, 0, 0, 0, 0x0B}, 7040, "b"},
        {{0xF3, 1, 0, 0, 0, 0xF2, 0x12}, 7040, "12"},
        {{0xF3, 1, 0, 0, 0, 58}, 7040, "3a"},
        {{0xF1}, 7040, "f1"},
    };
    for (const Case& c : cases) {
        Bytes description = c.description;
        ParmDescriptionByte* p = description.data();
        Cmcomp err{};
        EXPECT_EQ(skipHeader(&p, &err), 8);
        EXPECT_EQ(err.reasonCode, c.reason);
        EXPECT_EQ(p, description.data());  // the pointer is left where it was
        if (c.insert != nullptr) {
            EXPECT_EQ(err.insertCount, 1);
            EXPECT_STREQ(err.inserts[0], c.insert);
        }
    }
    // A null description pointer is reported with the same reason as a zero byte after the size.
    Cmcomp err{};
    ParmDescriptionByte* none = nullptr;
    EXPECT_EQ(skipHeader(&none, &err), 8);
    EXPECT_EQ(err.reasonCode, 7035);
}

TEST(BuildSizeArray, TakesEachSizeAndChecksEachHeader) {
    // The size is the four bytes after the first, low byte first: 0x10, 0x27, 0, 0 gives 0x2710,
    // which is 10000.
    Bytes first{0xF3, 0x10, 0x27, 0, 0, 0x02, 0x10, 0x27, 0xFF};
    Bytes second{0x04, 0xAA, 0xBB, 0, 0, 0xFF};  // no size code: bytes 1 to 4 are read anyway
    ParmDescriptionByte* descriptions[] = {first.data(), second.data()};
    uint32_t* sizes = nullptr;
    Cmcomp err{};
    // The array is handed to the caller, who releases it with std::free.
    ASSERT_EQ(buildSizeArray(2, descriptions, &sizes, &err), 0);
    ASSERT_NE(sizes, nullptr);
    EXPECT_EQ(sizes[0], 10000u);
    EXPECT_EQ(sizes[1], 0xBBAAu);
    // Building the sizes must not move the caller's description pointers.
    EXPECT_EQ(descriptions[0], first.data());
    std::free(sizes);

    uint32_t* none = reinterpret_cast<uint32_t*>(&err);  // must be overwritten with null
    // A count of zero needs no descriptions and yields a null array.
    EXPECT_EQ(buildSizeArray(0, nullptr, &none, &err), 0);
    EXPECT_EQ(none, nullptr);

    Bytes bad{0xF3, 1, 0, 0, 0, 0x0B};
    ParmDescriptionByte* withBad[] = {first.data(), bad.data()};
    uint32_t* untouched = nullptr;
    // One bad header fails the whole call with that header's reason and leaves the output pointer
    // unset.
    EXPECT_EQ(buildSizeArray(2, withBad, &untouched, &err), 8);
    EXPECT_EQ(err.reasonCode, 7040);
    EXPECT_EQ(untouched, nullptr);
}

TEST(PackData, PacksParametersAndTheTrailerOfGeneratedPrograms) {
    Bytes a{1, 2, 3};
    Bytes b{4, 5};
    void* data[] = {a.data(), b.data()};
    const uint32_t sizes[] = {3, 2};
    // AppType 0 gets twelve zero bytes after the packed parameters; AppType 1 gets only the
    // parameters, joined in order.
    for (int32_t appType : {0, 1}) {
        const LinkageEntry entry = entryOfAppType(appType);
        unsigned char* buffer = nullptr;
        Cmcomp err{};
        ASSERT_EQ(packData(&buffer, 2, data, sizes, &entry, &err), 0);
        ASSERT_NE(buffer, nullptr);
        Bytes expected{1, 2, 3, 4, 5};
        if (appType == 0) expected.resize(expected.size() + 12, 0);
        EXPECT_EQ(Bytes(buffer, buffer + expected.size()), expected);
        std::free(buffer);
    }
}

TEST(PackData, EmptyParameters) {
    const uint32_t sizes[] = {0, 0};
    void* data[] = {nullptr, nullptr};
    Cmcomp err{};
    unsigned char marker = 0;
    unsigned char* buffer = &marker;
    const LinkageEntry other = entryOfAppType(1);
    EXPECT_EQ(packData(&buffer, 2, data, sizes, &other, &err), 0);
    EXPECT_EQ(buffer, &marker);  // nothing allocated, output left as it was

    const LinkageEntry generated = entryOfAppType(0);
    // With AppType 0 the trailer alone still needs room, so a buffer is allocated even though
    // every size is zero.
    EXPECT_EQ(packData(&buffer, 2, data, sizes, &generated, &err), 0);
    ASSERT_NE(buffer, &marker);
    EXPECT_EQ(Bytes(buffer, buffer + 12), Bytes(12, 0));
    std::free(buffer);
}

// A packed reply of two parameters with the given trailer, as the caller would get it.
unsigned char* reply(const Bytes& trailer) {
    // The five payload bytes match the sizes 3 and 2 used by the tests, and the trailer follows
    // them.
    auto* buffer = static_cast<unsigned char*>(std::malloc(5 + trailer.size()));
    const unsigned char payload[] = {9, 8, 7, 6, 5};
    std::memcpy(buffer, payload, 5);
    if (!trailer.empty()) std::memcpy(buffer + 5, trailer.data(), trailer.size());
    return buffer;
}

TEST(UnPackData, CopiesTheReplyBack) {
    const uint32_t sizes[] = {3, 2};
    for (int32_t appType : {0, 1}) {
        Bytes a(3, 0), b(2, 0);
        void* data[] = {a.data(), b.data()};
        const LinkageEntry entry = entryOfAppType(appType);
        Cmcomp err{};
        // Only AppType 0 replies carry the twelve-byte trailer; an all-zero trailer reports no
        // server error.
        EXPECT_EQ(unPackData(reply(appType == 0 ? Bytes(12, 0) : Bytes{}), 2, data, sizes, &entry,
                             "PGM1", &err),
                  0);
        EXPECT_EQ(a, (Bytes{9, 8, 7}));
        EXPECT_EQ(b, (Bytes{6, 5}));
    }
}

TEST(UnPackData, ServerStatusInTheTrailerIsAnError) {
    const uint32_t sizes[] = {3, 2};
    Bytes a(3, 0), b(2, 0);
    void* data[] = {a.data(), b.data()};
    const LinkageEntry entry = entryOfAppType(0);
    Cmcomp err{};
    // Each four-byte group after the first yields six digits, taken from its half bytes between
    // the first and the last: 00 01 23 4C gives 0,0,1,2,3,4, so "001234".
    const Bytes trailer{0, 0, 0, 0, 0x00, 0x01, 0x23, 0x4C, 0x00, 0x00, 0x00, 0x0C};
    EXPECT_EQ(unPackData(reply(trailer), 2, data, sizes, &entry, "PGM1", &err), 12);
    EXPECT_EQ(err.returnCode, 8);
    EXPECT_EQ(err.reasonCode, 7050);
    EXPECT_EQ(err.insertCount, 3);
    EXPECT_STREQ(err.inserts[0], "PGM1");
    EXPECT_STREQ(err.inserts[1], "001234");
    EXPECT_STREQ(err.inserts[2], "000000");
    EXPECT_EQ(a, Bytes(3, 0));  // parameters untouched
    EXPECT_EQ(b, Bytes(2, 0));

    // Halves above 9 are left out of the digits.
    err = {};
    // FA BC 12 F0 leaves the half bytes A B C 1 2 F between the outer ones, and only 1 and 2 are
    // digits; 01 00 00 00 gives 1,0,0,0,0,0.
    const Bytes hexTrailer{0, 0, 0, 0, 0xFA, 0xBC, 0x12, 0xF0, 1, 0, 0, 0};
    EXPECT_EQ(unPackData(reply(hexTrailer), 2, data, sizes, &entry, "PGM1", &err), 12);
    EXPECT_STREQ(err.inserts[1], "12");
    EXPECT_STREQ(err.inserts[2], "100000");
}

TEST(UnPackData, EarlierErrorInTheRecordKeepsTheParameters) {
    const uint32_t sizes[] = {3, 2};
    Bytes a(3, 0), b(2, 0);
    void* data[] = {a.data(), b.data()};
    const LinkageEntry entry = entryOfAppType(0);
    Cmcomp err{};
    err.returnCode = 8;
    // A return code already set in the block makes unPackData return 8 without copying the reply
    // into the parameters.
    EXPECT_EQ(unPackData(reply(Bytes(12, 0)), 2, data, sizes, &entry, "PGM1", &err), 8);
    EXPECT_EQ(a, Bytes(3, 0));
}

TEST(ErrorInErrInfo, PackedReturnCodes) {
    // Among these cases, only the exact bytes 00 00 00 0C and a group starting with 0x99 give 0; a
    // change in any digit or in the last byte gives 1.
    const std::pair<Bytes, int32_t> cases[] = {
        {{0x00, 0x00, 0x00, 0x0C}, 0}, {{0x00, 0x00, 0x00, 0x0D}, 1},
        {{0x99, 0x00, 0x00, 0x00}, 0}, {{0x00, 0x00, 0x00, 0x0F}, 1},
        {{0x00, 0x01, 0x00, 0x0C}, 1}, {{0x00, 0x00, 0x10, 0x00}, 1}};
    for (const auto& [code, result] : cases) EXPECT_EQ(errorInErrInfo(code.data()), result);
    // The all-ones pointer value gives 0 without its bytes being read.
    EXPECT_EQ(errorInErrInfo(reinterpret_cast<const unsigned char*>(~uintptr_t{0})), 0);
}

}  // namespace
