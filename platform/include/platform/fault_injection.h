// Fault injection for crash tests: a process-wide injector that sees every changing file
// operation made through platform::File and, when armed, acts at the Nth one.
//
// Counted operations (numbered 1, 2, ... from the moment of arming):
//   File::writeAt, File::truncate, File::syncData, File::create (the open that creates or
//   reuses the name; emptying an existing file counts again as its truncate),
//   File::remove, File::syncDirectoryOf, and File::allocate when it grows the file (as
//   a truncate to the new length).
// Opens, reads, size queries and closes are not counted: they change nothing on disk.
//
// Actions at operation N (the operation itself is never performed, except for the first
// half of a cut write):
//   kCount      only count (the unarmed run that measures a workload);
//   kKill       SIGKILL on the process, as a killed program;
//   kFail       the operation fails with the chosen errno (e.g. ENOSPC) and the run goes on;
//   kCutWrite   a write puts its first half on the file, then the process is killed
//               (any other operation at N is a plain kill);
//   kPowerLoss  every change not yet on stable storage is taken back, newest first, then
//               the process is killed. A write or truncate is on stable storage once its
//               file's syncData has returned; a create or remove once syncDirectoryOf of
//               its name has returned. Taken back: the bytes a write overwrote and the
//               size before it, the bytes and size a truncate cut, a new name made by
//               create (the name is removed), a name removed (it is put back with the
//               contents the file had). Changes made before arming count as stable.
//               Not simulated: writes reaching the disk partly or out of order (every
//               unsynced write is lost, the worst case), file size or time metadata
//               lost apart from the data, and other processes' files.
//
// Costs one relaxed atomic load and branch per file operation when not armed. Meant for
// tests: a test forks, arms the child and lets the library run in the child.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qel::platform::fault_injection {

enum class Action { kCount, kKill, kFail, kCutWrite, kPowerLoss };

struct Plan {
    Action action = Action::kCount;
    std::uint64_t at = 0;  // the operation (1-based) that triggers the action
    int error = 0;         // kFail: the errno the operation fails with
};

// Starts counting from zero and arms the action; replaces any previous plan.
void arm(const Plan& plan) noexcept;
// Stops counting and forgets every tracked change (nothing is taken back).
void disarm() noexcept;
// Operations counted since arming.
std::uint64_t operationsSeen() noexcept;
// Whether a kFail action has fired since arming.
bool failureInjected() noexcept;

namespace detail {
extern std::atomic<bool> armed;
}  // namespace detail

// Hooks called by platform::File before the operation. A non-zero result is the errno
// the operation must fail with; they may also not return (kill).
int beforeWrite(int descriptor, std::uint64_t offset, std::span<const std::byte> data) noexcept;
int beforeTruncate(int descriptor, std::uint64_t length) noexcept;
int beforeSync(int descriptor) noexcept;
int beforeCreate(const char* path) noexcept;
int beforeRemove(const char* path) noexcept;
int beforeSyncDirectory(const char* path) noexcept;
// Hooks called after a successful sync: the file's (or directory's) changes are stable.
void afterSync(int descriptor) noexcept;
void afterSyncDirectory(const char* path) noexcept;

// True when an injector is armed: the only test on the path of an unarmed file operation.
inline bool active() noexcept {
    return detail::armed.load(std::memory_order_relaxed);
}

}  // namespace qel::platform::fault_injection
