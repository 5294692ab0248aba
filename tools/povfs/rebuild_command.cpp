/*
 * Carries out `povfs rebuild` along one of two paths: into a new file, which refuses any name
 * already taken, or in place. Both run the library's rebuildDataFile through rebuildInto, print a
 * report with writeReport and take the exit status from that report with exitStatusOf. The
 * in-place path keeps the original at its name until the last step: it rebuilds into a temporary
 * named with the process id, gives it the original's mode and owner and syncs it, saves and syncs
 * a copy of the original, moves any journal aside, and only then renames. Each failure removes
 * what the steps before it created, through the discard lambdas.
 */
#include "rebuild_command.h"

#include <filesystem>
#include <system_error>

#include "finding_text.h"
#include "platform/file.h"
#include "platform/file_replacement.h"
#include "platform/process_info.h"
#include "unreadable_reason.h"

namespace qel::povfs {

namespace {

namespace fs = std::filesystem;
using filesys::inspection::RebuildReport;

// Every diagnostic gets the "povfs: " prefix and a newline here, so callers pass bare text.
void message(std::FILE* err, const std::string& text) {
    std::fprintf(err, "povfs: %s\n", text.c_str());
}

// Writes the message and hands back `status`, so callers can `return failed(...)` in one line; the
// default 2 is the "nothing was rebuilt" exit status.
int failed(std::FILE* err, const std::string& text, int status = 2) {
    message(err, text);
    return status;
}

// symlink_status does not follow links, so a dangling symbolic link also counts as taken. Any
// error other than not_found (a permission error, say) yields file_type::none, which also counts
// as taken, so callers refuse rather than overwrite.
bool nameTaken(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// The platform calls return errno-style codes, 0 on success; this turns one into its text through
// the generic category.
std::string errnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Rebuilds `source` into `target`; on failure nothing is left at `target`.
int rebuildInto(const std::string& source, const std::string& target, RebuildReport& report,
                std::FILE* err, const filesys::inspection::ProgressReporter& progress,
                const std::function<void()>& walkDone) {
    // A nonzero status means the walk produced no file at `target`.
    const int status = filesys::inspection::rebuildDataFile(source.c_str(), target.c_str(), report,
                                                            progress);
    // Runs before any message is written, on failure too, so a progress display can end before
    // text reaches `err`.
    if (walkDone) walkDone();
    // unreadableReason gets the status and whether the source exists at all.
    if (status != 0)
        return failed(err, "cannot rebuild " + source + ": " +
                               unreadableReason(status, platform::File::exists(source.c_str())));
    return 0;
}

// The source's mode and owner given to the rebuilt file, which is then put on disk.
int takeOver(const fs::path& original, const fs::path& rebuilt, std::FILE* err) {
    std::error_code ec;
    // Only the permission bits are copied (masked with perms::mask). If reading the original's
    // status fails, `ec` is already set, the permissions call is skipped and one message covers
    // both steps.
    const fs::perms mode = fs::status(original, ec).permissions();
    if (!ec) fs::permissions(rebuilt, mode & fs::perms::mask, ec);
    if (ec) return failed(err, "cannot give " + rebuilt.string() + " the mode of " +
                                   original.string() + ": " + ec.message());
    if (const int error = platform::copyFileOwner(original.c_str(), rebuilt.c_str()))
        return failed(err, "cannot give " + rebuilt.string() + " the owner of " +
                               original.string() + ": " + errnoText(error));
    // The rebuilt data is synced before it is renamed over the original, so the new name never
    // points at data still only in cache.
    if (const int error = platform::syncFileContents(rebuilt.c_str()))
        return failed(err, "cannot sync " + rebuilt.string() + ": " + errnoText(error));
    return 0;
}

// A copy of the original beside it, on stable storage, before anything replaces it.
int saveOriginal(const fs::path& original, const fs::path& saved, std::FILE* err) {
    std::error_code ec;
    // copy_options::none makes copy_file fail when `saved` already exists, instead of overwriting
    // a copy made by an earlier run.
    fs::copy_file(original, saved, fs::copy_options::none, ec);
    if (ec) {
        fs::remove(saved, ec);
        return failed(err, "cannot save " + original.string() + " as " + saved.string() + ": " +
                               ec.message());
    }
    // Each step runs only when the one before succeeded, so the first nonzero code is the one
    // reported; syncing the directory entry makes the new name itself durable.
    int error = platform::copyFileOwner(original.c_str(), saved.c_str());
    if (error == 0) error = platform::syncFileContents(saved.c_str());
    if (error == 0) error = platform::syncDirectoryEntry(saved.c_str());
    if (error != 0) {
        fs::remove(saved, ec);
        return failed(err, "cannot save " + original.string() + " as " + saved.string() + ": " +
                               errnoText(error));
    }
    return 0;
}

// `heading` is the report's first line: what was rebuilt into what.
void writeReport(std::FILE* out, const std::string& heading, const RebuildReport& report) {
    std::fprintf(out, "%s\n", heading.c_str());
    std::fprintf(out, "kept %llu records, dropped %llu, skipped %llu bytes\n",
                 static_cast<unsigned long long>(report.recordsKept),
                 static_cast<unsigned long long>(report.recordsDropped),
                 static_cast<unsigned long long>(report.bytesSkipped));
    // The list is printed when findings are listed or when some were only counted, e.g. dropped
    // empty with droppedNotListed 4 prints just "and 4 more not listed".
    if (!report.dropped.empty() || report.droppedNotListed > 0) {
        std::fputs("dropped or skipped:\n", out);
        for (const auto& finding : report.dropped)
            std::fprintf(out, "  %s\n", findingLine(finding).c_str());
        if (report.droppedNotListed > 0)
            std::fprintf(out, "  and %llu more not listed\n",
                         static_cast<unsigned long long>(report.droppedNotListed));
    }
    // Three journal states: none found, found and applied, found but not applied.
    if (!report.journalFound)
        std::fputs("journal: none\n", out);
    else if (report.journalApplied)
        std::fputs("journal: found beside the file and applied to the rebuilt copy\n", out);
    else
        std::fputs("journal: found beside the file but could not be applied; the rebuilt file "
                   "holds the records as they stood\n", out);
}

// 1 when anything was lost: dropped records, skipped bytes or any finding; otherwise 0. Failures
// before a report exists return 2 through failed().
int exitStatusOf(const RebuildReport& report) {
    return report.recordsDropped > 0 || report.bytesSkipped > 0 || !report.dropped.empty() ||
                   report.droppedNotListed > 0
               ? 1
               : 0;
}

int rebuildToNewFile(const RebuildRequest& request, std::FILE* out, std::FILE* err,
                     const filesys::inspection::ProgressReporter& progress,
                     const std::function<void()>& walkDone) {
    // Without --output the target is FILE plus ".rebuilt", e.g. "data" gives "data.rebuilt".
    const std::string target = request.output.value_or(request.file + kRebuiltSuffix);
    if (nameTaken(target))
        return failed(err, target + " exists: move it away or name another with --output");
    RebuildReport report;
    if (const int status = rebuildInto(request.file, target, report, err, progress, walkDone))
        return status;
    writeReport(out, request.file + ": rebuilt into " + target, report);
    return exitStatusOf(report);
}

int rebuildInPlace(const RebuildRequest& request, std::FILE* out, std::FILE* err,
                   const filesys::inspection::ProgressReporter& progress,
                   const std::function<void()>& walkDone) {
    const fs::path original = request.file;
    const fs::path saved = request.file + kSavedSuffix;
    const fs::path journal = request.file + kJournalSuffix;
    const fs::path savedJournal = request.file + kSavedJournalSuffix;
    std::error_code ec;
    // is_regular_file follows links; nameTaken then separates a name that exists as something else
    // from one that does not exist.
    if (!fs::is_regular_file(original, ec)) {
        const bool exists = nameTaken(original);
        return failed(err, "cannot rebuild " + original.string() + " in place: " +
                               (exists ? "not a regular file" : "no such file"));
    }
    if (nameTaken(saved))
        return failed(err, saved.string() + " exists (the copy saved by an earlier rebuild): "
                           "move it away first");
    // Whether a journal exists is settled here, before the walk; only then is it moved aside
    // later.
    const bool hasJournal = nameTaken(journal);
    if (hasJournal && nameTaken(savedJournal))
        return failed(err, savedJournal.string() + " exists: move it away first");

    // Held for the whole run: a writer cannot open the file between the walk and the
    // rename, so no request of its own can be lost with the original.
    platform::File guard;
    // A sharing-violation error is reported as a writer holding the file; any other error is shown
    // by its number.
    if (const int error = platform::File::open(original.c_str(),
                                               platform::FileAccess::kReadShared, guard))
        return failed(err, "cannot rebuild " + original.string() + ": " +
                               (error == platform::system_error::kSharingViolation
                                    ? std::string("in use by a writer")
                                    : "cannot open it (system error " + std::to_string(error) + ")"));

    // Built by append: g++ 12 warns wrongly (-Wrestrict) about "." + std::string.
    fs::path temporary = original.parent_path() /
                         std::string(".").append(original.filename().string())
                             .append(".rebuilding-")
                             .append(std::to_string(platform::currentProcessId()));
    // For "/d/data" and process 4242 the temporary is "/d/.data.rebuilding-4242"; a leftover with
    // that name is refused rather than overwritten.
    if (nameTaken(temporary))
        return failed(err, temporary.string() + " exists: an earlier rebuild was cut; remove it");
    RebuildReport report;
    if (const int status =
            rebuildInto(original.string(), temporary.string(), report, err, progress, walkDone))
        return status;
    // Removes the temporary and passes the status through unchanged; an error from the removal is
    // not reported.
    const auto discard = [&](int status) {
        fs::remove(temporary, ec);
        return status;
    };
    // Mode, owner and sync come first, so a failure here leaves the original and its journal
    // untouched and no saved copy to clean up.
    if (const int status = takeOver(original, temporary, err)) return discard(status);
    if (const int status = saveOriginal(original, saved, err)) return discard(status);
    // From here a failure also takes the saved copy away: FILE is still the original.
    const auto discardBoth = [&](int status) {
        fs::remove(saved, ec);
        return discard(status);
    };
    if (hasJournal) {
        // Moved before the rename, so the rebuilt file never sits at FILE while the old journal is
        // still beside it.
        fs::rename(journal, savedJournal, ec);
        if (ec)
            return discardBoth(failed(err, "cannot move " + journal.string() + " to " +
                                               savedJournal.string() + ": " + ec.message()));
    }
    // The rename within one directory puts the rebuilt file at FILE's name in one step; until it
    // succeeds FILE is still the original.
    fs::rename(temporary, original, ec);
    if (ec) {
        message(err, "cannot replace " + original.string() + ": " + ec.message());
        // The journal is moved back on a separate error code whose result is ignored; the status
        // is 2 because nothing was replaced.
        std::error_code back;
        if (hasJournal) fs::rename(savedJournal, journal, back);
        return discardBoth(2);
    }
    // The file has already been replaced, so a failed directory sync only warns and the exit
    // status still comes from the report.
    if (const int error = platform::syncDirectoryEntry(original.c_str()))
        message(err, "warning: the rename of " + original.string() +
                         " could not be synced: " + errnoText(error));

    writeReport(out, original.string() + ": rebuilt in place", report);
    std::fprintf(out, "original saved as %s\n", saved.c_str());
    if (hasJournal) std::fprintf(out, "its journal moved to %s\n", savedJournal.c_str());
    return exitStatusOf(report);
}

}  // namespace

// --in-place picks the in-place path; otherwise a new file is written and FILE is left as it is.
int runRebuild(const RebuildRequest& request, std::FILE* out, std::FILE* err,
               const filesys::inspection::ProgressReporter& progress,
               const std::function<void()>& walkDone) {
    return request.inPlace ? rebuildInPlace(request, out, err, progress, walkDone)
                           : rebuildToNewFile(request, out, err, progress, walkDone);
}

}  // namespace qel::povfs
