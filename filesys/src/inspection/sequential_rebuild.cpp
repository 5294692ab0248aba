// The sequential side of the rebuild: every whole record in file order, framed by equal
// length words before and after it. After a frame that is not whole the copy goes on at
// the next place where a whole frame starts that is followed by another or by the end of
// the file; the bytes in between are reported as skipped.
#include <string>
#include <vector>

#include "indexed/indexed_format.h"
#include "inspection/rebuild_parts.h"
#include "platform/file.h"
#include "platform/file_view.h"
#include "povroqfs.h"
#include "sequential/sequential_format.h"
#include "system_error_status.h"

namespace qel::filesys::inspection {

namespace {

class Frames {
  public:
    Frames(std::span<const std::uint8_t> file, std::uint32_t maxRecord)
        : file_(file), maxRecord_(maxRecord) {}

    // The length of the whole record framed at `at`, if there is one.
    bool wholeAt(std::uint64_t at, std::uint32_t& length) const {
        const std::uint64_t size = file_.size();
        if (at > size || size - at < kSeqRecordOverhead) return false;
        length = indexed::loadU32(file_.data() + at);
        if (length > maxRecord_ || size - at - kSeqRecordOverhead < length) return false;
        return indexed::loadU32(file_.data() + at + kSeqLengthWordSize + length) == length;
    }
    // A place to go on from after damage: a whole record that is not empty (zeros frame
    // empty records anywhere), followed by another whole record or the end of the file.
    std::uint64_t nextAnchor(std::uint64_t from) const {
        for (std::uint64_t at = from; at < file_.size(); ++at) {
            std::uint32_t length = 0, following = 0;
            if (!wholeAt(at, length) || length == 0) continue;
            const std::uint64_t end = at + kSeqRecordOverhead + length;
            if (end == file_.size() || wholeAt(end, following)) return at;
        }
        return file_.size();
    }

  private:
    std::span<const std::uint8_t> file_;
    std::uint32_t maxRecord_;
};

int sequentialCall(std::int16_t request, void** handle, void* data, std::uint32_t* length,
                   const char* name, std::uint8_t option) {
    return _povpSeqFS(request, handle, data, length, const_cast<char*>(name), option);
}

}  // namespace

int rebuildSequentialFile(const char* source, const char* target, RebuildReport& report,
                          const ProgressReporter& progress) {
    // The attributes through the library's own open, which also judges the header.
    FileAttributes attributes{};
    {
        void* handle = nullptr;
        if (int st = sequentialCall(POVFS_SEQ_OPEN, &handle, nullptr, nullptr, source,
                                    POVFS_OPEN_INPUT))
            return st;
        std::uint32_t size = sizeof attributes;
        const int st = sequentialCall(POVFS_SEQ_GET_ATTRIBUTES, &handle, &attributes, &size,
                                      nullptr, 0);
        sequentialCall(POVFS_SEQ_CLOSE, &handle, nullptr, nullptr, nullptr, 0);
        if (st) return st;
    }
    platform::File file;
    if (int err = platform::File::open(source, platform::FileAccess::kReadShared, file))
        return statusFromSystemError(err, filesys::Organisation::kSequential);
    platform::FileView view;
    view.map(file.descriptor(), UINT64_MAX);
    const std::span<const std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t*>(view.bytes().data()), view.size());

    std::uint32_t ignored = 0;
    FileAttributes created = attributes;
    created.recordCount = 0;
    if (int st = sequentialCall(POVFS_SEQ_CREATE, nullptr, &created, &ignored, target, 0))
        return st;
    void* handle = nullptr;
    if (int st = sequentialCall(POVFS_SEQ_OPEN, &handle, nullptr, nullptr, target,
                                POVFS_OPEN_INPUT_OUTPUT))
        return st;

    const Frames frames(bytes, attributes.maxRecordLength);
    std::uint64_t at = kSeqHeaderLength;
    std::vector<std::uint8_t> record;
    while (at < bytes.size()) {
        std::uint32_t length = 0;
        if (!frames.wholeAt(at, length)) {
            const std::uint64_t resume = frames.nextAnchor(at + 1);
            report.bytesSkipped += resume - at;
            noteDropped(report, FindingPlace::kSequentialRecord, at,
                        std::to_string(resume - at) +
                            " bytes hold no whole record (torn or damaged): skipped");
            at = resume;
            continue;
        }
        const std::uint8_t* data = bytes.data() + at + kSeqLengthWordSize;
        record.assign(data, data + length);
        std::uint32_t written = length;
        if (int st = sequentialCall(POVFS_SEQ_WRITE, &handle, record.data(), &written, nullptr, 0)) {
            sequentialCall(POVFS_SEQ_CLOSE, &handle, nullptr, nullptr, nullptr, 0);
            if (handle) sequentialCall(POVFS_SEQ_CLOSE, &handle, nullptr, nullptr, nullptr, 0);
            return st;
        }
        ++report.recordsKept;
        at += kSeqRecordOverhead + length;
        if (progress && report.recordsKept % kProgressEvery == 0)
            progress({at, bytes.size(), report.recordsKept});
    }
    if (int st = sequentialCall(POVFS_SEQ_CLOSE, &handle, nullptr, nullptr, nullptr, 0)) {
        if (handle) sequentialCall(POVFS_SEQ_CLOSE, &handle, nullptr, nullptr, nullptr, 0);
        return st;
    }
    if (progress) progress({bytes.size(), bytes.size(), report.recordsKept});
    return POVFS_OK;
}

}  // namespace qel::filesys::inspection
