/*
 * Owns a shared library opened with all symbols bound at load time and kept local, and closes it
 * on destruction. A failed load stores the loader's text, and lookups then return null.
 */
#include "platform/loaded_module.h"

#include <dlfcn.h>

namespace qel::platform {

LoadedModule::LoadedModule(const std::string& file) {
    ::dlerror();  // forget an earlier failure
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* message = ::dlerror();
        loaderMessage_ = message != nullptr ? message : "cannot load " + file;
    }
}

LoadedModule::~LoadedModule() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

void* LoadedModule::entry(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    ::dlerror();
    return ::dlsym(handle_, name);
}

}  // namespace qel::platform
