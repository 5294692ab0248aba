// The version queries, CMCONCT and the units of work of a connected session, against the
// recording interface modules and sign-on exits.
#include <gtest/gtest.h>

#include <cstdio>

#include "database_support.h"

namespace {

using namespace database_testing;

// Formats a pointer with %p, the form the recording modules log, so the tests can check that the
// caller's own session, options and err pointers arrive unchanged.
std::string pointerText(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// Zero bytes in fixed-width fields show in the module log as the four characters \x00; this builds
// `count` of them.
std::string nuls(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\\x00";
    return text;
}

// Members are built in order, so the recording modules and the exit are reset before the session
// opens. Sign-on state is forgotten before and after each test so that one test's exit answers
// cannot reach the next.
class DatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override { qel::api::forgetSignOnState(); }
    void TearDown() override { qel::api::forgetSignOnState(); }

    ScratchDir scratch_;
    ScopedTrace trace_{"2"};
    ScopedEnv prompt_{"QELDBPRMPT", std::nullopt};
    ScopedEnv exitName_{"QELUEXIT", std::nullopt};
    InterfaceModule relational_{"qel40nex"};
    InterfaceModule odbc_{"qelrsxo"};
    InterfaceModule oracle_{"qelora"};
    SignOnExit exit_{"qeluidpw"};
    OpenSession session_;
    Cmcomp err_{};
};

// The first version query loads the relational interface, and later queries on the same session
// reuse it, the Oracle query included. InitNEXVeh is logged once, the Oracle module stays
// untouched and the load line appears once.
TEST_F(DatabaseTest, OneInterfaceIsLoadedPerSessionByItsFirstQuery) {
    ASSERT_TRUE(relational_.loaded());
    int16_t kind = -1;
    EXPECT_EQ(CMGetDBVersion(session_.get(), &kind, &err_), 0);
    EXPECT_EQ(kind, QEL_DB_RELATIONAL);
    kind = -1;
    EXPECT_EQ(CMGetDBVersion(session_.get(), &kind, &err_), 0);
    EXPECT_EQ(kind, QEL_DB_RELATIONAL);
    kind = -1;
    EXPECT_EQ(CMGetOracleVersion(session_.get(), &kind, &err_), 0);
    EXPECT_EQ(kind, QEL_DB_RELATIONAL);
    EXPECT_EQ(relational_.lines("InitNEXVeh").size(), 1u);
    EXPECT_EQ(oracle_.log(), "");

    const std::string text = trace_.text();
    const std::string handle = qel::api::handleText(session_.get());
    EXPECT_NE(text.find("CMGetDBVersion with session handle: " + handle), std::string::npos);
    EXPECT_NE(text.find("CMGetOracleVersion with session handle: " + handle), std::string::npos);
    const std::size_t loaded = text.find("Loaded QELNEX NEX Version 2 interface module");
    ASSERT_NE(loaded, std::string::npos);
    // Searching again from just past the first load line must find no second load.
    EXPECT_EQ(text.find("Loaded QELNEX", loaded + 1), std::string::npos);
    EXPECT_EQ(session_->dbConnected, 0);  // a query connects nothing
}

// On a fresh session the Oracle query loads the Oracle interface and reports its kind.
TEST_F(DatabaseTest, TheOracleQueryLoadsTheOracleInterface) {
    int16_t kind = -1;
    EXPECT_EQ(CMGetOracleVersion(session_.get(), &kind, &err_), 0);
    EXPECT_EQ(kind, QEL_DB_ORACLE);
    EXPECT_EQ(oracle_.lines("InitOraVeh").size(), 1u);
    EXPECT_NE(trace_.text().find("Loaded ORACLE interface module"), std::string::npos);
}

// The Oracle flag in the options picks the Oracle interface. The connect line shows the user
// padded with NULs to 8 bytes, the pass-through numbers 6, 7 and 9, and the database upper-cased
// and padded to 20 bytes: SAMPLE plus 14 NULs.
TEST_F(DatabaseTest, ConnectHandsTheFieldsToTheChosenInterface) {
    oracle_.expectPassword("secret");
    int32_t options = QEL_CONNECT_ORACLE | 0x5;
    EXPECT_EQ(
        CMCONCT(session_.get(), &options, "dbuser", "secret", "HOST", 6, 7, "sample", 9, &err_), 0);
    const auto connects = oracle_.lines("CMDB_CONNECT");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0], "CMDB_CONNECT session=" + pointerText(session_.get()) +
                               " optionsAt=" + pointerText(&options) + " options=" +
                               std::to_string(QEL_CONNECT_ORACLE | 0x5) + " user=dbuser" + nuls(2) +
                               " passwordLength=6 passwordMatches=yes server=HOST pass6=6 pass7=7"
                               " database=SAMPLE" +
                               nuls(14) + " pass9=9 err=" + pointerText(&err_) + " zero=0");
    EXPECT_EQ(session_->databases[0].kind, QEL_DB_ORACLE);
    EXPECT_EQ(session_->dbConnected, 1);
    EXPECT_EQ(relational_.log(), "");
    EXPECT_NE(
        trace_.text().find("CMCONCT with session handle: " + qel::api::handleText(session_.get())),
        std::string::npos);
}

