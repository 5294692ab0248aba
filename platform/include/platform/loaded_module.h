// A module loaded for a short while and unloaded again: for tools that ask a module a
// question (such as its version) and must not keep it in the process. Run-time modules
// that stay loaded go through platform/module_loader.h instead.
#pragma once

#include <string>

namespace qel::platform {

class LoadedModule {
public:
    // Loads `file` as the loader is asked for it: a name with '/' is a path, any other
    // name is found by the loader's own search. Check loaded() and, on failure,
    // loaderMessage().
    explicit LoadedModule(const std::string& file);
    ~LoadedModule();  // unloads the module
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // The address of the exported entry `name`, or null when there is none.
    void* entry(const char* name) const;
    // The loader's text for why the module did not load.
    const std::string& loaderMessage() const { return loaderMessage_; }

private:
    void* handle_ = nullptr;
    std::string loaderMessage_;
};

}  // namespace qel::platform
