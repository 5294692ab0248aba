/*
 * Turns the result of a file check into the text or JSON report of `povfs check`. The text form
 * gives a pending-recovery note first, then one line for each listed finding, then a one-line
 * summary whose count also includes findings that were dropped and not listed. The JSON form
 * writes one object. For an unreadable file that object stops after the status and the reason;
 * otherwise it carries the counts and the listed findings.
 */
#include "check_report.h"

#include "finding_text.h"
#include "info_report.h"
#include "json_writer.h"

namespace qel::povfs {

namespace {

using filesys::inspection::CheckOutcome;
using filesys::inspection::CheckReport;
using filesys::inspection::Organisation;

// Reached after the switch only for a value outside the three named outcomes, which is then
// reported as unreadable.
const char* outcomeName(CheckOutcome outcome) {
    switch (outcome) {
        case CheckOutcome::kClean: return "clean";
        case CheckOutcome::kFindings: return "findings";
        case CheckOutcome::kUnreadable: return "unreadable";
    }
    return "unreadable";
}

// Findings past the report's list limit are counted but not kept, so the total is the listed ones
// plus the dropped ones.
std::uint64_t findingCount(const CheckReport& report) {
    return report.findings.size() + report.findingsDropped;
}

}  // namespace

std::string checkText(const std::string& file, const CheckReport& report) {
    std::string text;
    if (report.recoveryPending)
        text += "recovery pending: " + recoveryPendingSentence(file) +
                " The file is checked as it stands, without the journal.\n";
    for (const auto& finding : report.findings) text += findingLine(finding) + "\n";
    const std::uint64_t found = findingCount(report);
    text += file + ": " + std::to_string(report.recordsChecked) +
            (report.recordsChecked == 1 ? " record" : " records") + " checked, ";
    if (found == 0) return text + "no findings: clean\n";
    text += std::to_string(found) + (found == 1 ? " finding" : " findings");
    // Example: 10 records, 3 listed and 2 dropped give "f: 10 records checked, 5 findings (2 past
    // the first 3 not listed): not clean".
    if (report.findingsDropped > 0)
        text += " (" + std::to_string(report.findingsDropped) + " past the first " +
                std::to_string(report.findings.size()) + " not listed)";
    return text + ": not clean\n";
}

std::string checkJson(const std::string& file, const CheckReport& report,
                      const std::string& unreadableReason) {
    JsonWriter json;
    json.beginObject();
    json.key("file").value(file);
    json.key("outcome").value(outcomeName(report.outcome));
    // An unreadable file has no organisation or counts to give, so the object ends after the
    // status and the reason.
    if (report.outcome == CheckOutcome::kUnreadable) {
        json.key("status").value(report.status);
        json.key("reason").value(unreadableReason);
        json.endObject();
        return json.text();
    }
    json.key("organisation")
        .value(report.organisation == Organisation::kIndexed ? "indexed" : "sequential");
    json.key("older_version").value(report.olderVersion);
    json.key("recovery_pending").value(report.recoveryPending);
    json.key("records_checked").value(report.recordsChecked);
    json.key("finding_count").value(findingCount(report));
    json.key("findings_not_listed").value(report.findingsDropped);
    json.key("findings").beginArray();
    for (const auto& finding : report.findings) writeFinding(json, finding);
    json.endArray();
    json.endObject();
    return json.text();
}

}  // namespace qel::povfs
