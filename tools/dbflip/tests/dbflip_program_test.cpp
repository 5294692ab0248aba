// Runs the built dbflip in a directory tree of its own: fixture module files with known
// contents, HOME and XDG_CONFIG_HOME inside the tree, and checks what it says, its exit
// status and what it leaves on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The test's own environment, copied into each child with the variables that run() manages left
// out.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The exact usage text dbflip prints on standard error after every usage message.
const std::string kUsage =
    "dbflip: usage: dbflip  -i 8i|8|7  [ -qeldir <directory> ] [ -zundir <directory> ] [ -hH? ]\n";

struct Result {
    // Stays -1 when the child was ended by a signal.
    int status = -1;
    std::string out, err;
    // What follows the banner and its empty line.
    std::string afterBanner() const {
        // For example, "a\n\nb\n" gives "b\n"; output with no empty line is returned whole, so
        // empty output stays empty.
        const std::size_t end = out.find("\n\n");
        return end == std::string::npos ? out : out.substr(end + 2);
    }
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // The mode is set afterwards so the process umask does not decide it.
    fs::permissions(path, mode);
}

fs::perms modeOf(const fs::path& path) {
    // Masked to the permission bits so it compares with plain octal modes such as 0640.
    return fs::status(path).permissions() & fs::perms::mask;
}

std::set<std::string> namesIn(const fs::path& dir) {
    // A set, so comparisons ignore directory order; the tests use it to spot left-over temporary
    // files.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

using Environment = std::map<std::string, std::optional<std::string>>;  // nullopt: unset

// Each test works in its own tree under the temporary directory and removes it afterwards.
class DbflipProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name keep concurrent test processes and separate tests from
        // sharing a tree.
        root = fs::temp_directory_path() /
               ("dbflip_" + std::to_string(::getpid()) + "_" + info->name());
        // Clears anything an earlier run with the same name left behind.
        fs::remove_all(root);
        // config is what XDG_CONFIG_HOME points at; its environment.d is not made here, so the
        // program must create it.
        for (const fs::path& dir : {qel(), zun(), home(), config()}) fs::create_directories(dir);
        modules(qel(), "qelora");
        modules(zun(), "zunorcl");
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path qel() const { return root / "qel"; }
    fs::path zun() const { return root / "zun"; }
    fs::path home() const { return root / "home"; }
    fs::path config() const { return root / "config"; }
    fs::path recorded() const { return config() / "environment.d" / "qel.conf"; }

    // The versioned modules of `base` and an active one, each file naming what it is.
    static void modules(const fs::path& dir, const std::string& base) {
        // Each file's contents name its module and version, so reading the active file shows which
        // one was copied; calling this again rewrites all four files to the starting state.
        for (const char* version : {"8i", "8", "7"})
            writeFile(dir / ("lib" + base + version + ".so"), base + " " + version + "\n");
        writeFile(dir / ("lib" + base + ".so"), base + " active\n");
    }

    // The program copied into <root>/prefix/bin, so that its installation is <root>/prefix.
    std::string installedCopy() const {
        const fs::path bin = root / "prefix" / "bin";
        fs::create_directories(bin);
        // The lib directory is made beside the copy so the installation's lib path the tests
        // expect exists.
        fs::create_directories(bin / DBFLIP_BIN_TO_LIB);
        // copy_file fails when the target exists, so this is called at most once per test.
        fs::copy_file(DBFLIP_PROGRAM, bin / "dbflip");
        return (bin / "dbflip").string();
    }

    Result run(const std::vector<std::string>& arguments, const Environment& changes = {},
               const std::optional<fs::path>& cwd = std::nullopt,
               const std::string& program = DBFLIP_PROGRAM, const char* outPath = nullptr) const {
        // HOME and XDG_CONFIG_HOME point into the tree, and QELDIR and ZUNDIR are unset by
        // default, so the caller's own settings never reach the program; `changes` can override or
        // unset any of them.
        Environment environment{{"HOME", home().string()}, {"XDG_CONFIG_HOME", config().string()},
                                {"QELDIR", std::nullopt}, {"ZUNDIR", std::nullopt}};
        for (const auto& [name, value] : changes) environment[name] = value;
        std::vector<std::string> entries;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            // Entries named in the map are dropped here and those with a value are appended below,
            // so a nullopt removes the variable.
            if (!environment.count(text.substr(0, text.find('=')))) entries.push_back(text);
        }
        for (const auto& [name, value] : environment)
            if (value) entries.push_back(name + "=" + *value);

        const fs::path outFile = root / "run.out", errFile = root / "run.err";
        const pid_t child = ::fork();
        if (child == 0) {
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (const std::string& entry : entries) envp.push_back(const_cast<char*>(entry.c_str()));
            envp.push_back(nullptr);
            // outPath can send standard output elsewhere, for example /dev/full; it is then not
            // read back.
            const int out = ::open(outPath ? outPath : outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Setup failures exit 126 and a failed exec exits 127, apart from the 0, 1 and 2 the
            // tests expect. The child starts in cwd or the tree root, where relative directories
            // and a local dbflip.readme are found.
            if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
                ::chdir((cwd ? *cwd : root).c_str()) != 0)
                ::_exit(126);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        Result result;
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by a signal";
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = outPath ? "" : readFile(outFile);
        result.err = readFile(errFile);
        // Removed so no output file stays in the tree between runs.
        fs::remove(outFile);
        fs::remove(errFile);
        return result;
    }

    // Used after failed runs: any copy or any record made would show here.
    void expectNothingSwitched() const {
        EXPECT_EQ(readFile(qel() / "libqelora.so"), "qelora active\n");
        EXPECT_EQ(readFile(zun() / "libzunorcl.so"), "zunorcl active\n");
        EXPECT_FALSE(fs::exists(recorded()));
    }

    fs::path root;
};

