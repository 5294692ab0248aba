/*
 * Checks the progress reports that runDump and runLoad pass to their callback, on files made by
 * the DumpTest fixture. A sequential file of 70000 records gives each side two reports: one at
 * 65536 records, partway through, and a last one whose done equals its total. The dump counts
 * bytes of records and length words, the load counts bytes of dump text, and an indexed dump
 * counts records against its header's record count.
 */
#include <string>
#include <vector>

#include "dump_test_support.h"

namespace qel::povfs::testing {
namespace {

using filesys::inspection::WorkProgress;
using PovfsDumpProgress = DumpTest;

TEST_F(PovfsDumpProgress, BothReportOnTheWayAndReachTheirTotalAtTheEnd) {
    // 70000 is past 65536, so exactly one report comes before the final one.
    const std::uint64_t count = 70000;  // past one report interval
    makeSequential("orig", 8, std::vector<Bytes>(count, bytesOf("rec")));

    std::vector<WorkProgress> dumpReports;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_EQ(runDump({path("orig"), DumpFormat::kEscaped}, out, err,
                      [&](const WorkProgress& p) { dumpReports.push_back(p); }),
              0);
    ASSERT_EQ(dumpReports.size(), 2u);
    EXPECT_EQ(dumpReports[0].records, 65536u);
    EXPECT_LT(dumpReports[0].done, dumpReports[0].total);
    EXPECT_EQ(dumpReports[1].records, count);
    // Each record is 3 bytes plus an 8-byte length word, so the total is 70000 * 11 = 770000.
    EXPECT_EQ(dumpReports[1].total, count * (3 + 8));  // the records and their length words
    EXPECT_EQ(dumpReports[1].done, dumpReports[1].total);

    const std::string text = readAll(out);
    // The dump text is read first, then `out` is rewound so runLoad reads that same text from the
    // start.
    std::rewind(out);
    std::vector<WorkProgress> loadReports;
    ASSERT_EQ(runLoad({path("copy"), false}, out, err,
                      [&](const WorkProgress& p) { loadReports.push_back(p); }),
              0)
        << readAll(err);
    ASSERT_EQ(loadReports.size(), 2u);
    EXPECT_EQ(loadReports[0].records, 65536u);
    EXPECT_LT(loadReports[0].done, text.size());
    EXPECT_EQ(loadReports[1].records, count);
    EXPECT_EQ(loadReports[1].done, text.size());
    EXPECT_EQ(loadReports[1].total, text.size());
    std::fclose(out);
    std::fclose(err);
}

TEST_F(PovfsDumpProgress, AnIndexedDumpCountsRecordsAgainstTheFileHeader) {
    makeIndexed("orig", 2, 8, {key(1, 2)}, {bytesOf("aa"), bytesOf("bb"), bytesOf("cc")});
    std::vector<WorkProgress> reports;
    std::FILE* out = std::tmpfile();
    ASSERT_EQ(runDump({path("orig"), DumpFormat::kHex}, out, stderr,
                      [&](const WorkProgress& p) { reports.push_back(p); }),
              0);
    std::fclose(out);
    ASSERT_EQ(reports.size(), 1u);
    // Here done and total are record counts: three records give 3 of 3 in a single report.
    EXPECT_EQ(reports[0].done, 3u);
    EXPECT_EQ(reports[0].total, 3u);
    EXPECT_EQ(reports[0].records, 3u);
}

}  // namespace
}  // namespace qel::povfs::testing
