// The writer's numbers (see sim/formats/json/json_number_text.h).
//
// The short path: a value that a decimal of at most kMaxPlaces places reads back as exactly is
// found by trying the places in turn. For k places, p = |value| * 10^k is rounded to an integer
// m. When the value is the double nearest a decimal m * 10^-k, p is within m * 2^-52 of m (two
// roundings of at most half a unit in the last place each), so below 2^50 the nearest integer is
// that m, and a p further than that from its nearest integer rules k out without a division.
// Otherwise m / 10^k, one IEEE division of two exact doubles, is the double the decimal m * 10^-k
// reads as, so the decimal reads back as the value exactly when that quotient is the value. The
// first k that reads back gives the fewest digits, and while m < 2^52 the decimals of k places
// lie further apart than the doubles around the value, so no other decimal of that length reads
// back: the digits are std::to_chars's. std::to_chars then picks fixed or
// scientific notation, whichever is shorter (fixed on a tie); the short path writes only fixed
// notation and leaves everything else (exponents, more places, larger numbers) to std::to_chars.
#include "sim/formats/json/json_number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace sim::writing {

namespace {

constexpr int kMaxPlaces = 9;
constexpr double kPowersOfTen[kMaxPlaces + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
constexpr double kLimit = 1125899906842624.0;              // 2^50
constexpr double kRounder = 4503599627370496.0;            // 2^52
constexpr double kNearInteger = 1.0 / 1125899906842624.0;  // 2^-50: far above the error

// The decimal digits of n, written to end at `end`; returns where they begin.
char* digitsBefore(char* end, uint64_t n) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (n >= 100) {
        const auto pair = static_cast<size_t>(n % 100) * 2;
        n /= 100;
        end -= 2;
        end[0] = kPairs[pair];
        end[1] = kPairs[pair + 1];
    }
    if (n >= 10) {
        const auto pair = static_cast<size_t>(n) * 2;
        end -= 2;
        end[0] = kPairs[pair];
        end[1] = kPairs[pair + 1];
    } else {
        *--end = static_cast<char>('0' + n);
    }
    return end;
}

// The decimal m * 10^-places in fixed notation, when that is what std::to_chars writes.
bool fixedText(char*& out, bool negative, uint64_t m, int places) {
    char buffer[24];
    char* const end = buffer + sizeof buffer;
    const char* first = digitsBefore(end, m);
    const int digits = static_cast<int>(end - first);
    // std::to_chars's choice: the length of the fixed text against the scientific one of the
    // same significant digits (the sign is in both).
    int significant = digits;
    if (places == 0) {
        while (significant > 1 && first[significant - 1] == '0') {
            --significant;
        }
    }
    const int exponent = digits - 1 - places;
    const int fixedLength = places == 0 ? digits : digits > places ? digits + 1 : places + 2;
    const int exponentDigits = std::abs(exponent) >= 100 ? 3 : 2;
    const int scientificLength = significant + (significant > 1 ? 1 : 0) + 2 + exponentDigits;
    if (m != 0 && fixedLength > scientificLength) {
        return false;
    }
    char* p = out;
    if (negative) {
        *p++ = '-';
    }
    if (places == 0) {
        std::memcpy(p, first, static_cast<size_t>(digits));
        p += digits;
    } else if (digits > places) {
        const int whole = digits - places;
        std::memcpy(p, first, static_cast<size_t>(whole));
        p += whole;
        *p++ = '.';
        std::memcpy(p, first + whole, static_cast<size_t>(places));
        p += places;
    } else {
        *p++ = '0';
        *p++ = '.';
        for (int i = digits; i < places; ++i) {
            *p++ = '0';
        }
        std::memcpy(p, first, static_cast<size_t>(digits));
        p += digits;
    }
    out = p;
    return true;
}

bool shortDecimal(char*& out, double value) {
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    for (int places = 0; places <= kMaxPlaces; ++places) {
        const double scale = kPowersOfTen[places];
        const double p = magnitude * scale;
        if (!(p < kLimit)) {
            return false;
        }
        // The nearest integer (ties to even), exact for 0 <= p < 2^51.
        const double m = (p + kRounder) - kRounder;
        if (std::fabs(p - m) <= m * kNearInteger && m / scale == magnitude) {
            return fixedText(out, negative, static_cast<uint64_t>(m), places);
        }
    }
    return false;
}

}  // namespace

char* shortestNumber(char* out, double value) {
    char* p = out;
    if (shortDecimal(p, value)) {
        return p;
    }
    return std::to_chars(out, out + 32, value).ptr;
}

}  // namespace sim::writing
