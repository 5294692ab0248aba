// The parameters of a call on their way to the server and back: conversion to the
// server's format (records of version 2 and more with the conversion driver loaded), the
// descriptions that go with them, and the check of the reply before any parameter of the
// caller is written.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "qel40api.h"
#include "qel_remote.pb.h"

namespace qel::tcp {

// The session's conversion driver and the record's table, when the call converts.
struct Conversion {
    SessionBlock* session;
    char tableName[9];
};

// The conversion of the call, or nothing when the parameters travel as they are.
std::optional<Conversion> conversionFor(const LinkageEntry& record, SessionBlock* session);

// Adds each parameter (a copy of its size, converted in place of the client's bytes) with its description to `call`.
// False with `err` filled when a conversion fails or a description holds an invalid code.
bool addParameters(remote::v1::Call& call, std::span<void* const> data,
                   std::span<ParmDescriptionByte* const> descriptions,
                   const std::optional<Conversion>& conversion, Cmcomp& err);

// What makes the reply unusable for the parameters sent (wrong count or size), or nothing.
std::optional<std::string> replyMismatch(const remote::v1::CallReply& reply,
                                         std::span<ParmDescriptionByte* const> descriptions);

// Writes the reply's parameters (checked by replyMismatch) into the caller's, converted back
// to the client's format. False with `err` filled when a conversion fails.
bool returnParameters(const remote::v1::CallReply& reply, std::span<void* const> data,
                      std::span<ParmDescriptionByte* const> descriptions,
                      const std::optional<Conversion>& conversion, Cmcomp& err);

}  // namespace qel::tcp
