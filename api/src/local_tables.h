// The table selection of the local conversion: the process-wide state that CMCONV
// converts with, and the loading of a table from its table file (.CTB on the search path),
// a companion table file of a bidirectional table, or the table module of the same name.
#pragma once

#include <cstdint>

#include "conv_error_detail.h"
#include "qel40api.h"

namespace qel::api {

// Shared by every session of the process and unguarded: CMCONV calls are serialised by
// the caller.
struct LocalConversionState {
    char currentTable[9] = " ";  // the loaded table; " " when none
    TableDescriptor toRemote{};  // direction 1
    TableDescriptor toLocal{};   // direction 2
    TableDescriptor binary{};    // the name "BINARY", rebuilt at every use
    ConvTableFile tableFile{};   // the last table file read
    ConvErrorDetail detail{};
};

LocalConversionState& localConversionState();

// Table names with a fixed meaning, compared without regard to case.
bool isNoConversionName(const char* name);  // "NONE", "KW"
bool isBinaryName(const char* name);        // "BINARY"
bool isDefaultTableName(const char* name);  // starts with "*" or "'*'"

// Rebuilds the BINARY descriptor (binary items only, both byte-order rules) and returns it.
TableDescriptor& binaryDescriptor();

// Makes `name` (at most 8 characters) the current table unless it already is. On failure
// err holds the reason (7005, 7020 for the module; 7135 for a layout step), the error
// line is written, no table is current, and the result is err's return code.
int32_t selectLocalTable(const char* name, Cmcomp& err);

// Back to the state of a fresh process (layout objects are destroyed). For tests.
void forgetLocalConversionState();

}  // namespace qel::api
