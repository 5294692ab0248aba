// A load that fails exits 2 with the line and the reason, and leaves nothing behind: no
// new file, no working file, and an existing file as it was.
#include <string>
#include <vector>

#include "dump_test_support.h"
#include "indexed/journal.h"

namespace qel::povfs::testing {
namespace {

// Shared header of most cases: an indexed file with records of 4 to 20 bytes and two keys, the
// second marked dup.
const std::string kIndexedHeader =
    "povfs-dump 1 organisation=indexed version=current min=4 max=20 third=0 options=0 "
    "keys=1:2,3:2:dup records=3 format=escaped\n";

class PovfsLoadFailure : public DumpTest {
  protected:
    // Loads `text` into "target", expects exit 2 with `message` in the errors and an
    // untouched folder.
    void expectRefused(const std::string& text, const std::string& message, bool replace = false) {
        // The listing is taken before the load; comparing it after proves that no target and no
        // working file were left.
        const std::vector<std::string> before = filesInDir();
        const Run r = load("target", text, replace);
        EXPECT_EQ(r.status, 2) << text;
        // The message is looked up as a substring, so the exact wording around it may vary.
        EXPECT_NE(r.errors.find(message), std::string::npos) << text << "\n-> " << r.errors;
        EXPECT_EQ(filesInDir(), before) << text;
    }
};

TEST_F(PovfsLoadFailure, DumpsThatAreNotWholeAreRefusedWithTheirLine) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "line 1: the dump is empty"},
        {"povfs-dump 2 whatever\n", "line 1: dump version 2 is not known"},
        {kIndexedHeader.substr(0, kIndexedHeader.size() - 1), "line 1: the dump ends before"},
        {kIndexedHeader + "aaXX\nbbXX\n", "line 4: the dump ends before its end line"},
        {kIndexedHeader + "aaXX\nbbX", "line 3: the dump ends before its end line"},
        {kIndexedHeader + "aaXX\nbbXX\npovfs-end records=3\n",
         "line 4: the end line counts 3 records, 2 were read"},
        {kIndexedHeader + "aaXX\nbbXX\npovfs-end records=1\n",
         "line 4: the end line counts 1 records, 2 were read"},
        {kIndexedHeader + "aaXX\npovfs-end rec=1\n", "line 3: the end line is not"},
        {kIndexedHeader + "aaXX\npovfs-end records=1\nccXX\n", "line 4: text after the end line"},
        {kIndexedHeader + "aaXX\nb\\x4gXX\npovfs-end records=2\n",
         "line 3: column 2: not a record in the escaped format"},
        {kIndexedHeader + "aaXX\naaYY\npovfs-end records=2\n",
         "line 3: the record was refused: duplicate key (status 5)"},
        // A key without duplicates is put in after the last record: the later record of
        // the two is named all the same.
        {"povfs-dump 1 organisation=indexed version=current min=4 max=20 third=0 options=0 "
         "keys=1:2,3:2 format=escaped\naaXX\nbbYY\nccXX\nddZZ\npovfs-end records=4\n",
         "line 4: the record was refused: duplicate key (status 5)"},
        {kIndexedHeader + "aaX\npovfs-end records=1\n",
         "line 2: the record was refused: record length outside the file's limits (status 14)"},
        {kIndexedHeader + "aa" + std::string(100, 'x') + "\npovfs-end records=1\n",
         "line 2: the line is longer than any record of the file can be"},
        {"povfs-dump 1 organisation=indexed version=current min=4 max=20 third=0 options=0 "
         "keys=1:2,19:4 format=escaped\npovfs-end records=0\n",
         "the file cannot be made: not a data file of this system, or attributes refused (status "
         "21)"},
        {"povfs-dump 1 organisation=sequential min=0 max=20 third=0 options=0 keys=0 "
         "format=hex\n0a0\npovfs-end records=1\n",
         "line 2: column 3: not a record in the hex format"},
    };
    // All cases load into the same "target" without replace; since a refused load leaves nothing,
    // no case sees a file left by an earlier one.
    for (const auto& c : cases) expectRefused(c.text, c.message);
}

