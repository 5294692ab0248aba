// povfs COMMAND FILE [OPTIONS]: info, check, dump, load and rebuild of the data files of
// the file system library. The report goes to standard output (with --json nothing but
// the JSON object); messages and progress go to standard error, prefixed "povfs: ".
// Exit status: 0 success, 1 check found something or rebuild lost records, 2 the file
// could not be read or written, or a usage error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "check_report.h"
#include "command_line.h"
#include "dump_command.h"
#include "indexed/isam_status.h"
#include "info_report.h"
#include "inspection/file_check.h"
#include "inspection/file_summary.h"
#include "platform/file.h"
#include "platform/terminal.h"
#include "progress_bar.h"
#include "rebuild_command.h"
#include "unreadable_reason.h"

namespace {

using namespace qel::povfs;
namespace inspection = qel::filesys::inspection;

constexpr const char* kPrefix = "povfs: ";

// Every exit goes through here: a report that could not be written is no success.
int finish(int status) {
    const bool flushed = std::fflush(stdout) == 0;
    const int err = errno;
    if (flushed && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "%scannot write to standard output: %s\n", kPrefix,
                 std::strerror(flushed ? EIO : err));
    return 2;
}

int usageError(const std::string& problem) {
    std::fprintf(stderr, "%s%s\n%s%s\n", kPrefix, problem.c_str(), kPrefix, usageLine().c_str());
    return 2;
}

std::string whyUnreadable(int status, const std::string& file) {
    return unreadableReason(status, qel::platform::File::exists(file.c_str()));
}

ProgressDisplay::Style progressStyle(const CommandLine& command) {
    if (command.quiet) return ProgressDisplay::Style::kNone;
    const bool terminal = qel::platform::isTerminal(stderr);
    if (terminal) return ProgressDisplay::Style::kBar;
    return command.forceProgress ? ProgressDisplay::Style::kLines : ProgressDisplay::Style::kNone;
}

int runInfo(const CommandLine& command, ProgressDisplay& progress) {
    inspection::FileSummary summary;
    const int status = inspection::summariseDataFile(command.file.c_str(), summary,
                                                     progress.reporter());
    progress.finish();
    if (status != 0) {
        std::fprintf(stderr, "%scannot read %s: %s\n", kPrefix, command.file.c_str(),
                     whyUnreadable(status, command.file).c_str());
        return 2;
    }
    const std::string report =
        command.json ? infoJson(command.file, summary) : infoText(command.file, summary);
    std::fputs(report.c_str(), stdout);
    return 0;
}

int runCheck(const CommandLine& command, ProgressDisplay& progress) {
    const inspection::CheckReport report =
        inspection::checkDataFile(command.file.c_str(), progress.reporter());
    progress.finish();
    if (report.outcome == inspection::CheckOutcome::kUnreadable) {
        const std::string reason = whyUnreadable(report.status, command.file);
        std::fprintf(stderr, "%scannot check %s: %s\n", kPrefix, command.file.c_str(),
                     reason.c_str());
        if (command.json) std::fputs(checkJson(command.file, report, reason).c_str(), stdout);
        return 2;
    }
    const std::string text =
        command.json ? checkJson(command.file, report, {}) : checkText(command.file, report);
    std::fputs(text.c_str(), stdout);
    return report.outcome == inspection::CheckOutcome::kClean ? 0 : 1;
}

int run(const CommandLine& command) {
    // The library's internal-error line would land in the middle of a dump or a JSON report;
    // the commands say what is damaged in their own words.
    qel::filesys::indexed::printInternalErrorLine(false);
    ProgressDisplay progress(stderr, progressStyle(command));
    switch (command.command) {
        case Command::kInfo: return runInfo(command, progress);
        case Command::kCheck: return runCheck(command, progress);
        case Command::kDump: {
            const int status = runDump({command.file, command.format}, stdout, stderr,
                                       progress.reporter());
            progress.finish();
            return status;
        }
        case Command::kLoad: {
            const int status = runLoad({command.file, command.replace}, stdin, stderr,
                                       progress.reporter());
            progress.finish();
            return status;
        }
        case Command::kRebuild:
            return runRebuild({command.file, command.output, command.inPlace}, stdout, stderr,
                              progress.reporter(), [&progress] { progress.finish(); });
        case Command::kNone: break;
    }
    return usageError("no command given");
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine command = parseCommandLine(
        std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
    switch (command.outcome) {
        case CommandLine::Outcome::kUsageError: return usageError(command.problem);
        case CommandLine::Outcome::kHelp:
            std::fputs(helpText(command.command).c_str(), stdout);
            return finish(0);
        case CommandLine::Outcome::kVersion:
            std::fputs("povfs " QEL_VERSION "\n", stdout);
            return finish(0);
        case CommandLine::Outcome::kRun: break;
    }
    return finish(run(command));
}
