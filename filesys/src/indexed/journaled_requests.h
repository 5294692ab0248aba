// The changing requests of an open indexed file as the entry point serves them: each one
// that succeeds is logged in the journal before it returns, so that a file whose writer dies
// comes back with exactly the requests that had returned. A request that fails after it
// began to change the file marks the open failed (see IsamFileBlock::failed); the entry
// point serves no changing request on a failed open.
#pragma once

#include <cstdint>

#include "indexed/isam_file_block.h"

namespace qel::filesys::indexed {

int journaledWrite(IsamFileBlock& b, const std::uint8_t* record, std::uint32_t length,
                   std::uint8_t* keyArea, std::uint32_t k);
int journaledRewrite(IsamFileBlock& b, const std::uint8_t* record, std::uint32_t length,
                     std::uint8_t* keyArea, std::uint32_t k);
int journaledDelete(IsamFileBlock& b);

}  // namespace qel::filesys::indexed
