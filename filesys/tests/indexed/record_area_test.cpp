// The record area on a real file: slot layout and slack, reuse of freed slots by class,
// the descending free lists and their bounded walk, the append buffer and index pages.
#include "indexed/record_area.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qel::filesys::indexed {
namespace {

// Size of the zeroed header that each file starts with; the first record slot lands at this
// address, and a read at 16 is refused because it falls inside it.
constexpr std::uint32_t kHeaderLength = 2048;

// Each test calls start() first. The area is built over file_ and header_ and updates header_ in
// place, so tests check free lists and page links by reading header_ directly.
class RecordAreaTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // The area is destroyed before the file it was built over is closed. TearDown also runs
        // inside the loop of the shorter-rewrite test and once more at the end.
        area_.reset();
        file_.close();
        std::filesystem::remove(path_);
    }

    // A file holding only a header, and an area over it.
    void start(std::uint32_t minLength, std::uint32_t maxLength, std::uint32_t shortest,
               bool writable = true) {
        // Every start() in one process uses the same path, so TearDown must remove the file before
        // start() is called again.
        path_ = (std::filesystem::temp_directory_path() /
                 ("record_area_" + std::to_string(::getpid()) + ".dat"))
                    .string();
        ASSERT_EQ(platform::File::create(path_.c_str(), file_.file), 0);
        std::vector<std::uint8_t> zeros(kHeaderLength, 0);
        ASSERT_EQ(file_.write(0, zeros), 0);
        // Cleared so that free-class heads and page links from an earlier loop pass do not carry
        // over.
        header_ = IsamHeaderFixed{};
        header_.headerLength = kHeaderLength;
        // getPage hands out pages of this size, which the page test checks as 4096 zero bytes.
        header_.pageSize = 4096;
        header_.minRecordLength = minLength;
        header_.maxRecordLength = maxLength;
        header_.shortestRecord = shortest;
        area_ = std::make_unique<RecordArea>(file_, header_, writable);
        ASSERT_EQ(area_->setUp(), 0);
    }

    // Passing false asks for a new slot rather than a rewrite of the current record. The assigned
    // address is returned, or 0 on failure.
    std::uint32_t write(std::uint32_t length, char fill) {
        std::vector<std::uint8_t> record(length, std::uint8_t(fill));
        std::uint32_t address = 0;
        EXPECT_EQ(area_->write(record, false, address), 0);
        return address;
    }
    // Reads the file itself and skips the append buffer, so a record still buffered shows as zeros
    // or as a short result. The vector is cut to the bytes actually read.
    std::vector<std::uint8_t> onDisk(std::uint32_t address, std::size_t length) {
        std::vector<std::uint8_t> bytes(length);
        std::size_t got = 0;
        EXPECT_EQ(file_.read(address, bytes, got), 0);
        bytes.resize(got);
        return bytes;
    }
    // Reads through the area, so buffered records are seen too. A read also makes that record the
    // current one for a rewrite.
    std::vector<std::uint8_t> read(std::uint32_t address) {
        std::span<const std::uint8_t> view;
        EXPECT_EQ(area_->read(address, view), 0);
        return {view.begin(), view.end()};
    }

    std::string path_;
    DataFile file_;
    IsamHeaderFixed header_{};
    std::unique_ptr<RecordArea> area_;
};

TEST_F(RecordAreaTest, EqualLengthsUseOneListAndReuseTheFreedSlot) {
    // With min and max lengths equal there is one class. A freed slot becomes its list head, and
    // the next 50-byte write takes that slot and empties the list.
    start(50, 50, 8);
    EXPECT_EQ(area_->classCount(), 1u);
    const std::uint32_t a = write(50, 'a');
    write(50, 'b');
    ASSERT_EQ(area_->free(a), 0);
    EXPECT_EQ(header_.freeClasses[0].firstAddress, a);
    EXPECT_EQ(write(50, 'c'), a);
    EXPECT_EQ(header_.freeClasses[0].firstAddress, 0u);
    EXPECT_EQ(read(a), std::vector<std::uint8_t>(50, 'c'));
}

