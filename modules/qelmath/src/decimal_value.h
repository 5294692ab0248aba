// An exact decimal value: sign and a string of digits, the integer a numeric item holds.
// Floating-point values enter and leave it through their shortest round-trip decimal
// form, so that a value prints and converts alike (2.675 with two places gives 268).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qelmath {

struct DecimalInteger {
    bool negative = false;
    std::string digits;  // most significant first, no leading zeros; empty for zero
};

enum class Outcome { Ok, Invalid, Overflow };

// value x 10^places, rounded half away from zero. Fails with Overflow when the result
// has more than maxDigits digits (or is infinite), Invalid for NaN.
Outcome scaleToInteger(double value, bool single, int places, size_t maxDigits,
                       DecimalInteger& out);

// integer x 10^-places as the nearest float or double. Overflow when it exceeds the
// format's range; a value too small for the format becomes zero.
Outcome integerToFloat(const DecimalInteger& value, int places, bool single, double& out);

}  // namespace qelmath
