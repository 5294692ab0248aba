// Protocol drivers of a session: which module serves a communication type, loading and
// initialising a driver once per session, and the dispatch of one call to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qel40api.h"

namespace qel::api {

struct DriverChoice {
    int32_t number;           // index of the session's driver slot
    std::string_view module;  // module name as the loader is given it
};

// The driver of a communication type, or none.
std::optional<DriverChoice> driverForComType(int32_t comType);

// Loads `module`, lets its InitDriver fill a fresh entry table in slot `number` and runs
// its initialisation entry for this session. Returns 0 or the failure's return code.
int32_t loadAndInitDriver(SessionBlock& session, const char* module, int32_t number, Cmcomp* err);

// The dispatch of one call: conversion driver reset for records of version 2 and more,
// driver selection, loading on first use, and the driver's call entry (through the test
// facility for entries with AppType 2).
int32_t callDriver(SessionBlock& session, const char* program, int32_t count, void** data,
                   ParmDescriptionByte** descriptions, LinkageEntry* linkage, Cmcomp* err);

}  // namespace qel::api
