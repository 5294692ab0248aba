// The program the network benchmark calls on qelserver: ECHO reverses its one parameter in
// place, so every byte is read and written, as the bare echo service does with its bytes.
#include <algorithm>
#include <cstdint>

#include "platform/export.h"
#include "qel40api.h"

namespace {

// The size the description gives after its size code (4 bytes, little-endian).
uint32_t sizeOf(const unsigned char* description) {
    return static_cast<uint32_t>(description[1]) | static_cast<uint32_t>(description[2]) << 8 |
           static_cast<uint32_t>(description[3]) << 16 | static_cast<uint32_t>(description[4]) << 24;
}

}  // namespace

extern "C" QEL_EXPORT int32_t ECHO(int32_t count, void** data,
                                   const unsigned char** descriptions, Cmcomp* err) {
    if (count != 1) {
        err->returnCode = QEL_RC_ERROR;
        err->reasonCode = 7990;
        return QEL_RC_ERROR;
    }
    auto* bytes = static_cast<unsigned char*>(data[0]);
    std::reverse(bytes, bytes + sizeOf(descriptions[0]));
    return 0;
}
