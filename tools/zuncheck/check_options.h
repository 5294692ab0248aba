// The options of zuncheck: every argument that begins with '-' is one, and only its
// second character counts, in either case (-z, -Z and -zolt are the same option).
#pragma once

#include <span>

namespace qel::zuncheck {

struct CheckOptions {
    bool zolt = false;     // -z: load the ZOLT modules
    bool nex = false;      // -n: load the NEX modules
    bool oracle = false;   // -o: load the Oracle modules
    bool btrieve = false;  // -b: load the Btrieve modules
    bool help = false;     // -h: print the syntax and stop
    bool any = false;      // any of the above was given
};

// Looks at every argument, the program name included; unknown letters and arguments
// without '-' are ignored.
CheckOptions parseCheckOptions(std::span<const char* const> arguments);

}  // namespace qel::zuncheck
