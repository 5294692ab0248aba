/*
 * Maps a communication type to a driver slot and module, loads and initialises that driver in the
 * session's slot on first use, and dispatches one call to it. callDriver first prepares the
 * conversion driver for records of version 2 or more. It then picks the slot through
 * driverForComType and runs loadAndInitDriver while the slot's loaded flag is 0. The entry table,
 * handle and loaded flag it leaves in the slot are what commit, rollback and close read later.
 */
#include "protocol_drivers.h"

#include <array>
#include <string>

#include "call_errors.h"
#include "session.h"
#include "test_facility.h"
#include "trace_lines.h"

namespace qel::api {

namespace {

constexpr int32_t kComTypeCount = 25;  // types 0 to 24; no higher type has a driver

struct DriverModule {
    int32_t number;
    const char* module;
};

// Built at compile time; types never passed to set keep {0, nullptr}, so 0, 6, 12, 16, 17, 18 and
// 21 have no driver. Types that share a number share one slot: 2, 7 and 8 all use slot 2 and
// "qelzolt".
constexpr std::array<DriverModule, kComTypeCount> kDrivers = [] {
    std::array<DriverModule, kComTypeCount> table{};
    auto set = [&table](std::initializer_list<int> types, int32_t number, const char* module) {
        for (int type : types) table[static_cast<std::size_t>(type)] = {number, module};
    };
    set({9}, 1, "qelmidr");
    set({2, 7, 8}, 2, "qelzolt");
    set({10}, 3, "qeldbs");
    set({11}, 4, "qelyrd");
    set({13, 14}, 6, "qeldce");
    set({15}, 7, "qelcgi");
    set({5, 19}, 8, "qeltcp");
    set({3, 20}, 9, "qellu2");
    set({22}, 11, "qelipc");
    set({23}, 12, "qeldirct");
    set({1, 4, 24}, 13, "qelwupt");
    return table;
}();

constexpr const char* kConversionModule = "qelconv";
constexpr const char* kInitDriverEntry = "InitDriver";

}  // namespace

// For example, 7 gives {2, "qelzolt"}, while 6 (a gap) and 25 (out of range) give nothing.
std::optional<DriverChoice> driverForComType(int32_t comType) {
    if (comType < 0 || comType >= kComTypeCount) return std::nullopt;
    const DriverModule& driver = kDrivers[static_cast<std::size_t>(comType)];
    if (driver.module == nullptr) return std::nullopt;
    return DriverChoice{driver.number, driver.module};
}

int32_t loadAndInitDriver(SessionBlock& session, const char* module, int32_t number, Cmcomp* err) {
    trace(TRACE_ENTRY, "loadAndInitDriver");
    void* initDriver = nullptr;
    const int32_t loaded = loadModuleGetAddr(module, kInitDriverEntry, &initDriver, err);
    trace(TRACE_EXIT, "loadAndInitDriver");
    if (loaded != 0) return loaded;

    // The slot is touched only after the module and its entry point were found, so a failed load
    // leaves it as it was.
    DriverSlot& slot = session.drivers[number];
    DriverEntries* entries = allocateDriverEntries();
    if (entries == nullptr) return failWith(*err, kReasonNoStorage, {});
    // A slot refilled after a failed load keeps no stale table.
    releaseDriverEntries(slot.entries);
    slot.entries = entries;
    // InitDriver fills the table with the entries used here and elsewhere: init, call, commit,
    // rollback and close.
    reinterpret_cast<InitDriverFn>(initDriver)(slot.entries);
    // Marked loaded before init runs, so callDriver does not load again after a failing init;
    // commit and rollback still skip a slot whose handle stayed 0.
    slot.loaded = 1;

    trace(TRACE_ENTRY, "CMDV_INIT");
    // init stores the driver's handle in slot.handle and receives the initParm given to CMINIT.
    const int32_t result = slot.entries->init(&slot.handle, err, session.initParm);
    trace(TRACE_EXIT, "CMDV_INIT");
    if (result != 0) return result;
    err->returnCode = 0;
    return 0;
}

int32_t callDriver(SessionBlock& session, const char* program, int32_t count, void** data,
                   ParmDescriptionByte** descriptions, LinkageEntry* linkage, Cmcomp* err) {
    if (linkage->version >= 2) {
        // A null convert entry means the conversion module was not yet loaded for this session;
        // its InitDriver fills session.conv itself, not a heap table.
        if (session.conv.convert == nullptr) {
            void* initDriver = nullptr;
            const int32_t loaded =
                loadModuleGetAddr(kConversionModule, kInitDriverEntry, &initDriver, err);
            if (loaded != 0) return loaded;
            reinterpret_cast<InitDriverFn>(initDriver)(&session.conv);
        }
        if (session.conv.reset != nullptr) {
            const int32_t reset = session.conv.reset(&session, linkage, err, program);
            if (reset != 0) return reset;
        }
    }

    const std::optional<DriverChoice> driver = driverForComType(linkage->Protocol);
    // The reason carries the type as text, for example "6".
    if (!driver) return failWith(*err, kReasonNoDriver, {std::to_string(linkage->Protocol)});
    DriverSlot& slot = session.drivers[driver->number];
    if (slot.loaded == 0) {
        // Copied because a string_view does not promise a terminating null, which the loader
        // needs.
        const std::string module(driver->module);
        // The result is taken from err, which loadAndInitDriver filled on failure.
        if (loadAndInitDriver(session, module.c_str(), driver->number, err) != 0)
            return err->returnCode;
    }
    if (linkage->AppType == QEL_APPTYPE_TEST_FACILITY)
        return callTestFacility(session, slot, program, count, data, descriptions, linkage, err);
    return slot.entries->call(slot.handle, program, count, data, descriptions, linkage, err,
                              &session);
}

}  // namespace qel::api
