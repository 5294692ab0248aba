// Loading modules by name at run time and looking up their entries. A module named N
// is the file lib<lower-case N>.so, found by the dynamic loader's own search (so a
// module installed beside the library that loads it is found through its RUNPATH);
// a name that contains '/' is a path used as it is. Modules are never unloaded.
#pragma once

#include <string>
#include <string_view>

namespace qel::platform {

// System error numbers that users of the run time know from its original platform.
inline constexpr int kModuleNotFoundError = 126;
inline constexpr int kEntryNotFoundError = 127;

// The file name the loader is asked for: the name itself when it holds '/', else
// "lib" + lower-case name + ".so".
std::string moduleFileName(std::string_view moduleName);

struct ModuleLookup {
    void* address = nullptr;    // the entry, null on failure
    int systemError = 0;        // 0, kModuleNotFoundError or kEntryNotFoundError
    std::string loaderMessage;  // the dynamic loader's own text on failure
};

// Loads (or finds already loaded) the module and looks up `entryName` in it.
ModuleLookup loadModuleEntry(std::string_view moduleName, std::string_view entryName);

}  // namespace qel::platform
