// The library's side of the layout module, against a module that records its calls
// (tests/fixtures/recording_layout): which objects a bidirectional table creates, the
// values lists, the transform calls around the table conversion, results and failures.
// This program finds that module first on its search path, so no real layout runs here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local_conversion_support.h"
#include "local_tables.h"
#include "platform/module_loader.h"
#include "table_files.h"
#include "test_support.h"

namespace {

using namespace qel::test;
using Bytes = std::vector<unsigned char>;

// Looks up an entry of the recording module loaded as "kwlayout" and casts it to Fn. A missing
// entry is reported as a test failure, together with the loader's message.
template <typename Fn>
Fn fixtureEntry(const char* name) {
    const auto found = qel::platform::loadModuleEntry("kwlayout", name);
    EXPECT_NE(found.address, nullptr) << name << ": " << found.loaderMessage;
    return reinterpret_cast<Fn>(found.address);
}

std::string layoutLog() {
    return fixtureEntry<const char* (*)()>("recordingLayoutLog")();
}
int liveObjects() {
    return fixtureEntry<int (*)()>("recordingLayoutObjects")();
}
void steer(const char* key, int value) {
    fixtureEntry<void (*)(const char*, int)>("recordingLayoutSteer")(key, value);
}
void resetFixture() {
    fixtureEntry<void (*)()>("recordingLayoutReset")();
}

// Local attributes 01000012 select visual, LTR, nominal numerals, no swapping, middle
// forms; remote attributes 00032100 implicit, contextual, national numerals, swapping,
// shaped.
const std::string kToRemoteValues =
    "4:100/300 1:1/5 20:100000/200000 10:10000/20000 40:4000000/1000000";
// Each pair is kToRemoteValues' pair with its two values swapped, the values given to the object
// for the other direction.
const std::string kToLocalValues =
    "4:300/100 1:5/1 20:200000/100000 10:20000/10000 40:1000000/4000000";

class LayoutBindingTest : public ::testing::Test {
  protected:
    // Clears the library's kept conversion state and the fixture's log before each test. Members
    // such as arabic and scratch are built before this body runs, so the table files land in the
    // scratch directory.
    LayoutBindingTest() {
        qel::api::forgetLocalConversionState();
        resetFixture();
        writeTableFile("TSTAR420", arabic);
        writeTableFile("TSTHE424", hebrew);
        writeTableFile("TUQS0420");  // companions with single-byte tables
        writeTableFile("TUQCNHEB");
        writeTableFile("TSTE037");
    }
    ~LayoutBindingTest() override { qel::api::forgetLocalConversionState(); }

    // The session is null, data is converted in place, and any failure lands in err.
    int32_t convert(const char* table, int32_t direction, Bytes& data, Bytes description) {
        ConvRequest request = convRequest(table, direction);
        return CMCONV(nullptr, &request, data.data(), description.data(), &err);
    }
    static Bytes cha(uint16_t length) {
        return DescriptionBuilder().size(length).item(CHA, length).end();
    }

