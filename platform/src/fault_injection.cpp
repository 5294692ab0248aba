#include "platform/fault_injection.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qel::platform::fault_injection {

namespace detail {
std::atomic<bool> armed{false};
}  // namespace detail

namespace {

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// One change not yet on stable storage, with what taking it back needs.
struct Change {
    enum class Kind { kData, kCreatedName, kRemovedName };
    Kind kind = Kind::kData;
    FileId file;                      // kData: the file; names: the directory
    int keptDescriptor = -1;          // kData: a descriptor of our own on the file
    std::uint64_t offset = 0;         // kData: where the old bytes go back
    std::vector<std::byte> oldBytes;  // kData
    std::uint64_t oldSize = 0;        // kData
    std::string path;                 // names: the name created or removed
    std::string savedPath;            // kRemovedName: a second link that keeps the file
};

struct Injector {
    std::mutex mutex;
    Plan plan;
    std::uint64_t seen = 0;
    bool failed = false;
    std::vector<Change> changes;  // oldest first
    // Descriptors opened to reach tracked files after the library closed them.
    std::vector<std::pair<FileId, int>> kept;
    std::uint64_t savedNames = 0;
};

Injector& injector() {
    static Injector instance;
    return instance;
}

bool fileIdOf(int descriptor, FileId& out) {
    struct stat st {};
    if (::fstat(descriptor, &st) != 0) return false;
    out = {st.st_dev, st.st_ino};
    return true;
}

std::string directoryOf(const char* path) {
    std::string directory(path);
    const auto slash = directory.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : directory.substr(0, slash);
}

bool directoryIdOf(const char* path, FileId& out) {
    struct stat st {};
    if (::stat(directoryOf(path).c_str(), &st) != 0) return false;
    out = {st.st_dev, st.st_ino};
    return true;
}

[[noreturn]] void killProcess() {
    ::kill(::getpid(), SIGKILL);
    ::_exit(137);  // not reached
}

void writeAll(int descriptor, std::uint64_t offset, std::span<const std::byte> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::pwrite(descriptor, data.data() + done, data.size() - done,
                             static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// A descriptor of the injector's own on the file open on `descriptor`: a new open file
// description, so it holds none of the library's share locks.
int keptDescriptorFor(Injector& in, int descriptor, const FileId& id) {
    for (const auto& [known, fd] : in.kept)
        if (known == id) return fd;
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    int fd = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    in.kept.emplace_back(id, fd);
    return fd;
}

// Records what a change of [offset, offset + length) and of the size to `newSize` would
// lose, so that a power loss can put it back.
void trackData(Injector& in, int descriptor, std::uint64_t offset, std::uint64_t length) {
    FileId id;
    if (!fileIdOf(descriptor, id)) return;
    struct stat st {};
    if (::fstat(descriptor, &st) != 0) return;
    Change change;
    change.kind = Change::Kind::kData;
    change.file = id;
    change.keptDescriptor = keptDescriptorFor(in, descriptor, id);
    change.offset = offset;
    change.oldSize = static_cast<std::uint64_t>(st.st_size);
    if (offset < change.oldSize) {
        const std::uint64_t end = std::min(change.oldSize, offset + length);
        change.oldBytes.resize(static_cast<std::size_t>(end - offset));
        std::size_t got = 0;
        while (got < change.oldBytes.size()) {
            ssize_t n = ::pread(descriptor, change.oldBytes.data() + got,
                                change.oldBytes.size() - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        change.oldBytes.resize(got);
    }
    in.changes.push_back(std::move(change));
}

// Takes back every change not on stable storage, newest first, and kills the process.
[[noreturn]] void losePower(Injector& in) {
    for (auto it = in.changes.rbegin(); it != in.changes.rend(); ++it) {
        switch (it->kind) {
            case Change::Kind::kData:
                if (it->keptDescriptor < 0) break;
                writeAll(it->keptDescriptor, it->offset, it->oldBytes);
                while (::ftruncate(it->keptDescriptor, static_cast<off_t>(it->oldSize)) != 0 &&
                       errno == EINTR) {
                }
                break;
            case Change::Kind::kCreatedName:
                ::unlink(it->path.c_str());
                break;
            case Change::Kind::kRemovedName:
                ::rename(it->savedPath.c_str(), it->path.c_str());
                break;
        }
    }
    killProcess();
}

// Counts one operation; returns the errno it must fail with, or does not return.
int count(Injector& in, bool isWrite, int descriptor, std::uint64_t offset,
          std::span<const std::byte> data) {
    ++in.seen;
    if (in.seen != in.plan.at) return 0;
    switch (in.plan.action) {
        case Action::kCount:
            return 0;
        case Action::kKill:
            killProcess();
        case Action::kFail:
            in.failed = true;
            return in.plan.error;
        case Action::kCutWrite:
            if (isWrite) writeAll(descriptor, offset, data.first(data.size() / 2));
            killProcess();
        case Action::kPowerLoss:
            losePower(in);
    }
    return 0;
}

bool tracking(const Injector& in) {
    return in.plan.action == Action::kPowerLoss && in.seen < in.plan.at;
}

}  // namespace

void arm(const Plan& plan) noexcept {
    disarm();
    Injector& in = injector();
    std::lock_guard lock(in.mutex);
    in.plan = plan;
    detail::armed.store(true, std::memory_order_relaxed);
}

void disarm() noexcept {
    Injector& in = injector();
    std::lock_guard lock(in.mutex);
    detail::armed.store(false, std::memory_order_relaxed);
    for (const Change& c : in.changes)
        if (c.kind == Change::Kind::kRemovedName) ::unlink(c.savedPath.c_str());
    for (const auto& [id, fd] : in.kept) ::close(fd);
    in.changes.clear();
    in.kept.clear();
    in.seen = 0;
    in.failed = false;
    in.plan = {};
}

std::uint64_t operationsSeen() noexcept {
    Injector& in = injector();
    std::lock_guard lock(in.mutex);
    return in.seen;
}

bool failureInjected() noexcept {
    Injector& in = injector();
    std::lock_guard lock(in.mutex);
    return in.failed;
}

int beforeWrite(int descriptor, std::uint64_t offset, std::span<const std::byte> data) noexcept {
    Injector& in = injector();
    std::lock_guard lock(in.mutex);
    if (int err = count(in, true, descriptor, offset, data); err != 0) return err;
    if (tracking(in)) trackData(in, descriptor, offset, data.size());
    return 0;
}

int beforeTruncate(int descriptor, std::uint64_t length) noexcept {
    Injector& in = injector();
    std::lock_guard lock(in.mutex);
    if (int err = count(in, false, descriptor, 0, {}); err != 0) return err;
    // A cut loses the bytes from `length` on; a growth loses nothing but the size.
    if (tracking(in)) trackData(in, descriptor, length, UINT64_MAX - length);
    return 0;
}

int beforeSync(int descriptor) noexcept {
    Injector& in = injector();
    std::lock_guard lock(in.mutex);
    return count(in, false, descriptor, 0, {});
}

void afterSync(int descriptor) noexcept {
    Injector& in = injector();
    std::lock_guard lock(in.mutex);
    FileId id;
    if (!fileIdOf(descriptor, id)) return;
    std::erase_if(in.changes,
                  [&](const Change& c) { return c.kind == Change::Kind::kData && c.file == id; });
}

int beforeCreate(const char* path) noexcept {
    Injector& in = injector();
    std::lock_guard lock(in.mutex);
    if (int err = count(in, false, -1, 0, {}); err != 0) return err;
    struct stat st {};
    if (tracking(in) && ::lstat(path, &st) != 0 && errno == ENOENT) {
        Change change;
        change.kind = Change::Kind::kCreatedName;
        change.path = path;
        if (directoryIdOf(path, change.file)) in.changes.push_back(std::move(change));
    }
    return 0;
}

int beforeRemove(const char* path) noexcept {
    Injector& in = injector();
    std::lock_guard lock(in.mutex);
    if (int err = count(in, false, -1, 0, {}); err != 0) return err;
    struct stat st {};
    if (tracking(in) && ::lstat(path, &st) == 0) {
        // A second name keeps the file, so that a lost removal can bring it back.
        Change change;
        change.kind = Change::Kind::kRemovedName;
        change.path = path;
        change.savedPath = change.path + ".fault-injection-removed-" + std::to_string(::getpid()) +
                           "-" + std::to_string(++in.savedNames);
        if (directoryIdOf(path, change.file) && ::link(path, change.savedPath.c_str()) == 0)
            in.changes.push_back(std::move(change));
    }
    return 0;
}

int beforeSyncDirectory(const char* /*path*/) noexcept {
    Injector& in = injector();
    std::lock_guard lock(in.mutex);
    return count(in, false, -1, 0, {});
}

void afterSyncDirectory(const char* path) noexcept {
    Injector& in = injector();
    std::lock_guard lock(in.mutex);
    FileId directory;
    if (!directoryIdOf(path, directory)) return;
    std::erase_if(in.changes, [&](const Change& c) {
        if (c.kind == Change::Kind::kData || !(c.file == directory)) return false;
        if (c.kind == Change::Kind::kRemovedName) ::unlink(c.savedPath.c_str());
        return true;
    });
}

}  // namespace qel::platform::fault_injection
