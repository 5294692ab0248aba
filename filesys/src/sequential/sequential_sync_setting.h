// The durability setting, read at open and create: POVFS_SYNC=FULL (any case) puts every
// change on stable storage before the request returns; otherwise changes survive a
// killed process (they are in the file, or still in the write buffer, as with stdio)
// but not a power cut.
#pragma once

namespace qel::filesys {

bool fullSyncRequested() noexcept;

}  // namespace qel::filesys
