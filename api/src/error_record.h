// Filling and reading the error information record (Cmcomp) the way every entry of
// the library does: return code 8, reason, inserts cut to fit, and the error line.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/error_fill.h"
#include "qel40api.h"

namespace qel::api {

using common::kMaxInsertLength;
// Stores `text` as insert n (1-based), cut to its first 71 characters.
using common::setInsert;

// Insert n (1-based) as text: up to its NUL, never past its 72 bytes.
std::string_view insertText(const Cmcomp& err, int n);

// Sets return code 8, the reason and the inserts (insert count = their number), then
// writes the error line. Returns 8.
int32_t failWith(Cmcomp& err, int32_t reason, std::initializer_list<std::string_view> inserts);
// Sets return code and reason code to 0; the inserts stay.
int32_t succeed(Cmcomp& err);

// "QEL%04ld" and the inserts, or "REASON CODE: %ld, MESSAGE ID: QEL%s" with insert 1
// as the id and the other inserts, each as ", INSERT n: text".
std::string formatCmcomp(const Cmcomp& err);

}  // namespace qel::api
