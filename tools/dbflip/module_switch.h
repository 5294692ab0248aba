// Switching one interface module: the versioned file (such as libqelora8i.so) replaces
// the active one (libqelora.so) in the same directory. The copy is written to a
// temporary file beside the active one, put on stable storage and renamed over it, so a
// process that has the old module loaded keeps a sound file and nobody ever sees a half
// copy. The replaced file stays reachable until finish(), so that putBack() can undo
// the switch when a later step fails.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace qel::dbflip {

// The file names of a module: `base` is "qelora" or "zunorcl".
struct ModuleFiles {
    std::string directory;
    std::string versionedName;  // lib<base><version>.so
    std::string activeName;     // lib<base>.so

    ModuleFiles(std::string directoryPath, std::string_view base, std::string_view version);
    // The paths as the messages show them: the directory, '/', the name.
    std::string versionedPath() const { return directory + "/" + versionedName; }
    std::string activePath() const { return directory + "/" + activeName; }
};

// Whether the versioned file is there to be copied (a regular file, or a link to one).
std::error_code checkVersionedFile(const ModuleFiles& files);

class ModuleSwitch {
  public:
    explicit ModuleSwitch(ModuleFiles files) : files_(std::move(files)) {}
    ~ModuleSwitch();  // forgets the replaced file, as finish() does
    ModuleSwitch(const ModuleSwitch&) = delete;
    ModuleSwitch& operator=(const ModuleSwitch&) = delete;

    // Puts the versioned file in the active one's place. The new active file keeps the
    // mode, owner and group of the file it replaces; a new one gets the versioned file's
    // mode. On failure nothing has changed and no temporary file is left.
    std::error_code run();
    // Undoes a successful run(): the replaced file is back (or the active name is gone
    // when there was none).
    std::error_code putBack();
    // Forgets the replaced file: the switch stands.
    void finish() noexcept;

  private:
    std::filesystem::path beside(std::string_view purpose) const;
    std::error_code keepReplacedFile(const std::filesystem::path& active);

    ModuleFiles files_;
    bool hadActive_ = false;
    std::filesystem::path replaced_;  // the previous active file, while it is kept
};

}  // namespace qel::dbflip
