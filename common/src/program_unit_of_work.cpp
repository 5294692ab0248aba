/*
 * Keeps the modules touched in a unit of work, each once in first-use order, and calls their
 * commit or rollback entries in that order.
 */
#include "common/program_unit_of_work.h"

#include <algorithm>

namespace qel::common {

void ProgramUnitOfWork::touch(const ProgramModuleEnds* module) {
    // Pointer identity decides duplicates; a module touched twice keeps its first place.
    if (std::find(touched_.begin(), touched_.end(), module) == touched_.end())
        touched_.push_back(module);
}

Cmcomp ProgramUnitOfWork::commit() {
    Cmcomp err{};
    for (const ProgramModuleEnds* module : touched_) {
        if (module->commit == nullptr) continue;
        // A non-zero result whose return code is still 0 becomes code 8, so the check below stops
        // on it.
        if (module->commit(&err) != 0 && err.returnCode == 0) err.returnCode = QEL_RC_ERROR;
        if (err.returnCode != 0) return err;
    }
    touched_.clear();
    return err;
}

Cmcomp ProgramUnitOfWork::rollback() {
    Cmcomp first{};
    for (const ProgramModuleEnds* module : touched_) {
        if (module->rollback == nullptr) continue;
        Cmcomp each{};
        if (module->rollback(&each) != 0 && each.returnCode == 0) each.returnCode = QEL_RC_ERROR;
        if (each.returnCode != 0 && first.returnCode == 0) first = each;
    }
    touched_.clear();
    return first;
}

}  // namespace qel::common
