/*
 * Tells whether a stdio stream is attached to a terminal; a null stream counts as not attached.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace qel::platform {

bool isTerminal(std::FILE* stream) noexcept {
    const int fd = stream ? ::fileno(stream) : -1;
    return fd >= 0 && ::isatty(fd) == 1;
}

}  // namespace qel::platform
