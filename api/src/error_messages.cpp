// CMGETERROR: the message text of an error record, read from the message file on every
// call. A message file that cannot be used still yields a line naming the problem and
// the error, so that no error is lost.
#include "error_messages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "error_record.h"
#include "message_file_format.h"
#include "platform/export.h"
#include "platform/whole_file.h"

namespace qel::api {

namespace {

// The message number as four characters, or nothing when insert 1 cannot be one.
bool messageNumber(const Cmcomp& err, std::string& number) {
    long value = err.reasonCode;
    if (value < 7000 || value > 9999) {
        const std::string_view id = insertText(err, 1);
        if (id.size() > 4) return false;
        value = std::atol(std::string(id).c_str());
    }
    char text[24];
    std::snprintf(text, sizeof text, "%04ld", value);
    number = text;
    return true;
}

std::string failure(std::string_view problem, const Cmcomp& err) {
    return std::string(kMessageFailurePrefix) + std::string(problem) + formatCmcomp(err);
}

}  // namespace

std::string messageFileName() {
    const char* language = std::getenv("XRARNLS");
    if (language == nullptr || *language == '\0') language = "ENU";
    return std::string("QEL") + language + ".TAB";
}

namespace {

// The insert number written right after the '%' at `percent` (0 when no digit follows).
long insertNumberAfter(std::string_view text, std::size_t percent) {
    long n = 0;
    for (std::size_t d = percent + 1; d < text.size() && text[d] >= '0' && text[d] <= '9'; ++d)
        n = std::min<long>(n * 10 + (text[d] - '0'), 100);
    return n;
}

}  // namespace

bool substituteInserts(std::string_view text, const Cmcomp& err, std::string& out) {
    const int insertCount = std::clamp<int32_t>(err.insertCount, 0, QEL_INSERT_COUNT);
    auto appendInsert = [&](long n) {
        if (n == 0 || n > insertCount) return false;
        out += insertText(err, static_cast<int>(n));
        return true;
    };
    std::size_t pos = 0;
    // a text may start with an insert
    if (text.size() > 1 && text[0] == '%' && text[1] >= '0' && text[1] <= '9') {
        if (!appendInsert(insertNumberAfter(text, 0))) return false;
        pos = 1;
    }
    while (true) {
        // several '%' in a row separate like one; a leading run is skipped
        while (pos < text.size() && text[pos] == '%') ++pos;
        if (pos >= text.size()) return true;
        const std::size_t end = std::min(text.find('%', pos), text.size());
        std::string_view piece = text.substr(pos, end - pos);
        // after a '%' the first digit is the number of the insert that stood there
        if (pos > 0 && piece.front() >= '1' && piece.front() <= '9') piece.remove_prefix(1);
        out += piece;
        if (end == text.size()) return true;  // the piece that ends the text
        if (!appendInsert(insertNumberAfter(text, end))) return false;
        pos = end + 1;
    }
}

std::string messageText(const Cmcomp& err) {
    const std::string fileName = messageFileName();
    char fullPath[256];
    if (CMGetFullPathName(fileName.c_str(), fullPath) == 0)
        return failure("CANNOT FIND MESSAGE FILE " + fileName + "; ", err);
    std::vector<unsigned char> bytes;
    if (platform::readWholeFile(fullPath, bytes) != 0)
        return failure(std::string("CANNOT OPEN MESSAGE FILE ") + fullPath + "; ", err);

    msgfile::Header header{};
    const std::string fileText = std::string("MESSAGE FILE ") + fullPath;
    if (bytes.size() < sizeof header) return failure(fileText + " INVALID SIZE; ", err);
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.mustBeFour != 4 || header.byteOrder != 0 ||
        msgfile::readLittleEndian32(header.magic) != msgfile::kMagic)
        return failure(fileText + " INVALID FORMAT; ", err);
    if (header.version != 0) return failure(fileText + " INVALID VERSION; ", err);

    std::string number;
    if (!messageNumber(err, number)) return failure("MESSAGE NUMBER EXCEEDS 4 DIGITS; ", err);

    std::size_t at = msgfile::readLittleEndian32(header.firstRecord);
    while (at < bytes.size()) {
        msgfile::Record record{};
        const std::size_t got = std::min(sizeof record, bytes.size() - at);
        std::memcpy(&record, bytes.data() + at, got);
        at += got;
        // a short last record is still compared, with the text the file holds of it
        if (got < msgfile::kNumberLength) break;
        if (std::string_view(record.number, msgfile::kNumberLength) != number) continue;
        const std::size_t held = got - msgfile::kNumberLength;
        const std::string_view text(record.text, ::strnlen(record.text, held));
        std::string message;
        if (!substituteInserts(text, err, message))
            return failure("MESSAGE INSERT/TOKEN MISMATCH; ", err);
        return message;
    }
    return failure("MESSAGE NOT FOUND IN FILE " + std::string(fullPath) + "; ", err);
}

}  // namespace qel::api

extern "C" QEL_EXPORT int32_t CMGETERROR(const Cmcomp* err, int32_t* size, char* text) {
    if (err == nullptr || size == nullptr || text == nullptr || *size <= 0) return QEL_RC_ERROR;
    std::string message;
    if (err->reasonCode != 0) {
        try {
            message = qel::api::messageText(*err);
        } catch (...) {
            message = std::string(qel::api::kMessageFailurePrefix) + "OUT OF STORAGE; ";
        }
    }
    while (!message.empty() && message.back() == ' ') message.pop_back();
    const std::size_t capacity = static_cast<std::size_t>(*size);
    if (message.size() + 1 > capacity) {
        std::memcpy(text, message.data(), capacity - 1);
        text[capacity - 1] = '\0';
        *size = static_cast<int32_t>(std::min<std::size_t>(message.size() + 1, INT32_MAX));
        return QEL_RC_WARNING;
    }
    std::memcpy(text, message.c_str(), message.size() + 1);
    return QEL_RC_OK;
}
