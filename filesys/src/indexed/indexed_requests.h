// The record requests of an open indexed file: read or start by key with a condition,
// exact positioning, reading in key order, write, rewrite, delete and get attributes.
// Each keeps every index consistent with the record area and returns a status.
#pragma once

#include <cstdint>

#include "indexed/isam_file_block.h"

namespace qel::filesys::indexed {

// Requests 11-15 (`request` is the whole request word). `length` is the record buffer's
// size in (0: position only) and the record's length out.
int readWithCondition(IsamFileBlock& b, int request, std::uint8_t* record, std::uint32_t& length,
                      std::uint8_t* keyArea, std::uint32_t k);
// Request 26: the entry of key k with the key area's value and the record area's primary key.
int positionExact(IsamFileBlock& b, std::uint8_t* record, std::uint32_t& length,
                  std::uint8_t* keyArea, std::uint32_t k);
// Requests 21-25; bit 0x400 of `request` undoes a step whose record cannot be read.
int readInKeyOrder(IsamFileBlock& b, int request, std::uint8_t* record, std::uint32_t& length,
                   std::uint8_t* keyArea, std::uint32_t k);
// Without `alternates` only index 0 gets the new record's entry (a bulk load puts the
// alternate entries in afterwards, bulk_load.h).
int writeRecord(IsamFileBlock& b, const std::uint8_t* record, std::uint32_t length,
                std::uint8_t* keyArea, std::uint32_t k, bool alternates = true);
int rewriteRecord(IsamFileBlock& b, const std::uint8_t* record, std::uint32_t length,
                  std::uint8_t* keyArea, std::uint32_t k);
int deleteRecord(IsamFileBlock& b);
int getAttributes(IsamFileBlock& b, std::uint8_t* data, std::uint32_t length,
                  std::uint8_t* keyArea);

}  // namespace qel::filesys::indexed
