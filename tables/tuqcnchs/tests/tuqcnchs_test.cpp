// The supplied table module, loaded the way the readers load it, checked against the
// record layout and against the system's iconv converters.
#include <dlfcn.h>
#include <iconv.h>

#include <cstring>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tables/conv_table.h"

namespace {

// Opens the module by file name with dlopen, looks up the entry symbol named by
// QEL_CONV_TABLE_ENTRY and calls it. It returns null if either step fails, and SetUp then reports
// dlerror. The handle is never closed, so the record stays mapped. Loading a library that is
// already loaded gives back the same module, which is why a second call is expected to return the
// same address.
const ConvTable* loadTable() {
    void* module = dlopen("libtuqcnchs.so", RTLD_NOW);
    if (module == nullptr) return nullptr;
    auto entry = reinterpret_cast<ConvTableEntry>(dlsym(module, QEL_CONV_TABLE_ENTRY));
    return entry == nullptr ? nullptr : entry();
}

using Bytes = std::basic_string<unsigned char>;

// Unlike the generator's converter, a failed iconv_open does not exit: ok() turns false, and the
// destructor closes only a descriptor that was opened.
class Iconv {
  public:
    Iconv(const char* from, const char* to) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // First resets the shift state, then converts into a 32-byte buffer, then flushes. Any iconv
    // error gives an empty optional.
    std::optional<Bytes> operator()(Bytes input) const {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char out[32];
        char* inPtr = reinterpret_cast<char*>(input.data());
        size_t inLeft = input.size();
        char* outPtr = out;
        size_t outLeft = sizeof out;
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return {};
        // The flush writes any closing shift code. For example, it adds the SI after a double-byte
        // character, so the four-byte SO, byte, byte, SI shape checked below is complete.
        if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) return {};
        return Bytes(reinterpret_cast<unsigned char*>(out), static_cast<size_t>(outPtr - out));
    }

  private:
    iconv_t cd_;
};

// A null row gives empty bytes, so a comparison with a two-byte pair fails instead of
// dereferencing null. Otherwise the trail byte selects one two-byte entry of the row.
Bytes lookup(const ConvDoubleRow* const* rows, unsigned char lead, unsigned char trail) {
    const ConvDoubleRow* row = rows[lead];
    if (row == nullptr) return {};
    return Bytes{row->entry[trail][0], row->entry[trail][1]};
}

class TuqcnchsModule : public ::testing::Test {
  protected:
    void SetUp() override {
        table = loadTable();
        ASSERT_NE(table, nullptr) << dlerror();
    }
    const ConvTable* table = nullptr;
};

// Getting the same pointer from a second load shows the record is static data, not built on each
// call.
TEST_F(TuqcnchsModule, RecordIsStaticAndIdentifiesTheTable) {
    const ConvTable* again = loadTable();
    ASSERT_EQ(again, table);
    EXPECT_EQ(std::string(table->signature, 8), "TUQAHCTB");
    EXPECT_EQ(std::string(table->name, 8), "tuqcnchs");
    EXPECT_EQ(std::string(table->date, 8), "03/13/00");
    EXPECT_EQ(std::string(table->level, 4), "A0  ");
    EXPECT_EQ(table->clientCodeSet, 1);
    EXPECT_EQ(table->serverCodeSet, 0);
    EXPECT_EQ(Bytes(table->clientToServerSubstitute, 2), (Bytes{0xFE, 0xFE}));
    EXPECT_EQ(Bytes(table->serverToClientSubstitute, 2), (Bytes{0xFE, 0xFE}));
    EXPECT_EQ(Bytes(table->reserved, 6), Bytes(6, 0));
    ASSERT_NE(table->clientToServerSingle, nullptr);
    ASSERT_NE(table->serverToClientSingle, nullptr);
}

// The same three kinds the generator uses to decide which first bytes get rows.
enum class Row { None, Own, Shared };

struct RowRange {
    int first, last;
    Row kind;
};

