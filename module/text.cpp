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

double parseLeadingDouble(const char* text, bool* found) {
    if (found != nullptr) {
        *found = false;
    }
    if (text == nullptr) {
        return 0.0;
    }
    bool negative = false;
    const char* p = skipSpaceAndSign(text, negative);
    // from_chars takes no sign of its own beyond '-', and never looks at the locale.
    double value = 0.0;
    const char* end = p + std::strlen(p);
    const auto result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ptr == p) {
        return 0.0;
    }
    if (result.ec == std::errc::result_out_of_range) {
        // Like strtod: overflow gives infinity, underflow gives zero, both with the sign.
        // The value is tiny when its exponent is negative or, without an exponent, when its
        // integer part holds no digit other than 0.
        bool tiny = true;
        bool inInteger = true;
        for (const char* q = p; q < result.ptr; ++q) {
            if (*q == 'e' || *q == 'E') {
                tiny = q[1] == '-';
                break;
            }
            if (*q == '.') {
                inInteger = false;
            } else if (inInteger && *q >= '1' && *q <= '9') {
                tiny = false;
            }
        }
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    if (found != nullptr) {
        *found = true;
    }
    return negative ? -value : value;
}

}  // namespace fennrake
