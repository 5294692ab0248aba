#include "inspection/file_rebuild.h"

#include <memory>
#include <string>
#include <vector>

#include "indexed/indexed_open.h"
#include "indexed/isam_status.h"
#include "indexed/journal.h"
#include "inspection/file_check.h"
#include "inspection/rebuild_parts.h"
#include "platform/file.h"
#include "povroqfs.h"

namespace qel::filesys::inspection {

namespace {

// Copies `from` to a new file `to` through the platform's files. Returns 0 or a system error.
int copyFile(const char* from, const char* to) {
    platform::File in;
    if (int err = platform::File::open(from, platform::FileAccess::kReadShared, in)) return err;
    platform::File out;
    if (int err = platform::File::createNew(to, out)) return err;
    std::vector<std::byte> buffer(1 << 20);
    std::uint64_t offset = 0;
    for (;;) {
        std::size_t got = 0;
        if (int err = in.readAt(offset, buffer, got)) return err;
        if (got == 0) break;
        if (int err = out.writeAt(offset, std::span(buffer.data(), got))) return err;
        offset += got;
    }
    return out.close();
}

void removeQuietly(const std::string& name) {
    if (platform::File::exists(name.c_str())) platform::File::remove(name.c_str());
}

// A scratch copy of an indexed file and its journal beside the target, recovered by the
// library; removed with everything the open may have left when it goes.
class RecoveredCopy {
  public:
    explicit RecoveredCopy(const char* target) : name_(std::string(target) + ".rebuild-copy") {}
    ~RecoveredCopy() {
        removeQuietly(indexed::Journal::nameFor(name_.c_str()));
        removeQuietly(name_);
    }
    RecoveredCopy(const RecoveredCopy&) = delete;
    RecoveredCopy& operator=(const RecoveredCopy&) = delete;

    // True when the copy could be made and the journal applied to it.
    bool recover(const char* source) {
        removeQuietly(indexed::Journal::nameFor(name_.c_str()));
        removeQuietly(name_);
        if (copyFile(source, name_.c_str()) != 0) return false;
        const std::string journal = indexed::Journal::nameFor(source);
        if (copyFile(journal.c_str(), indexed::Journal::nameFor(name_.c_str()).c_str()) != 0)
            return false;
        void* handle = nullptr;
        if (_povpIsam(POVFS_ISAM_OPEN, &handle, nullptr, nullptr, name_.data(),
                      POVFS_OPEN_INPUT_OUTPUT) != POVFS_OK)
            return false;
        if (_povpIsam(POVFS_ISAM_CLOSE, &handle, nullptr, nullptr, nullptr, 0) != POVFS_OK) {
            // A close that fails keeps its open: let it go, the copy is not to be trusted.
            _povpIsam(POVFS_ISAM_CLOSE, &handle, nullptr, nullptr, nullptr, 0);
            return false;
        }
        return !platform::File::exists(indexed::Journal::nameFor(name_.c_str()).c_str());
    }
    const char* name() const { return name_.c_str(); }

  private:
    std::string name_;
};

}  // namespace

void noteDropped(RebuildReport& report, FindingPlace place, std::uint64_t address,
                 std::string problem) {
    if (report.dropped.size() < kMaxFindingsKept)
        report.dropped.push_back(FileFinding{place, address, -1, std::move(problem)});
    else
        ++report.droppedNotListed;
}

int rebuildDataFile(const char* source, const char* target, RebuildReport& report,
                    const ProgressReporter& progress) {
    report = RebuildReport{};
    if (!source || !target) return POVFS_IO_ERROR;
    if (platform::File::exists(target)) return POVFS_FILE_EXISTS;

    int status = POVFS_OK;
    {
        // Which organisation: the indexed open says when the file is a sequential one.
        std::unique_ptr<indexed::IsamFileBlock> block;
        bool journalPending = false;
        status = indexed::openIndexedHeaderOnly(source, block, journalPending);
        if (block) block->file.close();
        if (status == POVFS_SEQUENTIAL_FILE) {
            report.organisation = Organisation::kSequential;
            status = rebuildSequentialFile(source, target, report, progress);
        } else if (status == POVFS_OK) {
            report.organisation = Organisation::kIndexed;
            report.journalFound = journalPending;
            RecoveredCopy copy(target);
            const char* from = source;
            if (journalPending && copy.recover(source)) {
                report.journalApplied = true;
                from = copy.name();
            }
            status = rebuildIndexedFile(from, target, report, progress);
        }
    }
    if (status != POVFS_OK) {
        removeQuietly(indexed::Journal::nameFor(target));
        removeQuietly(target);
    }
    return status;
}

}  // namespace qel::filesys::inspection
