// Writes tuqcnchs_data.cpp, the code page data of the simplified Chinese table module,
// to standard output. Every entry comes from the system's own iconv converters:
//   client: EUC-CN (ASCII single bytes, GB2312 double bytes)
//   server: IBM935 (EBCDIC single bytes, double bytes bracketed by 0E/0F)
// Regenerate with:  tuqcnchs_generate > tables/tuqcnchs/tuqcnchs_data.cpp
// The output depends only on the converters, so a rerun gives the same bytes.
#include <iconv.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kClientCodeSet = "EUC-CN";
constexpr const char* kServerCodeSet = "IBM935";
constexpr unsigned char kShiftOut = 0x0E;
constexpr unsigned char kShiftIn = 0x0F;
constexpr unsigned char kDoubleSubstitute = 0xFE;
constexpr unsigned char kEbcdicSub = 0x3F;
constexpr unsigned char kAsciiSub = 0x1A;

using Bytes = std::basic_string<unsigned char>;

// One conversion, start to end (flushing the shift state); nothing when the converter
// rejects any part of the input.
class Converter {
  public:
    Converter(const char* from, const char* to) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            std::fprintf(stderr, "iconv cannot convert %s to %s\n", from, to);
            std::exit(1);
        }
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    std::optional<Bytes> operator()(const Bytes& input) const {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::vector<char> in(input.begin(), input.end());
        std::array<char, 32> out{};
        char* inPtr = in.data();
        size_t inLeft = in.size();
        char* outPtr = out.data();
        size_t outLeft = out.size();
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
            inLeft != 0)
            return std::nullopt;
        if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1))
            return std::nullopt;
        return Bytes(reinterpret_cast<unsigned char*>(out.data()),
                     static_cast<size_t>(outPtr - out.data()));
    }

  private:
    iconv_t cd_;
};

using Row = std::array<unsigned char, 512>;

enum class RowKind { None, Own, Shared };

// Which first bytes have a row of their own, share the all-substitute row, or have none.
RowKind clientToServerRowKind(int lead) {
    if ((lead >= 0x8C && lead <= 0xA9) || (lead >= 0xB0 && lead <= 0xF7)) return RowKind::Own;
    if ((lead >= 0xAA && lead <= 0xAF) || (lead >= 0xF8 && lead <= 0xFE)) return RowKind::Shared;
    return RowKind::None;
}

RowKind serverToClientRowKind(int lead) {
    if (lead == 0x40 || (lead >= 0x41 && lead <= 0x46) || (lead >= 0x48 && lead <= 0x6C) ||
        (lead >= 0x76 && lead <= 0x7F))
        return RowKind::Own;
    return RowKind::None;
}

std::array<unsigned char, 256> clientToServerSingle(const Converter& toServer) {
    std::array<unsigned char, 256> table{};
    for (int b = 0; b < 256; ++b) {
        auto out = toServer(Bytes(1, static_cast<unsigned char>(b)));
        table[b] = out && out->size() == 1 ? (*out)[0] : kEbcdicSub;
    }
    // The converters treat 0E/0F as shift codes; the table keeps the control characters.
    table[kShiftOut] = kShiftOut;
    table[kShiftIn] = kShiftIn;
    return table;
}

std::array<unsigned char, 256> serverToClientSingle(const Converter& toClient) {
    std::array<unsigned char, 256> table{};
    for (int b = 0; b < 256; ++b) {
        auto out = toClient(Bytes(1, static_cast<unsigned char>(b)));
        table[b] = out && out->size() == 1 ? (*out)[0] : kAsciiSub;
    }
    table[kShiftOut] = kShiftOut;
    table[kShiftIn] = kShiftIn;
    return table;
}

Row clientToServerRow(const Converter& toServer, int lead) {
    Row row;
    row.fill(kDoubleSubstitute);
    for (int trail = 0; trail < 256; ++trail) {
        auto out =
            toServer(Bytes{static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)});
        // A double-byte character comes out as SO, two bytes, SI.
        if (out && out->size() == 4 && (*out)[0] == kShiftOut && (*out)[3] == kShiftIn) {
            row[2 * trail] = (*out)[1];
            row[2 * trail + 1] = (*out)[2];
        }
    }
    return row;
}

