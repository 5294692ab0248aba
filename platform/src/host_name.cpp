/*
 * Returns the host name, or an empty string if gethostname fails; the buffer's spare final byte
 * keeps the text terminated even when it is cut short.
 */
#include "platform/host_name.h"

#include <unistd.h>

#include <climits>
#include <cstring>

namespace qel::platform {

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return std::string(name, ::strnlen(name, sizeof name));
}

}  // namespace qel::platform
