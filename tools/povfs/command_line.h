// The command line of povfs: a command, one FILE and options, in any order.
//   povfs info|check FILE [--json]
//   povfs dump FILE [--format=escaped|hex|printable]
//   povfs load FILE [--replace] < DUMP
//   povfs rebuild FILE [--output NEW | --in-place]
// and for every command --quiet/-q, --progress, --help/-h; alone: --help, --version,
// `povfs help [COMMAND]`. A value follows its option after '=' or as the next argument;
// "--" ends the options.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dump_command.h"

namespace qel::povfs {

enum class Command { kNone, kInfo, kCheck, kDump, kLoad, kRebuild };

struct CommandLine {
    enum class Outcome { kRun, kHelp, kVersion, kUsageError };
    Outcome outcome = Outcome::kRun;
    Command command = Command::kNone;  // kHelp: the command asked about, if any
    std::string file;
    bool quiet = false;
    bool forceProgress = false;
    bool json = false;                        // info, check
    DumpFormat format = DumpFormat::kEscaped;  // dump
    bool replace = false;                     // load
    std::optional<std::string> output;        // rebuild
    bool inPlace = false;                     // rebuild
    std::string problem;  // kUsageError: what was wrong
};

CommandLine parseCommandLine(std::span<const char* const> arguments);

// "info", "check", ...
std::string_view commandName(Command command);

// "usage: povfs COMMAND FILE [OPTIONS] ...", without the program's prefix.
std::string usageLine();

// The help text of the program, or of one command.
std::string helpText(Command command);

}  // namespace qel::povfs