// The first-byte layout of both row arrays.
TEST_F(TuqcnchsModule, RowArraysHaveTheirLayout) {
    // B0–F4 and F5–F7 are separate ranges of the same kind. Together they match the generator's
    // single B0–F7 range.
    const std::vector<RowRange> clientToServer = {
        {0x00, 0x8B, Row::None}, {0x8C, 0xA9, Row::Own}, {0xAA, 0xAF, Row::Shared},
        {0xB0, 0xF4, Row::Own},  {0xF5, 0xF7, Row::Own}, {0xF8, 0xFE, Row::Shared},
        {0xFF, 0xFF, Row::None}};
    const std::vector<RowRange> serverToClient = {{0x00, 0x3F, Row::None}, {0x40, 0x40, Row::Own},
                                                  {0x41, 0x46, Row::Own},  {0x47, 0x47, Row::None},
                                                  {0x48, 0x6C, Row::Own},  {0x6D, 0x75, Row::None},
                                                  {0x76, 0x7F, Row::Own},  {0x80, 0xFF, Row::None}};

    // For each first byte, None must be null. Own must be non-null and distinct from every other
    // Own row, because a duplicate makes the set insert fail. Every Shared byte must point at one
    // row that holds only FE FE entries. At the end the shared row must not also be an own row.
    // With no Shared range, shared stays null, and count(nullptr) is 0 because own rows are never
    // null.
    auto check = [](const ConvDoubleRow* const* rows, const std::vector<RowRange>& ranges,
                    const char* what) {
        std::set<const ConvDoubleRow*> own;
        const ConvDoubleRow* shared = nullptr;
        for (const RowRange& range : ranges) {
            for (int lead = range.first; lead <= range.last; ++lead) {
                SCOPED_TRACE(::testing::Message() << what << " first byte " << std::hex << lead);
                const ConvDoubleRow* row = rows[lead];
                switch (range.kind) {
                    case Row::None:
                        EXPECT_EQ(row, nullptr);
                        break;
                    case Row::Own:
                        ASSERT_NE(row, nullptr);
                        EXPECT_TRUE(own.insert(row).second) << "row shared with another byte";
                        break;
                    case Row::Shared:
                        ASSERT_NE(row, nullptr);
                        if (shared == nullptr) shared = row;
                        EXPECT_EQ(row, shared);
                        for (auto& entry : row->entry) {
                            ASSERT_EQ(entry[0], 0xFE);
                            ASSERT_EQ(entry[1], 0xFE);
                        }
                        break;
                }
            }
        }
        EXPECT_EQ(own.count(shared), 0u);
    };
    check(table->clientToServerDouble, clientToServer, "client to server");
    check(table->serverToClientDouble, serverToClient, "server to client");

    // Host double-byte blank, and a first byte that leads nothing on the client.
    EXPECT_EQ(lookup(table->serverToClientDouble, 0x40, 0x40), (Bytes{0xA1, 0xA1}));
    EXPECT_EQ(table->clientToServerDouble[0x81], nullptr);
}

// Every GB2312 character, both directions, against iconv (EUC-CN <-> IBM935).
TEST_F(TuqcnchsModule, DoubleBytesAgreeWithIconvForEveryGb2312Character) {
    // Asserting ok() stops the test when the system lacks either converter, rather than comparing
    // against failed conversions.
    Iconv toServer("EUC-CN", "IBM935"), toClient("IBM935", "EUC-CN");
    ASSERT_TRUE(toServer.ok() && toClient.ok());
    int characters = 0, agreeToServer = 0, agreeToClient = 0;
    // Tries all 94 × 94 = 8836 pairs with both bytes in A1–FE. The pairs iconv rejects must give
    // the substitute, and exactly 7445 must convert.
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            Bytes client{static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            auto host = toServer(client);
            if (!host) {
                // Not a GB2312 character: the module gives the substitute.
                EXPECT_EQ(lookup(table->clientToServerDouble, client[0], client[1]),
                          (Bytes{0xFE, 0xFE}))
                    << std::hex << lead << ' ' << trail;
                continue;
            }
            ++characters;
            // Asserted rather than expected: for any other shape, substr(1, 2) would pick the
            // wrong bytes.
            ASSERT_EQ(host->size(), 4u);  // SO, two bytes, SI
            Bytes hostPair = host->substr(1, 2);
            Bytes ours = lookup(table->clientToServerDouble, client[0], client[1]);
            if (ours == hostPair)
                ++agreeToServer;
            else
                ADD_FAILURE() << "to server " << std::hex << lead << trail;

            // The full SO…SI sequence is converted back. The result is compared with the module's
            // own server-to-client lookup of the host pair.
            auto back = toClient(*host);
            Bytes oursBack = lookup(table->serverToClientDouble, hostPair[0], hostPair[1]);
            if (back && oursBack == *back)
                ++agreeToClient;
            else
                ADD_FAILURE() << "to client " << std::hex << int(hostPair[0]) << int(hostPair[1]);
        }
    }
    std::cout << "GB2312 characters: " << characters << ", agree to server: " << agreeToServer
              << ", agree to client: " << agreeToClient << '\n';
    EXPECT_EQ(characters, 7445);
    EXPECT_EQ(agreeToServer, characters);
    EXPECT_EQ(agreeToClient, characters);
}

