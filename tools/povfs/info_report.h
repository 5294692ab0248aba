// The report of `povfs info`: every fact of a file's summary, as text for people or as
// one JSON object with stable member names (docs/povfs.md lists them).
#pragma once

#include <string>

#include "inspection/file_summary.h"

namespace qel::povfs {

std::string infoText(const std::string& file, const filesys::inspection::FileSummary& summary);
std::string infoJson(const std::string& file, const filesys::inspection::FileSummary& summary);

// What a pending recovery means for the file, as a sentence.
std::string recoveryPendingSentence(const std::string& file);

}  // namespace qel::povfs
