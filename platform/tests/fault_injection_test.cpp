/*
 * Tests the fault injector that sits under File. It counts only the operations that change files
 * or directories, fails one chosen operation with a given errno, kills the process before an
 * operation or halfway through a write, and simulates a power loss that undoes every change not
 * yet synced. Plans that kill the process run in a forked child, so the parent survives to inspect
 * the files that remain. Each test disarms in teardown, so no plan carries over into the next
 * test.
 */
#include "platform/fault_injection.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/file.h"

namespace qel::platform {
namespace {

namespace fi = fault_injection;

// Views a string's characters as bytes without copying them, so the string must outlive the
// returned span.
std::span<const std::byte> bytesOf(const std::string& s) {
    return std::as_bytes(std::span(s.data(), s.size()));
}

class FaultInjectionTest : public ::testing::Test {
  public:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, which is why the template lives in a
        // writable string.
        std::string templ = (std::filesystem::temp_directory_path() / "fault-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        // Disarming here also covers a test that stopped early on a failed ASSERT while a plan was
        // still armed.
        fi::disarm();
        std::filesystem::remove_all(dir_);
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    std::string contents(const char* name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void makeFile(const char* name, const std::string& text) const {
        File f;
        ASSERT_EQ(File::create(path(name).c_str(), f), 0);
        ASSERT_EQ(f.writeAt(0, bytesOf(text)), 0);
    }

    // Runs `body` in a child process with `plan` armed; returns the child's wait status.
    static int inChild(const fi::Plan& plan, const std::function<void()>& body) {
        // The plan is armed only in the child, so a kill or power loss ends the child and never
        // the test runner.
        const pid_t pid = ::fork();
        if (pid == 0) {
            fi::arm(plan);
            // If body returns early, for example because an open failed, the child exits with
            // status 0, which killed() rejects.
            body();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
    // A kill plan counts as fired only if the child died from SIGKILL; a normal exit or any other
    // signal does not count.
    static bool killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

    std::filesystem::path dir_;
};

// The plan {kCount, 0, 0} only counts operations and injects nothing.
TEST_F(FaultInjectionTest, CountsTheChangingOperationsOnly) {
    fi::arm({fi::Action::kCount, 0, 0});
    File f;
    ASSERT_EQ(File::create(path("a").c_str(), f), 0);  // create, and its emptying truncate
    ASSERT_EQ(f.writeAt(0, bytesOf("abc")), 0);
    std::byte buf[4];
    std::size_t got = 0;
    ASSERT_EQ(f.readAt(0, buf, got), 0);
    std::uint64_t size = 0;
    ASSERT_EQ(f.size(size), 0);
    ASSERT_EQ(f.truncate(2), 0);
    ASSERT_EQ(f.syncData(), 0);
    ASSERT_EQ(f.close(), 0);
    File g;
    ASSERT_EQ(File::open(path("a").c_str(), FileAccess::kReadShared, g), 0);
    EXPECT_TRUE(File::exists(path("a").c_str()));
    ASSERT_EQ(File::syncDirectoryOf(path("a").c_str()), 0);
    ASSERT_EQ(File::remove(path("a").c_str()), 0);
    // The seven counted operations are create and its truncate (2), writeAt (3), truncate (4),
    // syncData (5), syncDirectoryOf (6) and remove (7). readAt, size, close, open and exists
    // change nothing and are not counted.
    EXPECT_EQ(fi::operationsSeen(), 7u);

    fi::disarm();
    File h;
    ASSERT_EQ(File::create(path("b").c_str(), h), 0);
    // Disarming resets the count, so a create made afterwards leaves the count at zero.
    EXPECT_EQ(fi::operationsSeen(), 0u);
}

// Each kind of operation, failed at once: it returns the errno's system error and has
// done nothing; the next operation runs normally.
TEST_F(FaultInjectionTest, FailsTheArmedOperationAndNoOther) {
    // Each case pairs an operation with a check that its failure left the files as they were. The
    // sync cases have nothing visible to check.
    const struct {
        const char* what;
        std::function<int(FaultInjectionTest&, File&)> operation;
        std::function<void(FaultInjectionTest&)> unchanged;
    } cases[] = {
        {"write", [](auto&, File& f) { return f.writeAt(1, bytesOf("XY")); },
         [](auto& t) { EXPECT_EQ(t.contents("a"), "0123"); }},
        {"truncate", [](auto&, File& f) { return f.truncate(1); },
         [](auto& t) { EXPECT_EQ(t.contents("a"), "0123"); }},
        {"sync", [](auto&, File& f) { return f.syncData(); }, [](auto&) {}},
        {"create",
         [](auto& t, File&) {
             File n;
             return File::create(t.path("new").c_str(), n);
         },
         [](auto& t) { EXPECT_FALSE(File::exists(t.path("new").c_str())); }},
        {"remove", [](auto& t, File&) { return File::remove(t.path("a").c_str()); },
         [](auto& t) { EXPECT_EQ(t.contents("a"), "0123"); }},
        {"directory sync",
         [](auto& t, File&) { return File::syncDirectoryOf(t.path("a").c_str()); }, [](auto&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is recreated as "0123" for every case, so the checks do not depend on what
        // earlier cases did.
        makeFile("a", "0123");
        File f;
        ASSERT_EQ(File::open(path("a").c_str(), FileAccess::kReadWriteExclusive, f), 0);
        // Arming after the open means the operation under test is the first one counted, and it is
        // the one that fails with ENOSPC.
        fi::arm({fi::Action::kFail, 1, ENOSPC});
        EXPECT_EQ(c.operation(*this, f), systemErrorFromErrno(ENOSPC));
        EXPECT_TRUE(fi::failureInjected());
        c.unchanged(*this);
        // Operation 2 runs normally, so the injection fired exactly once.
        EXPECT_EQ(f.writeAt(0, bytesOf("9")), 0);  // operation 2 is not touched
        EXPECT_EQ(contents("a").substr(0, 1), "9");
        fi::disarm();
    }
}

TEST_F(FaultInjectionTest, KillStopsBeforeTheArmedOperation) {
    makeFile("a", "");
    // Operation 3 is the third write: "A" and "B" land and the child is killed before "C", so the
    // file holds "AB".
    const int status = inChild({fi::Action::kKill, 3, 0}, [&] {
        File f;
        if (File::open(path("a").c_str(), FileAccess::kReadWriteExclusive, f) != 0) return;
        for (int i = 0; i < 4; ++i)
            f.writeAt(std::uint64_t(i), bytesOf(std::string(1, char('A' + i))));
    });
    EXPECT_TRUE(killed(status));
    EXPECT_EQ(contents("a"), "AB");
}

TEST_F(FaultInjectionTest, CutWritePutsTheFirstHalfThenKills) {
    makeFile("a", "");
    // Operation 2 is the eight-byte write: its first half "1234" lands after "xxxx" before the
    // kill, and the third write never runs.
    const int status = inChild({fi::Action::kCutWrite, 2, 0}, [&] {
        File f;
        if (File::open(path("a").c_str(), FileAccess::kReadWriteExclusive, f) != 0) return;
        f.writeAt(0, bytesOf("xxxx"));
        f.writeAt(4, bytesOf("12345678"));
        f.writeAt(12, bytesOf("never"));
    });
    EXPECT_TRUE(killed(status));
    EXPECT_EQ(contents("a"), "xxxx1234");
}

// Everything not synced is lost: data since the file's last sync (writes past the end,
// overwrites and cuts alike), names created or removed since their directory's last sync.
TEST_F(FaultInjectionTest, PowerLossTakesBackEveryUnsyncedChange) {
    makeFile("a", "0123456789");
    makeFile("kept-removal", "still here");
    makeFile("removed", "gone");
    // Counting to 1000 lets every step below finish. The loop of failed removes then drives the
    // count past 1000, where the power loss fires, so removes count even when the name does not
    // exist.
    const int status = inChild({fi::Action::kPowerLoss, 1000, 0}, [&] {
        File a;
        if (File::open(path("a").c_str(), FileAccess::kReadWriteExclusive, a) != 0) return;
        a.writeAt(0, bytesOf("AB"));
        a.syncData();                    // "AB23456789" is stable
        a.writeAt(2, bytesOf("CD"));     // overwrite
        a.writeAt(10, bytesOf("tail"));  // growth
        a.truncate(4);                   // cut
        a.writeAt(20, bytesOf("far"));   // growth with a hole
        a.close();                       // closing keeps nothing

        File c;  // a new name made stable, its data not
        File::create(path("c").c_str(), c);
        File::remove(path("removed").c_str());
        File::syncDirectoryOf(path("c").c_str());
        c.writeAt(0, bytesOf("ccc"));

        File b;  // a new name whose directory is not synced again: lost with its data
        File::create(path("b").c_str(), b);
        b.writeAt(0, bytesOf("bbb"));
        b.syncData();
        File::remove(path("kept-removal").c_str());  // never made stable: comes back

        File d;  // the injector's own descriptors hold no share lock
        // If the injector's own descriptors held a share lock on "a", this exclusive open would
        // fail and the child would exit with status 3 instead of being killed.
        if (File::open(path("a").c_str(), FileAccess::kReadWriteExclusive, d) != 0) ::_exit(3);
        for (int i = 0; i < 2000; ++i) File::remove(path("no-such-name").c_str());
    });
    EXPECT_TRUE(killed(status)) << status;
    // Only the data synced after writing "AB" survives. The overwrite, the growth, the cut and the
    // hole are all undone.
    EXPECT_EQ(contents("a"), "AB23456789");
    EXPECT_FALSE(File::exists(path("b").c_str()));
    EXPECT_TRUE(File::exists(path("c").c_str()));
    // "c" survives because its directory was synced after its create, but its three bytes were
    // written after that sync and were never synced, so they are lost.
    EXPECT_EQ(contents("c"), "");
    EXPECT_EQ(contents("kept-removal"), "still here");
    EXPECT_FALSE(File::exists(path("removed").c_str()));
    // No second name is left behind.
    int names = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_)) ++names;
    // Three names remain: "removed" stays gone, "b" is undone, and "kept-removal" is restored.
    EXPECT_EQ(names, 3);  // a, c, kept-removal
}

}  // namespace
}  // namespace qel::platform
