// What the installation report looks at: the environment variables the run time reads
// and the run-time modules, in the order the report lists them, each module with the
// group that decides whether it is loaded to ask for its version.
#pragma once

#include <array>
#include <string_view>

#include "check_options.h"

namespace qel::zuncheck {

enum class LoadGroup {
    kAlways,   // loaded on every run
    kZolt,     // only with -z
    kNex,      // only with -n
    kOracle,   // only with -o
    kBtrieve,  // only with -b (no module of the list is in it)
};

struct ModuleItem {
    std::string_view file;  // the file name on this system
    LoadGroup group;
};

inline constexpr std::array<ModuleItem, 21> kModules{{
    {"libzun.so", LoadGroup::kAlways},
    {"libzuncurse.so", LoadGroup::kAlways},
    {"libzunnprt.so", LoadGroup::kAlways},
    {"libzunnsys.so", LoadGroup::kAlways},
    {"libzunbtio.so", LoadGroup::kAlways},
    {"libzundnrpc.so", LoadGroup::kAlways},
    {"libzunseqio.so", LoadGroup::kAlways},
    {"libzunvsio.so", LoadGroup::kAlways},
    {"libzunroqio.so", LoadGroup::kAlways},
    {"libzunmnex.so", LoadGroup::kNex},
    {"libzunorcl.so", LoadGroup::kOracle},
    {"libzunzolt.so", LoadGroup::kZolt},
    {"libzuncprt.so", LoadGroup::kZolt},
    {"libzuncsys.so", LoadGroup::kZolt},
    {"libzunctsio.so", LoadGroup::kZolt},
    {"libzunctdio.so", LoadGroup::kZolt},
    {"libzuncvsio.so", LoadGroup::kZolt},
    {"zuntprt.kovrtl", LoadGroup::kZolt},
    {"zunabend.kovrtl", LoadGroup::kZolt},
    {"libqel40api.so", LoadGroup::kAlways},
    {"libqel40nex.so", LoadGroup::kAlways},
}};

inline constexpr std::array<std::string_view, 19> kEnvironmentVariables{
    "QELDIR",   "QELTROPT",  "XRARNLS",      "XRARSQLDB", "ZUEOPT",     "ZUETROPT", "ZUNCOMP",
    "ZUNDBCS",  "ZUNDBNAME", "ZUNDBVERSION", "ZUNDPATH",  "ZUNLIBPATH", "ZUNMAKE",  "ZUNRSC",
    "ZUNTROPT", "ZUNTROUT",  "INCLUDE",      "LIB",       "PATH",
};

inline bool groupSelected(LoadGroup group, const CheckOptions& options) {
    switch (group) {
        case LoadGroup::kAlways: return true;
        case LoadGroup::kZolt: return options.zolt;
        case LoadGroup::kNex: return options.nex;
        case LoadGroup::kOracle: return options.oracle;
        case LoadGroup::kBtrieve: return options.btrieve;
    }
    return false;
}

}  // namespace qel::zuncheck
