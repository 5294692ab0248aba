/*
 * Converts between a double and a decimal integer scaled by a number of decimal places, in both
 * directions. scaleToInteger starts from the shortest round-trip scientific text, shifts its
 * digits by the exponent and the places, rounds on the first dropped digit and checks the count
 * against maxDigits. integerToFloat writes the digits with exponent minus places and parses that
 * text. Digits carry no leading zeros, and an empty string stands for zero.
 */
#include "decimal_value.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace qelmath {

namespace {

// Adds one to a string of decimal digits.
void incrementDigits(std::string& digits) {
    // Carries from the last digit. If every digit was 9, the loop leaves zeros and a leading 1 is
    // added, e.g. "999" becomes "1000".
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

}  // namespace

Outcome scaleToInteger(double value, bool single, int places, size_t maxDigits,
                       DecimalInteger& out) {
    if (std::isnan(value)) return Outcome::Invalid;
    if (std::isinf(value)) return Outcome::Overflow;
    out = {};
    // Zero, including -0, yields empty digits and no sign.
    if (value == 0) return Outcome::Ok;

    // Shortest form that reads back as the same value, as d.ddddde[+-]xx.
    char text[64];
    // Single values are formatted as float, so the digits are those of the float and not of its
    // widened double.
    auto result =
        single ? std::to_chars(text, text + sizeof text, static_cast<float>(value),
                               std::chars_format::scientific)
               : std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    if (result.ec != std::errc()) return Outcome::Invalid;
    std::string_view form(text, static_cast<size_t>(result.ptr - text));
    bool negative = form.front() == '-';
    if (negative) form.remove_prefix(1);
    size_t e = form.find('e');
    std::string mantissa;
    for (char c : form.substr(0, e))
        if (c != '.') mantissa += c;
    long exponent = std::strtol(std::string(form.substr(e + 1)).c_str(), nullptr, 10);

    // value = mantissa x 10^(exponent - (digits - 1)); scaled: x 10^places.
    long shift = exponent - static_cast<long>(mantissa.size()) + 1 + places;
    long integerDigits = static_cast<long>(mantissa.size()) + shift;
    // An early check; rounding can still add a digit, so the count is checked again after
    // trimming.
    if (integerDigits > static_cast<long>(maxDigits)) return Outcome::Overflow;

    std::string digits;
    if (shift >= 0) {
        digits = mantissa + std::string(static_cast<size_t>(shift), '0');
    } else {
        bool roundUp = false;
        // With integerDigits 0, only the round-up can give "1", e.g. 0.6 with 0 places. A negative
        // value rounds to zero.
        if (integerDigits >= 0) {
            digits = mantissa.substr(0, static_cast<size_t>(integerDigits));
            roundUp = mantissa[static_cast<size_t>(integerDigits)] >= '5';
        }
        if (roundUp) incrementDigits(digits);
    }
    size_t firstNonZero = digits.find_first_not_of('0');
    digits.erase(0, firstNonZero == std::string::npos ? digits.size() : firstNonZero);
    if (digits.size() > maxDigits) return Outcome::Overflow;
    // A value that rounds to zero loses its sign.
    out.negative = negative && !digits.empty();
    out.digits = std::move(digits);
    return Outcome::Ok;
}

Outcome integerToFloat(const DecimalInteger& value, int places, bool single, double& out) {
    if (value.digits.empty()) {
        out = 0;
        return Outcome::Ok;
    }
    // Example: digits "1235" with 2 places become "1235e-2", which parses as 12.35.
    std::string text = (value.negative ? "-" : "") + value.digits + "e" + std::to_string(-places);
    const char* end = text.data() + text.size();
    std::from_chars_result result;
    if (single) {
        float f = 0;
        result = std::from_chars(text.data(), end, f);
        out = f;
    } else {
        result = std::from_chars(text.data(), end, out);
    }
    if (result.ec == std::errc::result_out_of_range) {
        // Too large overflows; too small is as near to zero as the format gets.
        long magnitude = static_cast<long>(value.digits.size()) - places;
        if (magnitude > 0) return Outcome::Overflow;
        out = value.negative ? -0.0 : 0.0;
        return Outcome::Ok;
    }
    return result.ec == std::errc() ? Outcome::Ok : Outcome::Invalid;
}

}  // namespace qelmath
