/*
 * Describes a FileSummary either as text lines with aligned labels or as one JSON object, walking
 * the fields in the same order. Every file gets records, lengths, options, header length and size.
 * Indexed files add keys, indexes, free space and recovery; sequential files add the torn tail and
 * the writer mark. freeClassesShown sets how many free-space classes both forms list, so the two
 * forms agree.
 */
#include "info_report.h"

#include <algorithm>
#include <cstdio>

#include "json_writer.h"

namespace qel::povfs {

namespace {

using filesys::inspection::FileSummary;
using filesys::inspection::KeySummary;
using filesys::inspection::Organisation;

// Labels are padded to 18 columns so the values line up; a label of 18 characters or more gets a
// single space instead.
constexpr int kLabelWidth = 18;

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// For example, 1 gives "1 page", while 0 and 3 give "0 pages" and "3 pages".
std::string plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Collects "label value" lines. take moves the text out, so it is called once, at the end.
class TextReport {
  public:
    void field(const std::string& label, const std::string& value) {
        std::string line = label;
        if (line.size() < kLabelWidth) line.append(kLabelWidth - line.size(), ' ');
        else line += ' ';
        text_ += line + value + "\n";
    }
    std::string take() { return std::move(text_); }

  private:
    std::string text_;
};

std::string keyType(const KeySummary& key) {
    return key.numeric ? "unsigned 32-bit number" : "bytes";
}

// The count is the larger of freeClassCount and one past the last class holding slots or bytes,
// capped at the array size. For example, a count of 2 with slots in class index 4 shows 5 classes.
std::size_t freeClassesShown(const FileSummary& summary) {
    std::size_t shown = summary.freeClassCount;
    for (std::size_t k = 0; k < summary.freeClasses.size(); ++k)
        if (summary.freeClasses[k].slots || summary.freeClasses[k].bytes) shown = std::max(shown, k + 1);
    return std::min(shown, summary.freeClasses.size());
}

}  // namespace

// The sentence names the journal as the file name plus "-journal". The text and JSON reports use
// it differently: the text report inserts it when recovery is pending, while the JSON report
// carries only the flag.
std::string recoveryPendingSentence(const std::string& file) {
    return "a journal (" + file + "-journal) waits beside the file: its writer did not close it. "
           "The next open brings the file back to the requests that had returned to their "
           "caller and removes the journal; until then the file is shown as it stands.";
}

std::string infoText(const std::string& file, const FileSummary& summary) {
    TextReport report;
    report.field("file", file);
    const bool indexed = summary.organisation == Organisation::kIndexed;
    // The version word is shown in hex beside the older/current reading, so an unexpected word is
    // still visible.
    if (indexed)
        report.field("organisation", std::string("indexed, ") +
                                         (summary.olderVersion ? "older version" : "current version") +
                                         " (version word " + hex(summary.version) + ")");
    else
        report.field("organisation", "sequential");
    report.field("records", std::to_string(summary.recordCount));
    report.field("record length", std::to_string(summary.minRecordLength) + " to " +
                                      std::to_string(summary.maxRecordLength) + " bytes");
    report.field("third length", std::to_string(summary.thirdLength));
    report.field("options", hex(summary.options));
    report.field("header length", std::to_string(summary.headerLength) + " bytes");
    report.field("file size", std::to_string(summary.fileSize) + " bytes");

    if (indexed) {
        report.field("page size", std::to_string(summary.pageSize) + " bytes");
        report.field("keys", std::to_string(summary.keys.size()));
        for (std::size_t k = 0; k < summary.keys.size(); ++k) {
            const KeySummary& key = summary.keys[k];
            report.field("  key " + std::to_string(k),
                         "position " + std::to_string(key.position) + ", length " +
                             std::to_string(key.length) + ", " +
                             (key.duplicates ? "duplicates" : "no duplicates") + ", " +
                             keyType(key));
        }
        report.field("indexes", std::to_string(summary.indexes.size()));
        for (std::size_t k = 0; k < summary.indexes.size(); ++k) {
            const auto& index = summary.indexes[k];
            // A root of 0 means the index was never written, so no depth or page counts are shown
            // for it.
            report.field("  key " + std::to_string(k),
                         index.root == 0
                             ? std::string("never written")
                             : "depth " + std::to_string(index.depth) + ", " +
                                   plural(index.pages, "page", "pages") + ", " +
                                   plural(index.entries, "entry", "entries") + ", root at " +
                                   hex(index.root) + ", pages of " +
                                   std::to_string(index.pageSize) + " bytes");
        }
        const std::size_t classes = freeClassesShown(summary);
        // The summary line gives freeClassCount, even when freeClassesShown lists more classes
        // below it because later classes hold slots.
        report.field("free space", classes == 0 ? std::string("no classes")
                                                : plural(summary.freeClassCount, "class", "classes"));
        // Classes are numbered from 1 in both text and JSON.
        for (std::size_t k = 0; k < classes; ++k)
            report.field("  class " + std::to_string(k + 1),
                         plural(summary.freeClasses[k].slots, "slot", "slots") + ", " +
                             std::to_string(summary.freeClasses[k].bytes) + " bytes");
        report.field("free pages", std::to_string(summary.freePages));
        // Record page counts are reported only for the older version.
        if (summary.olderVersion) {
            report.field("record pages", std::to_string(summary.recordPages));
            report.field("free record pages", std::to_string(summary.freeRecordPages));
        }
        report.field("recovery", summary.recoveryPending ? "pending: " + recoveryPendingSentence(file)
                                                         : std::string("none pending"));
    } else {
        // The remark about the next writer cutting the torn bytes appears only when the writer
        // mark is set.
        report.field("torn tail",
                     summary.tornTailBytes == 0
                         ? std::string("none")
                         : std::to_string(summary.tornTailBytes) +
                               " bytes after the last whole record (readers stop before them" +
                               (summary.writerOpenMark ? "; the next writer cuts them)" : ")"));
        report.field("writer mark", summary.writerOpenMark
                                        ? "set: a writer did not close the file; the next open "
                                          "for writing checks its end"
                                        : "clear");
    }
    return report.take();
}

// The JSON form keeps raw numbers where the text form uses hex (options, version, root). It also
// gives each key and index its number explicitly, instead of relying on array position alone.
std::string infoJson(const std::string& file, const FileSummary& summary) {
    const bool indexed = summary.organisation == Organisation::kIndexed;
    JsonWriter json;
    json.beginObject();
    json.key("file").value(file);
    json.key("organisation").value(indexed ? "indexed" : "sequential");
    json.key("record_count").value(summary.recordCount);
    json.key("min_record_length").value(summary.minRecordLength);
    json.key("max_record_length").value(summary.maxRecordLength);
    json.key("third_length").value(summary.thirdLength);
    json.key("options").value(summary.options);
    json.key("header_length").value(summary.headerLength);
    json.key("file_size").value(summary.fileSize);
    if (indexed) {
        json.key("older_version").value(summary.olderVersion);
        json.key("version").value(summary.version);
        json.key("page_size").value(summary.pageSize);
        json.key("keys").beginArray();
        for (std::size_t k = 0; k < summary.keys.size(); ++k) {
            const KeySummary& key = summary.keys[k];
            json.beginObject();
            json.key("key").value(static_cast<std::uint64_t>(k));
            json.key("position").value(key.position);
            json.key("length").value(key.length);
            json.key("duplicates").value(key.duplicates);
            json.key("type").value(key.numeric ? "uint32" : "bytes");
            json.endObject();
        }
        json.endArray();
        json.key("indexes").beginArray();
        for (std::size_t k = 0; k < summary.indexes.size(); ++k) {
            const auto& index = summary.indexes[k];
            json.beginObject();
            json.key("key").value(static_cast<std::uint64_t>(k));
            json.key("root").value(index.root);
            json.key("depth").value(index.depth);
            json.key("pages").value(index.pages);
            json.key("entries").value(index.entries);
            json.key("page_size").value(index.pageSize);
            json.endObject();
        }
        json.endArray();
        json.key("free_class_count").value(summary.freeClassCount);
        json.key("free_classes").beginArray();
        // The same bound as the text form is used, so both list the same classes.
        for (std::size_t k = 0; k < freeClassesShown(summary); ++k) {
            json.beginObject();
            json.key("class").value(static_cast<std::uint64_t>(k + 1));
            json.key("slots").value(summary.freeClasses[k].slots);
            json.key("bytes").value(summary.freeClasses[k].bytes);
            json.endObject();
        }
        json.endArray();
        json.key("free_pages").value(summary.freePages);
        if (summary.olderVersion) {
            json.key("record_pages").value(summary.recordPages);
            json.key("free_record_pages").value(summary.freeRecordPages);
        }
        // Only the flag is written here; the journal sentence appears in the text form alone.
        json.key("recovery_pending").value(summary.recoveryPending);
    } else {
        json.key("torn_tail_bytes").value(summary.tornTailBytes);
        json.key("writer_open_mark").value(summary.writerOpenMark);
    }
    json.endObject();
    return json.text();
}

}  // namespace qel::povfs
