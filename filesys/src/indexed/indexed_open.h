// Create, open and close of indexed files.
#pragma once

#include <cstdint>
#include <memory>

#include "indexed/isam_file_block.h"
#include "povroqfs.h"

namespace qel::filesys::indexed {

// Makes an empty indexed file (header only) described by `attributes`, replacing any old
// one unless `option` is POVFS_ISAM_CREATE_NEW. The file is left closed. With
// `olderVersion` the file is one of the older version (records in record pages), which the
// tools make when they load or rebuild such a file.
int createIndexedFile(const FileAttributes& attributes, const char* name, std::uint8_t option,
                      bool olderVersion = false);

// Opens an indexed file in `mode` (the open-mode byte). On success `out` holds the block.
int openIndexedFile(const char* name, std::uint8_t mode, std::unique_ptr<IsamFileBlock>& out);

// Opens the file for reading as it stands on disk, without bringing it back from a journal
// left beside it: the tools look at files in that state, where every request would first
// recover them. `recoveryPending` tells whether such a journal is there. Shared lock, so a
// file that a writer holds gives 18. An index whose root page cannot be read is kept
// (`Btree::rootUnreadable`): the check reports it, and no request may use the block.
int openIndexedFileAsIs(const char* name, std::unique_ptr<IsamFileBlock>& out,
                        bool& recoveryPending);

// Reads and checks only the header of the file, as it stands, without setting up its record
// area or opening its indexes (whose pages may be damaged): the rebuild takes a file's
// attributes from it and finds the records by their slots. The block is an input open that
// serves get-attributes; its view is mapped over the whole file.
int openIndexedHeaderOnly(const char* name, std::unique_ptr<IsamFileBlock>& out,
                          bool& recoveryPending);

// Writes back the record area, the indexes and (when opened for writing) the header,
// removes the journal and closes the file; the caller then releases the block. On failure
// the block stays open (marked failed) and the close can be tried again: it then brings
// the file back from the journal to the last request that succeeded. Once the data file
// itself is closed (block.file.file no longer open) the block is done, whatever the status.
int closeIndexedFile(IsamFileBlock& block);

// Writes everything the open holds in memory to the data file and starts a new journal
// generation. The open goes on as before.
int checkpointIndexedFile(IsamFileBlock& block);

// For recovery: reads the header and sets up an input-output open of the file already open
// in `block` (journal attached by the caller).
int reloadForRecovery(IsamFileBlock& block);
// Writes the record area, the changed index pages and the header (synced when durable).
int writeOpenState(IsamFileBlock& block);
// Drops what an open holds in memory (indexes, record area, view, journal, which stays on
// disk); the data file stays open.
void dropOpenState(IsamFileBlock& block);

}  // namespace qel::filesys::indexed
