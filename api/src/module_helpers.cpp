// loadModuleGetAddr: every module the library uses (protocol drivers, the conversion
// driver, database interfaces, table modules, the sign-on exit) is loaded through it.
#include <string>

#include "error_record.h"
#include "platform/export.h"
#include "platform/module_loader.h"
#include "trace_writer.h"

extern "C" {

QEL_EXPORT int32_t loadModuleGetAddr(const char* moduleName, const char* entryName, void** address,
                                     Cmcomp* err) {
    using namespace qel;
    try {
        const platform::ModuleLookup found = platform::loadModuleEntry(moduleName, entryName);
        if (found.address == nullptr) {
            // The loader's own words (missing file, missing library of the module, wrong
            // architecture, missing symbol) tell more than the number: they go with the
            // error line, at the default trace level.
            api::traceText(TRACE_ERROR, "Module " + std::string(moduleName) + " (file " +
                                            platform::moduleFileName(moduleName) +
                                            "): " + found.loaderMessage);
            const std::string number = std::to_string(found.systemError);
            if (found.systemError == platform::kModuleNotFoundError)
                return api::failWith(*err, 7060, {moduleName, number});
            return api::failWith(*err, 7045, {entryName, moduleName, number});
        }
        *address = found.address;
        err->returnCode = QEL_RC_OK;
        return QEL_RC_OK;
    } catch (...) {
        return api::failWith(*err, 7025, {});
    }
}

QEL_EXPORT int32_t loadServerGetAddr(void*, void*, void*, void*, void** address) {
    *address = nullptr;
    return 0;
}

}  // extern "C"
