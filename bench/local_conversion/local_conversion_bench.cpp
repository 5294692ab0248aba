// Local conversion speed, in one run:
//  - a 32 KB parameter of CHA items to EBCDIC and back with the table file EBC037.CTB
//    (Latin-1 <-> EBCDIC 037): CMCONV without a session (the library's own walker), the
//    conversion driver on the same bytes in place (as CMCONV hands them to it), and glibc
//    iconv (ASCII <-> IBM037);
//  - a 4 KB item of Arabic text from logical order and nominal letters (code page 1256)
//    to visual order and shaped letters (code page 864) and back: CMCONV with a
//    bidirectional table through the layout module, and the same ICU steps called
//    directly (ucnv, u_shapeArabic, ubiditransform) with everything opened once.
// Every converter's result is checked once before timing.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <stdlib.h>
#include <unicode/ubiditransform.h>
#include <unicode/ucnv.h>
#include <unicode/ushape.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qel40api.h"
#include "ratio_reporter.h"
#include "sample_text.h"
#include "tables/conv_table.h"

// Declared here and given the session's conversion block in Driver; Driver then calls that block's
// convert member, so the driver's conversion runs without going through CMCONV.
extern "C" void* InitDriver(void* table);

namespace {

// The parameter is 32 items of kChaItemSize bytes: 32 * 1024 / 1024 = 32, the count chaDescription
// writes into its fixed group.
constexpr size_t kParameterSize = 32 * 1024;
constexpr size_t kChaItemSize = 1024;
constexpr size_t kArabicSize = 4 * 1024;
// Table names without extension; save appends ".CTB", and TableFolder makes the folder holding
// those files the current one.
constexpr const char* kEbcdicTable = "EBC037";
constexpr const char* kArabicTable = "ARB864";

using Bytes = std::vector<unsigned char>;

// Every check before timing ends the whole run here with exit status 1. Being noreturn, callers
// need nothing after the call.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "local conversion bench: %s\n", what.c_str());
    std::exit(1);
}

// Arabic words of 2 to 7 letters (code page 1256) between single blanks.
Bytes arabicText(size_t size) {
    // The pool each letter is drawn from, picked by an index below sizeof kLetters.
    static const unsigned char kLetters[] = {0xC7, 0xC8, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
                                             0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD8,
                                             0xD9, 0xDA, 0xDB, 0xDD, 0xDE, 0xDF, 0xE1, 0xE3,
                                             0xE4, 0xE6};
    Lcg lcg;
    Bytes text;
    // Stops while more than 9 bytes are still free. The longest word plus its blank takes 8, so
    // the text never passes `size`, and resize only pads the tail with blanks. For 4096 the loop
    // ends somewhere above 4086 bytes and the rest becomes blanks.
    while (text.size() + 9 < size) {
        const uint32_t letters = 2 + lcg.next(6);
        for (uint32_t i = 0; i < letters; ++i) text.push_back(kLetters[lcg.next(sizeof kLetters)]);
        text.push_back(' ');
    }
    text.resize(size, ' ');
    return text;
}

// Little-endian, low byte first: 0x8000 is written as 0x00, 0x80.
void put16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

// The size code followed by the 32-bit size as two little-endian halves, four bytes low to high:
// 32768 gives 00 80 00 00.
Bytes sizeCode(uint32_t size) {
    Bytes d{DESC_PARM_SIZE};
    put16(d, size & 0xFFFF);
    put16(d, size >> 16);
    return d;
}

// 32 CHA fields of 1 KB as a fixed group. The driver walks it as it stands; the local walk
// also needs a bound past its default of 32767 bytes (a code the driver rejects).
Bytes chaDescription(bool localBound) {
    Bytes d = sizeCode(kParameterSize);
    if (localBound) {
        d.push_back(DESC_INLINE_BOUND);
        // 32768 is one past the default bound of 32767, so without this bound the local walk could
        // not cover the whole parameter.
        put16(d, kParameterSize);
    }
    d.push_back(DESC_GROUP_FIXED);
    // The 1 is written before the item count; the count itself is 32768 / 1024 = 32.
    put16(d, 1);
    put16(d, kParameterSize / kChaItemSize);
    d.push_back(CHA);
    // Each CHA field is 1024 bytes long; the group repeats it 32 times to fill the 32 KB size
    // code.
    put16(d, kChaItemSize);
    d.push_back(DESC_END);
    return d;
}

