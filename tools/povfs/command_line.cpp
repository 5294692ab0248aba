/*
 * Parses the arguments of povfs and produces the help texts from one table of commands. Parsing
 * runs in two passes. The first pass sorts arguments into positionals and options, checks option
 * syntax and rejects unknown options. The second pass finds the command and FILE, then checks each
 * option against that command, so options may come before or after the command. The table gives
 * the command names, their synopses and descriptions, and it is used both for parsing and for the
 * help text.
 */
#include "command_line.h"

#include <array>
#include <utility>
#include <vector>

namespace qel::povfs {

namespace {

// One row per command: the enum value, the name typed on the command line, the synopsis line of
// the help, and a description of one or more lines separated by '\n'.
struct CommandEntry {
    Command command;
    std::string_view name;
    std::string_view synopsis;
    std::string_view what;
};

// The order of this table is the order of commands in the overall help text.
constexpr std::array<CommandEntry, 5> kCommands{{
    {Command::kInfo, "info", "povfs info FILE [--json]",
     "Shows the file's organisation, attributes, keys, indexes, free space and whether\n"
     "a recovery is pending. Reads the file; changes nothing."},
    {Command::kCheck, "check", "povfs check FILE [--json]",
     "Checks every structure of the file and lists what is wrong, a line a finding,\n"
     "then a summary. Reads the file; changes nothing. Exit 1 when something is found."},
    {Command::kDump, "dump", "povfs dump FILE [--format=escaped|hex|printable]",
     "Writes the file as text to standard output: a header line with its attributes,\n"
     "then a record a line. escaped (the default) and hex can be loaded again;\n"
     "printable is for reading only."},
    {Command::kLoad, "load", "povfs load FILE [--replace] < DUMP",
     "Creates FILE from a dump read from standard input. An existing FILE is replaced\n"
     "only with --replace."},
    {Command::kRebuild, "rebuild", "povfs rebuild FILE [--output NEW | --in-place]",
     "Writes a new file with every record FILE still holds, with fresh indexes and free\n"
     "lists: to FILE.rebuilt, to NEW, or with --in-place over FILE after saving the\n"
     "original as FILE.before-rebuild. Exit 1 when records were dropped."},
}};

const CommandEntry* commandNamed(std::string_view name) {
    for (const CommandEntry& entry : kCommands)
        if (entry.name == name) return &entry;
    return nullptr;
}

// Only reached for kNone, for which the first entry is returned; commandName avoids that case
// itself.
const CommandEntry& entryOf(Command command) {
    for (const CommandEntry& entry : kCommands)
        if (entry.command == command) return entry;
    return kCommands[0];
}

std::optional<DumpFormat> formatNamed(std::string_view name) {
    if (name == "escaped") return DumpFormat::kEscaped;
    if (name == "hex") return DumpFormat::kHex;
    if (name == "printable") return DumpFormat::kPrintable;
    return std::nullopt;
}

// Every usage error goes through here, so the outcome is kUsageError and the other fields keep
// their defaults.
CommandLine usageError(std::string problem) {
    CommandLine result;
    result.outcome = CommandLine::Outcome::kUsageError;
    result.problem = std::move(problem);
    return result;
}

// The options given, kept until the command is known: each is checked against it then.
struct SeenOption {
    std::string name;  // as written, without its value
    std::optional<std::string> value;
};

}  // namespace

std::string_view commandName(Command command) {
    return command == Command::kNone ? std::string_view() : entryOf(command).name;
}

CommandLine parseCommandLine(std::span<const char* const> arguments) {
    std::vector<std::string> positionals;
    std::vector<SeenOption> options;
    bool help = false, version = false, optionsEnded = false;

    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string argument = arguments[index];
        // An argument shorter than two characters, such as "-", counts as a positional, as does
        // everything after "--".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            positionals.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Help and version are only noted here; they are acted on after the command is known, so
        // "povfs dump --help" gives the help of dump.
        if (argument == "--help" || argument == "-h") {
            help = true;
            continue;
        }
        if (argument == "--version") {
            version = true;
            continue;
        }
        SeenOption option;
        // The name stops at the first '=': "--format=hex" gives name "--format" and value "hex",
        // while "--json=1" gives a value that is refused below.
        const std::size_t equals = argument.find('=');
        option.name = argument.substr(0, equals);
        if (equals != std::string::npos) option.value = argument.substr(equals + 1);
        const bool takesValue = option.name == "--format" || option.name == "--output";
        // "--format hex" takes the next argument as the value even if it starts with '-'; a
        // value-taking option at the end of the line is an error.
        if (takesValue && !option.value) {
            if (index + 1 >= arguments.size()) return usageError(option.name + " needs a value");
            option.value = arguments[++index];
        }
        if (!takesValue && option.value)
            return usageError(option.name + " takes no value");
        // The accepted option names are listed here; which command each one applies to is checked
        // only in the second pass.
        if (!takesValue && option.name != "--quiet" && option.name != "-q" &&
            option.name != "--progress" && option.name != "--json" && option.name != "--replace" &&
            option.name != "--in-place")
            return usageError("unknown option '" + argument + "'");
        options.push_back(std::move(option));
    }

