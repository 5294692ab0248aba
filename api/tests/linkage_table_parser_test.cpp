// The linkage table file format: text in, entries out.
#include "linkage_table_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qel::api::ParseOutcome;

// The parse outcome, plus copies of the entries in the order the callback received them.
struct Parsed {
    ParseOutcome outcome;
    std::vector<LinkTableEntry> entries;
};

// Each entry reaches the callback as soon as it is complete. The callback copies it, clears the
// copy's next link, and only then hands the original to releaseLinkTableEntries, so no copy keeps
// a link into released entries.
Parsed parse(const std::string& text) {
    Parsed parsed{};
    // The text goes in as a pointer and a size, so bytes such as Ctrl-Z reach the parser.
    parsed.outcome =
        qel::api::parseLinkTable({reinterpret_cast<const unsigned char*>(text.data()), text.size()},
                                 [&](LinkTableEntry* entry) {
                                     parsed.entries.push_back(*entry);
                                     parsed.entries.back().next = nullptr;
                                     qel::api::releaseLinkTableEntries(entry);
                                 });
    return parsed;
}

// One entry expected from a text: applname and one other text field to check.
struct TextCase {
    // Used as the SCOPED_TRACE label. library is the expected library field, and "" means the
    // entry leaves it empty.
    const char* title;
    std::string text;
    const char* applname;
    const char* library;
};

TEST(LinkageTableFormat, TextValues) {
    // 400 characters is more than the library field holds. The case expects 19 'v's back, just as
    // PROGRAM12345 comes back as the 8 characters PROGRAM1.
    const std::string longValue(400, 'v');
    const TextCase cases[] = {
        {"entry ends at the dot; a pair after it is ignored",
         ":calllink applname=PGM1.\nlibrary=LIB1", "PGM1", ""},
        {"unquoted dot ends value and entry", ":calllink applname=PGM1 library=lib.dll", "PGM1",
         "lib"},
        {"quoted dot is kept", ":calllink applname=PGM1 library=\"lib.dll\"", "PGM1", "lib.dll"},
        {"quotes inside a value", ":calllink applname=PGM1 library=a\"b c\"d.", "PGM1", "ab cd"},
        {"last entry without a final dot", "x y :calllink applname=PGM1 library=L", "PGM1", "L"},
        {"keyword on one line, = on the next", ":calllink applname\n   =PGM1 library=L.", "PGM1",
         "L"},
        {"value on the line after =", ":calllink applname=\n  PGM1 library=L.", "PGM1", "L"},
        {"blank before = hides the keyword", ":calllink applname=PGM1 library =L.", "PGM1", ""},
        {"keywords and the entry word in any case", ":CallLink APPLNAME=PGM1 LiBrArY=L.", "PGM1",
         "L"},
        {"last of a keyword given twice", ":calllink applname=PGM1 library=A library=B.", "PGM1",
         "B"},
        {"empty quoted value clears the field", ":calllink applname=PGM1 library=A library=\"\" .",
         "PGM1", ""},
        {"a pair that ends the entry needs a value",
         ":calllink applname=PGM1 library=A library=\"\".", "PGM1", "A"},
        {"comment before a keyword", ":calllink /* note */ applname=PGM1 library=L.", "PGM1", "L"},
        {"comment inside a value", ":calllink applname=PG/* x */M1 library=L.", "PGM1", "L"},
        {"two asterisks and a slash do not end a comment",
         ":calllink applname=PGM1 /* a **/ library=X */ library=L.", "PGM1", "L"},
        {"lone slash is dropped", ":calllink applname=PGM1 library=a/b.", "PGM1", "ab"},
        {"slash and comment markers inside quotes are kept",
         ":calllink applname=PGM1 library=\"a/*b\".", "PGM1", "a/*b"},
        {"carriage returns before line feeds are dropped",
         ":calllink\r\napplname\r\n=PGM1\r\nlibrary=L\r\n.", "PGM1", "L"},
        {"Ctrl-Z ends the text", ":calllink applname=PGM1 library=L\x1a library=X.", "PGM1", "L"},
        {"value cut to its field", ":calllink applname=PROGRAM12345 library=" + longValue,
         "PROGRAM1", "vvvvvvvvvvvvvvvvvvv"},
        {"word that only starts like the entry word",
         ":calllinks applname=NOPE. :calllink applname=PGM1 library=L.", "PGM1", "L"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.title);
        const Parsed parsed = parse(c.text);
        // Every one of these texts must parse completely and yield exactly one entry, whatever is
        // dropped or ignored along the way.
        EXPECT_EQ(parsed.outcome, ParseOutcome::Complete);
        ASSERT_EQ(parsed.entries.size(), 1u);
        EXPECT_STREQ(parsed.entries[0].applname, c.applname);
        EXPECT_STREQ(parsed.entries[0].library, c.library);
    }
}

