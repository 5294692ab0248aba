/*
 * Tests the sign-on helpers. The name tests cover the blank checks and trimming of the fixed-width
 * server name and user id. The exit test covers the user exit lookup done by getUserIDPassWord. It
 * runs in a scratch directory with tracing on and points QELUEXIT at a module that does not exist.
 * It resets the remembered sign-on state before and after, so no other test sees it.
 */
#include "sign_on.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"

namespace {

using qel::test::ScopedEnv;
using qel::test::ScopedTrace;
using qel::test::ScratchDir;

// The server-name check covers all 18 characters, while the user-id check stops after 8. An X at
// position 18 therefore makes only the server name non-blank. A NUL counts as a non-blank
// character rather than ending the text, and a null pointer counts as blank.
TEST(SignOnNames, BlankTestsLookAtTheWholeWidth) {
    struct Case {
        std::string text;
        int16_t serverBlank;
        int16_t userBlank;
    };
    const Case cases[] = {
        {std::string(18, ' '), 1, 1},
        {std::string(17, ' ') + "X", 0, 1},  // the user id ends at 8
        {std::string(7, ' ') + "X" + std::string(10, ' '), 0, 0},
        {std::string(3, ' ') + '\0' + std::string(14, ' '), 0, 0},  // a NUL is no blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(isServerNameBlank(c.text.c_str()), c.serverBlank);
        EXPECT_EQ(isUseridBlank(c.text.c_str()), c.userBlank);
    }
    EXPECT_EQ(isServerNameBlank(nullptr), 1);
    EXPECT_EQ(isUseridBlank(nullptr), 1);
}

TEST(SignOnNames, TrimServerNameDropsTrailingBlanksOnly) {
    struct Case {
        std::string source;
        std::string expected;
    };
    const Case cases[] = {
        {"SERVER01" + std::string(10, ' '), "SERVER01"},
        {std::string(18, ' '), ""},
        {" A B" + std::string(14, ' '), " A B"},
        {"ABCDEFGHIJKLMNOPQRSTUV", "ABCDEFGHIJKLMNOPQR"},  // 18 characters at most
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // The # fill makes a missing terminator show up as extra characters, and 19 bytes hold 18
        // characters plus the NUL.
        char target[19];
        std::memset(target, '#', sizeof target);
        trimServerName(c.source.c_str(), target);
        EXPECT_EQ(std::string(target), c.expected);
    }
}

// A missing exit does not fail the call: it returns 0, keeps the user id and caller value, zeroes
// all 20 password bytes and traces reason code 7060. On the second call the new password is left
// alone, so the clearing happens only once per remembered state.
TEST(SignOnExit, AMissingExitGivesEmptySignOnDataAndIsTraced) {
    ScratchDir scratch;
    ScopedTrace trace("1");
    ScopedEnv exitName("QELUEXIT", "qelnosuchexit");
    qel::api::forgetSignOnState();
    SignOnRecord record{};
    std::memcpy(record.userId, "caller", 6);
    std::memcpy(record.password, "secret", 6);
    record.callerValue = 12;
    EXPECT_EQ(getUserIDPassWord(&record), 0);
    EXPECT_EQ(std::string(record.userId), "caller");
    EXPECT_EQ(std::string(record.password, sizeof record.password), std::string(20, '\0'));
    EXPECT_EQ(record.callerValue, 12);
    EXPECT_NE(trace.text().find("ERROR REASON CODE: 7060"), std::string::npos);

    std::memcpy(record.password, "again", 5);
    record.requestFlag = 1;
    EXPECT_EQ(getUserIDPassWord(&record), 0);
    EXPECT_EQ(std::string(record.password), "again");  // cleared on the first call only
    qel::api::forgetSignOnState();
}

}  // namespace
