// Double-byte and mixed text through the supplied simplified Chinese table module.
#include <dlfcn.h>

#include "driver_fixture.h"

namespace qel::conv::testing {
namespace {

class TextConversion : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        void* module = dlopen("libtuqcnchs.so", RTLD_NOW);
        ASSERT_NE(module, nullptr) << dlerror();
        auto entry = reinterpret_cast<ConvTableEntry>(dlsym(module, QEL_CONV_TABLE_ENTRY));
        ASSERT_NE(entry, nullptr);
        table = entry();
    }
    unsigned char toHost(unsigned char b) const { return table->clientToServerSingle[b]; }
    unsigned char toPc(unsigned char b) const { return table->serverToClientSingle[b]; }
    Bytes hostPair(unsigned char b1, unsigned char b2) const {
        const ConvDoubleRow* row = table->clientToServerDouble[b1];
        return {row->entry[b2][0], row->entry[b2][1]};
    }
    Bytes pcPair(unsigned char b1, unsigned char b2) const {
        const ConvDoubleRow* row = table->serverToClientDouble[b1];
        return {row->entry[b2][0], row->entry[b2][1]};
    }
    Bytes run(int32_t direction, unsigned char type, Bytes source) {
        const auto n = static_cast<std::uint16_t>(source.size());
        Desc d(n);
        d.item(type, n).end();
        Bytes target(n, 0x99);
        err = {};
        const int32_t rc = direction == 1 ? convert("TUQCNCHS", 1, source.data(), target.data(), d)
                                          : convert("TUQCNCHS", 2, target.data(), source.data(), d);
        EXPECT_EQ(rc, 0);
        return target;
    }
    const ConvTable* table = nullptr;
};

// The first character of GB2312 level 1.
constexpr unsigned char kLead = 0xB0, kTrail = 0xA1;

TEST_F(TextConversion, MixedTextGetsShiftCodesOnTheHost) {
    const Bytes d = hostPair(kLead, kTrail);
    // A B <dbcs> C D E F: E and F do not fit once the shift codes are in.
    EXPECT_EQ(run(1, 5, {'A', 'B', kLead, kTrail, 'C', 'D', 'E', 'F'}),
              (Bytes{toHost('A'), toHost('B'), 0x0E, d[0], d[1], 0x0F, toHost('C'), toHost('D')}));
    // A double-byte character first in a 3-byte item: nothing fits.
    EXPECT_EQ(run(1, 5, {kLead, kTrail, 'A'}), (Bytes{0x40, 0x40, 0x40}));
    // Room is left over: blanks fill it.
    EXPECT_EQ(run(1, 5, {'A', 'B', 'C', 'D', ' ', ' '}),
              (Bytes{toHost('A'), toHost('B'), toHost('C'), toHost('D'), 0x40, 0x40}));
    // Two double-byte characters in a row form one run.
    EXPECT_EQ(run(1, 5, {kLead, kTrail, kLead, kTrail, ' ', ' ', ' ', ' '}),
              (Bytes{0x0E, d[0], d[1], d[0], d[1], 0x0F, 0x40, 0x40}));
}

TEST_F(TextConversion, MixedTextFromTheHostDropsShiftCodes) {
    const Bytes hostChar = hostPair(kLead, kTrail);
    const Bytes pc = pcPair(hostChar[0], hostChar[1]);
    EXPECT_EQ(pc, (Bytes{kLead, kTrail}));
    EXPECT_EQ(run(2, 5, {0x0E, hostChar[0], hostChar[1], 0x0F, 0x41}),
              (Bytes{pc[0], pc[1], toPc(0x41), 0x20, 0x20}));
    EXPECT_EQ(run(2, 5, {0xC1, 0x0E, hostChar[0], hostChar[1], 0x0F, 0xC2}),
              (Bytes{'A', pc[0], pc[1], 'B', 0x20, 0x20}));
}

TEST_F(TextConversion, MixedTextSurvivesTheRoundTrip) {
    const Bytes client{'x', kLead, kTrail, '=', '1', kLead, kTrail, ' ', ' ', ' ', ' ', ' '};
    const Bytes host = run(1, 5, client);
    EXPECT_EQ(run(2, 5, host), client);
}

TEST_F(TextConversion, DoubleByteItems) {
    const Bytes d = hostPair(kLead, kTrail);
    // 0x81 starts no character of this code page: the pair becomes the substitute.
    EXPECT_EQ(run(1, 3, {kLead, kTrail, 0x81, 0x40}), (Bytes{d[0], d[1], 0xFE, 0xFE}));
    EXPECT_EQ(run(2, 3, {d[0], d[1]}), (Bytes{kLead, kTrail}));
    // The odd last byte goes through the single-byte table.
    EXPECT_EQ(run(1, 3, {kLead, kTrail, ' '}), (Bytes{d[0], d[1], 0x40}));
}

TEST_F(TextConversion, TablesWithoutDoubleByteRowsCopyDbcsAndMix) {
    writeTableFile("EBC037", {});
    for (unsigned char type : {3, 5}) {
        Desc d(4);
        d.item(type, 4).end();
        Bytes client{kLead, kTrail, 'A', 'B'}, server(4, 0);
        ASSERT_EQ(convert("EBC037", 1, client.data(), server.data(), d), 0);
        EXPECT_EQ(server, client);
    }
}

}  // namespace
}  // namespace qel::conv::testing