TEST(LinkageTableFormat, EnumeratedValuesAndDefaults) {
    // An entry that gives only applname gets linktype 3, parmform 1 and remotecomtype 0.
    const Parsed defaults = parse(":calllink applname=PGM1.");
    ASSERT_EQ(defaults.entries.size(), 1u);
    EXPECT_EQ(defaults.entries[0].linktype, 3);
    EXPECT_EQ(defaults.entries[0].parmform, 1);
    EXPECT_EQ(defaults.entries[0].remotecomtype, 0);

    // Enumerated values match in any case ("sessionejb", "SERVER"). In the second entry, FOO and
    // BAR leave the defaults in place, and NEITHER keeps the SERVER given just before it.
    const Parsed parsed = parse(
        ":calllink applname=PGM1 linktype=sessionejb parmform=ZOLTOSLINK remotecomtype=direct "
        "remoteapptype=KTR luwcontrol=SERVER contable=TUQS0420 location=node1 serverid=SRV "
        "externalname=EXT providerURL=\"iiop://host:900/x.y\".\n"
        ":calllink applname=PGM2 remotecomtype=FOO parmform=BAR luwcontrol=SERVER "
        "luwcontrol=NEITHER.");
    ASSERT_EQ(parsed.entries.size(), 2u);
    const LinkTableEntry& e = parsed.entries[0];
    EXPECT_EQ(e.linktype, 4);
    EXPECT_EQ(e.parmform, 3);
    EXPECT_EQ(e.remotecomtype, 23);
    EXPECT_EQ(e.remoteapptype, 2);
    EXPECT_EQ(e.luwcontrol, 1);
    EXPECT_STREQ(e.contable, "TUQS0420");
    EXPECT_STREQ(e.location, "node1");
    EXPECT_STREQ(e.serverid, "SRV");
    EXPECT_STREQ(e.externalname, "EXT");
    EXPECT_STREQ(e.providerURL, "iiop://host:900/x.y");
    const LinkTableEntry& unknown = parsed.entries[1];
    EXPECT_EQ(unknown.remotecomtype, 0);
    EXPECT_EQ(unknown.parmform, 1);
    EXPECT_EQ(unknown.luwcontrol, 1);  // an unknown value leaves the field as it was
}

TEST(LinkageTableFormat, CommunicationTypeNames) {
    // ZOLTCLIENT and ZOLT both give 8, so the number alone does not tell which name was written.
    const std::pair<const char*, int32_t> names[] = {
        {"KW", 1},      {"APPC", 4},     {"ZOLTCLIENT", 8}, {"ZOLT", 8},       {"CAMIDR", 9},
        {"NEX", 10},    {"APPCYRD", 11}, {"DCE", 13},       {"DCESECURE", 14}, {"DRAVLEN", 15},
        {"DCEYRD", 16}, {"DCEZOLT", 17}, {"DCEOQ", 18},     {"TCPIP", 19},     {"LU2", 20},
        {"NPIPE", 21},  {"IPC", 22},     {"DIRECT", 23},    {"WUPT", 24}};
    for (const auto& [name, number] : names) {
        // There is no closing dot, so the end of the text ends the entry.
        const Parsed parsed = parse(std::string(":calllink applname=P remotecomtype=") + name);
        ASSERT_EQ(parsed.entries.size(), 1u) << name;
        EXPECT_EQ(parsed.entries[0].remotecomtype, number) << name;
    }
}

TEST(LinkageTableFormat, EntriesAndTheirEnds) {
    struct Case {
        const char* title;
        std::string text;
        std::vector<std::string> applnames;
    };
    const Case cases[] = {
        {"colon ends an entry and starts the next word",
         ":calllink applname=A:calllink applname=B.",
         {"A", "B"}},
        {"entry without applname is dropped", ":calllink library=L. :calllink applname=B.", {"B"}},
        {"text between entries is ignored",
         "header text\n:calllink applname=A.\nmore = text\n:calllink applname=B.",
         {"A", "B"}},
        {"comment that holds the entry word starts an entry", "/* :calllink applname=A. */", {"A"}},
        {"pair cut by the end of the entry needs both halves",
         ":calllink applname=A library=. :calllink applname=B",
         {"A", "B"}},
        {"dot while reading a keyword ends the entry", ":calllink applname=A libr.ary=L", {"A"}},
        {"empty text", "", {}},
        {"entry word at the very end", ":calllink", {}},
        {"unterminated comment", ":calllink applname=A /* never closed", {"A"}},
        {"unterminated quote", ":calllink applname=\"A", {"A"}},
        {"program patterns are kept as written",
         ":calllink applname=PGM* :calllink applname=*",
         {"PGM*", "*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const Parsed parsed = parse(c.text);
        // Unterminated comments and quotes still give Complete, and the entry read before the end
        // is kept.
        EXPECT_EQ(parsed.outcome, ParseOutcome::Complete);
        std::vector<std::string> applnames;
        for (const LinkTableEntry& e : parsed.entries) applnames.emplace_back(e.applname);
        EXPECT_EQ(applnames, c.applnames);
    }
}

TEST(LinkageTableFormat, KeywordBrokenByALineEndFailsTheFile) {
    // applname followed by a line end and then a word other than "=" is a syntax error. By
    // contrast, "=" on the next line is accepted in the TextValues cases.
    const Parsed parsed = parse(":calllink applname=A. :calllink applname\nPGM1 library=L.");
    EXPECT_EQ(parsed.outcome, ParseOutcome::SyntaxError);
    ASSERT_EQ(parsed.entries.size(), 1u);  // entries before the error are kept
    EXPECT_STREQ(parsed.entries[0].applname, "A");
}

TEST(LinkageTableFormat, LongWordsAreCut) {
    // A keyword of more than 299 characters is cut, so it can never be recognised.
    const std::string longKeyword = std::string(290, ' ') + "applname" + std::string(20, 'x');
    // The 5000-character library value is cut to its field and does not fail the entry.
    const Parsed parsed = parse(":calllink applname=A library=" + std::string(5000, 'q') +
                                " externalname=E" + longKeyword + "=B.");
    ASSERT_EQ(parsed.entries.size(), 1u);
    EXPECT_STREQ(parsed.entries[0].applname, "A");
    EXPECT_EQ(std::string(parsed.entries[0].library), std::string(19, 'q'));
    // The trailing "=B" after the long word changes neither applname nor externalname.
    EXPECT_STREQ(parsed.entries[0].externalname, "E");
}

}  // namespace
