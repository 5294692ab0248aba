// The call dump file and the linkage lines of the trace.
#include "call_dump.h"

#include <gtest/gtest.h>

#include "remote_call_support.h"
#include "trace_writer.h"

namespace {

using namespace remote_call_testing;
using qel::api::dumpCallData;

// Each dump record starts and ends with this line, so two follow each other wherever one record
// ends and the next begins.
const std::string kSeparator = "=====================================\n";

// Each test starts with a fresh scratch folder, both dump variables unset and a single text
// parameter, so every record's contents come from that test alone.
class CallDumpTest : public ::testing::Test {
  protected:
    ~CallDumpTest() override {
        // The cached trace settings are dropped so that the next test reads its own trace
        // variables.
        qel::api::forgetTraceSettings();
        reopen();  // the switches follow the restored environment again
    }

    // The dump switches are read at every CMINIT.
    void reopen() { OpenSession refresh; }

    // The dump is written to qeldump.out in the scratch folder; the tests compare its whole text.
    std::string dumpFile() const { return readFile(scratch.path() / "qeldump.out"); }

    // The fixture's parameters are copied into a fresh CallParameters, and its count, data array
    // and description array go to dumpCallData; `kind` decides which lines the record gets.
    void dump(const char* name, const LinkageEntry* linkage, const char* title, int32_t kind) {
        CallParameters p(parameters);
        dumpCallData(name, p.count(), p.data.data(), p.descriptions.data(), linkage, title, kind);
    }

    ScratchDir scratch;
    ScopedEnv dumpData{"QEL_DUMP_DATA", std::nullopt};
    ScopedEnv dumpConv{"QEL_DUMP_CONV", std::nullopt};
    // Three bytes; the dump shows them in lowercase hex, each followed by a comma, and their
    // description as f3,3,0,0,0,2,3,0,ff.
    std::vector<TextParameter> parameters{TextParameter("\xC1\xC2\x40")};
};

// Every linkage field is filled. ServerId fills its whole width with no terminator, so the
// expected line shows the dump stopping at the field's width.
LinkageEntry sampleLinkage() {
    LinkageEntry linkage = linkageRecord(1, 19);
    linkage.LuwType = 1;
    linkage.AppType = 2;
    linkage.Parmform = 3;
    setField(linkage.ConversionTable, "TUQS0420");
    setField(linkage.Location, "node1");
    setField(linkage.ServerId, "12345678901234567890");  // full width, no terminator
    setField(linkage.LinkageTableName, "gen.lnk");
    setField(linkage.Library, "LIB");
    setField(linkage.ExtName, "EXT");
    return linkage;
}

// One line per linkage field in this order: numbers in decimal, texts quoted.
const std::string kLinkageLines =
    "Protocol='19'\nLuwType='1'\nAppType='2'\nParmform='3'\nConversionTable='TUQS0420'\n"
    "Location='node1'\nServerId='12345678901234567890'\nLinkageTableName='gen.lnk'\n"
    "Library='LIB'\nExtName='EXT'\n";

// With the data switch on, the record before the call holds Applname and the linkage lines ahead
// of descriptions and parameters, while the record after it holds only the parameters.
TEST_F(CallDumpTest, DataDumpBeforeAndAfterACall) {
    dumpData.set("");  // set, even when empty
    reopen();
    const LinkageEntry linkage = sampleLinkage();
    dump("PGM1", &linkage, "Before", qel::api::DUMP_CALL_BEFORE);
    dump("PGM1", &linkage, "After", qel::api::DUMP_AFTER);
    EXPECT_EQ(dumpFile(), kSeparator + "Before\nApplname='PGM1'\n" + kLinkageLines +
                              "Description #0\nf3,3,0,0,0,2,3,0,ff,\nParameter #0\nc1,c2,40,\n" +
                              kSeparator + kSeparator + "After\nParameter #0\nc1,c2,40,\n" +
                              kSeparator);
}

// With neither switch on, the dump file is never even created.
TEST_F(CallDumpTest, NothingIsWrittenWithBothSwitchesOff) {
    reopen();
    const LinkageEntry linkage = sampleLinkage();
    dump("PGM1", &linkage, "Before", qel::api::DUMP_CALL_BEFORE);
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "qeldump.out"));
}

// With only the conversion switch on, the name is written as the ConversionTable line. The call
// record that follows has descriptions and parameters, but no Applname or linkage lines.
TEST_F(CallDumpTest, ConversionDumpNamesTheTable) {
    dumpConv.set("1");
    reopen();
    const LinkageEntry linkage = sampleLinkage();
    dump("TUQS0420", nullptr, "Conv", qel::api::DUMP_CONV_BEFORE);
    dump("PGM1", &linkage, "Call", qel::api::DUMP_CALL_BEFORE);  // no call lines without data
    EXPECT_EQ(dumpFile(), kSeparator + "Conv\nConversionTable='TUQS0420'\n" +
                              "Description #0\nf3,3,0,0,0,2,3,0,ff,\nParameter #0\nc1,c2,40,\n" +
                              kSeparator + kSeparator + "Call\n" +
                              "Description #0\nf3,3,0,0,0,2,3,0,ff,\nParameter #0\nc1,c2,40,\n" +
                              kSeparator);
}

// The dumper looks for the end code only in the first 1000 description bytes. With none there it
// writes an empty description line, and the parameter is still dumped at the size of 2 bytes read
// from the description.
TEST_F(CallDumpTest, DescriptionWithoutEndCodeDumpsAnEmptyLine) {
    dumpData.set("");
    reopen();
    parameters[0].description.assign(1200, 0x02);
    parameters[0].description[0] = DESC_PARM_SIZE;
    parameters[0].description[1] = 2;
    parameters[0].description[2] = parameters[0].description[3] = parameters[0].description[4] = 0;
    parameters[0].description[1100] = DESC_END;  // beyond the 1000 bytes looked at
    dump("PGM1", nullptr, "T", qel::api::DUMP_CONV_BEFORE);
    EXPECT_EQ(dumpFile(), kSeparator + "T\nDescription #0\n\nParameter #0\nc1,c2,\n" + kSeparator);
}

// QELTROPT level 2 and QELTROUT are read again once the settings are forgotten; traceLinkage must
// then write the same linkage lines that the dump writes.
TEST_F(CallDumpTest, LinkageLinesInTheTrace) {
    ScopedEnv level("QELTROPT", "2");
    ScopedEnv file("QELTROUT", (scratch.path() / "trace.out").string());
    qel::api::forgetTraceSettings();
    const LinkageEntry linkage = sampleLinkage();
    qel::api::traceLinkage(&linkage);
    std::string text = readFile(scratch.path() / "trace.out");
    // Drop the prefixes "<...>[....:....] " to compare the texts.
    std::string lines;
    // Each trace line loses everything up to and including its first "] ", leaving only the text
    // that traceLinkage wrote.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        lines += line.substr(line.find("] ") + 2) + '\n';
        at = end + 1;
    }
    EXPECT_EQ(lines, kLinkageLines);
}

}  // namespace