// One CHA field spanning the whole 4 KB item, with the size code matching its length.
Bytes arabicDescription() {
    Bytes d = sizeCode(kArabicSize);
    d.push_back(CHA);
    put16(d, kArabicSize);
    d.push_back(DESC_END);
    return d;
}

// Table files in a folder of their own, which is the current folder for the run.
class TableFolder {
  public:
    // Main constructs this before any benchmark runs, so both table files exist in the current
    // folder when CMCONV looks up a table by name.
    TableFolder() {
        // mkdtemp replaces the XXXXXX in place, so the pattern has to sit in a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "qelbench_XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) fail("no temporary folder");
        path_ = pattern;
        std::filesystem::current_path(path_);
        writeEbcdicTable();
        writeArabicTable();
    }
    // Removes the folder and both table files. Errors are ignored, so a failed removal cannot
    // throw from the destructor.
    ~TableFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

  private:
    // Every field not set later reads as blanks. Only the 8-byte signature and the client code set
    // are common to both tables.
    static ConvTableFile blankFile() {
        ConvTableFile file;
        std::memset(&file, ' ', sizeof file);
        std::memcpy(file.signature, QEL_CONV_TABLE_FILE_SIGNATURE, 8);
        file.clientCodeSet = '1';
        return file;
    }
    // Writes the struct's raw bytes as NAME.CTB, for example EBC037.CTB.
    static void save(const char* name, const ConvTableFile& file) {
        std::ofstream(std::string(name) + ".CTB", std::ios::binary)
            .write(reinterpret_cast<const char*>(&file), sizeof file);
    }
    // Converts each of the 256 byte values on its own. A byte iconv cannot convert leaves the
    // preset output byte in the table.
    static void fillTable(const char* from, const char* to, unsigned char* table) {
        iconv_t cd = iconv_open(to, from);
        if (cd == reinterpret_cast<iconv_t>(-1)) fail(std::string("iconv ") + from);
        for (int b = 0; b < 256; ++b) {
            char in = static_cast<char>(b), out = 0x3F;
            char* inPtr = &in;
            char* outPtr = &out;
            size_t inLeft = 1, outLeft = 1;
            // Resets the conversion state, so no byte is affected by the one before it.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
            table[b] = static_cast<unsigned char>(out);
        }
        iconv_close(cd);
    }
    static void writeEbcdicTable() {
        ConvTableFile file = blankFile();
        std::memcpy(file.serverSingleCodePage, "0037", 4);
        std::memcpy(file.clientSingleCodePage, "0819", 4);
        file.serverCodeSet = '0';
        file.bidirectional = '0';
        file.hasSingleTables = '1';
        // Client to server is Latin-1 to EBCDIC 037 and server to client the reverse. The CHA
        // checks compare the result with iconv's ASCII to IBM037 output.
        fillTable("ISO-8859-1", "IBM037", file.clientToServer);
        fillTable("IBM037", "ISO-8859-1", file.serverToClient);
        save(kEbcdicTable, file);
    }
    // Layout only: 1256 implicit with nominal letters locally, 864 visual with shaped
    // letters remotely, left to right on both sides.
    static void writeArabicTable() {
        // Unlike the EBCDIC table, no single-byte tables are filled here, and bidirectional is
        // '1'.
        ConvTableFile file = blankFile();
        std::memcpy(file.serverSingleCodePage, "0864", 4);
        std::memcpy(file.clientSingleCodePage, "1256", 4);
        file.serverCodeSet = '1';
        file.bidirectional = '1';
        file.hasSingleTables = '1';
        std::memcpy(file.serverLayout, "01000000", 8);
        std::memcpy(file.clientLayout, "00000010", 8);
        save(kArabicTable, file);
    }

    std::filesystem::path path_;
};

// Zero-initialised, so every field not set here is 0. strcpy needs tableName to hold the name plus
// its terminator; both names here are 6 characters.
ConvRequest request(const char* table, int32_t direction) {
    ConvRequest r{};
    std::memcpy(r.tag, "CVOD", 4);
    r.word = 1;
    r.direction = direction;
    std::strcpy(r.tableName, table);
    return r;
}

