// Turning an error record into message text from the message file.
#pragma once

#include <string>

#include "qel40api.h"

namespace qel::api {

inline constexpr const char* kMessageFailurePrefix = "QEL7815 CMGETERROR API FAILURE, ";

// "QEL" + XRARNLS (or "ENU") + ".TAB".
std::string messageFileName();

// The text for `err` (reason code not 0): the message with its inserts, or a failure
// line naming the problem followed by the reason and inserts. Trailing blanks stay.
std::string messageText(const Cmcomp& err);

// Substitutes the inserts of `err` into a message text; false on a "%" that does not
// name an insert the error has.
bool substituteInserts(std::string_view text, const Cmcomp& err, std::string& out);

}  // namespace qel::api