Row serverToClientRow(const Converter& toClient, int lead) {
    Row row;
    row.fill(kDoubleSubstitute);
    for (int trail = 0; trail < 256; ++trail) {
        auto out = toClient(Bytes{kShiftOut, static_cast<unsigned char>(lead),
                                  static_cast<unsigned char>(trail), kShiftIn});
        if (out && out->size() == 2 && (*out)[0] >= 0x80 && (*out)[1] >= 0x80) {
            row[2 * trail] = (*out)[0];
            row[2 * trail + 1] = (*out)[1];
        }
    }
    return row;
}

void printBytes(const unsigned char* bytes, size_t count, size_t perLine) {
    for (size_t i = 0; i < count; ++i) {
        if (i % perLine == 0) std::printf("    ");
        std::printf("0x%02x,", bytes[i]);
        std::printf(i % perLine == perLine - 1 || i + 1 == count ? "\n" : " ");
    }
}

void printSingle(const char* name, const std::array<unsigned char, 256>& table) {
    std::printf("alignas(64) const unsigned char %s[256] = {\n", name);
    printBytes(table.data(), table.size(), 16);
    std::printf("};\n\n");
}

// Prints the rows of one direction and its 256-entry row array.
void printDirection(const char* prefix, RowKind (*kind)(int), Row (*makeRow)(const Converter&, int),
                    const Converter& conv) {
    std::vector<int> own;
    bool anyShared = false;
    for (int lead = 0; lead < 256; ++lead) {
        if (kind(lead) == RowKind::Own) own.push_back(lead);
        if (kind(lead) == RowKind::Shared) anyShared = true;
    }
    std::printf("const ConvDoubleRow %sRows[%zu] = {\n", prefix, own.size() + (anyShared ? 1 : 0));
    for (int lead : own) {
        Row row = makeRow(conv, lead);
        std::printf("    // first byte %02X\n    {{\n", lead);
        printBytes(row.data(), row.size(), 16);
        std::printf("    }},\n");
    }
    if (anyShared) {
        Row row;
        row.fill(kDoubleSubstitute);
        std::printf("    // shared by first bytes without characters: all substitutes\n    {{\n");
        printBytes(row.data(), row.size(), 16);
        std::printf("    }},\n");
    }
    std::printf("};\n\n");

    std::printf("const ConvDoubleRow* const %sRowArray[256] = {\n", prefix);
    size_t ownIndex = 0;
    for (int lead = 0; lead < 256; ++lead) {
        switch (kind(lead)) {
            case RowKind::None:
                std::printf("    nullptr,");
                break;
            case RowKind::Own:
                std::printf("    &%sRows[%zu],", prefix, ownIndex++);
                break;
            case RowKind::Shared:
                std::printf("    &%sRows[%zu],", prefix, own.size());
                break;
        }
        std::printf(" // %02X\n", lead);
    }
    std::printf("};\n\n");
}

}  // namespace

int main() {
    Converter toServer(kClientCodeSet, kServerCodeSet);
    Converter toClient(kServerCodeSet, kClientCodeSet);

    std::printf(
        "// Generated by generate_tuqcnchs_data.cpp from the system's iconv converters\n"
        "// (client %s, server %s). Do not edit; regenerate instead.\n"
        "// clang-format off\n"
        "#include \"tuqcnchs_data.h\"\n\n"
        "// Rows are written flat, two bytes an entry.\n"
        "#pragma GCC diagnostic ignored \"-Wmissing-braces\"\n\n"
        "namespace tuqcnchs {\n\n",
        kClientCodeSet, kServerCodeSet);
    printSingle("kClientToServerSingle", clientToServerSingle(toServer));
    printSingle("kServerToClientSingle", serverToClientSingle(toClient));
    printDirection("kClientToServer", clientToServerRowKind, clientToServerRow, toServer);
    printDirection("kServerToClient", serverToClientRowKind, serverToClientRow, toClient);
    std::printf("}  // namespace tuqcnchs\n");
    return 0;
}