    CommandLine result;
    std::size_t next = 0;
    // "povfs help dump" sets help and skips the word, so "dump" becomes the command asked about.
    const bool helpCommand = !positionals.empty() && positionals[0] == "help";
    if (helpCommand) {
        help = true;
        ++next;
    }
    if (next < positionals.size()) {
        const CommandEntry* entry = commandNamed(positionals[next]);
        // An unknown command is refused even when help was asked for: "povfs --help bogus" is a
        // usage error.
        if (!entry) return usageError("unknown command '" + positionals[next] + "'");
        result.command = entry->command;
        ++next;
    }
    if (help) {
        // Extra positionals are refused only after the help word; "povfs dump f --help" still
        // gives the help of dump.
        if (helpCommand && next < positionals.size())
            return usageError("unexpected argument '" + positionals[next] + "'");
        result.outcome = CommandLine::Outcome::kHelp;
        return result;
    }
    if (version) {
        // Version is checked after help, so "--help --version" shows the help, and version with
        // any other argument is an error.
        if (!positionals.empty() || !options.empty())
            return usageError("--version takes no command or options");
        result.outcome = CommandLine::Outcome::kVersion;
        return result;
    }
    if (result.command == Command::kNone) return usageError("no command given");
    const std::string_view name = commandName(result.command);
    // The command's name heads each of these messages, e.g. "dump: FILE missing".
    if (next >= positionals.size()) return usageError(std::string(name) + ": FILE missing");
    result.file = positionals[next++];
    if (result.file.empty()) return usageError(std::string(name) + ": FILE is empty");
    if (next < positionals.size())
        return usageError("unexpected argument '" + positionals[next] + "'");

    // True when the command given is among those listed.
    const auto appliesTo = [&](std::initializer_list<Command> commands) {
        for (const Command command : commands)
            if (command == result.command) return true;
        return false;
    };
    // Options are applied in the order given; the first one that does not fit the command stops
    // parsing with an error.
    for (const SeenOption& option : options) {
        const std::string refused = option.name + " does not apply to " + std::string(name);
        if (option.name == "--quiet" || option.name == "-q") {
            result.quiet = true;
        } else if (option.name == "--progress") {
            result.forceProgress = true;
        } else if (option.name == "--json") {
            if (!appliesTo({Command::kInfo, Command::kCheck})) return usageError(refused);
            result.json = true;
        } else if (option.name == "--format") {
            if (!appliesTo({Command::kDump})) return usageError(refused);
            const auto format = formatNamed(*option.value);
            if (!format)
                return usageError("unknown format '" + *option.value +
                                  "' (escaped, hex or printable)");
            result.format = *format;
        } else if (option.name == "--replace") {
            if (!appliesTo({Command::kLoad})) return usageError(refused);
            result.replace = true;
        } else if (option.name == "--output") {
            if (!appliesTo({Command::kRebuild})) return usageError(refused);
            // An empty name is refused whether it came as "--output=" or as an empty next
            // argument.
            if (option.value->empty()) return usageError("--output needs a file name");
            result.output = *option.value;
        } else if (option.name == "--in-place") {
            if (!appliesTo({Command::kRebuild})) return usageError(refused);
            result.inPlace = true;
        }
    }
    // These pairs are only checked once every option has been applied, so the order in which they
    // were given does not matter.
    if (result.inPlace && result.output)
        return usageError("--in-place and --output exclude each other");
    if (result.quiet && result.forceProgress)
        return usageError("--quiet and --progress exclude each other");
    return result;
}

std::string usageLine() {
    return "usage: povfs info|check|dump|load|rebuild FILE [OPTIONS]  (povfs --help tells more)";
}

// One command's help is its synopsis with the common options added, then its description; kNone
// gives the full program help.
std::string helpText(Command command) {
    if (command != Command::kNone) {
        const CommandEntry& entry = entryOf(command);
        return "usage: " + std::string(entry.synopsis) + " [--quiet] [--progress]\n\n" +
               std::string(entry.what) + "\n";
    }
    std::string text =
        "povfs looks after the data files of the file system library.\n\n"
        "usage:\n";
    for (const CommandEntry& entry : kCommands) text += "  " + std::string(entry.synopsis) + "\n";
    text +=
        "  povfs help [COMMAND] | povfs COMMAND --help | povfs --version\n"
        "\n"
        "commands:\n";
    for (const CommandEntry& entry : kCommands) {
        text += "  " + std::string(entry.name) + "\n";
        std::string_view what = entry.what;
        // Each line of a description is indented on its own; the last line has no '\n', so find
        // gives npos, the whole rest is taken, and the loop ends.
        while (!what.empty()) {
            const std::size_t end = what.find('\n');
            text += "      " + std::string(what.substr(0, end)) + "\n";
            what = end == std::string_view::npos ? std::string_view() : what.substr(end + 1);
        }
    }
    text +=
        "\n"
        "options (before or after FILE; -- ends them):\n"
        "  -q, --quiet        no progress, only what the command must say\n"
        "  --progress         show progress even when standard error is no terminal\n"
        "  --json             info and check: the report as one JSON object\n"
        "  --format=FORMAT    dump: escaped (default), hex or printable\n"
        "  --replace          load: replace an existing FILE\n"
        "  --output NEW       rebuild: write the new file to NEW (default FILE.rebuilt)\n"
        "  --in-place         rebuild: replace FILE, saving it as FILE.before-rebuild\n"
        "  -h, --help         this text; after a command, that command's\n"
        "  --version          the program's version\n"
        "\n"
        "exit status:\n"
        "  0  success (check: the file is clean)\n"
        "  1  check found something; rebuild dropped records or skipped bytes\n"
        "  2  the file could not be read or written, or a usage error\n";
    return text;
}

}  // namespace qel::povfs
