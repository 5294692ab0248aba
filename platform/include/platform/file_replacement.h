// Replacing a file by a new one written beside it and renamed over it, so that a reader
// sees either the old file or the new one whole. The C++ file system library copies and
// renames; these give the new file the old one's owner and put it on stable storage.
// Each returns 0 or the errno of the failure.
#pragma once

namespace qel::platform {

// Gives `path` the owner and group of `model`; nothing to do when they already match.
// EPERM when the caller may not give the file away (in general only root may).
int copyFileOwner(const char* model, const char* path) noexcept;

// Puts the contents of the file `path` on stable storage (fsync).
int syncFileContents(const char* path) noexcept;

// Puts the directory entry of `path` (a rename into it) on stable storage: fsync of the
// directory that holds it.
int syncDirectoryEntry(const char* path) noexcept;

}  // namespace qel::platform
