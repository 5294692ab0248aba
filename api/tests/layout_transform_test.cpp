/*
 * Checks transformLayout, which passes an item's bytes through the descriptor's transform entry
 * and copies the result back over the item. The entry is a plain function pointer and gets no
 * context, so a global Recorder pointer lets recordingTransform log every call and return scripted
 * results. SetUp sets that pointer and TearDown clears it. Each test fills a TableDescriptor,
 * builds a block of 'X' bytes and calls transformLayout, then checks the item and the recorded
 * calls. The cases cover the results 0 and 100 as success, failure details, padding of short
 * output, cutting of over-long reported lengths and the extra reset call made for layout kind 2.
 */
#include "layout_transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qel40api/layout_module.h"

namespace {

using namespace qel::api;
using Bytes = std::vector<unsigned char>;

// A transform entry that records its calls. Call i returns results[i] (0 when absent); a
// call with input writes `produced` bytes ('a', 'b', ...) and reports `reportedLength`.
struct Recorder {
    // One logged call. outputLengthIn is the value of *outputLength before the entry changed it,
    // outputIsInput tells whether output aliased input, and restNull tells whether all four
    // trailing pointers were null.
    struct Call {
        void* object;
        bool hasInput;
        size_t inputLength;
        size_t outputLengthIn;
        bool outputIsInput;
        bool restNull;
    };
    std::vector<Call> calls;
    std::vector<int> results;
    size_t produced = 0;
    size_t reportedLength = 0;
    bool writeOneMore = false;  // an allocated area has room for length + 1
};

// The fixture points this at its own Recorder for the length of each test, because the entry has
// no other way to reach test state.
Recorder* recorder = nullptr;

// The call is logged before anything else, so its position picks the scripted result. With results
// {0, 100} the first call returns 0, the second returns 100, and a third would return 0. Only a
// call with input writes bytes and sets *outputLength. A reset call, which has null input, leaves
// both untouched.
int recordingTransform(void* object, const void* input, size_t inputLength, void* output,
                       size_t* outputLength, size_t* a, size_t* b, unsigned char* c, size_t* d) {
    Recorder& r = *recorder;
    r.calls.push_back({object, input != nullptr, inputLength, *outputLength, output == input,
                       a == nullptr && b == nullptr && c == nullptr && d == nullptr});
    const size_t index = r.calls.size() - 1;
    if (input != nullptr) {
        auto* out = static_cast<unsigned char*>(output);
        // The letters repeat every 26 bytes, so byte 299 holds 'a' + 13, which is 'n'.
        for (size_t i = 0; i < r.produced; ++i) out[i] = static_cast<unsigned char>('a' + i % 26);
        // Index inputLength is one past the item, so this write stays inside the output area only
        // when that area has at least inputLength + 1 bytes.
        if (r.writeOneMore) out[inputLength] = 'z';
        *outputLength = r.reportedLength;
    }
    // A call beyond the scripted list returns 0, which counts as success.
    return index < r.results.size() ? r.results[index] : 0;
}

class LayoutTransform : public ::testing::Test {
  protected:
    // recorder must be set before any call to transformLayout, because recordingTransform
    // dereferences it without a check.
    void SetUp() override {
        recorder = &calls;
        descriptor.layoutKind = 1;
        descriptor.transformBefore = 1;
        descriptor.sourceType = '1';
        descriptor.pad = 0x40;
        descriptor.layoutObject = &object;
        descriptor.transformEntry = recordingTransform;
        descriptor.errorDetail = &detail;
    }
    // Clearing the pointer stops a later test from writing into this fixture's Recorder after it
    // is destroyed.
    void TearDown() override { recorder = nullptr; }

    // Transforms `length` bytes of 'X' in a block of exactly that size.
    bool transform(size_t length) {
        item = std::make_unique<unsigned char[]>(length);
        std::memset(item.get(), 'X', length);
        itemLength = length;
        // Produced and reported bytes both equal the length, so the output fills the item exactly:
        // a length of 5 gives "abcde".
        calls.produced = calls.reportedLength = length;
        // The block has exactly `length` bytes, so any write past the item falls outside the
        // allocation.
        return transformLayout(descriptor, item.get(), static_cast<uint32_t>(length));
    }
    // Lets the module write `produced` bytes but report `reported`, so short output and over-long
    // reports can be tested.
    bool transformProducing(size_t length, size_t produced, size_t reported) {
        item = std::make_unique<unsigned char[]>(length);
        std::memset(item.get(), 'X', length);
        itemLength = length;
        calls.produced = produced;
        calls.reportedLength = reported;
        return transformLayout(descriptor, item.get(), static_cast<uint32_t>(length));
    }
    // Reads exactly itemLength bytes, because the block has no terminating NUL.
    std::string itemText() const { return std::string(item.get(), item.get() + itemLength); }

