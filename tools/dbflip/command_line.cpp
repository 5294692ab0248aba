/*
 * Parses dbflip's arguments from left to right into a CommandLine, stopping at the first help
 * option or the first error. Each argument must begin with '-' or '/', and that one character is
 * dropped before the option is matched. An option that takes a value reads it from the text
 * attached to the option, or else from the next argument. A version is matched against kVersions
 * in any case, and the list's own spelling is kept. A directory has to be non-empty and at most
 * kDirectoryField characters long. usageLine builds the version alternatives from that same list.
 */
#include "command_line.h"

#include <algorithm>
#include <cctype>

namespace qel::dbflip {

namespace {

// Sizes must match first; each byte goes through unsigned char so that bytes above 127 stay in
// tolower's valid range.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // The prefix test alone lets "qeldirX" match "qeldir", and the rest becomes the attached
    // value.
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The version as the list writes it, when `text` is one of them in any case.
std::optional<std::string_view> knownVersion(std::string_view text) {
    // Returns the list's own view, so an input of "8I" is stored as "8i".
    for (const std::string_view version : kVersions)
        if (equalsIgnoringCase(text, version)) return version;
    return std::nullopt;
}

CommandLine usageError(std::string problem) {
    CommandLine result;
    result.outcome = CommandLine::Outcome::kUsageError;
    result.problem = std::move(problem);
    return result;
}

}  // namespace

CommandLine parseCommandLine(std::span<const char* const> arguments) {
    CommandLine result;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        // An empty argument has no first character to test, so it is refused before front() is
        // called.
        if (argument.empty() || (argument.front() != '-' && argument.front() != '/'))
            return usageError("Unsupported option \"" + std::string(argument) + "\"");
        const std::string_view option = argument.substr(1);

        // The value of an option: the text attached to it, else the next argument.
        const auto valueAfter = [&](std::size_t nameLength) -> std::optional<std::string_view> {
            if (option.size() > nameLength) return option.substr(nameLength);
            // Taking the next argument advances the loop's index, so the value is not read again
            // as an option, even when it begins with '-'.
            if (index + 1 < arguments.size()) return std::string_view(arguments[++index]);
            return std::nullopt;
        };

        // Any option starting with lowercase 'i' is the version option: "-i8i" carries the value
        // attached, while "-install" yields the value "nstall", which is refused. An uppercase
        // "-I" falls through to the unsupported case.
        if (!option.empty() && option.front() == 'i') {
            const auto value = valueAfter(1);
            if (!value) return usageError("-i option requires a version");
            const auto version = knownVersion(*value);
            if (!version) return usageError("\"" + std::string(*value) + "\" is not a valid version.");
            result.version = *version;
        } else if (startsWithIgnoringCase(option, "qeldir") || startsWithIgnoringCase(option, "zundir")) {
            const bool qel = startsWithIgnoringCase(option, "qeldir");
            const std::string name = qel ? "-qeldir" : "-zundir";
            const auto value = valueAfter(6);
            // Only a following argument can be empty; an attached value always has at least one
            // character.
            if (!value || value->empty()) return usageError(name + " option requires a directory");
            // With kDirectoryField at 260, a directory of 260 characters is accepted and one of
            // 261 is refused.
            if (value->size() > kDirectoryField)
                return usageError(name + " directory is longer than " +
                                  std::to_string(kDirectoryField) + " characters");
            (qel ? result.qelDirectory : result.zunDirectory) = std::string(*value);
        } else if (option == "h" || option == "H" || option == "?" || argument == "--help") {
            result.outcome = CommandLine::Outcome::kHelp;
            return result;
        } else {
            return usageError("Unsupported option \"" + std::string(argument) + "\"");
        }
    }
    // The outcome stays kSwitch even when no -i option was given; the caller has to check that
    // version is not empty.
    return result;
}

std::string usageLine() {
    std::string versions;
    // Joined in list order, this gives "8i|8|7".
    for (const std::string_view version : kVersions) {
        if (!versions.empty()) versions += '|';
        versions += version;
    }
    return "usage: dbflip  -i " + versions +
           "  [ -qeldir <directory> ] [ -zundir <directory> ] [ -hH? ]";
}

}  // namespace qel::dbflip
