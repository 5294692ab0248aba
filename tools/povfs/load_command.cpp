// `povfs load`: the header is read and checked before anything is made; the file is made
// under a name of its own beside the target and renamed over it only once every record is
// in and the file is closed, so a load that fails leaves nothing behind, and an existing
// file as it was.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dump_command.h"
#include "dump_format.h"
#include "dump_line_reader.h"
#include "file_status_words.h"
#include "indexed/bulk_load.h"
#include "indexed/indexed_open.h"
#include "indexed/journal.h"
#include "platform/file.h"
#include "platform/file_replacement.h"
#include "platform/process_info.h"
#include "povroqfs.h"

namespace qel::povfs {

namespace {

using filesys::inspection::ProgressReporter;
using filesys::inspection::WorkProgress;
using Result = DumpLineReader::Result;

constexpr std::uint64_t kProgressEvery = 1 << 16;  // records

// The size of what is left to read of `in`, or 0 when the stream cannot tell (a pipe).
std::uint64_t remainingInput(std::FILE* in) {
    const long here = std::ftell(in);
    if (here < 0 || std::fseek(in, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(in);
    std::fseek(in, here, SEEK_SET);
    return end > here ? std::uint64_t(end - here) : 0;
}

// A name beside `target` that nothing has yet.
std::string workingNameFor(const std::string& target) {
    const std::string base = target + ".loading-" + std::to_string(platform::currentProcessId());
    std::string name = base;
    for (int n = 1;
         platform::File::exists(name.c_str()) ||
         platform::File::exists(filesys::indexed::Journal::nameFor(name.c_str()).c_str());
         ++n)
        name = base + "." + std::to_string(n);
    return name;
}

// The file being loaded: made under its working name, removed again unless kept.
class LoadTarget {
  public:
    LoadTarget(const DumpHeader& header, std::string workingName)
        : indexed_(header.organisation == DumpOrganisation::kIndexed),
          name_(std::move(workingName)) {}
    ~LoadTarget() {
        close();
        if (!kept_) {
            platform::File::remove(name_.c_str());
            if (indexed_)
                platform::File::remove(filesys::indexed::Journal::nameFor(name_.c_str()).c_str());
        }
    }
    LoadTarget(const LoadTarget&) = delete;
    LoadTarget& operator=(const LoadTarget&) = delete;

    int create(const DumpHeader& header) {
        std::vector<std::uint8_t> attributes = createAttributes(header);
        char* path = const_cast<char*>(name_.c_str());
        std::uint32_t length = 0;
        if (indexed_) {
            const auto& a = *reinterpret_cast<const FileAttributes*>(attributes.data());
            if (int st = filesys::indexed::createIndexedFile(a, path, POVFS_ISAM_CREATE_NEW,
                                                             header.olderVersion))
                return st;
            // The file is private to the load until it is renamed: the bulk load may
            // leave the alternate keys' entries to the end (filesys/src/indexed/bulk_load.h).
            if (int st = filesys::indexed::openIndexedFile(path, POVFS_OPEN_INPUT_OUTPUT, block_))
                return st;
            bulk_.emplace(*block_);
            return POVFS_OK;
        }
        if (int st = _povpSeqFS(POVFS_SEQ_CREATE, nullptr, attributes.data(), &length, path, 0))
            return st;
        return _povpSeqFS(POVFS_SEQ_OPEN, &handle_, nullptr, &length, path,
                          POVFS_OPEN_INPUT_OUTPUT);
    }
    int write(std::vector<std::uint8_t>& record) {
        std::uint32_t length = std::uint32_t(record.size());
        // An empty record still has an area, so that the library judges its length.
        std::uint8_t* data = record.empty() ? keyArea_ : record.data();
        if (!indexed_) return _povpSeqFS(POVFS_SEQ_WRITE, &handle_, data, &length, nullptr, 0);
        return bulk_->add({data, length});
    }
    // After the last record: the alternate keys' entries. With 5 (a key without duplicates
    // holds a value twice) `record` is the later record's number, from 0.
    int finish(std::uint64_t& record) { return bulk_ ? bulk_->finish(record) : POVFS_OK; }
    int close() {
        if (block_) {
            bulk_.reset();
            const int st = filesys::indexed::closeIndexedFile(*block_);
            // A failed close is not repeated: the load has failed and its file is removed.
            block_.reset();
            return st;
        }
        if (handle_ == nullptr) return POVFS_OK;
        std::uint32_t ignored = 0;
        const int st = _povpSeqFS(POVFS_SEQ_CLOSE, &handle_, nullptr, &ignored, nullptr, 0);
        handle_ = nullptr;
        return st;
    }
    const std::string& name() const { return name_; }
    void keep() { kept_ = true; }

  private:
    bool indexed_;
    std::string name_;
    void* handle_ = nullptr;  // a sequential file
    std::unique_ptr<filesys::indexed::IsamFileBlock> block_;  // an indexed file
    std::optional<filesys::indexed::BulkLoad> bulk_;
    std::uint8_t keyArea_[256] = {};
    bool kept_ = false;
};

class Loader {
  public:
    Loader(const LoadRequest& request, std::FILE* in, std::FILE* err,
           const ProgressReporter& progress)
        : request_(request), err_(err), progress_(progress), reader_(in) {
        work_.total = remainingInput(in);
    }

    int run() {
        DumpHeader header;
        if (!readHeader(header)) return 2;
        const char* target = request_.file.c_str();
        const bool targetExists = platform::File::exists(target);
        if (targetExists && !request_.replace)
            return fail(request_.file +
                        " exists; it is left as it is (load replaces a file only when asked)");

        LoadTarget file(header, workingNameFor(request_.file));
        if (int st = file.create(header))
            return fail(request_.file + ": the file cannot be made: " + fileStatusInWords(st));
        if (!loadRecords(header, file)) return 2;
        if (int st = file.close())
            return fail(request_.file +
                        ": closing the loaded file failed: " + fileStatusInWords(st));
        if (!putInPlace(file)) return 2;
        report();
        return 0;
    }

  private:
    int fail(const std::string& message) {
        std::fprintf(err_, "povfs: %s\n", message.c_str());
        return 2;
    }
    bool failAtLine(const std::string& message) {
        fail("line " + std::to_string(line_) + ": " + message);
        return false;
    }
    void report() {
        work_.done = reader_.bytesConsumed();
        if (progress_) progress_(work_);
    }
    bool failToRead(Result r) {
        switch (r) {
            case Result::kEnd:
            case Result::kUnterminated:
                return failAtLine("the dump ends before its end line (cut short?)");
            case Result::kTooLong:
                return failAtLine("the line is longer than any record of the file can be");
            case Result::kReadError:
                fail(std::string("reading the dump failed: ") + std::strerror(reader_.error()));
                return false;
            case Result::kLine:
                break;
        }
        return true;
    }

    bool readHeader(DumpHeader& header) {
        std::string_view text;
        line_ = 1;
        const Result r = reader_.next(text);
        if (r == Result::kEnd) return failAtLine("the dump is empty");
        if (r != Result::kLine && r != Result::kUnterminated) return failToRead(r);
        std::string error;
        if (!parseHeaderLine(text, header, error)) return failAtLine(error);
        if (header.format == DumpFormat::kPrintable)
            return failAtLine(
                "a dump in the printable format is a view for people and cannot be loaded "
                "(its bytes outside 0x20-0x7E are lost); dump with the escaped or hex format");
        if (r == Result::kUnterminated) return failToRead(r);
        reader_.setLongestLine(maxEncodedLength(header.maxRecordLength));
        return true;
    }

    bool loadRecords(const DumpHeader& header, LoadTarget& file) {
        std::vector<std::uint8_t> record;
        std::string_view text;
        while (true) {
            ++line_;
            const Result r = reader_.next(text);
            if (r != Result::kLine) return failToRead(r);
            if (looksLikeEndLine(text)) break;
            std::size_t column = 0;
            if (!decodeRecordLine(text, header.format, record, column))
                return failAtLine("column " + std::to_string(column) + ": not a record in the " +
                                  std::string(formatName(header.format)) + " format");
            if (int st = file.write(record))
                return failAtLine("the record was refused: " + fileStatusInWords(st));
            work_.records += 1;
            if (work_.records % kProgressEvery == 0) report();
        }
        const std::optional<std::uint64_t> count = parseEndLine(text);
        if (!count) return failAtLine("the end line is not \"povfs-end records=N\"");
        if (*count != work_.records)
            return failAtLine("the end line counts " + std::to_string(*count) + " records, " +
                              std::to_string(work_.records) + " were read");
        std::uint64_t refused = 0;
        if (int st = file.finish(refused)) {
            if (st != POVFS_DUPLICATE_KEY) return failAtLine(fileStatusInWords(st));
            line_ = refused + 2;  // the header line, then a record a line
            return failAtLine("the record was refused: " + fileStatusInWords(st));
        }
        ++line_;
        const Result after = reader_.next(text);
        if (after == Result::kReadError) return failToRead(after);
        if (after != Result::kEnd) return failAtLine("text after the end line");
        return true;
    }

    // Renames the loaded file over the target. An existing target is replaced only while
    // nobody has it open for writing, its journal (if any) first, so that it is never
    // applied to the new file.
    bool putInPlace(LoadTarget& file) {
        const char* target = request_.file.c_str();
        platform::File lock;
        if (platform::File::exists(target)) {
            if (!request_.replace) {
                fail(request_.file + " was made while loading; it is left as it is");
                return false;
            }
            if (int e =
                    platform::File::open(target, platform::FileAccess::kReadWriteExclusive, lock);
                e == platform::system_error::kSharingViolation) {
                fail(request_.file + " is in use by another program; it is left as it is");
                return false;
            }
            platform::copyFileOwner(target, file.name().c_str());  // kept when it can be
            if (int e = platform::syncFileContents(file.name().c_str())) {
                fail(request_.file + ": the loaded file cannot be synced: " + std::strerror(e));
                return false;
            }
            platform::File::remove(filesys::indexed::Journal::nameFor(target).c_str());
        }
        std::error_code ec;
        std::filesystem::rename(file.name(), request_.file, ec);
        if (ec) {
            fail(request_.file + ": the loaded file cannot be renamed into place: " + ec.message());
            return false;
        }
        file.keep();
        if (lock.isOpen()) {
            lock.close();
            platform::syncDirectoryEntry(target);
        }
        return true;
    }

    const LoadRequest& request_;
    std::FILE* err_;
    const ProgressReporter& progress_;
    DumpLineReader reader_;
    WorkProgress work_;
    std::uint64_t line_ = 0;
};

}  // namespace

int runLoad(const LoadRequest& request, std::FILE* in, std::FILE* err,
            const ProgressReporter& progress) {
    return Loader(request, in, err, progress).run();
}

}  // namespace qel::povfs