TEST_F(PovfsLoadFailure, AnExistingFileIsReplacedOnlyWhenAskedAndOnlyByAWholeLoad) {
    // An existing target with one record, "old"; its bytes are kept to prove that the refusals
    // below leave it alone.
    makeSequential("target", 20, {bytesOf("old")});
    const std::string before = fileBytes(path("target"));
    const std::string good =
        "povfs-dump 1 organisation=sequential min=0 max=20 third=0 options=0 keys=0 "
        "format=escaped\nnew\npovfs-end records=1\n";
    // Without replace even a whole, valid dump is refused when the target exists.
    expectRefused(good, "target exists; it is left as it is");
    // Cutting the last four characters leaves the end line unfinished, so the load fails even
    // though replace is set.
    expectRefused(good.substr(0, good.size() - 4), "the dump ends before its end line", true);
    // An indexed dump with two records sharing the unique key; it fails part way, after records
    // have been read.
    expectRefused(kIndexedHeader + "aaXX\naaXX\npovfs-end records=2\n", "duplicate key", true);
    // After three refused loads the target is unchanged byte for byte.
    EXPECT_EQ(fileBytes(path("target")), before);

    // Replace with a whole dump succeeds; the folder then holds only the new target.
    const Run r = load("target", good, true);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(contents("target", false).byKey[0], std::vector<Bytes>{bytesOf("new")});
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"target"});
}

TEST_F(PovfsLoadFailure, AnIndexedFileReplacedByASequentialOneLeavesNoJournalBehind) {
    makeIndexed("target", 4, 20, {key(1, 2)}, {bytesOf("aaXX")});
    // A journal left beside the old file must never be applied to the new one.
    std::ofstream(filesys::indexed::Journal::nameFor(path("target").c_str())) << "stale";
    const Run r = load("target",
                       "povfs-dump 1 organisation=sequential min=0 max=20 third=0 options=0 "
                       "keys=0 format=escaped\nnew\npovfs-end records=1\n",
                       true);
    ASSERT_EQ(r.status, 0) << r.errors;
    // Only the target remains, so the stale journal was removed along with the old indexed file.
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"target"});
    EXPECT_EQ(contents("target", false).byKey[0], std::vector<Bytes>{bytesOf("new")});
}

using PovfsDumpFailure = DumpTest;

TEST_F(PovfsDumpFailure, FilesThatCannotBeReadAndOutputThatCannotBeWrittenGiveExitTwo) {
    // A name that does not exist; nothing may reach the output.
    const Run missing = dump("nothing");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.errors.find("nothing: no such file"), std::string::npos) << missing.errors;
    EXPECT_EQ(missing.output, "");

    // 200 bytes of 'j' make a file that is not a data file.
    std::ofstream(path("junk")) << std::string(200, 'j');
    const Run junk = dump("junk");
    EXPECT_EQ(junk.status, 2);
    EXPECT_NE(junk.errors.find("junk: cannot be opened: not a data file"), std::string::npos)
        << junk.errors;
    EXPECT_EQ(junk.output, "");

    // Every write to /dev/full fails with ENOSPC, so the dump's output cannot be written.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // 50 records of 100 bytes each give a dump of several kilobytes.
    makeSequential("seq", 100, std::vector<Bytes>(50, Bytes(100, 'x')));
    std::FILE* err = std::tmpfile();
    // runDump is called directly so that the failing stream can be given as its output.
    EXPECT_EQ(runDump({path("seq"), DumpFormat::kEscaped}, full, err, {}), 2);
    EXPECT_NE(readAll(err).find("cannot write the dump: No space left on device"),
              std::string::npos);
    std::fclose(err);
    std::fclose(full);
}

}  // namespace
}  // namespace qel::povfs::testing
