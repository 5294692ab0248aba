// The file control blocks that open handed out and close has not yet freed, for the whole
// process. Both entry points look a caller's handle up here before following it, so a
// stale copy of a closed handle, a block of the other organisation or any other pointer
// gives status 3 instead of a read of freed or foreign memory.
//
// Only addresses are compared: a handle that outlived its block is caught, unless a later
// open happened to get a block at the same address.
#pragma once

namespace qel::filesys {

enum class FileOrganisation { kSequential, kIndexed };

// Records `block` as a live open of `organisation`. False when memory runs out.
[[nodiscard]] bool registerOpen(const void* block, FileOrganisation organisation) noexcept;
// Called just before a block is freed; a block that is not recorded is ignored.
void forgetOpen(const void* block) noexcept;
bool isLiveOpen(const void* block, FileOrganisation organisation) noexcept;

}  // namespace qel::filesys
