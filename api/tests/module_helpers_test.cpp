/*
 * Tests loadModuleGetAddr against the fixture modules in the build's module folder. A bare module
 * name is matched in any case, while a name containing a slash is used as a file path exactly as
 * given. A successful call clears only the return code. Each failure fills the Cmcomp block with a
 * reason, inserts and trace lines, and leaves the caller's output address as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qel40api.h"
#include "test_support.h"

namespace {

using qel::test::ScopedTrace;
using qel::test::ScratchDir;

TEST(LoadModuleGetAddr, FindsTheEntryByModuleNameInAnyCase) {
    for (const char* name : {"qeltcp", "QELTCP", "QelTcp"}) {
        void* address = nullptr;
        Cmcomp err{};
        // The block starts out as a failure so the test can see which fields a successful call
        // resets.
        err.returnCode = 8;
        err.reasonCode = 7060;
        err.insertCount = 1;
        std::strcpy(err.inserts[0], "kept");
        EXPECT_EQ(loadModuleGetAddr(name, "InitDriver", &address, &err), 0) << name;
        EXPECT_NE(address, nullptr);
        EXPECT_EQ(err.returnCode, 0);
        // success leaves the reason and inserts as they were
        EXPECT_EQ(err.reasonCode, 7060);
        EXPECT_STREQ(err.inserts[0], "kept");
    }
}

TEST(LoadModuleGetAddr, NameWithSlashIsAPath) {
    void* address = nullptr;
    Cmcomp err{};
    const std::string path = std::string(QEL_TEST_MODULE_DIR) + "/libqelmidr.so";
    EXPECT_EQ(loadModuleGetAddr(path.c_str(), "recordingDriverLog", &address, &err), 0);
    EXPECT_NE(address, nullptr);
    const std::string wrongCase = std::string(QEL_TEST_MODULE_DIR) + "/LIBQELMIDR.SO";
    // A path is used as given, so the upper-case file name is not found and the load fails with
    // 7060.
    EXPECT_EQ(loadModuleGetAddr(wrongCase.c_str(), "InitDriver", &address, &err), 8);
    EXPECT_EQ(err.reasonCode, 7060);
}

TEST(LoadModuleGetAddr, MissingModuleOrEntryGiveReasonsWithSystemErrorNumbers) {
    ScratchDir dir;
    // Level 1 is enough for the error lines checked below; the ScopedTrace collects what is
    // written while it lives.
    ScopedTrace scope("1");  // the default level: error lines only
    int marker = 0;
    // The address points at a marker so that a failed call writing null or anything else into it
    // would be caught.
    void* address = &marker;
    Cmcomp err{};
    EXPECT_EQ(loadModuleGetAddr("qelnosuchmodule", "InitDriver", &address, &err), 8);
    EXPECT_EQ(err.returnCode, 8);
    EXPECT_EQ(err.reasonCode, 7060);
    EXPECT_EQ(err.insertCount, 2);
    EXPECT_STREQ(err.inserts[0], "qelnosuchmodule");
    EXPECT_STREQ(err.inserts[1], "126");
    EXPECT_EQ(address, &marker);

    // Cleared so the second failure's insert count and inserts are not mixed with those of the
    // first.
    err = Cmcomp{};
    EXPECT_EQ(loadModuleGetAddr("qeltcp", "NoSuchEntry", &address, &err), 8);
    EXPECT_EQ(err.reasonCode, 7045);
    EXPECT_EQ(err.insertCount, 3);
    EXPECT_STREQ(err.inserts[0], "NoSuchEntry");
    EXPECT_STREQ(err.inserts[1], "qeltcp");
    EXPECT_STREQ(err.inserts[2], "127");
    EXPECT_EQ(address, &marker);

    // each failure: the loader's own reason, then the error line
    const std::string text = scope.text();
    EXPECT_NE(text.find("Module qelnosuchmodule (file libqelnosuchmodule.so): "
                        "libqelnosuchmodule.so: cannot open shared object file"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Module qeltcp (file libqeltcp.so): "), std::string::npos);
    EXPECT_NE(text.find("NoSuchEntry"), std::string::npos);
    EXPECT_NE(text.find("ERROR REASON CODE: 7060, Message: "), std::string::npos);
    EXPECT_NE(text.find("ERROR REASON CODE: 7045, Message: "), std::string::npos);
    // The loader's message about the missing file must come before the 7060 error line.
    EXPECT_LT(text.find("libqelnosuchmodule.so"), text.find("ERROR REASON CODE: 7060"));
}

TEST(LoadModuleGetAddr, LongModuleNameIsCutInTheInsert) {
    const std::string name(300, 'm');
    void* address = nullptr;
    Cmcomp err{};
    EXPECT_EQ(loadModuleGetAddr(name.c_str(), "InitDriver", &address, &err), 8);
    // A 300-character name is cut to 71 characters in the first insert.
    EXPECT_EQ(std::string(err.inserts[0]), std::string(71, 'm'));
}

}  // namespace
