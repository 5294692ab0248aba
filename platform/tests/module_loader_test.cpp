/*
 * Checks how a module name becomes a file name for the loader, and how loadModuleEntry reports a
 * missing module or a missing entry as distinct error numbers together with the loader's message.
 */
#include "platform/module_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(ModuleFileName, LowerCaseNameBetweenLibAndSo) {
    struct Case {
        const char* name;
        const char* file;
    };
    // A name without a '/' is lowercased and wrapped as lib<name>.so even if it already has an
    // extension, so "zun.dll" becomes "libzun.dll.so". A name containing '/' is used exactly as
    // given.
    const Case cases[] = {
        {"QELTCP", "libqeltcp.so"},     {"qelconv", "libqelconv.so"},
        {"TuQcNcHs", "libtuqcnchs.so"}, {"zun.dll", "libzun.dll.so"},
        {"./Local.so", "./Local.so"},   {"/opt/qel/lib/libX.so", "/opt/qel/lib/libX.so"},
    };
    for (const auto& c : cases) EXPECT_EQ(qel::platform::moduleFileName(c.name), c.file);
}

TEST(LoadModuleEntry, ReportsLoaderFailuresWithTheirNumbers) {
    const auto missing = qel::platform::loadModuleEntry("qelnosuchmodule", "InitDriver");
    EXPECT_EQ(missing.address, nullptr);
    EXPECT_EQ(missing.systemError, qel::platform::kModuleNotFoundError);
    // The message names the file that was searched for, "libqelnosuchmodule.so", not the bare
    // module name.
    EXPECT_NE(missing.loaderMessage.find("libqelnosuchmodule.so"), std::string::npos);

    // the C library is always there (by its full path) and has no such entry
    Dl_info info{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::puts), &info), 0);
    const auto found = qel::platform::loadModuleEntry(info.dli_fname, "puts");
    EXPECT_NE(found.address, nullptr);
    EXPECT_EQ(found.systemError, 0);
    const auto entry = qel::platform::loadModuleEntry(info.dli_fname, "noSuchEntryAnywhere");
    EXPECT_EQ(entry.address, nullptr);
    // The module loads but lacks the entry, which gives the entry-not-found number rather than the
    // module-not-found one.
    EXPECT_EQ(entry.systemError, qel::platform::kEntryNotFoundError);
    EXPECT_NE(entry.loaderMessage.find("noSuchEntryAnywhere"), std::string::npos);
}

}  // namespace
