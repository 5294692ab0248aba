// The installation dbflip belongs to, found from the program's own path
// (<prefix>/bin/dbflip), so that an installation works wherever its prefix is.
#pragma once

#include <optional>
#include <string>

namespace qel::dbflip {

// <prefix>/lib: where the modules are switched when QELDIR or ZUNDIR does not say.
std::string installedLibraryDirectory();

// The dbflip.readme installed with the program (<prefix>/share/qel/dbflip.readme).
std::string installedHelpFile();

}  // namespace qel::dbflip
