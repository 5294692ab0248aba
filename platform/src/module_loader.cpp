/*
 * Loads a module by name and looks up one entry in it, returning either the entry's address or an
 * error code with the loader's message. A plain name is turned into a library file name, while a
 * name containing a slash is used as a path.
 */
#include "platform/module_loader.h"

#include <dlfcn.h>

namespace qel::platform {

namespace {

std::string takeLoaderMessage() {
    const char* message = ::dlerror();
    return message != nullptr ? std::string(message) : std::string();
}

}  // namespace

std::string moduleFileName(std::string_view moduleName) {
    if (moduleName.find('/') != std::string_view::npos) return std::string(moduleName);
    std::string file = "lib";
    // Only ASCII capitals are lowered, e.g. "Zip" becomes "libzip.so".
    for (char c : moduleName) file += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    file += ".so";
    return file;
}

ModuleLookup loadModuleEntry(std::string_view moduleName, std::string_view entryName) {
    ModuleLookup result;
    const std::string file = moduleFileName(moduleName);
    ::dlerror();  // forget an earlier failure
    // RTLD_NODELETE: a module stays in the process even when the handle is dropped.
    void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (module == nullptr) {
        result.systemError = kModuleNotFoundError;
        result.loaderMessage = takeLoaderMessage();
        return result;
    }
    const std::string entry(entryName);
    ::dlerror();
    void* address = ::dlsym(module, entry.c_str());
    if (address == nullptr) {
        result.systemError = kEntryNotFoundError;
        result.loaderMessage = takeLoaderMessage();
        // dlsym can return null for a symbol that exists and then leaves no error text, so that
        // case gets its own message.
        if (result.loaderMessage.empty()) result.loaderMessage = "entry " + entry + " is null";
        return result;
    }
    result.address = address;
    return result;
}

}  // namespace qel::platform