TEST_F(RecordAreaTest, ShorterRewriteStaysInItsSlotWithRecordedSlack) {
    struct Case {
        std::uint32_t shorter;
        std::uint8_t mark;  // byte 0 of the slot afterwards
    };
    // The 100-byte record has a 104-byte slot. At 90 the slack is 10, so a slack word follows the
    // record and spaces fill the rest. At 98 the slack of 2 cannot hold a word, so the mark byte
    // carries 2<<5. At 100 there is no slack.
    for (const Case c : {Case{90, 0x14}, Case{98, 0x14 | (2 << 5)}, Case{100, 0x04}}) {
        SCOPED_TRACE(c.shorter);
        start(10, 200, 10);
        const std::uint32_t a = write(100, 'x');
        // The slot is flushed to disk and then made current, so the rewrite with true targets it.
        ASSERT_EQ(area_->writeBack(), 0);
        read(a);
        std::vector<std::uint8_t> record(c.shorter, 'y');
        std::uint32_t address = 0;
        ASSERT_EQ(area_->write(record, true, address), 0);
        EXPECT_EQ(address, a);
        const auto slot = onDisk(a, 104);
        ASSERT_EQ(slot.size(), 104u);
        EXPECT_EQ(slot[0], c.mark);
        // Bytes 1..3 hold the 24-bit length, which includes the 4-byte header: 90 gives 94.
        EXPECT_EQ(slot[1] | slot[2] << 8 | slot[3] << 16, int(c.shorter + 4));
        const std::uint32_t slack = 100 - c.shorter;
        if (slack >= 4) {
            EXPECT_EQ(loadU32(&slot[4 + c.shorter]), slack);
        }
        for (std::uint32_t i = 4 + c.shorter + (slack >= 4 ? 4 : 0); i < 104; ++i)
            EXPECT_EQ(slot[i], ' ');
        EXPECT_EQ(read(a), record);
        // The slot keeps its full 104 bytes whatever the new length.
        EXPECT_EQ(area_->currentSlotSize(), 104u);
        TearDown();
    }
}

TEST_F(RecordAreaTest, LongerRewriteMovesAndFreesTheOldSlot) {
    start(10, 1000, 10);
    const std::uint32_t a = write(50, 'x');
    read(a);
    std::vector<std::uint8_t> longer(80, 'z');
    std::uint32_t address = 0;
    // 80 bytes do not fit the old 54-byte slot, so the record moves. The old slot heads the free
    // list for length 50 and is recorded with size 54.
    ASSERT_EQ(area_->write(longer, true, address), 0);
    EXPECT_NE(address, a);
    EXPECT_EQ(read(address), longer);
    const std::uint32_t cls = area_->classOf(50);
    EXPECT_EQ(header_.freeClasses[cls - 1].firstAddress, a);
    EXPECT_EQ(header_.freeClasses[cls - 1].firstSize, 54u);
    EXPECT_EQ(onDisk(a, 1)[0] & kSlotKindMask, kSlotFree);
}

TEST_F(RecordAreaTest, AppendBufferIsWrittenWhenItWouldOverflow) {
    start(10, 1000, 10);
    std::uint32_t first = 0, last = 0;
    // Slots here are 1004 bytes. 65 of them stay buffered, and the 66th write flushes 65 × 1004 =
    // 65260 bytes first, so the buffer holds at least 65 slots but fewer than 66.
    for (int i = 0; i < 65; ++i) {
        last = write(1000, char('A' + i % 26));
        if (i == 0) first = last;
    }
    EXPECT_EQ(first, kHeaderLength);
    EXPECT_EQ(area_->fileEnd(), kHeaderLength);  // nothing written yet
    const std::uint32_t next = write(1000, 'q');
    EXPECT_EQ(area_->fileEnd(), kHeaderLength + 65 * 1004u);
    EXPECT_EQ(next, kHeaderLength + 65 * 1004u);
    EXPECT_EQ(read(last), std::vector<std::uint8_t>(1000, char('A' + 64 % 26)));
    EXPECT_EQ(read(next), std::vector<std::uint8_t>(1000, 'q'));  // from the buffer
    ASSERT_EQ(area_->writeBack(), 0);
    EXPECT_EQ(area_->fileEnd(), kHeaderLength + 66 * 1004u);
}

TEST_F(RecordAreaTest, SlotTooSmallForAFreeHeaderIsNeverReused) {
    // A 4-byte record has an 8-byte slot, which cannot hold the 12-byte free header. It is marked
    // free but linked into no list, so it is never handed out again.
    start(4, 100, 4);
    const std::uint32_t a = write(4, 'k');
    ASSERT_EQ(area_->free(a), 0);
    EXPECT_EQ(onDisk(a, 4)[0] & kSlotKindMask, kSlotFree);
    for (const FreeClassHead& c : header_.freeClasses) EXPECT_EQ(c.firstAddress, 0u);
    EXPECT_NE(write(4, 'm'), a);
}

