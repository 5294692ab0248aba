#include "module_switch.h"

#include <cctype>
#include <cerrno>

#include "platform/file_replacement.h"
#include "platform/process_info.h"

namespace qel::dbflip {

namespace fs = std::filesystem;

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::error_code fromErrno(int err) {
    return {err, std::generic_category()};
}

// Gives `target` the owner, group and mode of `model` (owner first: a change of owner
// clears set-id bits).
std::error_code takeOverAttributes(const fs::path& model, const fs::path& target) {
    if (const int err = platform::copyFileOwner(model.c_str(), target.c_str())) return fromErrno(err);
    std::error_code ec;
    const fs::perms mode = fs::status(model, ec).permissions();
    if (!ec) fs::permissions(target, mode, fs::perm_options::replace, ec);
    return ec;
}

}  // namespace

ModuleFiles::ModuleFiles(std::string directoryPath, std::string_view base, std::string_view version)
    : directory(std::move(directoryPath)),
      versionedName(lowerCase("lib" + std::string(base) + std::string(version) + ".so")),
      activeName(lowerCase("lib" + std::string(base) + ".so")) {}

std::error_code checkVersionedFile(const ModuleFiles& files) {
    std::error_code ec;
    const fs::file_status status = fs::status(files.versionedPath(), ec);
    if (ec) return ec;
    if (status.type() == fs::file_type::directory) return fromErrno(EISDIR);
    if (status.type() != fs::file_type::regular) return fromErrno(EINVAL);
    return {};
}

ModuleSwitch::~ModuleSwitch() {
    finish();
}

fs::path ModuleSwitch::beside(std::string_view purpose) const {
    // A hidden name of our own in the target directory: a rename only replaces
    // atomically within one file system.
    return fs::path(files_.directory) /
           ("." + files_.activeName + ".dbflip-" + std::string(purpose) + "-" +
            std::to_string(platform::currentProcessId()));
}

std::error_code ModuleSwitch::keepReplacedFile(const fs::path& active) {
    replaced_ = beside("previous");
    std::error_code ec;
    fs::remove(replaced_, ec);  // left over by a killed run of this process id
    fs::create_hard_link(active, replaced_, ec);
    if (!ec) return ec;
    // A file system without hard links: keep a copy with the same attributes.
    fs::copy_file(active, replaced_, fs::copy_options::overwrite_existing, ec);
    if (!ec) ec = takeOverAttributes(active, replaced_);
    if (ec) {
        std::error_code ignored;
        fs::remove(replaced_, ignored);
        replaced_.clear();
    }
    return ec;
}

std::error_code ModuleSwitch::run() {
    const fs::path versioned = files_.versionedPath();
    const fs::path active = files_.activePath();
    const fs::path temporary = beside("new");
    std::error_code ec;
    hadActive_ = fs::exists(fs::symlink_status(active, ec));

    const auto fail = [&](std::error_code error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        if (!replaced_.empty()) fs::remove(replaced_, ignored);
        replaced_.clear();
        return error;
    };
    fs::remove(temporary, ec);  // left over by a killed run of this process id
    if (!ec) fs::copy_file(versioned, temporary, ec);
    if (ec) return fail(ec);
    ec = takeOverAttributes(hadActive_ ? active : versioned, temporary);
    if (ec) return fail(ec);
    if (const int err = platform::syncFileContents(temporary.c_str())) return fail(fromErrno(err));
    if (hadActive_ && (ec = keepReplacedFile(active))) return fail(ec);
    fs::rename(temporary, active, ec);
    if (ec) return fail(ec);
    if (const int err = platform::syncDirectoryEntry(active.c_str())) {
        // The new file is in place but may not survive a crash: undo rather than
        // report a switch that might not hold.
        putBack();
        return fromErrno(err);
    }
    return {};
}

std::error_code ModuleSwitch::putBack() {
    const fs::path active = files_.activePath();
    std::error_code ec;
    if (hadActive_)
        fs::rename(replaced_, active, ec);
    else
        fs::remove(active, ec);
    if (ec) return ec;
    replaced_.clear();
    if (const int err = platform::syncDirectoryEntry(active.c_str())) return fromErrno(err);
    return {};
}

void ModuleSwitch::finish() noexcept {
    if (replaced_.empty()) return;
    std::error_code ignored;
    fs::remove(replaced_, ignored);
    replaced_.clear();
}

}  // namespace qel::dbflip
