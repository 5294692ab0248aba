// Loading many records into a new file open for writing, the fast way: each record goes
// into its slot (or record page) and into index 0 at once, while the entries of the
// alternate keys are gathered and put into their indexes at the end, sorted by key. Written
// one record at a time in the order of another key, every record would fetch and evict a
// page of each alternate index. Entries with equal keys keep the order of their records,
// as one write after the other gives them.
//
// The load writes no redo entries to the journal, so its file must stay private until it
// is complete: a loader that dies leaves a file that recovery cannot bring back to a
// record boundary. The data file tool loads under a working name and renames the file when
// it is closed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "indexed/isam_file_block.h"

namespace qel::filesys::indexed {

class BulkLoad {
  public:
    explicit BulkLoad(IsamFileBlock& block);

    // Writes one record: 0, or the status a write gives for it (5 for a primary key already
    // written, 14 for a length outside the file's, 24 ...). Two equal values of an alternate
    // key without duplicates are found by finish().
    int add(std::span<const std::uint8_t> record);

    // Puts the gathered alternate entries into their indexes. Returns 0 or a status; with 5
    // (a key that allows no duplicates holds a value twice) `record` is the later of the
    // two records, counted from 0 in the order they were added.
    int finish(std::uint64_t& record);

  private:
    // One alternate key's entries, a row each: key value, primary key, the record's number.
    struct Entries {
        std::uint32_t key = 0;
        std::uint32_t keyLength = 0;
        std::uint32_t rowSize = 0;
        std::vector<std::uint8_t> rows;
    };
    int insertSorted(Entries& entries, std::uint64_t& record);

    IsamFileBlock& block_;
    std::vector<Entries> alternates_;
    std::uint64_t added_ = 0;
};

}  // namespace qel::filesys::indexed
