// A unit of work over program modules, as the DIRECT driver and the program server keep
// it: the modules that ran a program since the unit began, each once, in the order they
// first ran. Ending the unit calls their QELCOMMIT or QELROLLBACK in that order.
#pragma once

#include <cstdint>
#include <vector>

#include "qel40api.h"

namespace qel::common {

using UnitOfWorkEntry = int32_t (*)(Cmcomp* err);

// What one program module offers at the end of a unit of work (either may be missing).
struct ProgramModuleEnds {
    UnitOfWorkEntry commit = nullptr;
    UnitOfWorkEntry rollback = nullptr;
};

class ProgramUnitOfWork {
  public:
    void touch(const ProgramModuleEnds* module);
    bool empty() const { return touched_.empty(); }

    // Commits every module. The first that fails (a non-zero result or return code) stops
    // the commit and its record is returned; the modules stay for the rollback that
    // follows. Return code 0 when committed.
    Cmcomp commit();
    // Rolls back every module; the first failure is returned, the rest still run.
    Cmcomp rollback();

  private:
    std::vector<const ProgramModuleEnds*> touched_;
};

}  // namespace qel::common