    const TableFileSpec arabic{.remoteCodePage = "0420",
                               .localCodePage = "1256",
                               .bidirectional = true,
                               .remoteLayout = "00032100",
                               .localLayout = "01000012"};
    const TableFileSpec hebrew{.remoteCodePage = "0424",
                               .localCodePage = "1255",
                               .bidirectional = true};
    ScratchDir scratch;
    Cmcomp err{};
};

// The first direction-1 call creates both objects, each followed by its setvalues call, then one
// transform over the 3 bytes. The fixture reverses "AB1" before the table converts it. After the
// reset the log shows only the transform: the objects are kept. For direction 2 the table runs
// first, then the layout, giving back "AB1".
TEST_F(LayoutBindingTest, ArabicTableCreatesOneObjectPerDirection) {
    Bytes data = bytesOf("AB1");
    ASSERT_EQ(convert("TSTAR420", 1, data, cha(3)), 0) << err.reasonCode;
    EXPECT_EQ(layoutLog(), "create Ar_AA.1256 (null)\n"
                           "setvalues " + kToRemoteValues + " 40000:1256 8000:864\n"
                           "create Ar_AA.1256 (null)\n"
                           "setvalues " + kToLocalValues + " 40000:864 8000:1256\n"
                           "transform in 3 3\n");
    // Laid out (reversed by the fixture) before the table.
    EXPECT_EQ(data, Bytes({0xF1, 0xC2, 0xC1}));
    resetFixture();
    ASSERT_EQ(convert("TSTAR420", 2, data, cha(3)), 0);
    EXPECT_EQ(layoutLog(), "transform in 3 3\n") << "the objects serve every later call";
    EXPECT_EQ(data, bytesOf("AB1"));  // the table first, then the layout
}

// For Hebrew the object gets equal values on each side of every pair. Each transform is followed
// by a second transform with null input. Steering that second call's result to 0 or to 100 still
// succeeds.
TEST_F(LayoutBindingTest, HebrewTransformIsFollowedByAResetCall) {
    for (int second : {0, 100}) {
        qel::api::forgetLocalConversionState();
        resetFixture();
        steer("second", second);
        Bytes data = bytesOf("AB");
        ASSERT_EQ(convert("TSTHE424", 1, data, cha(2)), 0) << second;
        const std::string log = layoutLog();
        EXPECT_EQ(log.substr(0, 24), "create Iw_IL.1255 (null)");
        EXPECT_NE(log.find("setvalues 4:300/300 1:1/1 20:100000/100000 10:10000/10000 "
                           "40:1000000/1000000\n"),
                  std::string::npos)
            << log;
        const std::string calls = "transform in 2 2\ntransform null 2 2\n";
        ASSERT_GE(log.size(), calls.size());
        EXPECT_EQ(log.substr(log.size() - calls.size()), calls) << log;
    }
}

// A transform result of 100 counts as success. Any other result tested gives 8 and reason 7135,
// with the function name, the result and the table name as inserts; this includes the Hebrew
// second call's 7.
TEST_F(LayoutBindingTest, TransformResults) {
    struct Case {
        const char* table;
        const char* key;
        int value;
        int32_t reason;
        const char* result;
    };
    const Case cases[] = {
        {"TSTAR420", "transform", 100, 0, ""},
        {"TSTAR420", "transform", 5, 7135, "5"},
        {"TSTHE424", "second", 7, 7135, "7"},
    };
    for (const Case& c : cases) {
        qel::api::forgetLocalConversionState();
        resetFixture();
        steer(c.key, c.value);
        Bytes data = bytesOf("AB");
        EXPECT_EQ(convert(c.table, 1, data, cha(2)), c.reason ? 8 : 0) << c.key << c.value;
        EXPECT_EQ(err.reasonCode, c.reason);
        if (c.reason != 0) {
            ASSERT_EQ(err.insertCount, 3);
            EXPECT_STREQ(err.inserts[0], "m_transform_layout");
            EXPECT_STREQ(err.inserts[1], c.result);
            EXPECT_STREQ(err.inserts[2], c.table);
        }
    }
}

// The 8-byte conversion leaves bytes in the work area. With the module producing 2 bytes, only
// those 2 are copied back and the rest of the item is filled with 0x40. A claim of 4000 is held to
// the item's 4 bytes.
TEST_F(LayoutBindingTest, OnlyWhatTheModuleProducedIsCopiedBack) {
    // An earlier, longer item leaves bytes in the work area.
    Bytes first = bytesOf("QRSTUVWX");
    ASSERT_EQ(convert("TSTAR420", 1, first, cha(8)), 0);
    steer("produce", 2);
    Bytes data = bytesOf("ABCD");
    ASSERT_EQ(convert("TSTAR420", 1, data, cha(4)), 0);
    EXPECT_EQ(data, Bytes({0xC4, 0xC3, 0x40, 0x40})) << "the rest is the blank";
    // A module claiming more than the area gets no more than the item.
    steer("produce", 4);
    steer("claim", 4000);
    data = bytesOf("ABCD");
    ASSERT_EQ(convert("TSTAR420", 1, data, cha(4)), 0);
    EXPECT_EQ(data, Bytes({0xC4, 0xC3, 0xC2, 0xC1}));
}

// A 300-byte item reaches the transform whole. After reversal the leading 'B' ends up last. An
// item coded DESC_NO_LAYOUT makes no layout calls at all and is converted by the table alone.
TEST_F(LayoutBindingTest, LongItemsAndItemsWithoutLayout) {
    Bytes data(300, 'A');
    data[0] = 'B';
    ASSERT_EQ(convert("TSTAR420", 1, data, cha(300)), 0);
    EXPECT_NE(layoutLog().find("transform in 300 300\n"), std::string::npos);
    EXPECT_EQ(data[299], 0xC2);

    resetFixture();
    Bytes plain = bytesOf("AB");
    const Bytes noLayout = DescriptionBuilder().size(2).code(DESC_NO_LAYOUT).item(CHA, 2).end();
    ASSERT_EQ(convert("TSTAR420", 1, plain, noLayout), 0);
    EXPECT_EQ(layoutLog(), "");
    EXPECT_EQ(plain, Bytes({0xC1, 0xC2}));
}

TEST_F(LayoutBindingTest, TablesWithoutLayout) {
    struct Case {
        const char* name;
        TableFileSpec spec;
    };
    // A local code page other than 1256 or 1255, and a remote code page the library
    // knows no layout for: the table's own text conversion, no layout object.
    const Case cases[] = {
        {"TSTAR864", {.remoteCodePage = "0420", .localCodePage = "0864", .bidirectional = true}},
        {"TSTAR999", {.remoteCodePage = "0999", .localCodePage = "1256", .bidirectional = true}},
    };
    for (const Case& c : cases) {
        resetFixture();
        writeTableFile(c.name, c.spec);
        Bytes data = bytesOf("AB");
        ASSERT_EQ(convert(c.name, 1, data, cha(2)), 0) << c.name << " " << err.reasonCode;
        EXPECT_EQ(data, Bytes({0xC1, 0xC2})) << c.name;
        EXPECT_EQ(layoutLog().find("create"), std::string::npos) << c.name;
    }
}

// Equal code pages with remote type '2' mean no table conversion: only the CHA item is reversed,
// and the BIN item is left alone.
TEST_F(LayoutBindingTest, EqualCodePagesConvertByLayoutOnly) {
    writeTableFile("TSTAR256", {.remoteCodePage = "1256",
                                .localCodePage = "1256",
                                .remoteType = '2',
                                .bidirectional = true});
    Bytes data = bytesOf("AB\x01\x02\x03\x04");
    const Bytes description = DescriptionBuilder().size(6).item(CHA, 2).item(BIN, 4).end();
    ASSERT_EQ(convert("TSTAR256", 1, data, description), 0) << err.reasonCode;
    EXPECT_EQ(data, bytesOf("BA\x01\x02\x03\x04"));
}

// Failing the first or second create, or setvalues returning 22, gives 8 and 7135 with the failing
// function and its result. No object stays alive, so one made before the failure is gone too, and
// the data is unchanged.
TEST_F(LayoutBindingTest, FailedCreationsLeaveNoObjectBehind) {
    struct Case {
        const char* key;
        int value;
        const char* function;
        const char* result;
    };
    const Case cases[] = {
        {"createFailAt", 1, "m_create_layout", "0"},
        {"createFailAt", 2, "m_create_layout", "0"},
        {"setvalues", 22, "m_setvalues_layout", "22"},
    };
    for (const Case& c : cases) {
        qel::api::forgetLocalConversionState();
        resetFixture();
        steer(c.key, c.value);
        Bytes data = bytesOf("AB");
        EXPECT_EQ(convert("TSTAR420", 1, data, cha(2)), 8);
        EXPECT_EQ(err.reasonCode, 7135);
        EXPECT_STREQ(err.inserts[0], c.function);
        EXPECT_STREQ(err.inserts[1], c.result);
        EXPECT_STREQ(err.inserts[2], "TSTAR420");
        EXPECT_EQ(liveObjects(), 0) << c.key << c.value;
        EXPECT_EQ(data, bytesOf("AB"));
    }
}

// Without the companion's file the call fails with 7005 naming the companion, and no layout object
// is left.
TEST_F(LayoutBindingTest, MissingCompanionTableLeavesNoObjectBehind) {
    std::filesystem::remove("TUQS0420.CTB");
    Bytes data = bytesOf("AB");
    EXPECT_EQ(convert("TSTAR420", 1, data, cha(2)), 8);
    EXPECT_EQ(err.reasonCode, 7005);
    EXPECT_STREQ(err.inserts[0], "TUQS0420") << "the companion's module is tried";
    EXPECT_EQ(liveObjects(), 0);
}

// Loading TSTE037 destroys both objects. When destroy returns 9, that load fails with 7135, and
// after the steer is cleared the next call loads TSTE037 and succeeds.
TEST_F(LayoutBindingTest, LoadingAnotherTableDestroysTheObjects) {
    Bytes data = bytesOf("AB");
    ASSERT_EQ(convert("TSTAR420", 1, data, cha(2)), 0);
    EXPECT_EQ(liveObjects(), 2);
    ASSERT_EQ(convert("TSTE037", 1, data, cha(2)), 0);
    EXPECT_EQ(liveObjects(), 0);

    ASSERT_EQ(convert("TSTAR420", 1, data, cha(2)), 0);
    steer("destroy", 9);
    EXPECT_EQ(convert("TSTE037", 1, data, cha(2)), 8);
    EXPECT_EQ(err.reasonCode, 7135);
    EXPECT_STREQ(err.inserts[0], "m_destroy_layout");
    EXPECT_STREQ(err.inserts[1], "9");
    EXPECT_STREQ(err.inserts[2], "TSTE037");
    steer("destroy", 0);
    EXPECT_EQ(convert("TSTE037", 1, data, cha(2)), 0) << "the next call loads the table";
}

}  // namespace
