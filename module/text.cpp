#include "module/text.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace fennrake {

size_t formatGeneral(double value, int precision, char* out, size_t size) {
    if (size == 0) {
        return 0;
    }
    // std::to_chars with a precision formats exactly as printf's %g does in the C locale.
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
    size_t n = result.ec == std::errc() ? static_cast<size_t>(result.ptr - text) : 0;
    if (n > size - 1) {
        n = size - 1;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
    return n;
}

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Steps over leading white space and one optional sign, as atoi and strtod do; tells whether
// the sign was '-'.
const char* skipSpaceAndSign(const char* text, bool& negative) {
    const char* p = text;
    while (isSpace(*p)) {
        ++p;
    }
    negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    return p;
}

}  // namespace

int32_t parseLeadingInteger(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    bool negative = false;
    const char* p = skipSpaceAndSign(text, negative);
    // Saturate instead of overflowing: any magnitude beyond int32 ends at the bound.
    int64_t magnitude = 0;
    while (*p >= '0' && *p <= '9') {
        if (magnitude <= std::numeric_limits<int32_t>::max()) {
            magnitude = magnitude * 10 + (*p - '0');
        }
        ++p;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

namespace {

// The order of magnitude of a decimal number text as from_chars matched it (digits, an
// optional point and an optional exponent): positive when its first significant digit stands
// at or above the units, so that an out-of-range result is an overflow; zero or below for an
// underflow. The exponent saturates, so that any number of digits is read safely.
int64_t decimalMagnitude(const char* begin, const char* end) {
    int64_t integerDigits = 0;  // significant digits before the point
    int64_t leadingZeros = 0;   // zeros after the point before the first significant digit
    bool significant = false;
    bool afterPoint = false;
    const char* p = begin;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            afterPoint = true;
        } else if (!significant && *p == '0') {
            leadingZeros += afterPoint ? 1 : 0;
        } else {
            significant = true;
            if (!afterPoint) {
                ++integerDigits;
            }
        }
    }
    constexpr int64_t kSaturation = int64_t{1} << 40;
    int64_t exponent = 0;
    if (p < end) {
        ++p;  // 'e' or 'E'
        bool negative = false;
        if (*p == '+' || *p == '-') {
            negative = *p == '-';
            ++p;
        }
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            if (exponent < kSaturation) {
                exponent = exponent * 10 + (*p - '0');
            }
        }
        exponent = negative ? -exponent : exponent;
    }
    const int64_t digits = integerDigits > 0 ? integerDigits : -leadingZeros;
    return digits + exponent;
}

bool startsWithWord(const char* text, const char* word) {
    for (; *word != '\0'; ++text, ++word) {
        const char c = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
        if (c != *word) {
            return false;
        }
    }
    return true;
}

}  // namespace

double parseLeadingDouble(const char* text, bool* found) {
    if (found != nullptr) {
        *found = false;
    }
    if (text == nullptr) {
        return 0.0;
    }
    bool negative = false;
    const char* p = skipSpaceAndSign(text, negative);
    // strtod takes one sign; from_chars would take a second '-' of its own, so a text with a
    // second sign ("--0.5", "+-0.25") holds no number.
    if (*p != '.' && (*p < '0' || *p > '9') && !startsWithWord(p, "inf") &&
        !startsWithWord(p, "nan")) {
        return 0.0;
    }
    // from_chars reads the decimal, "inf", "infinity" and "nan" forms as strtod does, never
    // looks at the locale, and takes no hexadecimal form without being asked: "0x1p3" is the
    // decimal number 0 followed by other text.
    double value = 0.0;
    const char* end = p + std::strlen(p);
    const auto result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ptr == p) {
        return 0.0;
    }
    if (result.ec == std::errc::result_out_of_range) {
        // Like strtod: overflow gives infinity, underflow gives zero, both with the sign.
        value = decimalMagnitude(p, result.ptr) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (found != nullptr) {
        *found = true;
    }
    return negative ? -value : value;
}

}  // namespace fennrake
