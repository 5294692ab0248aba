// The journal of indexed files: a writer killed at any moment leaves a file that the next
// open brings back to exactly the requests that had returned; checkpoints, failed closes
// and a journal that does not agree with its file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "indexed/isam_file_block.h"
#include "indexed/isam_test_support.h"
#include "indexed/journal.h"

namespace qel::filesys::indexed {
namespace {

using testing::IsamTest;
using testing::Key;

// Records of 40 bytes: primary key at 1 (8 bytes), an alternate key with duplicates at 9.
std::string recordFor(int id, int version) {
    char buf[41];
    std::snprintf(buf, sizeof buf, "P%07dA%03d-v%04d-padding-padding-pad", id, id % 37,
                  version % 10000);
    return std::string(buf, 40);
}

class JournalTest : public IsamTest {
  protected:
    void SetUp() override {
        IsamTest::SetUp();
        ASSERT_EQ(create("f", 40, 40, {{1, 8}, {9, 4, true}}), POVFS_OK);
    }
    std::string journalPath() const { return path("f") + "-journal"; }

    // Every record by primary key order, and the same set through the alternate key.
    std::map<std::string, std::string> contents(void*& h) {
        std::map<std::string, std::string> out;
        for (auto r = read(h, POVFS_ISAM_READ_FIRST, 0); r.status != POVFS_END_OF_FILE;
             r = read(h, POVFS_ISAM_READ_NEXT, 0)) {
            EXPECT_TRUE(r.status == POVFS_OK) << r.status;
            if (r.status != POVFS_OK) break;
            out[r.record.substr(0, 8)] = r.record;
        }
        std::map<std::string, std::string> byAlternate;
        for (auto r = read(h, POVFS_ISAM_READ_LAST, 1); r.status != POVFS_END_OF_FILE;
             r = read(h, POVFS_ISAM_READ_PREVIOUS, 1)) {
            EXPECT_TRUE(r.status == POVFS_OK || r.status == POVFS_DUPLICATE_ALTERNATE)
                << r.status;
            if (r.status != POVFS_OK && r.status != POVFS_DUPLICATE_ALTERNATE) break;
            byAlternate[r.record.substr(0, 8)] = r.record;
        }
        EXPECT_EQ(byAlternate, out);
        return out;
    }

    // Runs `requests` changing requests in a child that is killed right after the last
    // one returned; the model gets the same requests.
    void runAndKill(int requests, std::map<std::string, std::string>& model, int seed,
                    std::uint64_t checkpointAfter = 0) {
        std::map<std::string, std::string> before = model;
        std::srand(unsigned(seed));
        struct Step {
            int kind, id, version;
        };
        std::vector<Step> steps;
        for (int i = 0; i < requests; ++i) {
            const int id = std::rand() % 300;
            const std::string key = recordFor(id, 0).substr(0, 8);
            const bool present = model.count(key) != 0;
            const int kind = !present ? 0 : (std::rand() % 2 ? 1 : 2);
            steps.push_back({kind, id, seed * 1000 + i});
            if (kind == 0 || kind == 1)
                model[key] = recordFor(id, seed * 1000 + i);
            else
                model.erase(key);
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            void* h = nullptr;
            if (open("f", POVFS_OPEN_INPUT_OUTPUT, h) != POVFS_OK) ::_exit(3);
            if (checkpointAfter)
                static_cast<IsamFileBlock*>(h)->journal->setCheckpointAfterBytes(checkpointAfter);
            for (const Step& s : steps) {
                const std::string rec = recordFor(s.id, s.version);
                int st;
                if (s.kind == 0) {
                    st = write(h, rec);
                } else {
                    if (read(h, POVFS_ISAM_READ_EQUAL, 0, rec.substr(0, 8)).status != POVFS_OK)
                        ::_exit(4);
                    st = s.kind == 1 ? rewrite(h, rec) : erase(h);
                }
                if (st != POVFS_OK && st != POVFS_DUPLICATE_ALTERNATE) ::_exit(5);
            }
            ::kill(::getpid(), SIGKILL);
            ::_exit(6);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
        (void)before;
    }
};

TEST_F(JournalTest, JournalLivesWhileOpenForWritingAndGoesAtCleanClose) {
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
    EXPECT_TRUE(std::filesystem::exists(journalPath()));
    ASSERT_EQ(write(h, recordFor(1, 1)), POVFS_OK);
    ASSERT_EQ(close(h), POVFS_OK);
    EXPECT_FALSE(std::filesystem::exists(journalPath()));
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT, h), POVFS_OK);
    EXPECT_FALSE(std::filesystem::exists(journalPath()));
    EXPECT_EQ(contents(h).size(), 1u);
}

TEST_F(JournalTest, KilledWriterLosesNothingThatReturned) {
    std::map<std::string, std::string> model;
    // Several generations of the file: each run starts on what the last recovery left, with
    // and without checkpoints in the middle of the run.
    for (int run = 1; run <= 6; ++run) {
        // The last runs write their journal with durable requests instead of mapping it.
        if (run >= 5) ::setenv("POVFS_SYNC", "FULL", 1);
        runAndKill(150, model, run, run % 2 ? 0 : 2048);
        ASSERT_TRUE(std::filesystem::exists(journalPath()));
        void* h = nullptr;
        ASSERT_EQ(open("f", run % 3 ? POVFS_OPEN_INPUT_OUTPUT : POVFS_OPEN_INPUT, h), POVFS_OK);
        EXPECT_EQ(contents(h), model) << "run " << run;
        std::vector<std::uint8_t> area(sizeof(FileAttributes) + 2 * sizeof(KeyDescription));
        std::uint32_t size = std::uint32_t(area.size());
        char zero = 0;
        ASSERT_EQ(_povpIsam(POVFS_ISAM_GET_ATTRIBUTES, &h, area.data(), &size, &zero, 0),
                  POVFS_OK);
        FileAttributes a{};
        std::memcpy(&a, area.data(), sizeof a);
        EXPECT_EQ(a.recordCount, model.size());
        ASSERT_EQ(close(h), POVFS_OK);
        EXPECT_FALSE(std::filesystem::exists(journalPath()));
    }
    ::unsetenv("POVFS_SYNC");
}

TEST_F(JournalTest, InputOpenWaitsForNoWriterAndRecoversALeftJournal) {
    std::map<std::string, std::string> model;
    runAndKill(40, model, 7);
    void* writer = nullptr;
    void* reader = nullptr;
    // The recovery happens under the writer's own open, which the reader cannot share.
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, writer), POVFS_OK);
    EXPECT_EQ(open("f", POVFS_OPEN_INPUT, reader), POVFS_SHARING_VIOLATION);
    EXPECT_EQ(contents(writer), model);
    ASSERT_EQ(close(writer), POVFS_OK);
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT, reader), POVFS_OK);
    EXPECT_EQ(contents(reader), model);
}

