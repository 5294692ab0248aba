// The report of `povfs check`: a pending recovery first, a line a finding, then the
// summary; or one JSON object with the outcome, the counts and the findings.
#pragma once

#include <string>

#include "inspection/file_check.h"

namespace qel::povfs {

std::string checkText(const std::string& file, const filesys::inspection::CheckReport& report);
// `unreadableReason` is written as "reason" when the outcome is unreadable.
std::string checkJson(const std::string& file, const filesys::inspection::CheckReport& report,
                      const std::string& unreadableReason);

}  // namespace qel::povfs
