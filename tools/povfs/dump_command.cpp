// `povfs dump`: the file is opened for input through the library, as any reader opens it
// (so a journal left beside an indexed file is applied first), and read with read-next:
// indexed files in primary key order, sequential ones in file order. The output goes out
// in large blocks; a record is escaped through a table straight into the block.
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dump_command.h"
#include "dump_format.h"
#include "file_status_words.h"
#include "indexed/indexed_open.h"
#include "indexed/isam_file_block.h"
#include "platform/file.h"
#include "platform/file_attributes.h"
#include "povroqfs.h"

namespace qel::povfs {

namespace {

using filesys::inspection::ProgressReporter;
using filesys::inspection::WorkProgress;

constexpr std::size_t kOutputBlock = 1 << 20;
constexpr std::uint64_t kProgressEvery = 1 << 16;  // records
constexpr std::uint64_t kSequentialHeaderSize = 80;
constexpr std::uint64_t kSequentialFrameSize = 8;  // a length word before and after

// Collects the dump in a large block and writes it out whole; the first failed write is
// kept and every later one skipped.
class DumpOutput {
  public:
    explicit DumpOutput(std::FILE* out) : out_(out), block_(kOutputBlock) {}

    // Room for at least `bytes` at the end of the block (the block grows for a record
    // longer than it).
    char* reserve(std::size_t bytes) {
        if (block_.size() - used_ < bytes) {
            flush();
            if (block_.size() < bytes) block_.resize(bytes);
        }
        return block_.data() + used_;
    }
    void commit(char* end) { used_ = std::size_t(end - block_.data()); }
    void write(const std::string& text) {
        char* at = reserve(text.size());
        std::memcpy(at, text.data(), text.size());
        commit(at + text.size());
    }
    // Writes what is held and flushes the stream. Returns 0 or the errno of the failure.
    int finish() {
        flush();
        if (error_ == 0 && std::fflush(out_) != 0) error_ = errno ? errno : EIO;
        return error_;
    }
    int error() const { return error_; }

  private:
    void flush() {
        if (used_ != 0 && error_ == 0 && std::fwrite(block_.data(), 1, used_, out_) != used_)
            error_ = errno ? errno : EIO;
        used_ = 0;
    }

    std::FILE* out_;
    std::vector<char> block_;
    std::size_t used_ = 0;
    int error_ = 0;
};

// An open of either organisation through its entry point, closed when it goes.
struct OpenFile {
    bool indexed = true;
    void* handle = nullptr;