// Passes no session, so CMCONV walks the description itself. The data is converted in place, and a
// non-zero result ends the run with the reason code.
void cmconv(const char* table, int32_t direction, Bytes& data, Bytes& description) {
    ConvRequest r = request(table, direction);
    Cmcomp err{};
    if (CMCONV(nullptr, &r, data.data(), description.data(), &err) != 0)
        fail("CMCONV reason " + std::to_string(err.reasonCode));
}

// A session with the conversion driver bound, as the call API library binds it.
class Driver {
  public:
    // CMINIT creates the session; its conversion block is then bound before convertInPlace uses
    // it.
    Driver() {
        Cmcomp err{};
        if (CMINIT(&session_, &err, 0, nullptr) != 0) fail("CMINIT failed");
        InitDriver(&session_->conv);
    }
    ~Driver() {
        Cmcomp err{};
        CMCLOSE(session_, &err);
    }
    // Passes the same buffer as source and target, converting in place with the EBCDIC table.
    void convertInPlace(int32_t direction, Bytes& data, Bytes& description) {
        ConvRequest r = request(kEbcdicTable, direction);
        Cmcomp err{};
        if (session_->conv.convert(session_, &r, data.data(), data.data(), description.data(),
                                   &err) != 0)
            fail("qelconv reason " + std::to_string(err.reasonCode));
    }

  private:
    SessionBlock* session_ = nullptr;
};

class Iconv {
  public:
    // iconv_open takes the target first; this constructor takes the source first and swaps them.
    Iconv(const char* from, const char* to) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) fail(std::string("iconv ") + from + " " + to);
    }
    ~Iconv() { iconv_close(cd_); }
    // The output is sized to the input, which holds for the single-byte code sets used here. The
    // state is reset on every call, so calls do not affect each other.
    void operator()(const Bytes& in, Bytes& out) {
        out.resize(in.size());
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = reinterpret_cast<char*>(const_cast<unsigned char*>(in.data()));
        char* outPtr = reinterpret_cast<char*>(out.data());
        size_t inLeft = in.size(), outLeft = out.size();
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1))
            fail("iconv conversion failed");
    }

  private:
    iconv_t cd_;
};

// The layout steps of the Arabic table with ICU directly: converters and the transform
// object opened once, buffers kept.
class IcuArabic {
  public:
    // ICU calls do nothing once status holds a failure, so a single check after the three opens
    // covers all of them. Fallback mappings are enabled on both converters.
    IcuArabic() {
        UErrorCode status = U_ZERO_ERROR;
        local_ = ucnv_open("windows-1256", &status);
        remote_ = ucnv_open("ibm-864", &status);
        transform_ = ubiditransform_open(&status);
        if (U_FAILURE(status)) fail(std::string("ICU ") + u_errorName(status));
        ucnv_setFallback(local_, true);
        ucnv_setFallback(remote_, true);
    }
    ~IcuArabic() {
        ucnv_close(local_);
        ucnv_close(remote_);
        ubiditransform_close(transform_);
    }
    // Logical, nominal 1256 to visual, shaped 864.
    void toRemote(Bytes& item) {
        toUnicode(local_, item);
        shape(U_SHAPE_LETTERS_SHAPE);
        reorder(UBIDI_LOGICAL, UBIDI_VISUAL);
        fromUnicode(remote_, item);
    }
    // And back.
    void toLocal(Bytes& item) {
        toUnicode(remote_, item);
        reorder(UBIDI_VISUAL, UBIDI_LOGICAL);
        shape(U_SHAPE_LETTERS_UNSHAPE);
        fromUnicode(local_, item);
    }

