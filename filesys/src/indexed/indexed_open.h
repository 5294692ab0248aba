// Create, open and close of indexed files.
#pragma once

#include <cstdint>
#include <memory>

#include "indexed/isam_file_block.h"
#include "povroqfs.h"

namespace qel::filesys::indexed {

// Makes an empty indexed file (header only) described by `attributes`, replacing any old
// one unless `option` is POVFS_ISAM_CREATE_NEW. The file is left closed.
int createIndexedFile(const FileAttributes& attributes, const char* name, std::uint8_t option);

// Opens an indexed file in `mode` (the open-mode byte). On success `out` holds the block.
int openIndexedFile(const char* name, std::uint8_t mode, std::unique_ptr<IsamFileBlock>& out);

// Writes back the record area, the indexes and (when opened for writing) the header,
// closes the file and releases the block. Returns the first error met.
int closeIndexedFile(std::unique_ptr<IsamFileBlock> block);

}  // namespace qel::filesys::indexed
