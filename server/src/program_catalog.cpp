/*
 * Resolves a module and entry name to a callable program, caching each result under a mutex. find
 * checks the cache first, then looks for the module file in the directories in order and loads the
 * entry by that path. The first success from a module also looks up its QELCOMMIT and QELROLLBACK
 * entries once, into a ProgramModule kept by path. Refusals are not cached, so a module added
 * later is found on the next call.
 */
#include "program_catalog.h"

#include "platform/file_attributes.h"
#include "platform/module_loader.h"
#include "qel_remote/reasons.h"

namespace qel::server {

ProgramCatalog::ProgramCatalog(std::vector<std::string> moduleDirectories, std::string serverId,
                               ServerLog& log)
    : directories_(std::move(moduleDirectories)), serverId_(std::move(serverId)), log_(log) {}

std::string ProgramCatalog::locate(std::string_view module) const {
    const std::string file = platform::moduleFileName(module);
    for (const std::string& directory : directories_) {
        std::string path = directory;
        // A '/' is added only when the directory does not end in one; an empty directory name
        // gives the bare file name.
        if (!path.empty() && path.back() != '/') path.push_back('/');
        path += file;
        // Only the file's presence is tested here; whether it loads is found out by find.
        if (platform::fileAttributes(path)) return path;
    }
    return {};
}

std::variant<Program, Refusal> ProgramCatalog::find(std::string_view module,
                                                    std::string_view entry) {
    // Keyed by the file name, so that names differing in letter case are one module.
    std::string key = platform::moduleFileName(module);
    // The NUL separates module from entry, and the request checks keep NUL out of both names, so
    // two different pairs never share a key.
    key.push_back('\0');
    key.append(entry);
    const std::lock_guard lock(mutex_);
    if (auto known = programs_.find(key); known != programs_.end()) return known->second;

    const std::string path = locate(module);
    if (path.empty())
        return Refusal{qel::remote::kReasonModuleNotAllowed, {std::string(module), serverId_}};
    const platform::ModuleLookup lookup = platform::loadModuleEntry(path, entry);
    if (lookup.address == nullptr) {
        // A load failure reported as module not found is logged and refused like a module in no
        // directory; any other failure is taken as a missing entry.
        if (lookup.systemError == platform::kModuleNotFoundError) {
            log_.error("module " + path + " does not load: " + lookup.loaderMessage);
            return Refusal{qel::remote::kReasonModuleNotAllowed, {std::string(module), serverId_}};
        }
        return Refusal{qel::remote::kReasonEntryMissing, {std::string(entry), std::string(module)}};
    }
    auto loaded = modules_.find(path);
    if (loaded == modules_.end()) {
        auto unitOfWork = std::make_unique<ProgramModule>();
        unitOfWork->path = path;
        // Either end entry is null when the module does not offer it.
        unitOfWork->commit =
            reinterpret_cast<common::UnitOfWorkEntry>(platform::loadModuleEntry(path, "QELCOMMIT").address);
        unitOfWork->rollback = reinterpret_cast<common::UnitOfWorkEntry>(
            platform::loadModuleEntry(path, "QELROLLBACK").address);
        log_.info("module " + path + " loaded");
        loaded = modules_.emplace(path, std::move(unitOfWork)).first;
    }
    const Program program{reinterpret_cast<ProgramEntry>(lookup.address), loaded->second.get()};
    programs_.emplace(std::move(key), program);
    return program;
}

}  // namespace qel::server