  private:
    void check(UErrorCode status) {
        if (U_FAILURE(status)) fail(std::string("ICU ") + u_errorName(status));
    }
    // A single-byte code page gives at most one UChar per byte, so the item's size is enough. When
    // the output fills the buffer exactly, ICU reports "not terminated"; that is harmless because
    // length_ carries the count.
    void toUnicode(UConverter* converter, const Bytes& item) {
        text_.resize(item.size());
        UErrorCode status = U_ZERO_ERROR;
        length_ = ucnv_toUChars(converter, text_.data(), static_cast<int32_t>(text_.size()),
                                reinterpret_cast<const char*>(item.data()),
                                static_cast<int32_t>(item.size()), &status);
        if (status == U_STRING_NOT_TERMINATED_WARNING) status = U_ZERO_ERROR;
        check(status);
    }
    // With fixed length and spaces near, a change in letter count is made up with blanks beside
    // the letters, so length_ stays the item's size. The swap makes work_ the new text_, and both
    // buffers keep their storage.
    void shape(uint32_t letters) {
        work_.resize(text_.size());
        UErrorCode status = U_ZERO_ERROR;
        length_ = u_shapeArabic(
            text_.data(), length_, work_.data(), static_cast<int32_t>(work_.size()),
            letters | U_SHAPE_TEXT_DIRECTION_LOGICAL | U_SHAPE_LENGTH_FIXED_SPACES_NEAR, &status);
        if (status == U_STRING_NOT_TERMINATED_WARNING) status = U_ZERO_ERROR;
        check(status);
        text_.swap(work_);
    }
    // Both sides are a left-to-right paragraph with mirroring off, so only the order of runs
    // changes.
    void reorder(UBiDiOrder from, UBiDiOrder to) {
        work_.resize(text_.size());
        UErrorCode status = U_ZERO_ERROR;
        length_ = static_cast<int32_t>(ubiditransform_transform(
            transform_, text_.data(), length_, work_.data(), static_cast<int32_t>(work_.size()),
            UBIDI_LTR, from, UBIDI_LTR, to, UBIDI_MIRRORING_OFF, 0, &status));
        if (status == U_STRING_NOT_TERMINATED_WARNING) status = U_ZERO_ERROR;
        check(status);
        text_.swap(work_);
    }
    // Writes straight back into the item. A result of any other length would make the comparison
    // with CMCONV's fixed 4 KB item meaningless, so it ends the run.
    void fromUnicode(UConverter* converter, Bytes& item) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t written = ucnv_fromUChars(converter, reinterpret_cast<char*>(item.data()),
                                                static_cast<int32_t>(item.size()), text_.data(),
                                                length_, &status);
        if (status == U_STRING_NOT_TERMINATED_WARNING) status = U_ZERO_ERROR;
        check(status);
        if (static_cast<size_t>(written) != item.size()) fail("ICU changed the item's length");
    }

    UConverter* local_ = nullptr;
    UConverter* remote_ = nullptr;
    UBiDiTransform* transform_ = nullptr;
    // Two buffers swapped between steps, so no step allocates once they reach the item's size.
    std::vector<UChar> text_, work_;
    // The number of valid UChars in text_, passed from each step to the next.
    int32_t length_ = 0;
};

// Each iteration converts both ways, so callers pass twice the item size.
void setBytes(benchmark::State& state, size_t perIteration) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perIteration));
}

// ---- single-byte text ----------------------------------------------------------------

void BM_Cha_CMCONV(benchmark::State& state) {
    // Not const because cmconv takes the description by non-const reference. The local walk needs
    // the extra bound.
    Bytes description = chaDescription(true);
    const Bytes client = asciiText(kParameterSize);
    Bytes data = client;
    cmconv(kEbcdicTable, QEL_CONV_TO_SERVER, data, description);
    Bytes host;
    Iconv("ASCII", "IBM037")(client, host);
    // The to-server result is checked against iconv's IBM037, then the way back against the
    // original text.
    if (data != host) fail("CHA to EBCDIC through CMCONV differs from iconv");
    cmconv(kEbcdicTable, QEL_CONV_TO_CLIENT, data, description);
    if (data != client) fail("CHA round trip through CMCONV changed the text");
    // Each iteration converts there and back on the same buffer, so every pass starts from the
    // same client text.
    for (auto _ : state) {
        cmconv(kEbcdicTable, QEL_CONV_TO_SERVER, data, description);
        cmconv(kEbcdicTable, QEL_CONV_TO_CLIENT, data, description);
        benchmark::DoNotOptimize(data.data());
    }
    setBytes(state, 2 * kParameterSize);
}

