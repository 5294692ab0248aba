// zuncheck: prints the installation report (the system, the run time's environment
// variables, and for each run-time module where it is found, its size, date and version).
//   zuncheck [-z(olt)] [-n(ex)] [-o(racle)] [-b(trieve)] [-h(elp)]
// Exit status: 0 after the report, 98 after the syntax text (-h), 99 when the working
// data cannot be set up, 1 when the output cannot be written.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <span>
#include <string>

#include "check_options.h"
#include "installation_items.h"
#include "installation_report.h"
#include "module_probe.h"
#include "platform/file_attributes.h"
#include "platform/process_info.h"
#include "platform/system_description.h"

namespace {

using namespace qel::zuncheck;
namespace platform = qel::platform;

constexpr int kReported = 0;
constexpr int kOutputFailed = 1;
constexpr int kHelpShown = 98;
constexpr int kNoWorkingData = 99;

// <prefix>/bin/zuncheck belongs to the installation whose libraries are in <prefix>/lib
// (the relative path from the program's folder to the library folder is fixed at build
// time, as the programs' RUNPATH is).
std::string installLibraryDirectory() {
    const std::string program = platform::runningProgramPath();
    if (program.empty()) return {};
    const std::filesystem::path library =
        std::filesystem::path(program).parent_path() / ZUNCHECK_LIBRARY_FROM_PROGRAM;
    return library.lexically_normal().string();
}

InstallationReport gatherReport(const CheckOptions& options, std::time_t start) {
    InstallationReport report;
    report.options = options;
    report.startTime = startTimeText(platform::localTime(start));

    const platform::OperatingSystemDescription system = platform::describeOperatingSystem();
    report.systemName = system.known ? system.name : "Unknown";
    report.systemVersion = system.release;
    report.systemDetail = system.distribution;
    report.processors = platform::processorsOnline();

    for (std::string_view name : kEnvironmentVariables) {
        const char* value = std::getenv(std::string(name).c_str());
        report.variables.push_back({std::string(name), value ? std::optional<std::string>(value)
                                                             : std::nullopt});
    }

    const auto directories =
        moduleSearchDirectories(std::getenv("LD_LIBRARY_PATH"), installLibraryDirectory());
    for (const ModuleItem& item : kModules) {
        ModuleFinding finding;
        finding.file = item.file;
        finding.path = findModule(item.file, directories);
        if (finding.path) {
            const auto attributes = platform::fileAttributes(*finding.path);
            finding.size = attributes ? attributes->size : 0;
            finding.date = attributes ? moduleDateText(platform::localTimeIfConvertible(
                                            attributes->lastWrite))
                                      : moduleDateText(std::nullopt);
        }
        // A module not found is still offered by name: the loader may know it from its cache.
        finding.version = groupSelected(item.group, options)
                              ? askModuleVersion(finding.path.value_or(std::string(item.file)))
                              : std::string(kNoVersion);
        report.modules.push_back(std::move(finding));
    }
    return report;
}

// Writes all of `text` to standard output; false (with a message on standard error) when
// it cannot, so that a cut report is never taken for a whole one.
bool writeOutput(const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (written && std::fflush(stdout) == 0) return true;
    const int error = errno;
    std::fprintf(stderr, "zuncheck: cannot write the report: %s\n", std::strerror(error));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::time_t start = std::time(nullptr);
    try {
        const CheckOptions options =
            parseCheckOptions(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
        if (options.help) return writeOutput(syntaxText()) ? kHelpShown : kOutputFailed;
        return writeOutput(reportText(gatherReport(options, start))) ? kReported : kOutputFailed;
    } catch (const std::bad_alloc&) {
        std::fputs("zuncheck - Unable to create the SysInfo Object\n", stdout);
        return kNoWorkingData;
    }
}