// User and password are cut to 8 characters, and the database to 18 upper-cased characters plus 2
// NULs. Null arguments become empty fields, and an all-blank user is sent as NULs with no
// password.
TEST_F(DatabaseTest, ConnectFieldsAreCutPaddedAndDefaulted) {
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        const char* server;
        const char* database;
        std::string expected;  // the part of the connect line from user= to database=...
    };
    const Case cases[] = {
        {"long names are cut", "abcdefghij", "0123456789", "S", "abcdefghijklmnopqrstuvwxyz",
         "user=abcdefgh passwordLength=8 passwordMatches=yes server=S pass6=0 pass7=0 "
         "database=ABCDEFGHIJKLMNOPQR" +
             nuls(2)},
        {"null strings are empty", nullptr, nullptr, nullptr, nullptr,
         "user=" + nuls(8) +
             " passwordLength=0 passwordMatches=no server= pass6=0 pass7=0 "
             "database=" +
             nuls(20)},
        {"a blank user sends no password", "        ", "pw", "S", "db",
         "user=" + nuls(8) +
             " passwordLength=0 passwordMatches=no server=S pass6=0 pass7=0 "
             "database=DB" +
             nuls(18)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own module and session, so only one connect line is logged per case.
        InterfaceModule relational("qel40nex");
        relational.expectPassword("01234567");
        OpenSession session;
        int32_t options = 0;
        EXPECT_EQ(CMCONCT(session.get(), &options, c.user, c.password, c.server, 0, 0, c.database,
                          0, &err_),
                  0);
        const auto connects = relational.lines("CMDB_CONNECT");
        ASSERT_EQ(connects.size(), 1u);
        EXPECT_NE(connects[0].find(c.expected), std::string::npos) << connects[0];
    }
}

// The interface's failure comes back as return code 8 with its reason code in err, yet the session
// is still marked connected.
TEST_F(DatabaseTest, TheConnectionsOutcomeIsWhatTheInterfaceReports) {
    relational_.steer("connectFails", 1234);
    int32_t options = 0;
    EXPECT_EQ(CMCONCT(session_.get(), &options, "u", "p", "S", 0, 0, "db", 0, &err_), 8);
    EXPECT_EQ(err_.reasonCode, 1234);
    EXPECT_EQ(session_->dbConnected, 1);  // set whatever the interface reported
}