void BM_Cha_qelconv(benchmark::State& state) {
    Driver driver;
    // No inline bound, because the driver rejects that code.
    Bytes description = chaDescription(false);
    const Bytes client = asciiText(kParameterSize);
    Bytes data = client;
    driver.convertInPlace(QEL_CONV_TO_SERVER, data, description);
    Bytes host;
    Iconv("ASCII", "IBM037")(client, host);
    if (data != host) fail("CHA to EBCDIC through qelconv differs from iconv");
    driver.convertInPlace(QEL_CONV_TO_CLIENT, data, description);
    if (data != client) fail("CHA round trip through qelconv changed the text");
    for (auto _ : state) {
        driver.convertInPlace(QEL_CONV_TO_SERVER, data, description);
        driver.convertInPlace(QEL_CONV_TO_CLIENT, data, description);
        benchmark::DoNotOptimize(data.data());
    }
    setBytes(state, 2 * kParameterSize);
}

void BM_Cha_iconv_IBM037(benchmark::State& state) {
    // Converts out of place into separate buffers, so the client text stays unchanged across
    // iterations.
    Iconv toHost("ASCII", "IBM037"), toClient("IBM037", "ASCII");
    const Bytes client = asciiText(kParameterSize);
    Bytes host, back;
    toHost(client, host);
    toClient(host, back);
    if (back != client) fail("CHA round trip through iconv changed the text");
    for (auto _ : state) {
        toHost(client, host);
        toClient(host, back);
        benchmark::DoNotOptimize(back.data());
    }
    setBytes(state, 2 * kParameterSize);
}

// ---- Arabic text ---------------------------------------------------------------------

void BM_Arabic_CMCONV(benchmark::State& state) {
    // ICU's steps build the expected bytes from the same text, so CMCONV must match them byte for
    // byte in each direction.
    Bytes description = arabicDescription();
    const Bytes local = arabicText(kArabicSize);
    Bytes data = local, expected = local;
    IcuArabic icu;
    cmconv(kArabicTable, QEL_CONV_TO_SERVER, data, description);
    icu.toRemote(expected);
    if (data != expected) fail("Arabic to 864 through CMCONV differs from ICU");
    // Rules out a table that leaves the text as it was, which would match ICU only if ICU also
    // changed nothing.
    if (data == local) fail("Arabic text was not laid out");
    cmconv(kArabicTable, QEL_CONV_TO_CLIENT, data, description);
    // The way back is compared with ICU's result rather than the original text, since unshaping
    // need not give back the letters that went in.
    icu.toLocal(expected);
    if (data != expected) fail("Arabic back to 1256 through CMCONV differs from ICU");
    for (auto _ : state) {
        cmconv(kArabicTable, QEL_CONV_TO_SERVER, data, description);
        cmconv(kArabicTable, QEL_CONV_TO_CLIENT, data, description);
        benchmark::DoNotOptimize(data.data());
    }
    setBytes(state, 2 * kArabicSize);
}

// Not checked here; the same IcuArabic steps are checked against CMCONV in BM_Arabic_CMCONV.
void BM_Arabic_icu_direct(benchmark::State& state) {
    IcuArabic icu;
    Bytes data = arabicText(kArabicSize);
    for (auto _ : state) {
        icu.toRemote(data);
        icu.toLocal(data);
        benchmark::DoNotOptimize(data.data());
    }
    setBytes(state, 2 * kArabicSize);
}

BENCHMARK(BM_Cha_CMCONV);
BENCHMARK(BM_Cha_qelconv);
BENCHMARK(BM_Cha_iconv_IBM037);
BENCHMARK(BM_Arabic_CMCONV);
BENCHMARK(BM_Arabic_icu_direct);

}  // namespace

// TableFolder lives until main returns, so the tables and the current folder hold for every
// benchmark. The QEL environment settings are cleared so the run uses the library's defaults.
int main(int argc, char** argv) {
    TableFolder tables;
    unsetenv("QELTROPT");
    unsetenv("QEL_DUMP_DATA");
    unsetenv("QEL_DUMP_CONV");
    benchmark::Initialize(&argc, argv);
    // Gets pairs of benchmark names whose results it sets side by side, CMCONV against iconv, the
    // driver and direct ICU.
    RatioReporter reporter({{"BM_Cha_CMCONV", "BM_Cha_iconv_IBM037"},
                            {"BM_Cha_CMCONV", "BM_Cha_qelconv"},
                            {"BM_Arabic_CMCONV", "BM_Arabic_icu_direct"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
