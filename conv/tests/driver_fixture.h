// A session from CMINIT with the conversion driver initialised on it, a private
// working directory (table files and the trace file live there) and helpers that
// build descriptions, requests and table files.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "qel40api.h"
#include "qel40api/linkage.h"
#include "tables/conv_table.h"

extern "C" {
// The driver's C entry points are declared here so that the tests can call them directly.
void* InitDriver(void* table);
int32_t convStateResetOnCall(SessionBlock* session, LinkageEntry* entry, Cmcomp* err,
                             const char* programName);
int32_t qelconv(SessionBlock* session, ConvRequest* request, void* clientData, void* serverData,
                ParmDescriptionByte* description, Cmcomp* err);
int32_t convStateDelete(SessionBlock* session);
}

namespace qel::conv::testing {

using Bytes = std::vector<unsigned char>;

// Description builder: size header, items, groups, end.
class Desc {
  public:
    // Starts with the size code 0xF3 and a 4-byte little-endian size; for example, Desc(60) gives
    // F3 3C 00 00 00.
    explicit Desc(std::uint32_t size) {
        bytes_.push_back(0xF3);
        put32(size);
    }
    // Writes a type byte and a little-endian 16-bit length; for example, item(2, 40) gives 02 28
    // 00.
    Desc& item(unsigned char type, std::uint16_t length) {
        bytes_.push_back(type);
        put16(length);
        return *this;
    }
    // Writes the type, then three 16-bit values: the server length, a second value that the
    // floating-point tests use for decimal places, and the client length.
    Desc& picture(unsigned char type, std::uint16_t server, std::uint16_t second,
                  std::uint16_t client) {
        bytes_.push_back(type);
        put16(server);
        put16(second);
        put16(client);
        return *this;
    }
    // Writes a group code, the number of entries the group covers and its occurrence count, each
    // count being 16-bit little-endian.
    Desc& group(unsigned char code, std::uint16_t items, std::uint16_t occurs) {
        bytes_.push_back(code);
        put16(items);
        put16(occurs);
        return *this;
    }
    // Appends bytes as they stand, for codes that have no builder method.
    Desc& raw(std::initializer_list<unsigned char> bytes) {
        bytes_.insert(bytes_.end(), bytes);
        return *this;
    }
    Desc& end() {
        bytes_.push_back(0xFF);
        return *this;
    }
    // The pointer stays valid only until the next append, because the vector may reallocate, so
    // the description must be complete before it is handed to the driver.
    unsigned char* data() { return bytes_.data(); }

  private:
    void put16(std::uint16_t v) {
        bytes_.push_back(v & 0xFF);
        bytes_.push_back(v >> 8);
    }
    void put32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.push_back((v >> (8 * i)) & 0xFF);
    }
    Bytes bytes_;
};

// Copies the characters without the terminating NUL, so text("AB") has two bytes.
inline Bytes text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

// The single-byte table between Latin-1 and the US EBCDIC code page, from iconv.
inline Bytes latin1ToEbcdic() {
    // Each of the 256 byte values is converted on its own, with one input byte and one output byte
    // per iconv call.
    Bytes table(256);
    iconv_t cd = iconv_open("IBM037", "ISO-8859-1");
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char out = 0;
        char* ip = &in;
        char* op = &out;
        size_t il = 1, ol = 1;
        iconv(cd, &ip, &il, &op, &ol);
        table[b] = static_cast<unsigned char>(out);
    }
    iconv_close(cd);
    return table;
}

inline Bytes invert(const Bytes& table) {
    Bytes inverse(256);
    // Entry table[b] of the inverse is set to b; if two bytes map to the same value, the higher b
    // wins.
    for (int b = 0; b < 256; ++b) inverse[table[b]] = static_cast<unsigned char>(b);
    return inverse;
}

