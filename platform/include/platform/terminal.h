// Whether a standard stream is a terminal, for programs that draw progress in place only
// where somebody watches it, and write plain lines into files and pipes.
#pragma once

#include <cstdio>

namespace qel::platform {

// True when `stream` is open on a terminal (a character device that is a tty).
bool isTerminal(std::FILE* stream) noexcept;

}  // namespace qel::platform