// Host double bytes that iconv does not map to a GB2312 character give the substitute.
TEST_F(TuqcnchsModule, UnmappedHostDoubleBytesGiveTheSubstitute) {
    // Only first bytes that have a row are scanned; a null row has no entries to check. A trail is
    // skipped when iconv gives two client bytes. Every other pair, rejected or of another length,
    // must look up as FE FE.
    Iconv toClient("IBM935", "EUC-CN");
    int substitutes = 0;
    for (int lead = 0; lead < 256; ++lead) {
        if (table->serverToClientDouble[lead] == nullptr) continue;
        for (int trail = 0; trail < 256; ++trail) {
            auto client = toClient(Bytes{0x0E, static_cast<unsigned char>(lead),
                                         static_cast<unsigned char>(trail), 0x0F});
            if (client && client->size() == 2) continue;
            ++substitutes;
            ASSERT_EQ(lookup(table->serverToClientDouble, lead, trail), (Bytes{0xFE, 0xFE}))
                << std::hex << lead << ' ' << trail;
        }
    }
    // Guards against a vacuous pass in which every host pair converted.
    EXPECT_GT(substitutes, 0);
}

// Single bytes against iconv: they agree wherever iconv maps a byte to one byte, except
// the shift codes, which the tables keep as the control characters 0E and 0F. Bytes
// that iconv cannot map go to the other side's SUB character.
TEST_F(TuqcnchsModule, SingleBytesAgreeWithIconvExceptTheShiftCodes) {
    // Pairs each direction's converter names with its table and the SUB byte used for unmappable
    // input: 3F on the EBCDIC side, 1A on the ASCII side.
    struct Direction {
        const char* from;
        const char* to;
        const unsigned char* table;
        unsigned char sub;
    };
    for (const Direction& d : {Direction{"EUC-CN", "IBM935", table->clientToServerSingle, 0x3F},
                               Direction{"IBM935", "EUC-CN", table->serverToClientSingle, 0x1A}}) {
        SCOPED_TRACE(d.from);
        Iconv conv(d.from, d.to);
        std::set<int> differ;
        int agree = 0;
        for (int b = 0; b < 256; ++b) {
            auto out = conv(Bytes(1, static_cast<unsigned char>(b)));
            // The expected byte follows the same rule the generator uses: a one-byte result,
            // otherwise the SUB byte.
            unsigned char expected = out && out->size() == 1 ? (*out)[0] : d.sub;
            if (d.table[b] == expected)
                ++agree;
            else
                differ.insert(b);
        }
        std::cout << d.from << " -> " << d.to << " single bytes agree: " << agree << "/256\n";
        // The set of mismatches must be exactly 0E and 0F. Any other disagreement fails, and so do
        // the shift codes if they happen to agree with iconv.
        EXPECT_EQ(differ, (std::set<int>{0x0E, 0x0F}));
        EXPECT_EQ(d.table[0x0E], 0x0E);
        EXPECT_EQ(d.table[0x0F], 0x0F);
    }
    const unsigned char* toHost = table->clientToServerSingle;
    // Spot checks of the client-to-host table. For example, the digit '7' (0x37) must become F7.
    EXPECT_EQ(toHost[' '], 0x40);
    EXPECT_EQ(toHost['A'], 0xC1);
    for (int digit = 0; digit < 10; ++digit) EXPECT_EQ(toHost['0' + digit], 0xF0 + digit);
    // ASCII text survives the trip to the host and back.
    for (int b = 0; b < 0x80; ++b) EXPECT_EQ(table->serverToClientSingle[toHost[b]], b) << b;
}

}  // namespace
