// The findings of a check as they are gathered: kept up to kMaxFindingsKept, counted past it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "inspection/file_check.h"

namespace qel::filesys::inspection {

inline std::string hexAddress(std::uint64_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
    return text;
}

class FindingList {
  public:
    explicit FindingList(CheckReport& report) : report_(report) {}

    void add(FindingPlace place, std::uint64_t address, int key, std::string problem) {
        if (report_.findings.size() >= kMaxFindingsKept) {
            ++report_.findingsDropped;
            return;
        }
        report_.findings.push_back({place, address, key, std::move(problem)});
    }
    std::uint64_t total() const { return report_.findings.size() + report_.findingsDropped; }

  private:
    CheckReport& report_;
};

}  // namespace qel::filesys::inspection
