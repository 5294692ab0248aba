// Helpers for the tests of the database connection and the sign-on exit: the recording
// interface modules and exits of the database fixture folder, opened as the library
// opens them so that their logs and steering are shared with the library's copy.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "remote_call_support.h"
#include "sign_on.h"
#include "test_support.h"

namespace database_testing {

using qel::test::ScopedEnv;
using qel::test::ScopedTrace;
using qel::test::ScratchDir;
using remote_call_testing::OpenSession;

class DatabaseFixtureModule {
  public:
    explicit DatabaseFixtureModule(const std::string& name)
        : handle_(dlopen((std::string(QEL_DATABASE_FIXTURE_DIR) + "/lib" + name + ".so").c_str(),
                         RTLD_NOW)) {}
    bool loaded() const { return handle_ != nullptr; }

  protected:
    template <typename Fn>
    Fn entry(const char* name) const {
        return handle_ == nullptr ? nullptr : reinterpret_cast<Fn>(dlsym(handle_, name));
    }

  private:
    void* handle_;
};

// One of the recording interface modules (qel40nex, qelrsxo, qelora), reset on opening.
class InterfaceModule : public DatabaseFixtureModule {
  public:
    explicit InterfaceModule(const std::string& name) : DatabaseFixtureModule(name) {
        if (auto fn = entry<void (*)()>("databaseFixtureReset")) fn();
    }
    std::string log() const {
        auto fn = entry<const char* (*)()>("databaseFixtureLog");
        return fn ? fn() : "";
    }
    void steer(const char* key, int32_t value) const {
        if (auto fn = entry<void (*)(const char*, int32_t)>("databaseFixtureSteer")) fn(key, value);
    }
    void expectPassword(const char* password) const {
        if (auto fn = entry<void (*)(const char*)>("databaseFixtureExpectPassword")) fn(password);
    }
    // The log's lines that start with `prefix`.
    std::vector<std::string> lines(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : qel::test::splitLines(log()))
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }
};

// One of the recording sign-on exits (qeluidpw, qelaltpw), reset on opening.
class SignOnExit : public DatabaseFixtureModule {
  public:
    explicit SignOnExit(const std::string& name) : DatabaseFixtureModule(name) {
        if (auto fn = entry<void (*)()>("signOnExitReset")) fn();
    }
    void answer(const char* userId, const char* password, int16_t result = 0,
                bool wholeFields = false) const {
        if (auto fn =
                entry<void (*)(const char*, const char*, int16_t, int32_t)>("signOnExitSteer"))
            fn(userId, password, result, wholeFields ? 1 : 0);
    }
    int32_t calls() const {
        auto fn = entry<int32_t (*)()>("signOnExitCalls");
        return fn ? fn() : -1;
    }
    std::vector<std::string> log() const {
        auto fn = entry<const char* (*)()>("signOnExitLog");
        return qel::test::splitLines(fn ? fn() : "");
    }
};

// A sign-on record as CMCONCT hands it over: zeroed, the caller's value, the flag.
inline SignOnRecord signOnRecord(int16_t requestFlag, const std::string& server = "") {
    SignOnRecord record{};
    record.callerValue = 12;
    record.requestFlag = requestFlag;
    std::memcpy(record.serverName, server.data(),
                std::min(server.size(), sizeof record.serverName));
    return record;
}

template <std::size_t Width>
std::string fieldText(const char (&field)[Width]) {
    return std::string(field, strnlen(field, Width));
}

// Whether the lines hold one that contains `text`.
inline bool anyLineHas(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace database_testing
