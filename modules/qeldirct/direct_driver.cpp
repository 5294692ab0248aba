// Protocol driver "qeldirct": the called program lives in a module of this machine and is
// called in the client's process. The linkage entry's Library names the module (module
// rule of the loader) and ExtName the program's entry:
//
//   int32_t NAME(int32_t count, void** data, const unsigned char** descriptions, Cmcomp* err);
//
// A program module may export QELCOMMIT and QELROLLBACK, both `int32_t (Cmcomp* err)`;
// they are called at the end of every unit of work in which one of its programs ran.
// With a linkage record of version 2 or more and the conversion driver loaded, each
// parameter is converted to the server's format before the call and back after it.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/program_unit_of_work.h"
#include "platform/export.h"
#include "platform/module_loader.h"
#include "qel40api.h"

namespace {

using ProgramFn = int32_t (*)(int32_t count, void** data, const unsigned char** descriptions,
                              Cmcomp* err);
using qel::common::ProgramModuleEnds;

struct Program {
    ProgramFn entry = nullptr;
    const ProgramModuleEnds* module = nullptr;
};

// Per session: the program modules that ran since the last commit or rollback.
struct DirectSession {
    qel::common::ProgramUnitOfWork unit;
};

// Process-wide, like the modules themselves, which are never unloaded.
std::map<std::string, ProgramModuleEnds, std::less<>> gModules;
std::map<std::string, Program, std::less<>> gPrograms;
std::map<int32_t, DirectSession> gSessions;
int32_t gLastHandle = 0;

// A fixed-width name: up to its first NUL or its width, trailing blanks dropped.
template <std::size_t Width>
std::string_view trimmedField(const char (&field)[Width]) {
    std::string_view text(field, strnlen(field, Width));
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

const Program* findProgram(std::string_view library, std::string_view extName, Cmcomp* err) {
    std::string key;
    key.reserve(library.size() + extName.size() + 1);
    key.append(library).push_back('\0');
    key.append(extName);
    if (auto found = gPrograms.find(key); found != gPrograms.end()) return &found->second;

    const std::string libraryName(library);
    const std::string entryName(extName);
    void* entry = nullptr;
    if (loadModuleGetAddr(libraryName.c_str(), entryName.c_str(), &entry, err) != 0) return nullptr;
    auto module = gModules.find(libraryName);
    if (module == gModules.end()) {
        ProgramModuleEnds unitOfWork;
        unitOfWork.commit = reinterpret_cast<qel::common::UnitOfWorkEntry>(
            qel::platform::loadModuleEntry(libraryName, "QELCOMMIT").address);
        unitOfWork.rollback = reinterpret_cast<qel::common::UnitOfWorkEntry>(
            qel::platform::loadModuleEntry(libraryName, "QELROLLBACK").address);
        module = gModules.emplace(libraryName, unitOfWork).first;
    }
    Program program{reinterpret_cast<ProgramFn>(entry), &module->second};
    return &gPrograms.emplace(std::move(key), program).first->second;
}

void rememberTouched(int32_t handle, const ProgramModuleEnds* module) {
    if (auto session = gSessions.find(handle); session != gSessions.end())
        session->second.unit.touch(module);
}

// Converts every parameter with the session's conversion driver into `server`; false
// (with the error in `err`) when a conversion fails.
bool convertAll(SessionBlock* session, const LinkageEntry* linkage, int32_t direction,
                int32_t count, void** client, void** server, ParmDescriptionByte** descriptions,
                Cmcomp* err) {
    ConvRequest request{};
    std::memcpy(request.tag, "CVOD", 4);
    request.word = 1;
    request.direction = direction;
    std::memcpy(request.tableName, linkage->ConversionTable, 8);
    for (int32_t i = 0; i < count; ++i) {
        if (session->conv.convert(session, &request, client[i], server[i], descriptions[i], err) !=
            0)
            return false;
    }
    return true;
}

int32_t callWithConversion(ProgramFn entry, SessionBlock* session, const LinkageEntry* linkage,
                           int32_t count, void** data, ParmDescriptionByte** descriptions,
                           Cmcomp* err) {
    // Each server copy starts as the caller's bytes and goes back over them before the
    // conversion back: a table that converts nothing (NONE, no table) must still carry the
    // data both ways, and bytes no item covers keep what the program left there.
    std::vector<std::unique_ptr<unsigned char[]>> copies;
    std::vector<void*> server;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t size = getSize(descriptions[i]);
        copies.emplace_back(new unsigned char[size + 1]());
        if (data[i] != nullptr) std::memcpy(copies.back().get(), data[i], size);
        server.push_back(copies.back().get());
    }
    if (!convertAll(session, linkage, QEL_CONV_TO_SERVER, count, data, server.data(), descriptions,
                    err))
        return err->returnCode;
    const int32_t result =
        entry(count, server.data(), const_cast<const unsigned char**>(descriptions), err);
    for (int32_t i = 0; i < count; ++i)
        if (data[i] != nullptr) std::memcpy(data[i], server[i], getSize(descriptions[i]));
    Cmcomp back{};
    if (!convertAll(session, linkage, QEL_CONV_TO_CLIENT, count, data, server.data(), descriptions,
                    &back) &&
        result == 0) {
        *err = back;
        return err->returnCode;
    }
    return result;
}

int32_t directInit(int32_t* handle, Cmcomp* err, int32_t /*initParm*/) {
    *handle = ++gLastHandle;
    gSessions[*handle] = {};
    err->returnCode = 0;
    return 0;
}

int32_t directCall(int32_t handle, const char* /*program*/, int32_t count, void** data,
                   ParmDescriptionByte** descriptions, LinkageEntry* linkage, Cmcomp* err,
                   SessionBlock* session) {
    const Program* program =
        findProgram(trimmedField(linkage->Library), trimmedField(linkage->ExtName), err);
    if (program == nullptr) return err->returnCode;
    rememberTouched(handle, program->module);
    if (linkage->version >= 2 && session != nullptr && session->conv.convert != nullptr)
        return callWithConversion(program->entry, session, linkage, count, data, descriptions, err);
    return program->entry(count, data, const_cast<const unsigned char**>(descriptions), err);
}

int32_t directClose(int32_t handle, Cmcomp* err) {
    gSessions.erase(handle);
    err->returnCode = 0;
    return 0;
}

// A failed commit leaves the modules for the rollback the library makes next.
int32_t directCommit(int32_t handle, Cmcomp* err) {
    auto session = gSessions.find(handle);
    *err = session == gSessions.end() ? Cmcomp{} : session->second.unit.commit();
    return err->returnCode;
}

int32_t directRollback(int32_t handle, Cmcomp* err) {
    auto session = gSessions.find(handle);
    *err = session == gSessions.end() ? Cmcomp{} : session->second.unit.rollback();
    return err->returnCode;
}

}  // namespace

extern "C" QEL_EXPORT void* InitDriver(void* table) {
    auto* entries = static_cast<DriverEntries*>(table);
    entries->init = directInit;
    entries->call = directCall;
    entries->close = directClose;
    entries->commit = directCommit;
    entries->rollback = directRollback;
    entries->reserved5 = nullptr;
    entries->reserved6 = nullptr;
    return table;
}
