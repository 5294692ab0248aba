#include "installation.h"

#include <filesystem>

#include "platform/system_description.h"

namespace qel::dbflip {

namespace fs = std::filesystem;

namespace {

// `relative` (as the build configured it, from the program folder) resolved against the
// folder of the running program; an absolute configured folder stands as it is.
std::string besideProgram(const fs::path& relative) {
    if (relative.is_absolute()) return relative.string();
    const fs::path program = platform::runningProgramPath();
    const fs::path base = program.empty() ? fs::path(".") : program.parent_path();
    return (base / relative).lexically_normal().string();
}

}  // namespace

std::string installedLibraryDirectory() {
    std::string directory = besideProgram(DBFLIP_BIN_TO_LIB);
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
}

std::string installedHelpFile() {
    return besideProgram(fs::path(DBFLIP_BIN_TO_SHARE) / "dbflip.readme");
}

}  // namespace qel::dbflip
