// A session's unit of work on the server: the program modules that ran a program since the
// unit began, each once, in the order they first ran. Ending the unit calls their
// QELCOMMIT or QELROLLBACK in that order.
#pragma once

#include <vector>

#include "program_catalog.h"
#include "qel40api.h"

namespace qel::server {

class UnitOfWork {
public:
    void touch(const ProgramModule* module);
    bool empty() const { return touched_.empty(); }

    // Commits every module; the first failing QELCOMMIT stops the commit, the unit is
    // then rolled back, and its error record is returned. Return code 0 when committed.
    Cmcomp commit();
    // Rolls back every module; the first failure is returned, the rest still run.
    Cmcomp rollback();

private:
    std::vector<const ProgramModule*> touched_;
};

}  // namespace qel::server
