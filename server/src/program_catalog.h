// The programs the server may run: entries of modules that lie in the configured module
// directories. A client names a module (module rule: lib + lower-case name + .so) and an
// entry; the catalog builds the path DIR/lib<name>.so itself, in the order of the
// directories, and loads the module by that path only. Lookups are kept for the life of
// the process, like the modules themselves.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/program_unit_of_work.h"
#include "qel40api.h"
#include "refusal.h"
#include "server_log.h"

namespace qel::server {

using ProgramEntry = int32_t (*)(int32_t count, void** data, const unsigned char** descriptions,
                                 Cmcomp* err);
// A loaded program module and what it offers at the end of a unit of work.
struct ProgramModule : common::ProgramModuleEnds {
    std::string path;
};

struct Program {
    ProgramEntry entry = nullptr;
    const ProgramModule* module = nullptr;  // lives as long as the catalog
};

class ProgramCatalog {
public:
    ProgramCatalog(std::vector<std::string> moduleDirectories, std::string serverId,
                   ServerLog& log);

    // The program, or the refusal: 7311 (module in no directory) or 7312 (no such entry).
    // `module` and `entry` have passed the request checks (plain names).
    std::variant<Program, Refusal> find(std::string_view module, std::string_view entry);

private:
    // The path of the module in the first directory that holds it, or empty.
    std::string locate(std::string_view module) const;

    std::vector<std::string> directories_;
    std::string serverId_;
    ServerLog& log_;
    std::mutex mutex_;  // sessions look up from their own threads
    std::map<std::string, std::unique_ptr<ProgramModule>, std::less<>> modules_;  // by path
    std::map<std::string, Program, std::less<>> programs_;  // by module file name NUL entry
};

}  // namespace qel::server
