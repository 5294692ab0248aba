// Linkage table files, the session cache and CMReadFromLinkTbl.
#include "linkage_table.h"

#include <gtest/gtest.h>

#include "remote_call_support.h"
#include "trace_writer.h"

namespace {

using namespace remote_call_testing;

// Trace settings are forgotten on construction and destruction, so the QELTROPT and QELTROUT
// values set by the members are read fresh in each test. scratch must be declared before
// traceFile, because traceFile's initialiser uses scratch.path() and members are initialised in
// declaration order.
class LinkageTableTest : public ::testing::Test {
  protected:
    LinkageTableTest() { qel::api::forgetTraceSettings(); }
    ~LinkageTableTest() override { qel::api::forgetTraceSettings(); }

    // Points QELLINKTBL at a newly written default.lnk and returns its path, which the tests
    // compare with inserts and trace lines.
    std::string useDefaultTable(const std::string& text) {
        const std::string path = (scratch.path() / "default.lnk").string();
        writeFile(path, text);
        linkTable.set(path);
        return path;
    }

    // Fills a fresh record for `program` with the generation table `genName`.
    int32_t read(const char* program, LinkageEntry& record, const std::string& genName = "") {
        // An empty name means the call names no generation table.
        setField(record.LinkageTableName, genName);
        // err is shared by every call, so each read overwrites the previous reason code and
        // inserts.
        return CMReadFromLinkTbl(session.get(), program, &record, &err);
    }

    // Inserts are counted from 1 here, as in the tests' wording.
    std::string insert(int n) const { return err.inserts[n - 1]; }
    std::string traceText() const { return readFile(scratch.path() / "trace.out"); }