// A failed ODBC init gives reason 7530, leaves the database kind at none and the session
// unconnected, and logs only GetDbDrv. The next CMCONCT loads the interface again and connects.
TEST_F(DatabaseTest, AFailedOdbcInitConnectsNothingAndIsRetried) {
    odbc_.steer("initResult", 5);
    int32_t options = QEL_CONNECT_ODBC;
    EXPECT_EQ(CMCONCT(session_.get(), &options, "u", "p", "S", 0, 0, "db", 0, &err_), 8);
    EXPECT_EQ(err_.reasonCode, 7530);
    EXPECT_EQ(session_->databases[0].kind, QEL_DB_NONE);
    EXPECT_EQ(session_->dbConnected, 0);
    EXPECT_EQ(odbc_.log(), "GetDbDrv version=1\n");

    odbc_.steer("initResult", 0);
    EXPECT_EQ(CMCONCT(session_.get(), &options, "u", "p", "S", 0, 0, "db", 0, &err_), 0);
    EXPECT_EQ(session_->databases[0].kind, QEL_DB_ODBC);
    EXPECT_EQ(odbc_.lines("CMDB_CONNECT").size(), 1u);
    EXPECT_NE(trace_.text().find("Loaded ODBCV2 interface module"), std::string::npos);
}

// Before a connection, commit and rollback return 0 without reaching the module. Afterwards, the 2
// variants pass both the session and the caller's extra pointer through.
TEST_F(DatabaseTest, UnitsOfWorkReachTheInterfaceOnlyAfterAConnection) {
    int16_t kind = 0;
    ASSERT_EQ(CMGetDBVersion(session_.get(), &kind, &err_), 0);
    EXPECT_EQ(CMCOMMIT(session_.get(), &err_), 0);
    EXPECT_EQ(CMROLLBK(session_.get(), &err_), 0);
    EXPECT_EQ(relational_.lines("CMDB_").size(), 0u);

    int32_t options = 0;
    ASSERT_EQ(CMCONCT(session_.get(), &options, "u", "p", "S", 0, 0, "db", 0, &err_), 0);
    int extra = 0;
    const std::string session = "session=" + pointerText(session_.get());
    EXPECT_EQ(CMCOMMIT2(session_.get(), &err_, &extra), 0);
    EXPECT_EQ(CMROLLBK2(session_.get(), &err_, &extra), 0);
    EXPECT_EQ(relational_.lines("CMDB_COMMIT"),
              std::vector<std::string>{"CMDB_COMMIT " + session + " extra=" + pointerText(&extra)});
    EXPECT_EQ(
        relational_.lines("CMDB_ROLLBACK"),
        std::vector<std::string>{"CMDB_ROLLBACK " + session + " extra=" + pointerText(&extra)});

    // a failed commit is rolled back and reported
    relational_.steer("commitFails", 4321);
    // A failed commit returns 8 with the interface's reason, and a rollback follows, making two
    // rollback lines.
    EXPECT_EQ(CMCOMMIT(session_.get(), &err_), 8);
    EXPECT_EQ(err_.reasonCode, 4321);
    EXPECT_EQ(relational_.lines("CMDB_ROLLBACK").size(), 2u);
}

// With QELDBPRMPT defined, a blank user makes the library ask the exit. The exit gets caller value
// 12, flag 0 and the server padded to 20 bytes: DBHOST, 12 blanks and 2 NULs. The caller's
// password is ignored in favour of the exit's.
TEST_F(DatabaseTest, WithQeldbprmptABlankUserIsAskedOfTheExit) {
    prompt_.set("");
    exit_.answer("exituser", "exitpass");
    relational_.expectPassword("exitpass");
    int32_t options = 0;
    EXPECT_EQ(CMCONCT(session_.get(), &options, "   ", "ignored", "DBHOST", 0, 0, "db", 0, &err_),
              0);
    ASSERT_EQ(exit_.log().size(), 1u);
    EXPECT_EQ(exit_.log()[0], "call value=12 flag=0 zero=0 server=DBHOST" + std::string(12, ' ') +
                                  nuls(2) + " passwordCleared=yes");
    const auto connects = relational_.lines("CMDB_CONNECT");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_NE(connects[0].find("user=exituser passwordLength=8 passwordMatches=yes server=DBHOST"),
              std::string::npos);

    // a user id given by the caller is used as it is
    OpenSession second;
    relational_.expectPassword("own");
    // A user id given by the caller skips the exit, so its call count stays at 1.
    EXPECT_EQ(CMCONCT(second.get(), &options, "me", "own", nullptr, 0, 0, "db", 0, &err_), 0);
    EXPECT_EQ(exit_.calls(), 1);
    EXPECT_NE(relational_.lines("CMDB_CONNECT")[1].find("user=me" + nuls(6) +
                                                        " passwordLength=3 passwordMatches=yes"),
              std::string::npos);
}

