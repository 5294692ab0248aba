// Why a data file could not be read, in words, from the file status its open returned.
#pragma once

#include <string>

namespace qel::povfs {

// "in use by a writer (status 18)", "not a data file of ours (status 21)", ...; `exists`
// tells a missing file from an input/output error, which share status 2.
std::string fileStatusText(int status, bool exists);

}  // namespace qel::povfs