TEST_F(DbflipProgram, SwitchesBothModulesThenRecordsTheVersion) {
    // The version is given in upper case and printed as 8i. The client directory is attached to an
    // upper-case option name, and the server one follows a slash-form option.
    const Result r = run({"-i", "8I", "-QELDIR" + qel().string(), "/zundir", zun().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("dbflip ")) << r.out;
    const std::string q = qel().string(), z = zun().string();
    EXPECT_EQ(r.afterBanner(),
              "Using following values for Oracle setup:\n"
              ">>> Oracle version to switch to: 8i\n"
              ">>> Tessaly Quillet Directory: " + q + "\n"
              ">>> Tessaly Marrowind Directory: " + z + "\n"
              "\n"
              "Checking for \"" + q + "/libqelora8i.so\"...\n"
              "Found \"" + q + "/libqelora8i.so\".\n"
              "\n"
              "Checking for \"" + z + "/libzunorcl8i.so\"...\n"
              "Found \"" + z + "/libzunorcl8i.so\".\n"
              "\n"
              "dbflip: copying \"libqelora8i.so\" to \"libqelora.so\".\n"
              "dbflip: copying \"libzunorcl8i.so\" to \"libzunorcl.so\".\n"
              "\n"
              "dbflip: ZUNDBVERSION key updated with value 8i in \"" + recorded().string() + "\".\n"
              "dbflip: Applied ZUNDBVERSION change: new sessions see the value\n");
    EXPECT_EQ(readFile(qel() / "libqelora.so"), "qelora 8i\n");
    EXPECT_EQ(readFile(zun() / "libzunorcl.so"), "zunorcl 8i\n");
    // The recorded file did not exist before, so it holds only the version line.
    EXPECT_EQ(readFile(recorded()), "ZUNDBVERSION=8i\n");
    // No temporary or kept file is left behind.
    const std::set<std::string> expected{"libqelora.so", "libqelora8i.so", "libqelora8.so", "libqelora7.so"};
    EXPECT_EQ(namesIn(qel()), expected);
    // The server directory is only counted; its four names mirror the client's.
    EXPECT_EQ(namesIn(zun()).size(), 4u);
}

TEST_F(DbflipProgram, TheVersionIsTakenAttachedOrNextInAnyCaseAndTheLastOneCounts) {
    // Every spelling names 8 last: attached or separate, with '-' or '/', or after an earlier -i
    // that the later one overrides.
    const std::vector<std::vector<std::string>> spellings{
        {"-i8"}, {"-i", "8"}, {"/i8"}, {"-i", "7", "-i", "8"}, {"-i8I", "-i8"}};
    for (const auto& spelling : spellings) {
        std::vector<std::string> arguments = spelling;
        arguments.insert(arguments.end(), {"-qeldir", qel().string(), "-zundir", zun().string()});
        const Result r = run(arguments);
        EXPECT_EQ(r.status, 0) << arguments[0] << "\n" << r.err;
        EXPECT_EQ(readFile(qel() / "libqelora.so"), "qelora 8\n") << arguments[0];
        EXPECT_EQ(readFile(zun() / "libzunorcl.so"), "zunorcl 8\n") << arguments[0];
        EXPECT_EQ(readFile(recorded()), "ZUNDBVERSION=8\n") << arguments[0];
        // The record is removed and the modules are reset so each spelling starts from the
        // original state.
        fs::remove(recorded());
        modules(qel(), "qelora");
        modules(zun(), "zunorcl");
    }
}

TEST_F(DbflipProgram, UsageErrorsChangeNothingAndExitTwo) {
    // One character over the 260 the message names.
    const std::string longDirectory(261, 'd');
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases{
        {{}, "-i option is required"},
        {{"-qeldir", "/x"}, "-i option is required"},
        {{"-i"}, "-i option requires a version"},
        {{"-i", "9"}, "\"9\" is not a valid version."},
        {{"-i8iiiii"}, "\"8iiiii\" is not a valid version."},
        {{"-I", "8"}, "Unsupported option \"-I\""},
        {{"-i", "8", "8i"}, "Unsupported option \"8i\""},
        {{"-i", "8", "-x"}, "Unsupported option \"-x\""},
        {{"-i", "8", "-qeldir"}, "-qeldir option requires a directory"},
        {{"-ZunDir", "", "-i", "8"}, "-zundir option requires a directory"},
        {{"-qeldir", longDirectory, "-i", "8"}, "-qeldir directory is longer than 260 characters"},
        // Options before a help option are read first and may fail.
        {{"-i", "9", "-h"}, "\"9\" is not a valid version."},
    };
    for (const Case& c : cases) {
        // Both directories come from the environment, so only the arguments can cause each error.
        const Result r = run(c.arguments, {{"QELDIR", qel().string()}, {"ZUNDIR", zun().string()}});
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.err, "dbflip: " + c.message + "\n" + kUsage) << shown;
        // Nothing beyond the banner is printed to standard output for a usage error.
        EXPECT_EQ(r.afterBanner(), "") << shown;
    }
    // Checked once after all cases, since any switch or record made by one of them would remain.
    expectNothingSwitched();
}