TEST_F(JournalTest, TornLastEntryIsIgnored) {
    std::map<std::string, std::string> model;
    runAndKill(30, model, 8);
    // Cut the journal inside its last entry: that request never returned.
    JournalContents entries;
    {
        platform::File file;
        ASSERT_EQ(platform::File::open(journalPath().c_str(),
                                       platform::FileAccess::kReadShared, file),
                  0);
        ASSERT_EQ(readJournal(file, entries), JournalRead::kEntries);
        ASSERT_FALSE(entries.redo.empty());
    }
    std::filesystem::resize_file(journalPath(), entries.validEnd - 5);
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT, h), POVFS_OK);
    // Everything but the last request, which differs from what came before it.
    EXPECT_NE(contents(h), model);
}

TEST_F(JournalTest, JournalThatDisagreesWithItsFileGivesDamaged) {
    std::map<std::string, std::string> model;
    runAndKill(20, model, 9);
    // Cut the data file below the journal's checkpoint end.
    std::filesystem::resize_file(path("f"), 100);
    void* h = nullptr;
    EXPECT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_FILE_DAMAGED);
    EXPECT_TRUE(std::filesystem::exists(journalPath()));
}

TEST_F(JournalTest, CreateDropsTheJournalOfTheFileItReplaces) {
    std::map<std::string, std::string> model;
    runAndKill(30, model, 10);
    ASSERT_TRUE(std::filesystem::exists(journalPath()));
    ASSERT_EQ(create("f", 40, 40, {{1, 8}, {9, 4, true}}), POVFS_OK);
    EXPECT_FALSE(std::filesystem::exists(journalPath()));
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
    EXPECT_TRUE(contents(h).empty());
}

TEST_F(JournalTest, FileOfAnotherKindUnderTheJournalsNameIsLeftAlone) {
    const std::string text = "a file of the user's that happens to carry this name\n";
    { std::ofstream(journalPath()) << text; }
    void* h = nullptr;
    EXPECT_EQ(open("f", POVFS_OPEN_INPUT, h), POVFS_FILE_DAMAGED);
    EXPECT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_FILE_DAMAGED);
    std::ifstream in(journalPath());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

// A record of nearly the longest length a slot holds: its original bytes are saved in
// pieces, each an entry that recovery reads back.
TEST_F(JournalTest, OverwriteOfAHugeRecordIsRecovered) {
    constexpr std::uint32_t kLongest = 0xFFFFFFu - 4;
    ASSERT_EQ(create("big", 8, kLongest, {{1, 8}}), POVFS_OK);
    std::string first(kLongest - 16, 'a');
    first.replace(0, 8, "K0000001");
    void* h = nullptr;
    ASSERT_EQ(open("big", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
    ASSERT_EQ(write(h, first), POVFS_OK);
    ASSERT_EQ(close(h), POVFS_OK);
    std::string second = first;
    std::fill(second.begin() + 8, second.end(), 'b');
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        void* w = nullptr;
        if (open("big", POVFS_OPEN_INPUT_OUTPUT, w) != POVFS_OK) ::_exit(3);
        if (read(w, POVFS_ISAM_READ_EQUAL, 0, "K0000001", 0).status != POVFS_OK) ::_exit(4);
        if (rewrite(w, second) != POVFS_OK) ::_exit(5);
        if (write(w, "K0000002 small") != POVFS_OK) ::_exit(6);
        ::kill(::getpid(), SIGKILL);
        ::_exit(7);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
    ASSERT_EQ(open("big", POVFS_OPEN_INPUT, h), POVFS_OK);
    const auto got = read(h, POVFS_ISAM_READ_EQUAL, 0, "K0000001", kLongest);
    ASSERT_EQ(got.status, POVFS_OK);
    EXPECT_TRUE(got.record == second);
    EXPECT_EQ(read(h, POVFS_ISAM_READ_EQUAL, 0, "K0000002").status, POVFS_OK);
}

TEST_F(JournalTest, HeaderlessJournalIsDropped) {
    { std::ofstream(journalPath()) << "short"; }
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT, h), POVFS_OK);
    EXPECT_FALSE(std::filesystem::exists(journalPath()));
}

}  // namespace
}  // namespace qel::filesys::indexed
