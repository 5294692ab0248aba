// Calls to the interactive test facility: a linkage entry with AppType 2 sends the called
// program's name and packed parameters in one request block to the program "qelktr"
// through the entry's protocol driver (callingKTR builds and takes apart the block).
#pragma once

#include <cstddef>
#include <cstdint>

#include "qel40api.h"

namespace qel::api {

// The request block: offsets of its three fields.
inline constexpr std::size_t kKtrLengthOffset = 0;   // 32-bit data length L, or the reply's code
inline constexpr std::size_t kKtrProgramOffset = 4;  // called program, NUL-terminated
inline constexpr std::size_t kKtrProgramWidth = 9;
inline constexpr std::size_t kKtrDataOffset = 13;    // L bytes of packed parameters
static_assert(kKtrProgramOffset + kKtrProgramWidth == kKtrDataOffset);
static_assert(kKtrDataOffset == QEL_KTR_HEADER_SIZE);
static_assert(QEL_KTR_MAX_DATA == 32580);

// The call of one program through the test facility, on a driver slot already loaded and
// initialised: builds the block, calls the driver's call entry for "qelktr", reads the
// test facility's code and returns the reply to the parameters.
int32_t callTestFacility(SessionBlock& session, DriverSlot& slot, const char* program,
                         int32_t count, void** data, ParmDescriptionByte** descriptions,
                         LinkageEntry* linkage, Cmcomp* err);

}  // namespace qel::api
