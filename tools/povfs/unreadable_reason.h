// Why a data file could not be opened, in words, from the status of its open: the
// statuses an open returns phrased for the file at hand, the others as any status.
#pragma once

#include <string>

namespace qel::povfs {

// "in use by a writer (status 18)", "not a data file of ours (status 21)", ...; `exists`
// tells a missing file from an input/output error, which share status 2.
std::string unreadableReason(int status, bool exists);

}  // namespace qel::povfs
