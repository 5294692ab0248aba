// The durability setting of the file system, read at every open: POVFS_SYNC=FULL asks that
// every request that changes a file be on stable storage when it returns. Without it files
// are safe against a killed process, not against a power cut.
#pragma once

namespace qel::filesys {

bool durableWritesRequested() noexcept;

}  // namespace qel::filesys
