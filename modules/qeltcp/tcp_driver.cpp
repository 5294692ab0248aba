// Protocol driver "qeltcp" (communication types TCPIP and 5): calls programs hosted by the
// program server qelserver over gRPC (wire/proto/qel_remote.proto). docs/network.md says
// how a call travels, which settings the driver reads and what each of its reasons means.
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <span>

#include "driver_session.h"
#include "driver_settings.h"
#include "platform/export.h"
#include "qel40api.h"

namespace {

using qel::tcp::DriverSession;

// Sessions by handle. The library calls a driver from one thread at a time; the lock
// keeps the map whole should two sessions run on two threads.
struct Sessions {
    std::mutex lock;
    std::map<int32_t, std::unique_ptr<DriverSession>> byHandle;
    int32_t lastHandle = 0;
};

Sessions& sessions() {
    // Never destroyed: a session left open at exit must not be torn down after gRPC.
    static Sessions* const instance = new Sessions;
    return *instance;
}

DriverSession* find(int32_t handle) {
    Sessions& all = sessions();
    std::lock_guard guard(all.lock);
    auto found = all.byHandle.find(handle);
    return found == all.byHandle.end() ? nullptr : found->second.get();
}

int32_t tcpInit(int32_t* handle, Cmcomp* err, int32_t /*initParm*/) {
    // The settings are read once per session; a wrong one fails each call of the session.
    auto session = std::make_unique<DriverSession>(
        qel::tcp::readSettings([](const char* name) { return std::getenv(name); }));
    Sessions& all = sessions();
    std::lock_guard guard(all.lock);
    *handle = ++all.lastHandle;
    all.byHandle[*handle] = std::move(session);
    err->returnCode = 0;
    return 0;
}

int32_t tcpCall(int32_t handle, const char* program, int32_t count, void** data,
                ParmDescriptionByte** descriptions, LinkageEntry* linkage, Cmcomp* err,
                SessionBlock* session) {
    DriverSession* driverSession = find(handle);
    if (driverSession == nullptr || linkage == nullptr) {
        err->returnCode = QEL_RC_ERROR;
        err->reasonCode = 7095;  // the session handle or driver handle is null
        err->insertCount = 0;
        return err->returnCode;
    }
    const auto parameters = static_cast<std::size_t>(count > 0 ? count : 0);
    return driverSession->call(program, std::span<void* const>(data, parameters),
                               std::span<ParmDescriptionByte* const>(descriptions, parameters),
                               *linkage, *err, session);
}

int32_t tcpClose(int32_t handle, Cmcomp* err) {
    std::unique_ptr<DriverSession> closing;
    {
        Sessions& all = sessions();
        std::lock_guard guard(all.lock);
        auto found = all.byHandle.find(handle);
        if (found != all.byHandle.end()) {
            closing = std::move(found->second);
            all.byHandle.erase(found);
        }
    }
    if (closing != nullptr) closing->close();
    err->returnCode = 0;
    return 0;
}

int32_t tcpCommit(int32_t handle, Cmcomp* err) {
    DriverSession* driverSession = find(handle);
    if (driverSession == nullptr) {
        err->returnCode = 0;
        return 0;
    }
    return driverSession->commit(*err);
}

int32_t tcpRollback(int32_t handle, Cmcomp* err) {
    DriverSession* driverSession = find(handle);
    if (driverSession == nullptr) {
        err->returnCode = 0;
        return 0;
    }
    return driverSession->rollback(*err);
}

}  // namespace

extern "C" QEL_EXPORT void* InitDriver(void* table) {
    auto* entries = static_cast<DriverEntries*>(table);
    entries->init = tcpInit;
    entries->call = tcpCall;
    entries->close = tcpClose;
    entries->commit = tcpCommit;
    entries->rollback = tcpRollback;
    entries->reserved5 = nullptr;
    entries->reserved6 = nullptr;
    return table;
}