    ScratchDir scratch;
    // Unset at the start, so each test begins with no default table.
    ScopedEnv linkTable{"QELLINKTBL", std::nullopt};
    ScopedEnv traceLevel{"QELTROPT", "2"};
    ScopedEnv traceFile{"QELTROUT", (scratch.path() / "trace.out").string()};
    OpenSession session;
    Cmcomp err{};
};

// A missing file and a directory both return 8 with reason 7015. The single insert is the path cut
// to 71 characters.
TEST_F(LinkageTableTest, TableThatCannotBeReadFailsWith7015) {
    std::filesystem::create_directory(scratch.path() / "folder");
    for (const std::string& name :
         {(scratch.path() / "missing.lnk").string(), (scratch.path() / "folder").string()}) {
        linkTable.set(name);
        LinkageEntry record{};
        EXPECT_EQ(read("PGM1", record), 8) << name;
        EXPECT_EQ(err.reasonCode, 7015);
        EXPECT_EQ(err.insertCount, 1);
        EXPECT_EQ(insert(1), name.substr(0, 71));
        EXPECT_EQ(record.recordTag[0], '\0');  // the record is left unchanged
    }
}

TEST_F(LinkageTableTest, SyntaxErrorFailsTheFileButKeepsEarlierEntries) {
    const std::string path =
        useDefaultTable(":calllink applname=PGM1 library=L1.\n:calllink applname\nPGM2.");
    LinkageEntry record{};
    // The read returns 8 with reason 7075 even though PGM1 was parsed before the error. The
    // entries parsed so far are still kept on the session.
    EXPECT_EQ(read("PGM1", record), 8);
    EXPECT_EQ(err.reasonCode, 7075);
    EXPECT_EQ(insert(1), path.substr(0, 71));
    ASSERT_NE(session->defaultTable, nullptr);
    EXPECT_STREQ(session->defaultTable->applname, "PGM1");
    // The entry read before the error now answers from the cache.
    EXPECT_EQ(read("PGM1", record), 0);
    EXPECT_STREQ(record.Library, "L1");
}

// At the default trace level (errors only) the trace says what the reason code cannot:
// which value of which table was not understood, and which table was looked for.
TEST_F(LinkageTableTest, ErrorLinesAtTheDefaultLevelNameTheValueAndTheTable) {
    traceLevel.set("1");
    // Forgotten again, so the next trace line uses level 1 rather than the fixture's 2.
    qel::api::forgetTraceSettings();
    const std::string path = useDefaultTable(
        ":calllink applname=PGMX remotecomtype=FOOBAR luwcontrol=server.\n"
        ":calllink applname=PGMY linktype=NOPE remotecomtype=direct.\n"
        ":calllink remotecomtype=LOST.");  // no applname: the entry is not kept
    LinkageEntry record{};
    // The unknown remotecomtype does not stop the lookup, and "server" still sets LuwType to 1.
    EXPECT_EQ(read("PGMX", record), 0);
    EXPECT_EQ(record.Protocol, 0);  // the unknown value is still ignored
    EXPECT_EQ(record.LuwType, 1);
    const std::string text = traceText();
    EXPECT_NE(text.find("Linkage table " + path +
                        ", entry PGMX: remotecomtype=FOOBAR is not a known value and is ignored "
                        "(known values: KW, APPC,"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("entry PGMY: linktype=NOPE is not a known value"), std::string::npos);
    // Values that were understood, and entries dropped for having no applname, produce no trace
    // line.
    EXPECT_EQ(text.find("direct"), std::string::npos) << text;
    EXPECT_EQ(text.find("server"), std::string::npos) << text;
    EXPECT_EQ(text.find("LOST"), std::string::npos) << text;

    // No default table: the error line names the generation table that was looked for.
    linkTable.set(std::nullopt);
    struct Case {
        const char* genName;
        std::string why;
    } cases[] = {
        {"", "the call names no generation linkage table"},
        {"nowhere.lnk", "generation linkage table 'nowhere.lnk' is in none of the program's "
                        "directory, the current directory and the PATH directories"},
        {"gen.lnk", "generation linkage table " + (scratch.path() / "gen.lnk").string() +
                        " has no entry for it"},
        {"bad.lnk", "generation linkage table " + (scratch.path() / "bad.lnk").string() +
                        " cannot be read (reason 7075)"},
    };
    writeFile(scratch.path() / "gen.lnk", ":calllink applname=OTHER.");
    // The same broken-keyword syntax error as in the parser tests, so this table cannot be read.
    writeFile(scratch.path() / "bad.lnk", ":calllink applname\nX.");
    for (const Case& c : cases) {
        LinkageEntry missing{};
        EXPECT_EQ(read("PGM1", missing, c.genName), 8) << c.genName;
        EXPECT_EQ(err.reasonCode, 7105);
        EXPECT_EQ(err.insertCount, 0);
        const std::string line = "Program PGM1 needs the default linkage table: " + c.why +
                                 ", and QELLINKTBL, which names the default table file, is not set";
        EXPECT_NE(traceText().find(line), std::string::npos) << traceText();
    }
}

TEST_F(LinkageTableTest, MissingDefaultTableSettingAndUnknownProgram) {
    LinkageEntry record{};
    EXPECT_EQ(read("PGM1", record), 8);
    EXPECT_EQ(err.reasonCode, 7105);
    EXPECT_EQ(err.insertCount, 0);

    useDefaultTable(":calllink applname=OTHER.");
    // With a default table that lacks PGM1, the reason becomes 7000, and the inserts name the
    // program and the generation table as given.
    EXPECT_EQ(read("PGM1", record, "gen.lnk"), 8);
    EXPECT_EQ(err.reasonCode, 7000);
    EXPECT_EQ(err.insertCount, 2);
    EXPECT_EQ(insert(1), "PGM1");
    EXPECT_EQ(insert(2), "gen.lnk");
}

TEST_F(LinkageTableTest, FirstMatchingEntryWinsAndPatternsCompareTheirPrefix) {
    // Entries are tried in file order, so PGM* comes before the exact PGM1 and wins. Matching
    // ignores case (pgm7, AB). "A*C" matched "A*CD" but not "ACD", and "PG" fails the PGM prefix,
    // so both fall through to "*". "abc" does not match "ab".
    useDefaultTable(
        ":calllink applname=PGM* library=PATTERN.\n"
        ":calllink applname=PGM1 library=EXACT.\n"
        ":calllink applname=ab library=SHORT.\n"
        ":calllink applname=A*C library=STAR.\n"
        ":calllink applname=* library=ANY.");
    const std::pair<const char*, const char*> cases[] = {
        {"PGM1", "PATTERN"}, {"pgm7", "PATTERN"}, {"PG", "ANY"},  {"AB", "SHORT"},
        {"abc", "ANY"},      {"A*CD", "STAR"},    {"ACD", "ANY"}, {"XYZ", "ANY"}};
    for (const auto& [program, library] : cases) {
        LinkageEntry record{};
        EXPECT_EQ(read(program, record), 0) << program;
        EXPECT_STREQ(record.Library, library) << program;
    }
}

TEST_F(LinkageTableTest, GenerationTableIsFoundOnTheSearchPathAndCached) {
    writeFile(scratch.path() / "gen.lnk", ":calllink applname=PGM1 library=GENLIB.");
    useDefaultTable(":calllink applname=PGM2 library=DEFLIB.");
    LinkageEntry record{};
    ASSERT_EQ(read("PGM1", record, "gen.lnk"), 0);
    EXPECT_STREQ(record.Library, "GENLIB");
    // This repeat read comes from the cached table, which the trace shows as "from memory".
    ASSERT_EQ(read("PGM1", record, "gen.lnk"), 0);
    // Only in the default table, although the generation table exists.
    ASSERT_EQ(read("PGM2", record, "gen.lnk"), 0);
    EXPECT_STREQ(record.Library, "DEFLIB");
    ASSERT_EQ(read("PGM2", record, "gen.lnk"), 0);

    const std::string trace = traceText();
    const std::string genPath = (scratch.path() / "gen.lnk").string();
    const std::string defaultPath = (scratch.path() / "default.lnk").string();
    const std::string mapsToGen =
        "Generation linkage table 'gen.lnk' maps to linkage table " + genPath + ".\n";
    const std::string mapsToDefault =
        "Generation linkage table 'gen.lnk' maps to linkage table " + defaultPath + ".\n";
    const std::string fromMemory = "Using linkage table 'gen.lnk' from memory\n";
    // Each search starts where the previous line was found, so the four lines must appear in this
    // order.
    const auto first = trace.find(mapsToGen);
    ASSERT_NE(first, std::string::npos) << trace;
    const auto second = trace.find(fromMemory, first);
    ASSERT_NE(second, std::string::npos) << trace;
    const auto third = trace.find(mapsToDefault, second);
    ASSERT_NE(third, std::string::npos) << trace;
    EXPECT_NE(trace.find(fromMemory, third), std::string::npos) << trace;
    // The generation table was read again for PGM2, as a second node of the same name.
    ASSERT_NE(session->genTables, nullptr);
    ASSERT_NE(session->genTables->next, nullptr);
    EXPECT_STREQ(session->genTables->next->name, "gen.lnk");
}

TEST_F(LinkageTableTest, GenerationTableNameFillingTheWholeFieldIsCached) {
    // 80 characters: the record's field holds the name without a terminating NUL.
    const std::string genName = std::string(76, 'g') + ".lnk";
    writeFile(scratch.path() / genName, ":calllink applname=PGM1 library=GENLIB.");
    LinkageEntry record{};
    ASSERT_EQ(read("PGM1", record, genName), 0);
    ASSERT_EQ(read("PGM1", record, genName), 0);
    EXPECT_STREQ(record.Library, "GENLIB");
    EXPECT_NE(traceText().find("Using linkage table '" + genName + "' from memory\n"),
              std::string::npos);
    ASSERT_NE(session->genTables, nullptr);
    EXPECT_EQ(session->genTables->next, nullptr);  // read once, not once a call
}

TEST_F(LinkageTableTest, InformationLineNamesALongTablePathInFull) {
    // A default table deep in folders: its path is longer than a thousand characters.
    std::filesystem::path folder = scratch.path();
    // Six folders of 200 characters each, so the path is more than 1200 characters long.
    for (char c : std::string("abcdef")) folder /= std::string(200, c);
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "default.lnk").string();
    writeFile(path, ":calllink applname=PGM1 library=DEFLIB.");
    linkTable.set(path);
    LinkageEntry record{};
    ASSERT_EQ(read("PGM1", record), 0);
    // The generation name is empty because none was given. The path appears in full here, unlike
    // the 71-character insert.
    EXPECT_NE(traceText().find("Generation linkage table '' maps to linkage table " + path + ".\n"),
              std::string::npos);
}

TEST_F(LinkageTableTest, MissingGenerationTableFallsBackToTheDefaultTable) {
    useDefaultTable(":calllink applname=PGM1 library=DEFLIB.");
    LinkageEntry record{};
    ASSERT_EQ(read("PGM1", record, "nowhere.lnk"), 0);
    EXPECT_STREQ(record.Library, "DEFLIB");
    // A generation table that cannot be found falls back to the default table, and the fallback is
    // written to the trace.
    EXPECT_NE(traceText().find("Generation linkage table 'nowhere.lnk' not found.  Using "
                               "QELLINKTBL linkage table.\n"),
              std::string::npos);
}

TEST_F(LinkageTableTest, RereadDefaultTableReplacesTheCachedOne) {
    useDefaultTable(":calllink applname=PGM1 library=OLD.");
    LinkageEntry record{};
    ASSERT_EQ(read("PGM1", record), 0);
    // PGM2 exists only in the new file. Reading it loads the new table, after which PGM1 returns
    // NEW instead of the cached OLD.
    useDefaultTable(":calllink applname=PGM2 library=NEW. :calllink applname=PGM1 library=NEW.");
    ASSERT_EQ(read("PGM2", record), 0);
    ASSERT_EQ(read("PGM1", record), 0);
    EXPECT_STREQ(record.Library, "NEW");
}

TEST_F(LinkageTableTest, RecordIsFilledFromTheEntry) {
    useDefaultTable(
        ":calllink applname=FULL library=LIB externalname=EXT remotecomtype=DCE "
        "remoteapptype=NONKW luwcontrol=SERVER parmform=OSLINK contable=TUQS0420 "
        "location=node7 serverid=srv7 providerURL=\"http://h/x\".\n"
        ":calllink applname=KEEP contable=xraconvt location=XRALOC.\n"
        ":calllink applname=BARE.");
    LinkageEntry full{};
    full.version = 3;
    setField(full.driverData1, "DATA1");
    setField(full.ServerId, "SUPPLIED");
    ASSERT_EQ(read("FULL", full), 0);
    // Four bytes are compared, so the NUL after COD is checked as well. version and driverData1
    // keep the caller's values, while ServerId takes srv7 from the entry.
    EXPECT_EQ(std::string(full.recordTag, 4), std::string("COD", 4));
    EXPECT_EQ(full.version, 3);
    EXPECT_EQ(full.Protocol, 13);
    EXPECT_EQ(full.AppType, 1);
    EXPECT_EQ(full.LuwType, 1);
    EXPECT_EQ(full.Parmform, 0);
    EXPECT_STREQ(full.Library, "LIB");
    EXPECT_STREQ(full.ExtName, "EXT");
    EXPECT_STREQ(full.ConversionTable, "TUQS0420");
    EXPECT_STREQ(full.Location, "node7");
    EXPECT_STREQ(full.ServerId, "srv7");
    EXPECT_STREQ(full.providerURL, "http://h/x");
    EXPECT_STREQ(full.driverData1, "DATA1");

    struct SuppliedCase {
        const char* program;
        const char* table;
        const char* location;
        const char* tableAfter;
        const char* locationAfter;
    };
    const SuppliedCase cases[] = {
        {"KEEP", "TUQS0420", "node9", "TUQS0420", "node9"},
        {"KEEP", "TUQS0420", "        rest", "TUQS0420", ""},
        {"BARE", "TUQS0420", "node9", "", ""},
    };
    for (const SuppliedCase& c : cases) {
        LinkageEntry record{};
        setField(record.ConversionTable, c.table);
        setField(record.Location, c.location);
        setField(record.ServerId, "SUPPLIED");
        ASSERT_EQ(read(c.program, record), 0);
        EXPECT_STREQ(record.ConversionTable, c.tableAfter) << c.program;
        EXPECT_STREQ(record.Location, c.locationAfter) << c.program << " " << c.location;
        EXPECT_STREQ(record.ServerId, "SUPPLIED");
        // When the entry names no library or external name, both take the program name, and a
        // ServerId the entry does not give keeps the caller's value.
        EXPECT_EQ(std::string(record.Library), c.program);
        EXPECT_EQ(std::string(record.ExtName), c.program);
    }
}

}  // namespace
