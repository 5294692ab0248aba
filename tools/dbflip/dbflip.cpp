// dbflip -i VERSION [-qeldir DIR] [-zundir DIR]: switches the installation to another
// version of the database client by copying that version's interface modules over the
// active ones, in the call API library's directory and in the server run time's, then
// records the version for new user sessions.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "command_line.h"
#include "installation.h"
#include "module_switch.h"
#include "recorded_version.h"

namespace {

namespace fs = std::filesystem;
using namespace qel::dbflip;

// Starts every line written to standard error, and the progress lines that report copies.
constexpr const char* kPrefix = "dbflip: ";
constexpr const char* kHelpFile = "dbflip.readme";

// Write failures are not checked here; they leave the stream's error indicator set for finish() to
// catch.
void line(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
}

void quoted(const char* before, const std::string& path, const char* after) {
    line(before + ("\"" + path + "\"") + after);
}

// Every exit goes through here: a report that could not be written is no success.
int finish(int status) {
    // errno is saved at once, because the fprintf below may change it.
    const bool flushed = std::fflush(stdout) == 0;
    const int err = errno;
    if (flushed && !std::ferror(stdout)) return status;
    // When the flush worked but an earlier write had set the error indicator, errno no longer
    // describes that write, so EIO is reported instead. Either way the exit status becomes 1,
    // whatever status was passed in.
    std::fprintf(stderr, "%sCouldn't write to standard output\n%s%s\n", kPrefix, kPrefix,
                 std::strerror(flushed ? EIO : err));
    return 1;
}

// Writes the two error lines without ending the run, so the caller can still undo work before it
// exits.
void errorLines(const std::string& message, const std::string& reason) {
    std::fflush(stdout);  // so that a terminal shows the lines in the order they happened
    std::fprintf(stderr, "%s%s\n%s%s\n", kPrefix, message.c_str(), kPrefix, reason.c_str());
}

int error(const std::string& message, const std::string& reason) {
    errorLines(message, reason);
    return finish(1);
}

// Usage problems exit with status 2, and the usage line follows the message.
int usageError(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s%s\n%s%s\n", kPrefix, message.c_str(), kPrefix, usageLine().c_str());
    return finish(2);
}

// The help text: dbflip.readme of the current directory, else the installed one,
// copied as it stands.
int printHelp() {
    std::string path = kHelpFile;
    std::error_code ec;
    // The local file is used only if it is a regular file. If the installed one does not exist
    // either, the path stays "dbflip.readme" and fopen reports its failure under that name. The
    // messages name dbflip.readme whichever path was opened.
    if (!fs::is_regular_file(path, ec)) {
        const std::string installed = installedHelpFile();
        if (fs::exists(installed, ec)) path = installed;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return error("Couldn't open file \"dbflip.readme\" for reading", std::strerror(errno));
    char block[1024];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) std::fwrite(block, 1, got, stdout);
    // fread returns 0 both at end of file and on error, so ferror tells the two apart.
    if (std::ferror(file)) {
        const int err = errno;
        std::fclose(file);
        return error("A read error occurred reading \"dbflip.readme\"", std::strerror(err));
    }
    if (std::fclose(file) != 0)
        return error("Couldn't close file \"dbflip.readme\"", std::strerror(errno));
    return finish(0);
}

// A directory from the command line, else from the environment variable when it is set
// and not empty, else the installation's library directory.
std::optional<std::string> directoryFor(const std::optional<std::string>& given, const char* variable,
                                        std::string& problem) {
    // A command-line value needs no length check here, because parseCommandLine has already
    // refused long ones.
    if (given) return given;
    const char* value = std::getenv(variable);
    // The installation's directory is used without the length check applied to the variable.
    if (!value || value[0] == '\0') return installedLibraryDirectory();
    // A too-long value is the only case that returns nothing, and main reports it as ENAMETOOLONG.
    if (std::strlen(value) > kDirectoryField) {
        problem = std::string(variable) + " is longer than " + std::to_string(kDirectoryField) +
                  " characters";
        return std::nullopt;
    }
    return std::string(value);
}

int switchModules(const ModuleFiles& qel, const ModuleFiles& zun) {
    // Both versioned files are checked before anything is copied, so a missing zunorcl file stops
    // the run before libqelora is touched.
    for (const ModuleFiles* files : {&qel, &zun}) {
        quoted("Checking for ", files->versionedPath(), "...");
        if (const std::error_code ec = checkVersionedFile(*files))
            return error("Couldn't access file \"" + files->versionedPath() + "\"", ec.message());
        quoted("Found ", files->versionedPath(), ".");
        line("");
    }

    // first has to stay alive with its kept file until the second copy is known to be good,
    // because that copy's failure calls first.putBack().
    ModuleSwitch first(qel);
    line(kPrefix + ("copying \"" + qel.versionedName + "\" to \"" + qel.activeName + "\"."));
    if (const std::error_code ec = first.run())
        return error("Couldn't copy to \"" + qel.activeName + "\"", ec.message());
    ModuleSwitch second(zun);
    line(kPrefix + ("copying \"" + zun.versionedName + "\" to \"" + zun.activeName + "\"."));
    if (const std::error_code ec = second.run()) {
        errorLines("Couldn't copy to \"" + zun.activeName + "\"", ec.message());
        // If putting back fails, libqelora stays switched while libzunorcl does not, and the
        // message names the file left that way.
        if (const std::error_code undo = first.putBack())
            return error("Couldn't put back \"" + qel.activePath() + "\"", undo.message());
        quoted(kPrefix, qel.activePath(), " put back as it was: nothing switched.");
        return finish(1);
    }
    // Only after both copies have worked are the kept previous files removed; from then on neither
    // switch can be undone.
    first.finish();
    second.finish();
    // Returns 0 without finish(), so that main can go on to record the version.
    return 0;
}

int recordTheVersion(const std::string& version) {
    // Per its own error message, environmentDirectory comes from XDG_CONFIG_HOME or HOME, and the
    // file is named kEnvironmentFileName inside it.
    const auto directory = environmentDirectory();
    if (!directory)
        return error("Couldn't find the user's environment directory (XDG_CONFIG_HOME and HOME unset)",
                     std::strerror(ENOENT));
    const fs::path file = *directory / kEnvironmentFileName;
    if (const auto failure = recordVersion(file, version)) {
        switch (failure->step) {
            case RecordFailure::Step::kOpen:
                return error("Couldn't open \"" + file.string() + "\" for the user's environment",
                             failure->reason);
            case RecordFailure::Step::kSet:
                return error("Couldn't set \"ZUNDBVERSION\" value in \"" + file.string() + "\"",
                             failure->reason);
            case RecordFailure::Step::kClose:
                return error("Couldn't close \"" + file.string() + "\"", failure->reason);
        }
    }
    line("");
    line(kPrefix + ("ZUNDBVERSION key updated with value " + version + " in \"" + file.string() + "\"."));
    // Files that set ZUNDBVERSION later only produce warnings; the run still succeeds.
    for (const fs::path& other : overridingFiles(*directory, kEnvironmentFileName)) {
        std::fflush(stdout);
        std::fprintf(stderr, "%swarning: \"%s\" also sets ZUNDBVERSION and is read after \"%s\": "
                     "sessions get its value\n", kPrefix, other.c_str(), file.c_str());
    }
    // Sessions read the directory when they start; there is nobody to notify.
    line(kPrefix + std::string("Applied ZUNDBVERSION change: new sessions see the value"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    line("dbflip " QEL_VERSION ": switches the database client version of this installation");
    line("by copying the chosen version's interface modules over the active ones.");
    line("");

    // argv + 1 and argc - 1 skip the program name; the banner above is printed before any argument
    // is read, even for usage errors.
    const CommandLine command =
        parseCommandLine(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
    // parseCommandLine stops at the first help option or error, so whichever of the two comes
    // first among the arguments decides the outcome.
    if (command.outcome == CommandLine::Outcome::kUsageError) return usageError(command.problem);
    if (command.outcome == CommandLine::Outcome::kHelp) return printHelp();
    if (command.version.empty()) return usageError("-i option is required");

    std::string problem;
    // ZUNDIR is looked up only when QELDIR worked, so problem holds the message of the first
    // failure.
    const auto qelDirectory = directoryFor(command.qelDirectory, "QELDIR", problem);
    const auto zunDirectory = qelDirectory ? directoryFor(command.zunDirectory, "ZUNDIR", problem)
                                           : std::nullopt;
    if (!qelDirectory || !zunDirectory) return error(problem, std::strerror(ENAMETOOLONG));

    line("Using following values for Oracle setup:");
    line(">>> Oracle version to switch to: " + command.version);
    line(">>> Tessaly Quillet Directory: " + *qelDirectory);
    line(">>> Tessaly Marrowind Directory: " + *zunDirectory);
    line("");

    // Both modules get the same version, and the names are lowercased: version "8i" gives
    // libqelora8i.so and libzunorcl8i.so.
    if (const int status = switchModules(ModuleFiles(*qelDirectory, "qelora", command.version),
                                         ModuleFiles(*zunDirectory, "zunorcl", command.version)))
        return status;
    // The version is recorded only after both modules have switched; if recording fails, the
    // switched modules stay in place.
    if (const int status = recordTheVersion(command.version)) return status;
    // The last flush check for a successful run, since switchModules and recordTheVersion return 0
    // without calling finish().
    return finish(0);
}