    ~OpenFile() {
        if (handle == nullptr) return;
        std::uint32_t ignored = 0;
        if (indexed) {
            _povpIsam(POVFS_ISAM_CLOSE, &handle, nullptr, &ignored, nullptr, 0);
        } else {
            _povpSeqFS(POVFS_SEQ_CLOSE, &handle, nullptr, &ignored, nullptr, 0);
        }
    }
    int readNext(bool first, std::vector<std::uint8_t>& record, std::uint32_t& length,
                 std::uint8_t* keyArea) {
        length = std::uint32_t(record.size());
        if (indexed)
            return _povpIsam(first ? POVFS_ISAM_READ_FIRST : POVFS_ISAM_READ_NEXT, &handle,
                             record.data(), &length, reinterpret_cast<char*>(keyArea), 0);
        return _povpSeqFS(first ? POVFS_SEQ_READ_FIRST : POVFS_SEQ_READ_NEXT, &handle,
                          record.data(), &length, nullptr, 0);
    }
};

// Tells the organisation (and whether the file is ours at all) without changing the file;
// a file with a journal beside it is judged by the real open, which applies the journal.
int probeOrganisation(const char* name, bool& indexed) {
    std::unique_ptr<filesys::indexed::IsamFileBlock> block;
    bool recoveryPending = false;
    const int st = filesys::indexed::openIndexedFileAsIs(name, block, recoveryPending);
    indexed = st != POVFS_SEQUENTIAL_FILE;
    if (block) filesys::indexed::closeIndexedFile(*block);
    return st == POVFS_SEQUENTIAL_FILE || recoveryPending ? POVFS_OK : st;
}

int openForDump(const char* name, OpenFile& file, DumpHeader& header) {
    if (int st = probeOrganisation(name, file.indexed)) return st;
    std::vector<std::uint8_t> area(sizeof(FileAttributes) + 255 * sizeof(KeyDescription));
    std::uint32_t length = std::uint32_t(area.size());
    char* path = const_cast<char*>(name);
    std::uint8_t keyArea[256] = {};
    if (file.indexed) {
        if (int st =
                _povpIsam(POVFS_ISAM_OPEN, &file.handle, nullptr, &length, path, POVFS_OPEN_INPUT))
            return st;
        if (int st = _povpIsam(POVFS_ISAM_GET_ATTRIBUTES, &file.handle, area.data(), &length,
                               reinterpret_cast<char*>(keyArea), 0))
            return st;
        header.organisation = DumpOrganisation::kIndexed;
        header.olderVersion =
            static_cast<filesys::indexed::IsamFileBlock*>(file.handle)->olderVersion();
    } else {
        if (int st =
                _povpSeqFS(POVFS_SEQ_OPEN, &file.handle, nullptr, &length, path, POVFS_OPEN_INPUT))
            return st;
        if (int st = _povpSeqFS(POVFS_SEQ_GET_ATTRIBUTES, &file.handle, area.data(), &length,
                                nullptr, 0))
            return st;
        header.organisation = DumpOrganisation::kSequential;
    }
    FileAttributes a;
    std::memcpy(&a, area.data(), sizeof a);
    header.minRecordLength = a.minRecordLength;
    header.maxRecordLength = a.maxRecordLength;
    header.thirdLength = a.thirdLength;
    if (file.indexed) {
        // The older-version bit is the file's version, given by its own field.
        header.options = std::int16_t(a.options & ~std::int16_t(0x2));
        header.records = a.recordCount;
        for (int i = 0; i < a.numberOfKeys; ++i) {
            KeyDescription d;
            std::memcpy(&d, area.data() + sizeof a + i * sizeof d, sizeof d);
            header.keys.push_back({d.position, d.length, (d.flags & POVFS_KEY_DUPLICATES) != 0,
                                   d.type == POVFS_KEY_TYPE_UINT32});
        }
    } else {
        header.options = a.options;
        header.sequentialKeyCount = a.numberOfKeys;
    }
    return POVFS_OK;
}

}  // namespace

int runDump(const DumpRequest& request, std::FILE* out, std::FILE* err,
            const ProgressReporter& progress) {
    const char* name = request.file.c_str();
    if (!platform::File::exists(name)) {
        std::fprintf(err, "povfs: %s: no such file\n", name);
        return 2;
    }
    OpenFile file;
    DumpHeader header;
    header.format = request.format;
    if (int st = openForDump(name, file, header)) {
        std::fprintf(err, "povfs: %s: cannot be opened: %s\n", name,
                     fileStatusInWords(st).c_str());
        return 2;
    }

    WorkProgress work;
    if (file.indexed) {
        work.total = *header.records;
    } else if (auto attributes = platform::fileAttributes(request.file);
               attributes && attributes->size > kSequentialHeaderSize) {
        work.total = attributes->size - kSequentialHeaderSize;
    }
    auto report = [&] {
        if (progress) progress(work);
    };

    DumpOutput output(out);
    output.write(formatHeaderLine(header));
    // One byte more than the longest record, so that the library never cuts one short.
    std::vector<std::uint8_t> record(std::size_t(header.maxRecordLength) + 1);
    std::uint8_t keyArea[256] = {};
    std::uint32_t length = 0;
    int st = POVFS_OK;
    for (bool first = true;; first = false) {
        st = file.readNext(first, record, length, keyArea);
        if (st == POVFS_DUPLICATE_ALTERNATE) st = POVFS_OK;  // a record all the same
        if (st != POVFS_OK) break;
        char* at = output.reserve(maxEncodedLength(length));
        output.commit(encodeRecordLine(record.data(), length, request.format, at));
        work.records += 1;
        work.done = file.indexed ? work.records : work.done + length + kSequentialFrameSize;
        if (work.records % kProgressEvery == 0) report();
        if (output.error()) break;
    }
    if (output.error() == 0 && st != POVFS_END_OF_FILE) {
        output.finish();  // what was read goes out; without its end line a load refuses it
        std::fprintf(err, "povfs: %s: reading record %llu failed: %s\n", name,
                     static_cast<unsigned long long>(work.records + 1),
                     fileStatusInWords(st).c_str());
        return 2;
    }
    if (output.error() == 0) output.write(formatEndLine(work.records));
    if (int e = output.finish()) {
        std::fprintf(err, "povfs: cannot write the dump: %s\n", std::strerror(e));
        return 2;
    }
    report();
    if (header.records && *header.records != work.records) {
        std::fprintf(err,
                     "povfs: %s: warning: the file's header counts %llu records, %llu were "
                     "read (povfs check tells more)\n",
                     name, static_cast<unsigned long long>(*header.records),
                     static_cast<unsigned long long>(work.records));
    }
    return 0;
}

}  // namespace qel::povfs
