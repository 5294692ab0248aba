#include "open_registry.h"

#include <mutex>
#include <new>
#include <unordered_map>

namespace qel::filesys {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<const void*, FileOrganisation> blocks;
};

Registry& registry() {
    // Never destroyed: a caller's static object may close its files while the process
    // exits, after function-local statics of this library are gone.
    static Registry* const instance = new Registry;
    return *instance;
}

}  // namespace

bool registerOpen(const void* block, FileOrganisation organisation) noexcept {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    try {
        r.blocks[block] = organisation;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void forgetOpen(const void* block) noexcept {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.blocks.erase(block);
}

bool isLiveOpen(const void* block, FileOrganisation organisation) noexcept {
    if (block == nullptr) return false;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto found = r.blocks.find(block);
    return found != r.blocks.end() && found->second == organisation;
}

}  // namespace qel::filesys
