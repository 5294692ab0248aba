/*
 * Checks LoadedModule: it loads the C library found through dladdr and looks up entries, and for a
 * missing module it loads nothing, finds no entry, and keeps a loader message naming the file.
 */
#include "platform/loaded_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(LoadedModule, LoadsByPathAndLooksUpEntries) {
    Dl_info info{};
    // dladdr gives the path of the loaded file that holds puts, so the test does not depend on the
    // C library's file name.
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::puts), &info), 0);
    const qel::platform::LoadedModule libc(info.dli_fname);
    ASSERT_TRUE(libc.loaded());
    EXPECT_EQ(libc.entry("puts"), reinterpret_cast<void*>(&::puts));
    EXPECT_EQ(libc.entry("noSuchEntryAnywhere"), nullptr);
}

TEST(LoadedModule, SaysWhyAModuleDoesNotLoad) {
    const qel::platform::LoadedModule missing("/nonexistent/libqelnone.so");
    EXPECT_FALSE(missing.loaded());
    EXPECT_EQ(missing.entry("anything"), nullptr);
    EXPECT_NE(missing.loaderMessage().find("libqelnone.so"), std::string::npos);
}

}  // namespace
