// Runs the built povfs on files made with the library in a folder of their own and checks
// what it writes to each stream, its exit status and what it leaves on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "isam_test_support.h"
#include "json_reader.h"

namespace {

namespace fs = std::filesystem;
using qel::filesys::indexed::testing::IsamTest;
using qel::povfs::testing::JsonValue;
using qel::povfs::testing::parseJson;

// Each usage error ends with exactly this line after the problem line.
const std::string kUsage =
    "povfs: usage: povfs info|check|dump|load|rebuild FILE [OPTIONS]  (povfs --help tells more)\n";

struct Result {
    // Stays -1 when the child did not exit normally, e.g. when a signal ended it.
    int status = -1;
    std::string out, err;
};

std::string readFile(const fs::path& path) {
    // A file that cannot be opened gives an empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Overwrites one byte of a file where it stands.
void plantByte(const fs::path& path, std::uint64_t offset, char byte) {
    // Opening for both input and output keeps the rest of the file; this mode does not create a
    // missing file.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.put(byte);
}

class PovfsProgram : public IsamTest {
  protected:
    // Runs povfs with `arguments` in the test's folder, standard input from `input`.
    Result run(const std::vector<std::string>& arguments, const std::string& input = {}) const {
        // The three streams go through files in the test folder, which the child opens as its
        // standard input, output and error.
        const fs::path in = dir_ / "run.in", out = dir_ / "run.out", err = dir_ / "run.err";
        writeFile(in, input);
        const pid_t child = ::fork();
        if (child == 0) {
            // POVFS_PROGRAM names the program; execv takes non-const char pointers, and the
            // argument strings live on in the child until execv.
            std::vector<char*> argv{const_cast<char*>(POVFS_PROGRAM)};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            const int inFd = ::open(in.c_str(), O_RDONLY);
            const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // chdir makes relative names such as "orders" or "orders.rebuilt" resolve in the test
            // folder; 125 here and 126 after a failed execv differ from povfs's 0, 1 and 2.
            if (inFd < 0 || outFd < 0 || errFd < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(125);
            ::dup2(inFd, 0);
            ::dup2(outFd, 1);
            ::dup2(errFd, 2);
            ::execv(argv[0], argv.data());
            ::_exit(126);
        }
        // waitpid blocks until the child has ended, so the output files are complete before they
        // are read.
        int wstatus = 0;
        ::waitpid(child, &wstatus, 0);
        Result result;
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        result.out = readFile(out);
        result.err = readFile(err);
        return result;
    }

    static std::string record(int number) {
        char text[32];
        // For number 12 this gives "K00012A005-payload", 18 bytes; number % 7 repeats the three
        // digits after A every seven numbers, which is what gives key 1 its duplicates.
        std::snprintf(text, sizeof text, "K%05dA%03d-payload", number, number % 7);
        return text;
    }

    // "orders": 40 records of 18 bytes, key 0 unique at 1 (6 bytes), key 1 with duplicates
    // at 7 (4 bytes).
    void makeIndexed(const std::string& name, int records = 40) {
        // Records of 10 to 64 bytes; the second key is the one that allows duplicates.
        ASSERT_EQ(create(name, 10, 64, {{1, 6}, {7, 4, true}}), 0);
        void* handle = nullptr;
        ASSERT_EQ(open(name, POVFS_OPEN_INPUT_OUTPUT, handle), 0);
        for (int i = 0; i < records; ++i) {
            // Duplicates in key 1 return POVFS_DUPLICATE_ALTERNATE, which is accepted like 0.
            const int status = write(handle, record(i));
            ASSERT_TRUE(status == 0 || status == POVFS_DUPLICATE_ALTERNATE) << status;
        }
        ASSERT_EQ(close(handle), 0);
    }

    // The records of an indexed file in primary key order.
    std::vector<std::string> recordsOf(const std::string& name) {
        void* handle = nullptr;
        std::vector<std::string> records;
        EXPECT_EQ(open(name, POVFS_OPEN_INPUT, handle), 0);
        // On a failed open the handle stays null; the EXPECT has already logged the failure, so an
        // empty list comes back.
        if (!handle) return records;
        // Walks key 0 with a 64-byte buffer and stops at the first nonzero status.
        for (auto r = read(handle, POVFS_ISAM_READ_FIRST, 0, {}, 64); r.status == 0;
             r = read(handle, POVFS_ISAM_READ_NEXT, 0, {}, 64))
            records.push_back(r.record);
        close(handle);
        return records;
    }

    void makeSequential(const std::string& name, const std::vector<std::string>& records) {
        FileAttributes attributes{};
        // Records of 1 to 100 bytes; every other attribute is zero.
        attributes.minRecordLength = 1;
        attributes.maxRecordLength = 100;
        std::uint32_t ignored = 0;
        const std::string file = path(name);
        ASSERT_EQ(_povpSeqFS(POVFS_SEQ_CREATE, nullptr, &attributes, &ignored,
                             const_cast<char*>(file.c_str()), 0), 0);
        void* handle = nullptr;
        // POVFS_OPEN_EXTEND positions the writes after any records already there.
        ASSERT_EQ(_povpSeqFS(POVFS_SEQ_OPEN, &handle, nullptr, nullptr,
                             const_cast<char*>(file.c_str()), POVFS_OPEN_EXTEND), 0);
        // Taken by value because the write needs a writable buffer.
        for (std::string r : records) {
            std::uint32_t length = static_cast<std::uint32_t>(r.size());
            ASSERT_EQ(_povpSeqFS(POVFS_SEQ_WRITE, &handle, r.data(), &length, nullptr, 0), 0);
        }
        ASSERT_EQ(_povpSeqFS(POVFS_SEQ_CLOSE, &handle, nullptr, nullptr, nullptr, 0), 0);
    }

    // Leaves `name` with a pending recovery: a child process writes one more record and
    // dies without closing, so its journal stays beside the file.
    void leaveJournal(const std::string& name, const std::string& lastRecord) {
        // A separate process writes and dies, so the journal stays behind while the test process
        // never holds the file open.
        const pid_t child = ::fork();
        if (child == 0) {
            void* handle = nullptr;
            std::string file = path(name);
            if (_povpIsam(POVFS_ISAM_OPEN, &handle, nullptr, nullptr, file.data(),
                          POVFS_OPEN_INPUT_OUTPUT) != 0)
                ::_exit(1);
            std::string r = lastRecord;
            std::uint32_t length = static_cast<std::uint32_t>(r.size());
            char key[256] = {};
            const int status = _povpIsam(POVFS_ISAM_WRITE, &handle, r.data(), &length, key, 0);
            ::_exit(status == 0 || status == POVFS_DUPLICATE_ALTERNATE ? 0 : 2);
        }
        int wstatus = 0;
        ::waitpid(child, &wstatus, 0);
        ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
        // The journal is expected as the file's name with "-journal" appended.
        ASSERT_TRUE(fs::exists(path(name + "-journal")));
    }
};

TEST_F(PovfsProgram, UsageErrorsSayWhatIsWrongAndExitTwo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string problem;
    };
    // Each problem must be the whole first line of standard error, followed by kUsage, with
    // nothing on standard output and exit 2.
    const std::vector<Case> cases = {
        {{}, "no command given"},
        {{"frobnicate", "f"}, "unknown command 'frobnicate'"},
        {{"info"}, "info: FILE missing"},
        {{"info", ""}, "info: FILE is empty"},
        {{"info", "a", "b"}, "unexpected argument 'b'"},
        {{"info", "a", "--bogus"}, "unknown option '--bogus'"},
        {{"-x", "check", "a"}, "unknown option '-x'"},
        {{"info", "--quiet=yes", "a"}, "--quiet takes no value"},
        {{"dump", "a", "--json"}, "--json does not apply to dump"},
        {{"load", "a", "--json"}, "--json does not apply to load"},
        {{"rebuild", "--json", "a"}, "--json does not apply to rebuild"},
        {{"check", "a", "--replace"}, "--replace does not apply to check"},
        {{"info", "a", "--in-place"}, "--in-place does not apply to info"},
        {{"rebuild", "a", "--in-place", "--output", "b"}, "--in-place and --output exclude each other"},
        {{"rebuild", "a", "--output"}, "--output needs a value"},
        {{"rebuild", "a", "--output="}, "--output needs a file name"},
        {{"dump", "a", "--format=binary"}, "unknown format 'binary' (escaped, hex or printable)"},
        {{"check", "a", "-q", "--progress"}, "--quiet and --progress exclude each other"},
        {{"help", "info", "extra"}, "unexpected argument 'extra'"},
        {{"--version", "info"}, "--version takes no command or options"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.arguments);
        std::string shown;
        // Quoted argument list, shown when a case fails.
        for (const auto& a : c.arguments) shown += "'" + a + "' ";
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err, "povfs: " + c.problem + "\n" + kUsage) << shown;
    }
}

TEST_F(PovfsProgram, HelpForTheProgramAndForEachCommand) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
        const Result r = run(arguments);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("  povfs rebuild FILE [--output NEW | --in-place]\n"), std::string::npos);
        EXPECT_NE(r.out.find("exit status:\n  0  success"), std::string::npos) << r.out;
    }
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"help", "load"}, {"load", "--help"}, {"load", "x", "-h"}}) {
        const Result r = run(arguments);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("usage: povfs load FILE [--replace] < DUMP [--quiet] [--progress]\n", 0),
                  0u) << r.out;
        // The command's help mentions no other command.
        EXPECT_EQ(r.out.find("rebuild"), std::string::npos) << "only the command's help";
    }
    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // QEL_VERSION is a string literal joined to the surrounding text.
    EXPECT_EQ(version.out, "povfs " QEL_VERSION "\n");
}

