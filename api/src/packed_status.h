// The status numbers a server puts into a status trailer: 4-byte packed numbers shown as
// their digits in reason inserts.
#pragma once

#include <string>

namespace qel::api {

// The digits of a 4-byte packed status number: the low half of the first byte, both
// halves of the second and third, the high half of the fourth. Halves above 9 are left
// out; leading zeros stay (00 01 23 4C gives "001234").
std::string packedStatusDigits(const unsigned char* number);

}  // namespace qel::api
