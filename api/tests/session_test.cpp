/*
 * Exercises the session lifecycle of the library's C entry points. CMINIT creates or shares a
 * SessionBlock, CMSetCurrentHandle chooses which block later inits share, and CMCLOSE drops a
 * reference and tears the block down on the last one. The helpers open and close wrap those calls
 * with a zeroed Cmcomp record and check that init reports no error. Every SessionTest starts and
 * ends with no current session, so one test's block is never shared by the next. The last-close
 * tests fill driver slots by hand with the recording driver, steer its handle and close result,
 * and compare its call log with the expected sequence.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "linkage_cache.h"
#include "qel40api.h"
#include "session.h"
#include "test_support.h"

namespace {

using qel::test::ScopedEnv;
using qel::test::ScopedTrace;
using qel::test::ScratchDir;

// force is passed by pointer, as CMINIT takes it; a nonzero force makes a new block even when a
// current one exists. Failures go through EXPECT, so the caller still gets the handle, which may
// be null.
SessionBlock* open(int32_t force = 0, int32_t initParm = 0) {
    SessionBlock* handle = nullptr;
    Cmcomp err{};
    EXPECT_EQ(CMINIT(&handle, &err, initParm, &force), 0);
    EXPECT_EQ(err.returnCode, 0);
    return handle;
}

// The error record is discarded, so tests that inspect it call CMCLOSE directly.
int32_t close(SessionBlock* handle) {
    Cmcomp err{};
    return CMCLOSE(handle, &err);
}

// Reaches the recording driver's log and steering through its own exports.
struct RecordingDriver {
    // The tests check module with ASSERT before calling any of the three looked-up pointers.
    void* module = ::dlopen("libqeltcp.so", RTLD_NOW);
    const char* (*log)() = reinterpret_cast<const char* (*)()>(::dlsym(module,
                                                                       "recordingDriverLog"));
    void (*reset)() = reinterpret_cast<void (*)()>(::dlsym(module, "recordingDriverReset"));
    void (*steer)(const char*, int32_t) =
        reinterpret_cast<void (*)(const char*, int32_t)>(::dlsym(module, "recordingDriverSteer"));
};

class SessionTest : public ::testing::Test {
  protected:
    // Clearing the current handle on both sides of a test stops a block left by an earlier test
    // from being shared by the next open(). scratch only receives the call's error record.
    void SetUp() override { CMSetCurrentHandle(nullptr, &scratch); }
    void TearDown() override { CMSetCurrentHandle(nullptr, &scratch); }
    Cmcomp scratch{};
};

// initParm 77 shows the value is stored as given, and every driver and database slot must start
// empty.
TEST_F(SessionTest, NewBlockIsInitialised) {
    SessionBlock* handle = open(0, 77);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(qel::api::currentSession(), handle);
    EXPECT_EQ(handle->refCount, 1);
    EXPECT_EQ(handle->initParm, 77);
    EXPECT_EQ(handle->dbConnected, 0);
    EXPECT_EQ(handle->convState, nullptr);
    EXPECT_EQ(handle->conv.convert, nullptr);
    EXPECT_EQ(handle->defaultTable, nullptr);
    EXPECT_EQ(handle->genTables, nullptr);
    for (const DriverSlot& slot : handle->drivers) {
        EXPECT_EQ(slot.loaded, 0);
        EXPECT_EQ(slot.handle, 0);
        EXPECT_EQ(slot.entries, nullptr);
    }
    for (const DbSlot& slot : handle->databases) {
        // packed fields are read by value
        const int32_t kind = slot.kind;
        const DbEntries* entries = slot.entries;
        EXPECT_EQ(kind, 0);
        EXPECT_STREQ(slot.tag, "R");
        EXPECT_EQ(entries, nullptr);
    }
    close(handle);
}

// Without force, a second open returns the same block and raises its count. Only the close that
// brings the count to zero clears the current session, after which a new open starts again at 1.
TEST_F(SessionTest, SharedBlockIsReleasedByTheLastClose) {
    SessionBlock* first = open();
    SessionBlock* second = open();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(close(first), 0);
    EXPECT_EQ(first->refCount, 1);
    EXPECT_EQ(qel::api::currentSession(), first);
    EXPECT_EQ(close(first), 0);
    EXPECT_EQ(qel::api::currentSession(), nullptr);
    SessionBlock* third = open();
    EXPECT_EQ(third->refCount, 1);
    close(third);
}

// A forced open replaces the current block but leaves the earlier one alive with its own count.
// Each block therefore needs its own matching closes: two for forced and one for first.
TEST_F(SessionTest, ForceNewMakesANewCurrentBlock) {
    SessionBlock* first = open();
    SessionBlock* forced = open(1);
    EXPECT_NE(forced, first);
    EXPECT_EQ(qel::api::currentSession(), forced);
    EXPECT_EQ(open(), forced);
    EXPECT_EQ(forced->refCount, 2);
    EXPECT_EQ(first->refCount, 1);
    close(forced);
    close(forced);
    close(first);
}

TEST_F(SessionTest, SetCurrentHandleChoosesTheSharedBlockAndClearsTheRecord) {
    SessionBlock* first = open();
    SessionBlock* second = open(1);
    Cmcomp err;
    // Filling the record with 0x5A bytes lets the memcmp prove that the whole record is zeroed,
    // not only its return code.
    std::memset(&err, 0x5A, sizeof err);
    EXPECT_EQ(CMSetCurrentHandle(first, &err), 0);
    const Cmcomp zero{};
    EXPECT_EQ(std::memcmp(&err, &zero, sizeof err), 0);
    EXPECT_EQ(open(), first);
    EXPECT_EQ(first->refCount, 2);
    // closing a block that is not the current one still forgets the current one
    close(second);
    EXPECT_EQ(qel::api::currentSession(), nullptr);
    close(first);
    close(first);
}

// A null handle and a block whose count is already zero both give 0. For null the record is reset
// as well, and the zero count is not lowered further.
TEST_F(SessionTest, CloseOfNullOrFinishedBlockDoesNothing) {
    Cmcomp err{};
    err.returnCode = 8;
    err.reasonCode = 7000;
    EXPECT_EQ(CMCLOSE(nullptr, &err), 0);
    EXPECT_EQ(err.returnCode, 0);
    EXPECT_EQ(err.reasonCode, 0);
    SessionBlock block{};
    block.refCount = 0;
    EXPECT_EQ(CMCLOSE(&block, &err), 0);
    EXPECT_EQ(block.refCount, 0);
}

// Only the presence of a variable counts: an empty value and "no" both turn a dump on, and only an
// unset variable turns it off. Each case opens a fresh session, so the switches are read again at
// every init.
TEST_F(SessionTest, DumpSwitchesFollowTheEnvironmentAtEveryInit) {
    struct Case {
        std::optional<std::string> data, conv;
        bool dataOn, convOn;
    };
    const Case cases[] = {
        {"", std::nullopt, true, false},
        {std::nullopt, "1", false, true},
        {std::nullopt, std::nullopt, false, false},
        {"no", "", true, true},
    };
    for (const auto& c : cases) {
        ScopedEnv data("QEL_DUMP_DATA", c.data);
        ScopedEnv conv("QEL_DUMP_CONV", c.conv);
        SessionBlock* handle = open();
        EXPECT_EQ(qel::api::dumpDataOn(), c.dataOn);
        EXPECT_EQ(qel::api::dumpConvOn(), c.convOn);
        close(handle);
    }
}

// The handle is printed as bare lowercase hex with %jx to match the trace text. Each line must
// begin with a 15-character stamp and three fraction digits in angle brackets, followed by two
// colon-separated numbers of at least four digits in square brackets.
TEST_F(SessionTest, InitAndCloseWriteTheirTraceLines) {
    ScratchDir dir;
    ScopedTrace scope("2");
    SessionBlock* handle = open();
    close(handle);
    char hex[32];
    std::snprintf(hex, sizeof hex, "%jx",
                  static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(handle)));
    const std::string prefix = R"(<.{15}\.\d{3}>\[\d{4,}:\d{4,}\] )";
    const std::vector<std::string> expected = {
        prefix + "->CMINIT",
        prefix + R"(\* QEL40API\.DLL Service Level: DY)",
        prefix + "Session handle returned: " + hex,
        prefix + "<-CMINIT",
        prefix + "->CMCLOSE with session handle: " + hex,
        prefix + "<-CMCLOSE with session handle: " + hex,
    };
    // Comparing the counts first makes a missing or extra line fail before any per-line regex
    // runs.
    const auto lines = scope.lines();
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i]))) << lines[i];
}

// Counts calls to the conversion remove hook. It only nulls convState and never frees it, which
// suits the stack int the test points it at.
int32_t gConvDeleteCalls = 0;
int32_t deleteConvState(SessionBlock* session) {
    ++gConvDeleteCalls;
    session->convState = nullptr;
    return 0;
}

// The driver is steered to hand out handle 5 from init and to fail its close with 9123. Two
// references are taken, so the first close only lowers the count and calls nothing. The second
// close must close only slot 8, the slot with a nonzero handle, and must call the remove hook
// once.
TEST_F(SessionTest, LastCloseClosesDriversAndReleasesEverything) {
    RecordingDriver driver;
    ASSERT_NE(driver.module, nullptr) << ::dlerror();
    driver.reset();
    driver.steer("handle", 5);
    driver.steer("closeFails", 9123);

    SessionBlock* handle = open(1, 42);
    open();  // second reference

    // slot 8 as the driver dispatch fills it
    void* initDriver = nullptr;
    Cmcomp err{};
    // The slots are filled the way dispatch would fill them: a fresh entry table, InitDriver to
    // fill it, the loaded flag, then init with the session's initParm 42, which yields handle 5.
    ASSERT_EQ(loadModuleGetAddr("qeltcp", "InitDriver", &initDriver, &err), 0);
    DriverSlot& slot = handle->drivers[8];
    slot.entries = qel::api::allocateDriverEntries();
    reinterpret_cast<InitDriverFn>(initDriver)(slot.entries);
    slot.loaded = 1;
    ASSERT_EQ(slot.entries->init(&slot.handle, &err, handle->initParm), 0);
    // a driver whose init gave no handle is not closed, yet its table is released
    DriverSlot& idle = handle->drivers[2];
    idle.entries = qel::api::allocateDriverEntries();
    reinterpret_cast<InitDriverFn>(initDriver)(idle.entries);
    idle.loaded = 1;
    idle.handle = 0;

    // One of each owned object is built, with chains of two wherever a list is walked, so the last
    // close has to release every link.
    handle->databases[0].kind = QEL_DB_ORACLE;
    handle->databases[0].entries = qel::api::allocateDbEntries();
    // a table left by an interface whose load then failed
    handle->databases[1].entries = qel::api::allocateDbEntries();
    handle->defaultTable = qel::api::newLinkTableEntry();
    handle->defaultTable->next = qel::api::newLinkTableEntry();
    handle->genTables = qel::api::newGenTableNode("GENTBL");
    handle->genTables->entries = qel::api::newLinkTableEntry();
    handle->genTables->next = qel::api::newGenTableNode("OTHER");
    int state = 0;
    handle->convState = &state;
    handle->conv.remove = deleteConvState;
    gConvDeleteCalls = 0;

    EXPECT_EQ(close(handle), 0);
    EXPECT_EQ(gConvDeleteCalls, 0);
    EXPECT_EQ(std::string(driver.log()), "InitDriver\nCMDV_INIT initParm=42\nInitDriver\n");

    // Nonzero codes go into the record first, so the zeros read after the close show that CMCLOSE
    // resets them even though the driver's close failed.
    err.returnCode = 8;
    err.reasonCode = 1;
    EXPECT_EQ(CMCLOSE(handle, &err), 0);
    EXPECT_EQ(err.returnCode, 0);  // the driver's close error is not reported
    EXPECT_EQ(err.reasonCode, 0);
    EXPECT_EQ(gConvDeleteCalls, 1);
    EXPECT_EQ(std::string(driver.log()),
              "InitDriver\nCMDV_INIT initParm=42\nInitDriver\nCMDV_CLOSE handle=5\n");
    EXPECT_EQ(qel::api::currentSession(), nullptr);
    // the sanitizer build reports any table, node or entry left behind
}

}  // namespace

namespace {

// The steered driver writes into the record it is given. Reaching the expected log therefore shows
// that the close goes ahead when the caller passes a null record.
TEST_F(SessionTest, CloseWithoutARecordStillClosesTheDrivers) {
    RecordingDriver driver;
    ASSERT_NE(driver.module, nullptr) << ::dlerror();
    driver.reset();
    driver.steer("closeFails", 9123);  // writes into the record it is given
    SessionBlock* handle = open();
    void* initDriver = nullptr;
    Cmcomp err{};
    ASSERT_EQ(loadModuleGetAddr("qeltcp", "InitDriver", &initDriver, &err), 0);
    DriverSlot& slot = handle->drivers[8];
    slot.entries = qel::api::allocateDriverEntries();
    reinterpret_cast<InitDriverFn>(initDriver)(slot.entries);
    slot.loaded = 1;
    // The handle is set directly rather than through init, so the log holds only the table fill
    // and the close with handle 3.
    slot.handle = 3;
    EXPECT_EQ(CMCLOSE(handle, nullptr), 0);
    EXPECT_EQ(std::string(driver.log()), "InitDriver\nCMDV_CLOSE handle=3\n");
}

}  // namespace
