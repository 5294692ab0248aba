// getUserIDPassWord and the helpers for the blank-padded names of the sign-on data.
#include "sign_on.h"

#include <string.h>

#include <cstdlib>
#include <cstring>

#include "platform/export.h"

namespace qel::api {

namespace {

constexpr std::size_t kServerNameWidth = 18;
constexpr std::size_t kUserIdWidth = 8;

// Only what the exit answers is remembered: its user id and password.
struct RememberedAnswer {
    char userId[sizeof(SignOnRecord::userId)];
    char password[sizeof(SignOnRecord::password)];
};

struct SignOnState {
    bool initialised = false;  // the exit was looked up (found or not)
    SignOnExitFn exit = nullptr;
    bool answered = false;  // `remembered` holds a successful answer
    RememberedAnswer remembered{};

    void wipeRemembered() {
        explicit_bzero(&remembered, sizeof remembered);
        answered = false;
    }
};

SignOnState& state() {
    static SignOnState instance;
    return instance;
}

// The exit's entry, or null; a failure is traced by the loader and reported to nobody.
SignOnExitFn lookUpExit() {
    Cmcomp privateErr{};
    void* address = nullptr;
    const std::string module = signOnExitName();
    if (loadModuleGetAddr(module.c_str(), QEL_SIGNON_EXIT_ENTRY, &address, &privateErr) != 0)
        return nullptr;
    return reinterpret_cast<SignOnExitFn>(address);
}

bool allBlanks(const char* text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        if (text[i] != ' ') return false;
    return true;
}

}  // namespace

std::string signOnExitName() {
    const char* name = std::getenv("QELUEXIT");
    return name != nullptr ? name : QEL_SIGNON_EXIT_DEFAULT;
}

void forgetSignOnState() {
    SignOnState& s = state();
    s.initialised = false;
    s.exit = nullptr;
    s.wipeRemembered();
}

}  // namespace qel::api

using namespace qel::api;

extern "C" {

QEL_EXPORT int32_t getUserIDPassWord(SignOnRecord* record) {
    if (record == nullptr) return 0;
    SignOnState& s = state();
    // Process-wide and unguarded, like the library's other process state: callers do not
    // call it from two threads at once.
    if (record->requestFlag == 0 && s.answered) {
        // only the answer goes back; the caller's server name and values stay
        std::memcpy(record->userId, s.remembered.userId, sizeof record->userId);
        std::memcpy(record->password, s.remembered.password, sizeof record->password);
        return 0;
    }
    if (!s.initialised) {
        explicit_bzero(record->password, sizeof record->password);
        s.wipeRemembered();
        s.initialised = true;
        s.exit = lookUpExit();
    }
    if (s.exit == nullptr) return 0;
    const int16_t answer = s.exit(record, 0);
    if (answer == 0) {
        s.wipeRemembered();
        std::memcpy(s.remembered.userId, record->userId, sizeof s.remembered.userId);
        std::memcpy(s.remembered.password, record->password, sizeof s.remembered.password);
        s.answered = true;
    }
    return answer;
}

// A null name is no name at all: blank.
QEL_EXPORT int16_t isServerNameBlank(const char* name) {
    return name == nullptr || allBlanks(name, kServerNameWidth) ? 1 : 0;
}

QEL_EXPORT int16_t isUseridBlank(const char* userId) {
    return userId == nullptr || allBlanks(userId, kUserIdWidth) ? 1 : 0;
}

QEL_EXPORT void trimServerName(const char* source, char* target) {
    if (target == nullptr) return;
    std::size_t length = 0;
    if (source != nullptr)
        for (std::size_t i = 0; i < kServerNameWidth; ++i)
            if (source[i] != ' ') length = i + 1;
    if (length > 0) std::memcpy(target, source, length);
    target[length] = '\0';
}

}  // extern "C"
