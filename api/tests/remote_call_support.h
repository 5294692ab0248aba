// Helpers for the remote call tests: the fixture driver modules, a session opened for one
// test and call parameters; scratch directories and environment variables come from the
// library tests' own helpers.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qel40api.h"
#include "scratch_support.h"

namespace remote_call_testing {

using qel::test::readFile;
using qel::test::ScopedEnv;
using qel::test::ScratchDir;
using qel::test::writeFile;

// A fixture module, opened from the build's module folder: the same module the library
// loads by name, so its log and steering are shared with the library's copy.
class FixtureModule {
  public:
    explicit FixtureModule(const std::string& name)
        : handle_(dlopen((std::string(QEL_TEST_MODULE_DIR) + "/lib" + name + ".so").c_str(),
                         RTLD_NOW)) {}
    bool loaded() const { return handle_ != nullptr; }
    template <typename Fn>
    Fn entry(const char* name) const {
        return handle_ == nullptr ? nullptr : reinterpret_cast<Fn>(dlsym(handle_, name));
    }

  private:
    void* handle_;
};

// One of the recording protocol drivers (qeltcp, qelmidr, qelipc, qelwupt).
class RecordingDriver : public FixtureModule {
  public:
    explicit RecordingDriver(const std::string& name) : FixtureModule(name) { reset(); }
    std::string log() const {
        auto fn = entry<const char* (*)()>("recordingDriverLog");
        return fn ? fn() : "";
    }
    void reset() const {
        if (auto fn = entry<void (*)()>("recordingDriverReset")) fn();
    }
    void steer(const char* key, int32_t value) const {
        if (auto fn = entry<void (*)(const char*, int32_t)>("recordingDriverSteer")) fn(key, value);
    }
    // The log's lines that start with `prefix`.
    std::vector<std::string> lines(const std::string& prefix = "") const {
        std::vector<std::string> found;
        std::string text = log();
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
            start = end + 1;
        }
        return found;
    }
};

// A session opened with forceNew for one test and closed after it.
class OpenSession {
  public:
    OpenSession() {
        int32_t forceNew = 1;
        Cmcomp err{};
        CMINIT(&block_, &err, 0, &forceNew);
    }
    ~OpenSession() {
        Cmcomp err{};
        if (block_ != nullptr) CMCLOSE(block_, &err);
    }
    SessionBlock* get() const { return block_; }
    // The caller closes the session itself.
    SessionBlock* release() { return std::exchange(block_, nullptr); }
    SessionBlock* operator->() const { return block_; }

  private:
    SessionBlock* block_ = nullptr;
};

// One parameter with a description of a single character item of `size` bytes.
struct TextParameter {
    explicit TextParameter(std::string text) : data(std::move(text)) {
        const auto size = static_cast<uint32_t>(data.size());
        description = {DESC_PARM_SIZE,
                       static_cast<unsigned char>(size),
                       static_cast<unsigned char>(size >> 8),
                       static_cast<unsigned char>(size >> 16),
                       static_cast<unsigned char>(size >> 24),
                       CHA,
                       static_cast<unsigned char>(size),
                       static_cast<unsigned char>(size >> 8),
                       DESC_END};
    }
    std::string data;
    std::vector<unsigned char> description;
};

// The data and description pointer arrays of a call.
struct CallParameters {
    explicit CallParameters(std::vector<TextParameter>& parameters) {
        for (TextParameter& p : parameters) {
            data.push_back(p.data.data());
            descriptions.push_back(p.description.data());
        }
    }
    int32_t count() const { return static_cast<int32_t>(data.size()); }
    std::vector<void*> data;
    std::vector<ParmDescriptionByte*> descriptions;
};

inline LinkageEntry linkageRecord(int32_t version, int32_t protocol) {
    LinkageEntry record{};
    record.version = version;
    record.Protocol = protocol;
    return record;
}

template <std::size_t Width>
void setField(char (&field)[Width], const std::string& text) {
    std::memset(field, 0, Width);
    std::memcpy(field, text.data(), std::min(text.size(), Width));
}

}  // namespace remote_call_testing
