/*
 * Keeps the modules that took part in a unit, and ends the unit by calling each module's commit or
 * rollback hook in the order of first use. Both endings clear the list, so the next unit starts
 * empty.
 */
#include "unit_of_work.h"

#include <algorithm>

namespace qel::server {

void UnitOfWork::touch(const ProgramModule* module) {
    if (std::find(touched_.begin(), touched_.end(), module) == touched_.end())
        touched_.push_back(module);
}

Cmcomp UnitOfWork::commit() {
    Cmcomp err{};
    for (const ProgramModule* module : touched_) {
        if (module->commit == nullptr) continue;
        // A nonzero return that leaves the record's return code at 0 is still a failure, recorded
        // as QEL_RC_ERROR.
        if (module->commit(&err) != 0 && err.returnCode == 0) err.returnCode = QEL_RC_ERROR;
        if (err.returnCode != 0) {
            // Rollback walks the whole list, so modules that already committed before the failure
            // are asked to roll back too.
            rollback();
            return err;
        }
    }
    touched_.clear();
    return err;
}

Cmcomp UnitOfWork::rollback() {
    Cmcomp first{};
    for (const ProgramModule* module : touched_) {
        if (module->rollback == nullptr) continue;
        Cmcomp each{};
        if (module->rollback(&each) != 0 && each.returnCode == 0) each.returnCode = QEL_RC_ERROR;
        if (each.returnCode != 0 && first.returnCode == 0) first = each;
    }
    touched_.clear();
    return first;
}

}  // namespace qel::server