TEST_F(RecordAreaTest, FreeListStaysDescendingAndItsWalkIsBounded) {
    start(10, 1000, 10);  // class 1 holds record lengths 10..207
    std::vector<std::uint32_t> slots;
    // Lengths 200 down to 90 give slots of 204 down to 94, all in class 1, freed largest first.
    for (int i = 0; i < 12; ++i) slots.push_back(write(200 - 10 * std::uint32_t(i), 's'));
    ASSERT_EQ(area_->writeBack(), 0);
    for (std::uint32_t a : slots) ASSERT_EQ(area_->free(a), 0);
    // Largest first; the twelfth lies beyond ten steps of the walk and is linked nowhere.
    std::vector<std::uint32_t> order;
    std::uint32_t size = header_.freeClasses[0].firstSize;
    // Each free header holds its size in bytes 1..3, the next address at byte 4 and the next
    // slot's size at byte 8. The list head's size is kept in the file header. The bound of 20
    // stops the walk if the list loops.
    for (std::uint32_t at = header_.freeClasses[0].firstAddress; at != 0;) {
        const auto h = onDisk(at, 12);
        EXPECT_EQ(std::uint32_t(h[1] | h[2] << 8 | h[3] << 16), size);
        order.push_back(at);
        at = loadU32(&h[4]);
        size = loadU32(&h[8]);
        ASSERT_LT(order.size(), 20u);
    }
    EXPECT_EQ(order, std::vector<std::uint32_t>(slots.begin(), slots.begin() + 11));
    EXPECT_EQ(onDisk(slots[11], 1)[0] & kSlotKindMask, kSlotFree);
    // The largest free slot takes a record that fits it, which keeps the rest as slack.
    std::vector<std::uint8_t> record(150, 'n');
    std::uint32_t address = 0;
    ASSERT_EQ(area_->write(record, false, address), 0);
    // The 150-byte record takes the whole 204-byte slot, and the list head moves on to the next
    // slot.
    EXPECT_EQ(address, slots[0]);
    EXPECT_EQ(area_->currentSlotSize(), 204u);
    EXPECT_EQ(header_.freeClasses[0].firstAddress, slots[1]);
}

TEST_F(RecordAreaTest, PagesComeFromTheFreeListElseTheEndOfTheFile) {
    start(10, 1000, 10);
    write(100, 'r');  // buffered: a page written now goes after it
    std::uint32_t page = 0;
    ASSERT_EQ(area_->getPage(page), 0);
    // A page taken from the end of the file goes after the still-buffered 104-byte slot: 2048 +
    // 104 = 2152.
    EXPECT_EQ(page, kHeaderLength + 104);
    EXPECT_EQ(onDisk(page, 4096), std::vector<std::uint8_t>(4096, 0));
    EXPECT_EQ(read(kHeaderLength), std::vector<std::uint8_t>(100, 'r'));
    ASSERT_EQ(area_->freePage(page), 0);
    EXPECT_EQ(header_.firstFreePage, page);
    std::uint32_t again = 0;
    ASSERT_EQ(area_->getPage(again), 0);
    EXPECT_EQ(again, page);
    EXPECT_EQ(header_.firstFreePage, 0u);
}

TEST_F(RecordAreaTest, DamagedSlotsEndInAStatus) {
    start(10, 100, 10);
    const std::uint32_t a = write(50, 'd');
    ASSERT_EQ(area_->writeBack(), 0);
    struct Case {
        std::uint32_t address;
        std::vector<std::uint8_t> bytes;  // written at the address first
    };
    // The cases are a length over the maximum of 100, a free kind, a length below the 4-byte
    // header, an address past the file's end (a + 54), and an address inside the header. Each read
    // must fail with a non-zero status.
    const Case cases[] = {
        {a, {0x04, 0xFF, 0xFF, 0x00}},  // longer than the largest record
        {a, {0x08, 54, 0, 0}},          // a free slot, not a record
        {a, {0x04, 2, 0, 0}},           // shorter than its own header
        {a + 200, {}},                  // past the end of the file
        {16, {}},                       // inside the header
    };
    for (const Case& c : cases) {
        if (!c.bytes.empty()) {
            ASSERT_EQ(file_.write(c.address, c.bytes), 0);
        }
        std::span<const std::uint8_t> view;
        EXPECT_NE(area_->read(c.address, view), 0) << c.address;
    }
}

}  // namespace
}  // namespace qel::filesys::indexed