TEST_F(PovfsProgram, InfoOfAnIndexedFileAsTextAndJson) {
    makeIndexed("orders");
    const Result text = run({"info", "orders"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    // Lines are matched as substrings; the organisation line has no newline, so text may follow
    // it.
    for (const char* line : {"file              orders\n",
                             "organisation      indexed, current version",
                             "records           40\n",
                             "record length     10 to 64 bytes\n",
                             "keys              2\n",
                             "  key 0           position 1, length 6, no duplicates, bytes\n",
                             "  key 1           position 7, length 4, duplicates, bytes\n",
                             "recovery          none pending\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;

    // Options before the command, and after "--" a name that looks like an option.
    fs::rename(path("orders"), path("-orders"));
    const Result json = run({"--json", "info", "--", "-orders"});
    ASSERT_EQ(json.status, 0) << json.err;
    const JsonValue info = parseJson(json.out);
    EXPECT_EQ(info["file"].string(), "-orders");
    EXPECT_EQ(info["organisation"].string(), "indexed");
    EXPECT_FALSE(info["older_version"].boolean());
    EXPECT_EQ(info["record_count"].number(), 40);
    // The reported size must equal the size on disk.
    EXPECT_EQ(info["file_size"].number(), static_cast<std::int64_t>(fs::file_size(path("-orders"))));
    ASSERT_EQ(info["keys"].array().size(), 2u);
    EXPECT_EQ(info["keys"][1]["position"].number(), 7);
    EXPECT_TRUE(info["keys"][1]["duplicates"].boolean());
    EXPECT_EQ(info["keys"][1]["type"].string(), "bytes");
    ASSERT_EQ(info["indexes"].array().size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(info["indexes"][k]["entries"].number(), 40);
        // Each index has a depth of at least 1 and a root at a nonzero offset.
        EXPECT_GE(info["indexes"][k]["depth"].number(), 1);
        EXPECT_NE(info["indexes"][k]["root"].number(), 0);
    }
    EXPECT_FALSE(info["recovery_pending"].boolean());
    // An indexed file's report has no torn-tail member.
    EXPECT_FALSE(info.has("torn_tail_bytes"));
}

TEST_F(PovfsProgram, InfoTellsAPendingRecoveryAndLeavesTheJournal) {
    makeIndexed("orders");
    leaveJournal("orders", record(100));
    // The journal's bytes are kept to prove that info leaves it untouched.
    const std::string journal = readFile(path("orders-journal"));
    const Result text = run({"info", "orders"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("recovery          pending: a journal (orders-journal) waits beside"),
              std::string::npos)
        << text.out;
    const Result json = run({"info", "orders", "--json"});
    EXPECT_TRUE(parseJson(json.out)["recovery_pending"].boolean());
    EXPECT_EQ(readFile(path("orders-journal")), journal) << "info must not recover";
}

// A torn tail: info tells its bytes, check finds it (exit 1), rebuild skips it (exit 1).
TEST_F(PovfsProgram, ASequentialFileWithATornTail) {
    makeSequential("log", {"first", "second", "third"});
    {
        // Streaming the literal as a C string stops at its embedded zero, so one byte 0x07 is
        // appended, the single torn byte expected below; the braces close the stream before povfs
        // runs.
        std::ofstream(path("log"), std::ios::binary | std::ios::app) << "\x07\x00";
    }
    const Result json = run({"info", "log", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const JsonValue info = parseJson(json.out);
    EXPECT_EQ(info["organisation"].string(), "sequential");
    EXPECT_EQ(info["record_count"].number(), 3);
    EXPECT_EQ(info["torn_tail_bytes"].number(), 1);
    EXPECT_FALSE(info["writer_open_mark"].boolean());
    EXPECT_FALSE(info.has("keys"));
    const Result text = run({"info", "log"});
    EXPECT_NE(text.out.find("organisation      sequential\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("torn tail         1 bytes after the last whole record"),
              std::string::npos)
        << text.out;

    const Result check = run({"check", "log"});
    EXPECT_EQ(check.status, 1);
    // The report begins with the finding, before the summary line.
    EXPECT_EQ(check.out.rfind("sequential record at 0x", 0), 0u) << check.out;
    EXPECT_NE(check.out.find("log: 3 records checked, 1 finding: not clean\n"), std::string::npos)
        << check.out;

    // Rebuilding skips the torn byte and exits 1 because something was skipped.
    const Result rebuild = run({"rebuild", "log", "--output", "log.new"});
    EXPECT_EQ(rebuild.status, 1) << rebuild.err;
    EXPECT_NE(rebuild.out.find("kept 3 records, dropped 0, skipped 1 bytes\n"
                               "dropped or skipped:\n  sequential record at 0x"),
              std::string::npos)
        << rebuild.out;
    // The rebuilt copy has no torn tail and keeps all three records.
    const Result again = run({"info", "log.new", "--json"});
    EXPECT_EQ(parseJson(again.out)["torn_tail_bytes"].number(), 0);
    EXPECT_EQ(parseJson(again.out)["record_count"].number(), 3);
}

TEST_F(PovfsProgram, FilesThatCannotBeReadSayWhyAndExitTwo) {
    // 2000 bytes of 'x': a file that exists but is not a data file.
    writeFile(path("notes.txt"), std::string(2000, 'x'));
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"info", "notes.txt"}, "povfs: cannot read notes.txt: not a data file of ours"},
        {{"check", "notes.txt"}, "povfs: cannot check notes.txt: not a data file of ours"},
        {{"info", "missing"}, "povfs: cannot read missing: no such file (status 2)\n"},
        {{"check", "missing"}, "povfs: cannot check missing: no such file (status 2)\n"},
        {{"rebuild", "notes.txt"}, "povfs: cannot rebuild notes.txt: not a data file of ours"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.arguments);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        // rfind from position 0 checks that standard error starts with the message.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    }
    // A refused rebuild leaves no default output file.
    EXPECT_FALSE(fs::exists(path("notes.txt.rebuilt")));

    // A file a writer has open: nothing reads it, nothing replaces it.
    makeIndexed("orders");
    // The test process holds the file open as a writer while the commands below run.
    void* writer = nullptr;
    ASSERT_EQ(open("orders", POVFS_OPEN_INPUT_OUTPUT, writer), 0);
    for (const std::string command : {"info", "check"}) {
        const Result held = run({command, "orders"});
        EXPECT_EQ(held.status, 2) << command;
        EXPECT_NE(held.err.find(": in use by a writer"), std::string::npos) << held.err;
    }
    const Result inPlace = run({"rebuild", "orders", "--in-place"});
    EXPECT_EQ(inPlace.status, 2);
    EXPECT_NE(inPlace.err.find("in use by a writer"), std::string::npos) << inPlace.err;
    ASSERT_EQ(close(writer), 0);
    // Nothing named "orders." with a suffix, such as orders.rebuilt or a temporary, may remain.
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find("orders."), std::string::npos)
            << "left behind: " << entry.path();

    // Even for an unreadable file, check --json writes a report to standard output with the
    // outcome, status and reason.
    const Result json = run({"check", "notes.txt", "--json"});
    EXPECT_EQ(json.status, 2);
    const JsonValue check = parseJson(json.out);
    EXPECT_EQ(check["outcome"].string(), "unreadable");
    EXPECT_EQ(check["status"].number(), POVFS_NOT_OUR_FILE);
    EXPECT_EQ(check["reason"].string().rfind("not a data file of ours", 0), 0u);
}

TEST_F(PovfsProgram, CheckOfSoundFilesIsClean) {
    makeIndexed("orders");
    makeSequential("log", {"a", "bb", "ccc"});
    const Result text = run({"check", "orders"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "orders: 40 records checked, no findings: clean\n");
    EXPECT_EQ(run({"check", "log", "-q"}).out, "log: 3 records checked, no findings: clean\n");

    const Result json = run({"check", "orders", "--json"});
    EXPECT_EQ(json.status, 0);
    const JsonValue check = parseJson(json.out);
    EXPECT_EQ(check["outcome"].string(), "clean");
    EXPECT_EQ(check["records_checked"].number(), 40);
    EXPECT_EQ(check["finding_count"].number(), 0);
    EXPECT_TRUE(check["findings"].array().empty());
}

TEST_F(PovfsProgram, CheckFindsABytePlantedInAnIndexPage) {
    // 300 records rather than the usual 40.
    makeIndexed("orders", 300);
    const JsonValue info = parseJson(run({"info", "orders", "--json"}).out);
    // The root's offset comes from the program's own JSON report, so the byte lands in that page.
    const std::int64_t root = info["indexes"][1]["root"].number();
    // The root's link to a next page on its level: a root has none.
    plantByte(path("orders"), static_cast<std::uint64_t>(root) + 16, 0x5A);

    const Result text = run({"check", "orders"});
    EXPECT_EQ(text.status, 1) << text.err;
    EXPECT_NE(text.out.find("orders: "), std::string::npos);
    EXPECT_NE(text.out.find(": not clean\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(", key 1: "), std::string::npos) << text.out;

    const Result json = run({"check", "orders", "--json"});
    EXPECT_EQ(json.status, 1);
    const JsonValue check = parseJson(json.out);
    EXPECT_EQ(check["outcome"].string(), "findings");
    ASSERT_FALSE(check["findings"].array().empty());
    // The count covers every finding: those listed plus those left out of the list.
    EXPECT_EQ(check["finding_count"].number(),
              static_cast<std::int64_t>(check["findings"].array().size()) +
                  check["findings_not_listed"].number());
    bool namesTheKey = false;
    for (const JsonValue& finding : check["findings"].array()) {
        EXPECT_FALSE(finding["problem"].string().empty());
        EXPECT_FALSE(finding["place"].string().empty());
        // Findings not tied to a key carry null, so the key is looked at only when it is present.
        if (!finding["key"].isNull() && finding["key"].number() == 1) namesTheKey = true;
    }
    EXPECT_TRUE(namesTheKey) << json.out;
}

// A root page whose own address is wrong: the file opens for no request, but the check
// still lists what is wrong (it is damaged, not unreadable), nothing but the report reaches
// standard output, and a dump stops without its end line so that no load takes it.
TEST_F(PovfsProgram, ADamagedRootIsAFindingAndNoLibraryLineReachesTheReport) {
    makeIndexed("orders", 300);
    const JsonValue info = parseJson(run({"info", "orders", "--json"}).out);
    const std::int64_t root = info["indexes"][0]["root"].number();
    // Offset 8 into the root of key 0 is changed, corrupting the page's record of its own address.
    plantByte(path("orders"), static_cast<std::uint64_t>(root) + 8, 0x5A);

    const Result json = run({"check", "orders", "--json"});
    EXPECT_EQ(json.status, 1) << json.err;
    const JsonValue check = parseJson(json.out);  // throws on anything but one JSON object
    EXPECT_EQ(check["outcome"].string(), "findings");
    bool namesTheRoot = false;
    for (const JsonValue& finding : check["findings"].array())
        if (!finding["key"].isNull() && finding["key"].number() == 0) namesTheRoot = true;
    EXPECT_TRUE(namesTheRoot) << json.out;

    const Result dump = run({"dump", "orders"});
    EXPECT_EQ(dump.status, 2);
    // Nothing but the dump reaches standard output, and without an end line no load will accept
    // it.
    EXPECT_EQ(dump.out.find("internal error"), std::string::npos) << dump.out;
    EXPECT_EQ(dump.out.find("povfs-end"), std::string::npos) << dump.out;

    // The broken root page is skipped (exit 1 tells so); every record is in the new file.
    const Result rebuilt = run({"rebuild", "orders", "--output", "mended"});
    // Exit 1 reports the skipped page; the new file must check clean and hold all 300 records.
    EXPECT_EQ(rebuilt.status, 1) << rebuilt.out << rebuilt.err;
    EXPECT_EQ(run({"check", "mended"}).status, 0);
    EXPECT_EQ(recordsOf("mended").size(), 300u);
}

TEST_F(PovfsProgram, CheckSaysAPendingRecoveryFirst) {
    makeIndexed("orders");
    leaveJournal("orders", record(100));
    const Result text = run({"check", "orders"});
    // The recovery line must open the report.
    EXPECT_EQ(text.out.rfind("recovery pending: a journal (orders-journal)", 0), 0u) << text.out;
    EXPECT_TRUE(parseJson(run({"check", "orders", "--json"}).out)["recovery_pending"].boolean());
}

TEST_F(PovfsProgram, RebuildToANewFile) {
    makeIndexed("orders");
    const std::string before = readFile(path("orders"));
    // Without --output the rebuilt file is named "orders.rebuilt"; the original stays as it was.
    const Result r = run({"rebuild", "orders"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "orders: rebuilt into orders.rebuilt\n"
              "kept 40 records, dropped 0, skipped 0 bytes\n"
              "journal: none\n");
    EXPECT_EQ(recordsOf("orders.rebuilt"), recordsOf("orders"));
    EXPECT_EQ(readFile(path("orders")), before);

    // The target is never overwritten; --output names another.
    const std::string rebuilt = readFile(path("orders.rebuilt"));
    const Result again = run({"rebuild", "orders"});
    EXPECT_EQ(again.status, 2);
    // An existing default output is reported with this exact line, and its contents are kept.
    EXPECT_EQ(again.err, "povfs: orders.rebuilt exists: move it away or name another with --output\n");
    EXPECT_EQ(readFile(path("orders.rebuilt")), rebuilt);
    // Options may come before FILE, and -q after it.
    const Result named = run({"rebuild", "--output", "copy", "orders", "-q"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(recordsOf("copy").size(), 40u);
}

TEST_F(PovfsProgram, RebuildInPlaceSavesTheOriginalKeepsTheModeAndMovesTheJournal) {
    makeIndexed("orders");
    leaveJournal("orders", record(100));
    ::chmod(path("orders").c_str(), 0640);
    const std::string original = readFile(path("orders"));
    const std::string journal = readFile(path("orders-journal"));

    const Result r = run({"rebuild", "orders", "--in-place"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("original saved as orders.before-rebuild\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("its journal moved to orders.before-rebuild-journal\n"), std::string::npos);
    EXPECT_EQ(readFile(path("orders.before-rebuild")), original);
    EXPECT_EQ(readFile(path("orders.before-rebuild-journal")), journal);
    EXPECT_FALSE(fs::exists(path("orders-journal")));
    EXPECT_EQ(fs::status(path("orders")).permissions() & fs::perms::mask, fs::perms(0640));
    EXPECT_NE(readFile(path("orders")), original);
    // Nothing else is left in the folder: no temporary.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
        if (entry.path().filename().string().rfind("run.", 0) != 0)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"orders", "orders.before-rebuild",
                                               "orders.before-rebuild-journal"}));
    // The rebuilt file opens as a sound file: the 40 records, and the journal's write
    // when the report says it was applied.
    const bool applied = r.out.find("journal: found beside the file and applied") != std::string::npos;
    EXPECT_EQ(recordsOf("orders").size(), applied ? 41u : 40u) << r.out;
    EXPECT_EQ(run({"check", "orders"}).status, 0);

    // A second run would overwrite the saved copy: refused, nothing changed.
    const std::string rebuilt = readFile(path("orders"));
    // A second in-place rebuild would overwrite orders.before-rebuild, so it is refused and both
    // files stay as they were.
    const Result again = run({"rebuild", "orders", "--in-place"});
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("orders.before-rebuild exists"), std::string::npos) << again.err;
    EXPECT_EQ(readFile(path("orders")), rebuilt);
    EXPECT_EQ(readFile(path("orders.before-rebuild")), original);
}

}  // namespace