    int object = 0;
    Recorder calls;
    // Value-initialised, so fields that SetUp does not touch, such as transformAfter, start at
    // zero.
    TableDescriptor descriptor{};
    ConvErrorDetail detail{};
    std::unique_ptr<unsigned char[]> item;
    size_t itemLength = 0;
};

// An outputLengthIn of 5 shows that the area is sized to the item. outputIsInput being false shows
// that the module writes to a separate area, which is then copied back.
TEST_F(LayoutTransform, CopiesTheModulesOutputOverTheItem) {
    ASSERT_TRUE(transform(5));
    EXPECT_EQ(itemText(), "abcde");
    ASSERT_EQ(calls.calls.size(), 1u);
    const auto& call = calls.calls[0];
    EXPECT_EQ(call.object, &object);
    EXPECT_TRUE(call.hasInput);
    EXPECT_EQ(call.inputLength, 5u);
    EXPECT_EQ(call.outputLengthIn, 5u);
    EXPECT_FALSE(call.outputIsInput);
    EXPECT_TRUE(call.restNull);
}

TEST_F(LayoutTransform, EmptyItemCallsNothing) {
    // A zero length returns true without calling the entry, so a null item is accepted.
    EXPECT_TRUE(transformLayout(descriptor, nullptr, 0));
    EXPECT_TRUE(calls.calls.empty());
}

TEST_F(LayoutTransform, ResultHundredIsSuccess) {
    calls.results = {100};
    ASSERT_TRUE(transform(3));
    EXPECT_EQ(itemText(), "abc");
}

TEST_F(LayoutTransform, FailureNamesTheStepAndLeavesTheItem) {
    // A result other than 0 or 100 fails the item. The item keeps its 'X' bytes, and the error
    // detail gets the step name and the raw result.
    calls.results = {7};
    EXPECT_FALSE(transform(4));
    EXPECT_EQ(itemText(), "XXXX");
    EXPECT_STREQ(detail.functionName, "m_transform_layout");
    EXPECT_EQ(detail.functionResult, 7);
}

TEST_F(LayoutTransform, ShortOutputIsFilledWithTheOutputSidesBlank) {
    struct Case {
        int before;
        char sourceType;
        unsigned char pad;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {1, '1', 0x40, "ab    "},              // before the table: the local blank
        {1, '0', 0x20, "ab\x40\x40\x40\x40"},  // before, from EBCDIC: its blank
        {0, '0', 0x20, "ab    "},              // after the table: the target's pad
        {0, '1', 0x40, "ab\x40\x40\x40\x40"},
    };
    for (const auto& c : cases) {
        descriptor.transformBefore = c.before;
        // transformAfter is set opposite to transformBefore, so only one direction is active in
        // each case.
        descriptor.transformAfter = !c.before;
        descriptor.sourceType = c.sourceType;
        descriptor.pad = c.pad;
        // The module writes 2 of the 6 bytes and reports 2, so bytes 2 to 5 must come from the
        // chosen blank and not from the area.
        ASSERT_TRUE(transformProducing(6, 2, 2));
        EXPECT_EQ(itemText(), c.expected) << c.before << c.sourceType;
    }
}

TEST_F(LayoutTransform, NothingLeftOverFromAnEarlierItemIsCopied) {
    ASSERT_TRUE(transform(8));
    // the module writes and reports 2 bytes: copying the whole area would bring back
    // bytes of the item before
    ASSERT_TRUE(transformProducing(8, 2, 2));
    // The six trailing bytes are the blank chosen by SetUp's settings (before the table, source
    // '1'), the same as the first short-output case.
    EXPECT_EQ(itemText(), "ab      ");
}

TEST_F(LayoutTransform, ReportedLengthBeyondTheItemIsCut) {
    // A reported length of 1000 for a 4-byte item is limited to the item's 4 bytes, so nothing
    // past the item is written.
    ASSERT_TRUE(transformProducing(4, 4, 1000));
    EXPECT_EQ(itemText(), "abcd");
}

TEST_F(LayoutTransform, HebrewResetsTheShapingStateAfterEachItem) {
    descriptor.layoutKind = 2;
    // The transform returns 0 and the reset returns 100, and both count as success.
    calls.results = {0, 100};
    ASSERT_TRUE(transform(3));
    EXPECT_EQ(itemText(), "abc");
    ASSERT_EQ(calls.calls.size(), 2u);
    const auto& reset = calls.calls[1];
    EXPECT_EQ(reset.object, &object);
    EXPECT_FALSE(reset.hasInput);
    // The reset call passes no input and 2 in both length arguments.
    EXPECT_EQ(reset.inputLength, 2u);
    EXPECT_EQ(reset.outputLengthIn, 2u);
    EXPECT_TRUE(reset.restNull);
}

TEST_F(LayoutTransform, HebrewResetFailureFailsTheItem) {
    descriptor.layoutKind = 2;
    // The transform succeeds, but the reset's -3 still fails the item. The item is left as 'X',
    // and the error detail records the reset's result.
    calls.results = {0, -3};
    EXPECT_FALSE(transform(3));
    EXPECT_EQ(itemText(), "XXX");
    EXPECT_EQ(detail.functionResult, -3);

    // A fresh Recorder clears both the log and the scripts, so the 9 below applies to call 0.
    calls = Recorder{};
    calls.results = {9};
    EXPECT_FALSE(transform(3));
    EXPECT_EQ(calls.calls.size(), 1u);  // no reset after a failed transform
}

TEST_F(LayoutTransform, LongItemGoesThroughAnAreaOfOneMoreByte) {
    calls.writeOneMore = true;  // writes byte 300 of the area: caught unless it exists
    ASSERT_TRUE(transform(300));
    // The length passed in stays 300, even though the write at index 300 needs a 301st byte in the
    // area.
    EXPECT_EQ(calls.calls[0].outputLengthIn, 300u);
    EXPECT_EQ(item[0], 'a');
    EXPECT_EQ(item[299], static_cast<unsigned char>('a' + 299 % 26));
}

}  // namespace