TEST_F(DbflipProgram, DirectoriesComeFromTheOptionsThenTheEnvironmentThenTheInstallation) {
    // The environment, overridden by an option; relative names are taken from where
    // dbflip was started.
    Result r = run({"-i", "7", "-qeldir", "qel"}, {{"QELDIR", "/nowhere"}, {"ZUNDIR", zun().string()}});
    EXPECT_EQ(r.status, 0) << r.err;
    // The printed path keeps the relative name as it was given.
    EXPECT_NE(r.out.find("Checking for \"qel/libqelora7.so\"...\n"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(qel() / "libqelora.so"), "qelora 7\n");
    EXPECT_EQ(readFile(zun() / "libzunorcl.so"), "zunorcl 7\n");

    // Unset or empty: the lib directory of the installation the program belongs to.
    const std::string program = installedCopy();
    // Computed the same way so it matches the canonical path the program prints.
    const fs::path lib = fs::weakly_canonical(fs::path(program).parent_path() / DBFLIP_BIN_TO_LIB);
    modules(lib, "qelora");
    modules(lib, "zunorcl");
    // QELDIR is empty and ZUNDIR is unset, so both fall back to the installation's lib directory.
    r = run({"-i", "8"}, {{"QELDIR", ""}}, std::nullopt, program);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(">>> Tessaly Quillet Directory: " + lib.string() + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(">>> Tessaly Marrowind Directory: " + lib.string() + "\n"), std::string::npos);
    EXPECT_EQ(readFile(lib / "libqelora.so"), "qelora 8\n");
    EXPECT_EQ(readFile(lib / "libzunorcl.so"), "zunorcl 8\n");

    // A directory in the environment longer than the setting holds is refused, unless an
    // option replaces it.
    const std::string longDirectory = "/" + std::string(260, 'd');
    r = run({"-i", "8i"}, {{"QELDIR", qel().string()}, {"ZUNDIR", longDirectory}});
    // The status is 1, not the usage status 2, and the client module below still holds version 7
    // from the first run, so nothing was switched.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dbflip: ZUNDIR is longer than 260 characters\ndbflip: File name too long\n");
    EXPECT_EQ(readFile(qel() / "libqelora.so"), "qelora 7\n");
    r = run({"-i", "8i", "-zundir", zun().string()}, {{"QELDIR", qel().string()}, {"ZUNDIR", longDirectory}});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(DbflipProgram, TheActiveModuleKeepsItsModeAndOwnerAndANewOneTakesTheVersionedMode) {
    // The active client module gets a mode unlike the versioned one's, so the test tells which
    // mode is kept.
    fs::permissions(qel() / "libqelora.so", fs::perms(0640));
    fs::permissions(qel() / "libqelora8.so", fs::perms(0755));
    // The server has no active module, so dbflip must create one.
    fs::remove(zun() / "libzunorcl.so");
    fs::permissions(zun() / "libzunorcl8.so", fs::perms(0750));
    const bool root_user = ::geteuid() == 0;  // only root can give a file away
    if (root_user) {
        // These ids differ from the tester's and are given only when running as root.
        ASSERT_EQ(::chown((qel() / "libqelora.so").c_str(), 4321, 4322), 0);
    }

    const Result r = run({"-i", "8", "-qeldir", qel().string(), "-zundir", zun().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(qel() / "libqelora.so"), "qelora 8\n");
    // The contents are replaced but the active file keeps its own mode, not the versioned 0755.
    EXPECT_EQ(modeOf(qel() / "libqelora.so"), fs::perms(0640));
    EXPECT_EQ(readFile(zun() / "libzunorcl.so"), "zunorcl 8\n");
    // A newly created active module takes the versioned file's mode.
    EXPECT_EQ(modeOf(zun() / "libzunorcl.so"), fs::perms(0750));
    if (root_user) {
        struct stat info {};
        ASSERT_EQ(::stat((qel() / "libqelora.so").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 4321u);
        EXPECT_EQ(info.st_gid, 4322u);
    }
}

TEST_F(DbflipProgram, AMissingVersionedModuleStopsBeforeAnythingIsCopied) {
    // The server's versioned module is missing while the client's exists: the client is found
    // first, yet nothing is copied.
    fs::remove(zun() / "libzunorcl8.so");
    const std::vector<std::string> dirs{"-qeldir", qel().string(), "-zundir", zun().string()};
    std::vector<std::string> arguments{"-i", "8"};
    arguments.insert(arguments.end(), dirs.begin(), dirs.end());
    Result r = run(arguments);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dbflip: Couldn't access file \"" + zun().string() +
                         "/libzunorcl8.so\"\ndbflip: No such file or directory\n");
    EXPECT_NE(r.out.find("Found \"" + qel().string() + "/libqelora8.so\".\n"), std::string::npos);
    EXPECT_EQ(r.out.find("dbflip: copying"), std::string::npos);
    expectNothingSwitched();

    // A directory in the versioned module's place is no module either.
    fs::remove(qel() / "libqelora7.so");
    fs::create_directory(qel() / "libqelora7.so");
    // Switches to version 7, whose client module is now the directory.
    arguments[1] = "7";
    r = run(arguments);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dbflip: Couldn't access file \"" + qel().string() +
                         "/libqelora7.so\"\ndbflip: Is a directory\n");
    expectNothingSwitched();
}

TEST_F(DbflipProgram, WhenTheSecondModuleCannotBeSwitchedTheFirstIsPutBack) {
    // A non-empty directory in the active server module's place: the rename over it fails
    // for every user, root included.
    fs::remove(zun() / "libzunorcl.so");
    fs::create_directories(zun() / "libzunorcl.so" / "inside");
    const std::vector<std::string> arguments{"-i", "8i", "-qeldir", qel().string(), "-zundir", zun().string()};
    // Runs with and without an active client module: in the first pass it must be restored, in the
    // second the copy must be removed.
    for (const bool hadActive : {true, false}) {
        if (!hadActive) fs::remove(qel() / "libqelora.so");
        const auto before = namesIn(qel());
        const Result r = run(arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with("dbflip: Couldn't copy to \"libzunorcl.so\"\ndbflip: ")) << r.err;
        EXPECT_NE(r.out.find("\"" + qel().string() + "/libqelora.so\" put back as it was"), std::string::npos)
            << r.out;
        // The client directory holds the same names as before, so no copy or temporary is left.
        EXPECT_EQ(namesIn(qel()), before) << "hadActive " << hadActive;
        if (hadActive) {
            EXPECT_EQ(readFile(qel() / "libqelora.so"), "qelora active\n");
        }
        EXPECT_EQ(namesIn(zun()).size(), 4u) << "a temporary file was left";
        EXPECT_FALSE(fs::exists(recorded()));
    }
}

TEST_F(DbflipProgram, TheRecordedVersionKeepsTheUsersLinesAndWarnsOfAFileReadLater) {
    fs::create_directories(recorded().parent_path());
    // Mode 0600 and two setting lines: the first is rewritten and the second dropped.
    writeFile(recorded(), "A=1\nZUNDBVERSION=7\nB=2\nZUNDBVERSION=8\n", fs::perms(0600));
    // Its name sorts after qel.conf, so it is read later and its value wins.
    writeFile(recorded().parent_path() / "zz-site.conf", "ZUNDBVERSION=7\n");
    const std::vector<std::string> arguments{"-i", "8i", "-qeldir", qel().string(), "-zundir", zun().string()};
    Result r = run(arguments);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(recorded()), "A=1\nZUNDBVERSION=8i\nB=2\n");
    EXPECT_EQ(modeOf(recorded()), fs::perms(0600));
    // The warning goes to standard error while the run still succeeds.
    EXPECT_EQ(r.err, "dbflip: warning: \"" + (recorded().parent_path() / "zz-site.conf").string() +
                         "\" also sets ZUNDBVERSION and is read after \"" + recorded().string() +
                         "\": sessions get its value\n");
    // No temporary file is left in the environment directory.
    EXPECT_EQ(namesIn(recorded().parent_path()), (std::set<std::string>{"qel.conf", "zz-site.conf"}));

    // Without XDG_CONFIG_HOME (or with a relative one) the directory is in HOME.
    r = run(arguments, {{"XDG_CONFIG_HOME", "relative"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(home() / ".config" / "environment.d" / "qel.conf"), "ZUNDBVERSION=8i\n");

    // A directory that cannot be made fails the step; the modules stay switched.
    writeFile(root / "plain", "");
    r = run(arguments, {{"XDG_CONFIG_HOME", (root / "plain").string()}});
    EXPECT_EQ(r.status, 1);
    // The failure is reported as the open step.
    EXPECT_EQ(r.err, "dbflip: Couldn't open \"" + (root / "plain" / "environment.d" / "qel.conf").string() +
                         "\" for the user's environment\ndbflip: Not a directory\n");
}

TEST_F(DbflipProgram, HelpShowsTheReadmeOfTheCurrentDirectoryElseTheInstalledOne) {
    // Each run's working directory is the tree root, so this local readme is found.
    writeFile(root / "dbflip.readme", "local help text\n");
    for (const char* option : {"-h", "-H", "/?", "--help"}) {
        // Options after the help option are not read.
        const Result r = run({option, "-i", "9", "-nonsense"});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.afterBanner(), "local help text\n") << option;
        EXPECT_EQ(r.err, "") << option;
    }
    // The build tree holds the help file where an installation does.
    Result r = run({"-h"}, {}, home());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.afterBanner(), readFile(DBFLIP_README));

    // An installed copy started from home finds no readme, so help fails with status 1.
    r = run({"-h"}, {}, home(), installedCopy());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dbflip: Couldn't open file \"dbflip.readme\" for reading\n"
                     "dbflip: No such file or directory\n");
}

TEST_F(DbflipProgram, OutputThatCannotBeWrittenIsAFailure) {
    writeFile(root / "dbflip.readme", "help\n");
    // /dev/full makes every write to standard output fail with no space left.
    Result r = run({"-h"}, {}, std::nullopt, DBFLIP_PROGRAM, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dbflip: Couldn't write to standard output\ndbflip: No space left on device\n");
    r = run({"-i", "8", "-qeldir", qel().string(), "-zundir", zun().string()}, {}, std::nullopt,
            DBFLIP_PROGRAM, "/dev/full");
    EXPECT_EQ(r.status, 1);
    // Only the last line is fixed for a switch run.
    EXPECT_TRUE(r.err.ends_with("dbflip: No space left on device\n")) << r.err;
}

}  // namespace