// When the exit fills whole fields with no terminator, all 8 characters of user and password are
// taken.
TEST_F(DatabaseTest, AnExitFillingWholeFieldsGivesEightCharacters) {
    prompt_.set("1");
    exit_.answer("abc", "xyz", 0, true);
    relational_.expectPassword("xyzxyzxy");
    int32_t options = 0;
    EXPECT_EQ(CMCONCT(session_.get(), &options, nullptr, nullptr, nullptr, 0, 0, "db", 0, &err_),
              0);
    const auto connects = relational_.lines("CMDB_CONNECT");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_NE(connects[0].find("user=abcabcab passwordLength=8 passwordMatches=yes server= "),
              std::string::npos);
}

// A nonzero exit result stops the connection before any module call: return 8, reason 7535, and
// the exit name and its result as inserts.
TEST_F(DatabaseTest, AnExitThatSaysNoStopsTheConnection) {
    prompt_.set("1");
    exit_.answer("", "", 7);
    int32_t options = 0;
    EXPECT_EQ(CMCONCT(session_.get(), &options, nullptr, nullptr, nullptr, 0, 0, "db", 0, &err_),
              8);
    EXPECT_EQ(err_.reasonCode, 7535);
    ASSERT_EQ(err_.insertCount, 2);
    EXPECT_STREQ(err_.inserts[0], "QELUIDPW");
    EXPECT_STREQ(err_.inserts[1], "7");
    EXPECT_EQ(relational_.log(), "");
    EXPECT_EQ(session_->dbConnected, 0);
}

// The trace runs at level 3 and the data dump is on. Neither the caller's password nor the exit's
// may show up in the trace or in the dump file.
TEST_F(DatabaseTest, PasswordsReachNeitherTheTraceNorTheDump) {
    ScopedTrace raw("3");
    ScopedEnv dump("QEL_DUMP_DATA", "1");
    // The session is opened only after QEL_DUMP_DATA is set, because CMINIT reads the dump switch.
    OpenSession session;  // the dump switch is read by CMINIT
    int32_t options = 0;
    relational_.expectPassword("Cal1erPw");
    EXPECT_EQ(CMCONCT(session.get(), &options, "someone", "Cal1erPw", "S", 0, 0, "db", 0, &err_),
              0);
    prompt_.set("1");
    exit_.answer("exituser", "Ex1tPass");
    OpenSession second;
    EXPECT_EQ(CMCONCT(second.get(), &options, nullptr, nullptr, "S", 0, 0, "db", 0, &err_), 0);
    EXPECT_EQ(relational_.lines("CMDB_CONNECT").size(), 2u);
    EXPECT_EQ(CMCOMMIT(session.get(), &err_), 0);

    const std::string traced = raw.text();
    EXPECT_NE(traced.find("CMCONCT with session handle"), std::string::npos);
    const std::string dumped = qel::test::readFile("qeldump.out");
    for (const char* password : {"Cal1erPw", "Ex1tPass"}) {
        EXPECT_EQ(traced.find(password), std::string::npos) << password;
        EXPECT_EQ(dumped.find(password), std::string::npos) << password;
    }
}

}  // namespace
