/*
 * Turns a 4-byte packed status number into a digit string, leaving out every half-byte above 9.
 */
#include "packed_status.h"

namespace qel::api {

std::string packedStatusDigits(const unsigned char* b) {
    const int halves[] = {b[0] & 0x0F, b[1] >> 4, b[1] & 0x0F, b[2] >> 4, b[2] & 0x0F, b[3] >> 4};
    std::string digits;
    for (int h : halves)
        if (h <= 9) digits.push_back(static_cast<char>('0' + h));
    return digits;
}

}  // namespace qel::api