// Each test gets a fresh temporary directory as its working directory, a session from CMINIT and
// the driver's entries in session->conv. The environment variables that the driver reads are
// cleared both before and after each test.
class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("QEL_DUMP_DATA");
        unsetenv("QELTROPT");
        unsetenv("XRARCVT");
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qelconv_testXXXXXX").string();
        // mkdtemp replaces the XXXXXX in place; pattern.data() is writable because std::string
        // gives non-const data since C++17.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The old directory is restored in TearDown before dir_ is removed, so later tests do not
        // run inside a deleted directory.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        int32_t forceNew = 1;
        // forceNew is set to 1, which asks CMINIT for a new session.
        ASSERT_EQ(CMINIT(&session, &err, 0, &forceNew), 0);
        ASSERT_EQ(InitDriver(&session->conv), &session->conv);
    }
    void TearDown() override {
        Cmcomp closeErr{};
        // A separate record is used here, so the close leaves the test's err untouched.
        CMCLOSE(session, &closeErr);
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
        unsetenv("QEL_DUMP_DATA");
        unsetenv("QELTROPT");
        unsetenv("XRARCVT");
        // XRARNLS is cleared only here, because SetUp does not reset it.
        unsetenv("XRARNLS");
    }

    // A table file <name>.CTB in the working directory.
    struct TableFile {
        std::string signature = "TUQASCTB";
        char clientType = '1';
        char serverType = '0';
        bool ownTables = true;
        Bytes toServer = latin1ToEbcdic();
        Bytes toClient = invert(latin1ToEbcdic());
        // Only the first length bytes of the image are written, so a test can produce a short file
        // by lowering this value.
        std::size_t length = sizeof(ConvTableFile);
        // The string must hold 16 characters, because exactly 16 bytes are copied into
        // serverSingleCodePage.
        std::string codePages = "0037085009350936";
    };
    void writeTableFile(const std::string& name, const TableFile& t) {
        ConvTableFile image{};
        // Blanking the image first leaves every field that is not set below filled with spaces
        // rather than zeros.
        std::memset(&image, ' ', sizeof image);
        // Exactly 8 bytes are copied, so the signature needs at least 8 characters.
        std::memcpy(image.signature, t.signature.data(), 8);
        std::memcpy(image.serverSingleCodePage, t.codePages.data(), 16);
        image.clientCodeSet = t.clientType;
        image.serverCodeSet = t.serverType;
        image.hasSingleTables = t.ownTables ? '1' : '0';
        std::memcpy(image.clientToServer, t.toServer.data(), 256);
        std::memcpy(image.serverToClient, t.toClient.data(), 256);
        std::ofstream out(dir_ / (name + ".CTB"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(&image), static_cast<std::streamsize>(t.length));
    }

    // Builds a CVOD request on the stack and calls qelconv with the fixture's session and err. err
    // is not cleared here, so tests that check reason codes across loops reset it themselves.
    int32_t convert(const char* table, int32_t direction, void* client, void* server, Desc& d) {
        ConvRequest request{};
        std::memcpy(request.tag, "CVOD", 4);
        request.word = 1;
        request.direction = direction;
        // A blank-free name of up to 8 characters, not terminated when it fills the field.
        std::memcpy(request.tableName, table, strnlen(table, 8));
        return qelconv(session, &request, client, server, d.data(), &err);
    }
    // Resets the session through a version-2 linkage entry that names the table, and passes the
    // program name that the trace and the error inserts show.
    int32_t reset(const char* table, const char* program) {
        LinkageEntry entry{};
        entry.version = 2;
        std::memcpy(entry.ConversionTable, table, strnlen(table, 8));
        return convStateResetOnCall(session, &entry, &err, program);
    }
    std::string insert(int n) const { return err.inserts[n]; }
    std::string readFile(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        // An unreadable file gives an empty string, because the iterator hits end of stream at
        // once.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    SessionBlock* session = nullptr;
    Cmcomp err{};
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

}  // namespace qel::conv::testing
