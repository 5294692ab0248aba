// `povfs check`: recognises the organisation through the library's opens and runs the check
// of that organisation on the file as it stands.
#include "inspection/file_check.h"

#include "inspection/indexed_check.h"
#include "inspection/indexed_view.h"
#include "inspection/sequential_check.h"
#include "povroqfs.h"

namespace qel::filesys::inspection {

// Gives the word the check's messages use for each kind of place; a value outside the enumeration
// falls through to the generic "place".
std::string_view placeName(FindingPlace place) {
    switch (place) {
        case FindingPlace::kFile: return "file";
        case FindingPlace::kHeader: return "header";
        case FindingPlace::kKeyTable: return "key table";
        case FindingPlace::kIndexHeader: return "index header";
        case FindingPlace::kIndexPage: return "index page";
        case FindingPlace::kIndexEntry: return "index entry";
        case FindingPlace::kRecordSlot: return "record slot";
        case FindingPlace::kFreeSlot: return "free slot";
        case FindingPlace::kFreePage: return "free page";
        case FindingPlace::kRecordPage: return "record page";
        case FindingPlace::kSequentialRecord: return "sequential record";
    }
    return "place";
}

CheckReport checkDataFile(const char* name, const ProgressReporter& progress) {
    CheckReport report;
    // Each early return hands back the report as filled so far, with outcome kUnreadable and the
    // failing status; on the sequential path the organisation is already set.
    auto unreadable = [&](int status) {
        report.outcome = CheckOutcome::kUnreadable;
        report.status = status;
        return report;
    };
    if (name == nullptr) return unreadable(POVFS_IO_ERROR);
    IndexedFileView file;
    // The indexed open also recognises the file: POVFS_SEQUENTIAL_FILE sends it to the sequential
    // check, which works from the name, and any other failing status ends the check here.
    const int st = openIndexedView(name, file);
    if (st == POVFS_SEQUENTIAL_FILE) {
        report.organisation = Organisation::kSequential;
        // A nonzero return from the sequential check makes the whole report unreadable, whatever
        // findings it had added.
        if (int seq = checkSequentialFile(name, report, progress)) return unreadable(seq);
    } else if (st != POVFS_OK) {
        return unreadable(st);
    } else {
        checkIndexedFile(file, report, progress);
    }
    // Findings counted past the cap also count, so a report whose kept list is empty but whose
    // dropped count is not still reads kFindings.
    report.outcome = report.findings.empty() && report.findingsDropped == 0
                         ? CheckOutcome::kClean
                         : CheckOutcome::kFindings;
    return report;
}

}  // namespace qel::filesys::inspection
