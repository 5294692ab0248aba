// getUserIDPassWord with recording sign-on exits: asking once, the remembered answer, the
// request flag, failures, and the exit QELUEXIT names.
#include <gtest/gtest.h>

#include "database_support.h"

namespace {

using namespace database_testing;

class SignOnTest : public ::testing::Test {
  protected:
    void SetUp() override { qel::api::forgetSignOnState(); }
    void TearDown() override { qel::api::forgetSignOnState(); }

    ScratchDir scratch_;
    ScopedEnv exitName_{"QELUEXIT", std::nullopt};
    SignOnExit exit_{"qeluidpw"};
};

TEST_F(SignOnTest, RemembersTheAnswerUntilTheRequestFlagAsksAgain) {
    ASSERT_TRUE(exit_.loaded());
    exit_.answer("alice", "pw1");
    SignOnRecord first = signOnRecord(0, "HOSTA");
    std::memcpy(first.password, "stale", 5);
    EXPECT_EQ(getUserIDPassWord(&first), 0);
    EXPECT_EQ(fieldText(first.userId), "alice");
    EXPECT_EQ(fieldText(first.password), "pw1");
    ASSERT_EQ(exit_.log().size(), 1u);
    // the first call clears the caller's password before the exit sees the record
    std::string nulPadding;
    for (int i = 0; i < 15; ++i) nulPadding += "\\x00";
    EXPECT_EQ(exit_.log()[0],
              "call value=12 flag=0 zero=0 server=HOSTA" + nulPadding + " passwordCleared=yes");

    // flag 0: the remembered user id and password, the caller's other fields untouched
    exit_.answer("bob", "pw2");
    SignOnRecord second = signOnRecord(0, "HOSTB");
    second.callerValue = 99;
    EXPECT_EQ(getUserIDPassWord(&second), 0);
    EXPECT_EQ(exit_.calls(), 1);
    EXPECT_EQ(fieldText(second.userId), "alice");
    EXPECT_EQ(fieldText(second.password), "pw1");
    EXPECT_EQ(fieldText(second.serverName), "HOSTB");
    EXPECT_EQ(second.callerValue, 99);

    // flag 1: asked again, and the new answer is the remembered one from now on
    SignOnRecord third = signOnRecord(1);
    EXPECT_EQ(getUserIDPassWord(&third), 0);
    EXPECT_EQ(exit_.calls(), 2);
    EXPECT_EQ(fieldText(third.userId), "bob");
    SignOnRecord fourth = signOnRecord(0);
    EXPECT_EQ(getUserIDPassWord(&fourth), 0);
    EXPECT_EQ(exit_.calls(), 2);
    EXPECT_EQ(fieldText(fourth.userId), "bob");
    EXPECT_EQ(fieldText(fourth.password), "pw2");
}

TEST_F(SignOnTest, AFailedAnswerIsPassedBackAndNotRemembered) {
    // before any success a flag 0 asks the exit each time and never zeroes the record
    exit_.answer("", "", -3);
    SignOnRecord record = signOnRecord(0);
    EXPECT_EQ(getUserIDPassWord(&record), -3);
    std::memcpy(record.userId, "mine", 4);
    EXPECT_EQ(getUserIDPassWord(&record), -3);
    EXPECT_EQ(exit_.calls(), 2);
    EXPECT_EQ(fieldText(record.userId), "mine");

    exit_.answer("carol", "pw3");
    SignOnRecord good = signOnRecord(0);
    EXPECT_EQ(getUserIDPassWord(&good), 0);
    exit_.answer("", "", 4);
    SignOnRecord refused = signOnRecord(1);
    EXPECT_EQ(getUserIDPassWord(&refused), 4);
    SignOnRecord remembered = signOnRecord(0);
    EXPECT_EQ(getUserIDPassWord(&remembered), 0);
    EXPECT_EQ(fieldText(remembered.userId), "carol");
    EXPECT_EQ(fieldText(remembered.password), "pw3");
}

TEST_F(SignOnTest, QeluexitChoosesTheExitModule) {
    SignOnExit other("qelaltpw");
    ASSERT_TRUE(other.loaded());
    other.answer("dave", "pw4");
    exit_.answer("wrong", "wrong");
    exitName_.set("QELALTPW");
    SignOnRecord record = signOnRecord(0);
    EXPECT_EQ(getUserIDPassWord(&record), 0);
    EXPECT_EQ(fieldText(record.userId), "dave");
    EXPECT_EQ(other.calls(), 1);
    EXPECT_EQ(exit_.calls(), 0);
}

TEST_F(SignOnTest, TheExitIsLookedUpOncePerProcess) {
    // a failed look-up is not retried, even when the exit becomes reachable
    exitName_.set("qelnosuchexit");
    SignOnRecord record = signOnRecord(0);
    EXPECT_EQ(getUserIDPassWord(&record), 0);
    exitName_.set(std::nullopt);
    exit_.answer("erin", "pw5");
    record.requestFlag = 1;
    EXPECT_EQ(getUserIDPassWord(&record), 0);
    EXPECT_EQ(exit_.calls(), 0);
    EXPECT_EQ(fieldText(record.userId), "");
}

}  // namespace
