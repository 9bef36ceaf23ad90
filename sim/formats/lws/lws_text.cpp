/*
 * Cuts scene text into lines, words and numbers, and writes numbers so that they read back as the
 * same double. LineCursor gives a line as offsets, Words walks the characters of one line, and the
 * parse functions accept a word when the whole of it is a number. Where exactness matters the code
 * compares bits, not values, so that 0 and -0 differ: toDegrees searches for degrees that give the
 * same bits back, and KeyPrint sums the bits of an envelope's keys into two lanes that can stand
 * for them in a comparison.
 */
#include "sim/formats/lws/lws_text.h"

#include "sim/formats/lws/lws_document.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace sim::lws {

// A text that ends in '\n' gives no empty line after it. "ab\r\ncd" gives [0, 2) with next 4, then
// [4, 6) with next 6, the end of the text.
bool LineCursor::next(Line& line) {
    if (at_ >= text_.size()) {
        return false;
    }
    const void* found = std::memchr(text_.data() + at_, '\n', text_.size() - at_);
    const size_t newline =
        found == nullptr ? text_.size()
                         : static_cast<size_t>(static_cast<const char*>(found) - text_.data());
    line.begin = at_;
    line.end = newline;
    if (line.end > line.begin && text_[line.end - 1] == '\r') {
        --line.end;
    }
    line.next = found == nullptr ? text_.size() : newline + 1;
    line.number = ++number_;
    at_ = line.next;
    return true;
}

// The word start moves too, so offset() then names the start of the rest. The whole line counts as
// taken afterwards, and next() gives "".
std::string_view Words::rest() {
    skipSpace();
    wordAt_ = at_;
    size_t end = text_.size();
    while (end > at_ && (text_[end - 1] == ' ' || text_[end - 1] == '\t')) {
        --end;
    }
    const std::string_view rest = text_.substr(at_, end - at_);
    at_ = text_.size();
    return rest;
}

size_t Words::restOffset() {
    skipSpace();
    return base_ + at_;
}

bool Words::atEnd() {
    skipSpace();
    return at_ >= text_.size();
}

namespace {

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal ("-12.345") of at most 15 digits: its digits and its power of ten are both
// exact doubles, so one division gives the correctly rounded double, as from_chars does.
// False (nothing read) for any other form.
bool parseShortDecimal(std::string_view word, double& value) {
    size_t i = 0;
    // The caller has refused an empty word, so word[0] exists. The sign is applied at the very
    // end, which keeps "-0" as -0.0.
    const bool negative = word[0] == '-';
    i += negative ? 1 : 0;
    uint64_t digits = 0;
    int count = 0;
    int fraction = -1;
    for (; i < word.size(); ++i) {
        const char c = word[i];
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + static_cast<uint64_t>(c - '0');
            // Leading zeros count as digits too. Fifteen digits stay below 10^15, well under 2^53,
            // and keep the index into kPowersOfTen at 15 or less.
            if (++count > 15) {
                return false;
            }
            if (fraction >= 0) {
                ++fraction;
            }
        } else if (c == '.' && fraction < 0) {
            fraction = 0;
        } else {
            return false;
        }
    }
    if (count == 0) {
        return false;
    }
    // "-12.345" arrives here as digits 12345 and fraction 3: 12345 / 1000, then negated.
    const double magnitude = fraction > 0 ? static_cast<double>(digits) / kPowersOfTen[fraction]
                                          : static_cast<double>(digits);
    value = negative ? -magnitude : magnitude;
    return true;
}

}  // namespace

bool parseNumber(std::string_view word, double& value) {
    if (word.empty()) {
        return false;
    }
    if (word.size() <= 16 && parseShortDecimal(word, value)) {
        return true;
    }
    // from_chars takes neither a leading '+' nor the locale; "inf" and "nan" are refused below.
    const auto [end, ec] =
        std::from_chars(word.data(), word.data() + word.size(), value, std::chars_format::general);
    // A false result can still leave a number in `value` ("1.5x" stores 1.5), so callers must look
    // at the result first.
    return ec == std::errc() && end == word.data() + word.size() && std::isfinite(value);
}

bool parseInteger(std::string_view word, int64_t& value) {
    if (word.empty()) {
        return false;
    }
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, 10);
    // "12.0" is refused because reading stops at the point; a number beyond 64 bits comes back as
    // an error code.
    return ec == std::errc() && end == word.data() + word.size();
}

bool parseItemId(std::string_view word, uint32_t& value) {
    if (word.size() != 8) {
        return false;
    }
    for (const char c : word) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    // Eight hexadecimal digits fill 32 bits exactly, so this cannot overflow.
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
    return ec == std::errc() && end == word.data() + word.size();
}

void appendNumber(std::string& out, double value) {
    // The longest text, such as "-1.7976931348623157e+308", has 24 characters, so to_chars has
    // room and its error code needs no check.
    char text[40];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
    out.append(text, result.ptr);
}

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

double toRadians(double degrees) {
    // The order of the two operations decides the last bit of the result, and toDegrees searches
    // against exactly this rounding.
    return degrees * kPi / 180.0;
}

bool toDegrees(double radians, double& degrees) {
    const double nearest = radians * 180.0 / kPi;
    double below = nearest;
    double above = nearest;
    // Step 0 tries the rounded inverse itself, then each step moves one double further out on both
    // sides, up to eight. `degrees` stays untouched when none fits.
    for (int step = 0; step <= 8; ++step) {
        for (const double candidate : {above, below}) {
            if (std::bit_cast<uint64_t>(toRadians(candidate)) == std::bit_cast<uint64_t>(radians)) {
                degrees = candidate;
                return true;
            }
        }
        above = std::nextafter(above, HUGE_VAL);
        below = std::nextafter(below, -HUGE_VAL);
    }
    return false;
}

namespace {

// A 64-bit mix with good avalanche (the finaliser of splitmix64).
uint64_t mix(uint64_t x) {
    // Every step can be undone, so two different inputs never give the same output.
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9u;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBu;
    x ^= x >> 31;
    return x;
}

}  // namespace

void KeyPrint::add(const KeyData& key) {
    const uint64_t numbers[] = {
        std::bit_cast<uint64_t>(key.time),      std::bit_cast<uint64_t>(key.value),
        std::bit_cast<uint64_t>(key.tension),   std::bit_cast<uint64_t>(key.continuity),
        std::bit_cast<uint64_t>(key.bias),      std::bit_cast<uint64_t>(key.params[2]),
        std::bit_cast<uint64_t>(key.params[3]), static_cast<uint64_t>(key.shape)};
    // Two lanes, each a sum of the numbers times odd constants of its own (a change of any one
    // number changes both), finished with a strong mix, so that a change shows in every bit.
    static constexpr uint64_t kFirst[] = {
        0x9E3779B97F4A7C15u, 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u, 0xD6E8FEB86659FD93u,
        0xFF51AFD7ED558CCDu, 0xC4CEB9FE1A85EC53u, 0x9FB21C651E98DF25u, 0xBF58476D1CE4E5B9u};
    static constexpr uint64_t kSecond[] = {
        0x94D049BB133111EBu, 0x2545F4914F6CDD1Du, 0x5851F42D4C957F2Du, 0x14057B7EF767814Fu,
        0xDA942042E4DD58B5u, 0x9E6C63D0676A9A99u, 0xE7037ED1A0B428DBu, 0x8EBC6AF09C88C6E3u};
    uint64_t a = 0;
    uint64_t b = 0;
    // A product carries a bit only upwards: a sign at bit 63 would touch nothing but bit 63.
    // Rotated by 29 it stands at bit 28 and reaches the bits above as well.
    for (size_t i = 0; i < 8; ++i) {
        a += numbers[i] * kFirst[i];
        b += std::rotl(numbers[i], 29) * kSecond[i];
    }
    // Adding makes the print independent of the order in which keys are added.
    lanes[0] += mix(a);
    lanes[1] += mix(b ^ (a >> 32));
}

KeyPrint printOf(const Envelope& envelope) {
    KeyPrint print;
    for (const Envelope::Node* node = envelope.first(); node != nullptr;
         node = Envelope::next(node)) {
        print.add(Envelope::data(node));
    }
    return print;
}

std::string placeOf(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    uint64_t line = 1;
    size_t lineStart = 0;
    for (const char* at = static_cast<const char*>(std::memchr(text.data(), '\n', offset));
         at != nullptr;
         at = static_cast<const char*>(std::memchr(at + 1, '\n', offset - lineStart))) {
        ++line;
        lineStart = static_cast<size_t>(at - text.data()) + 1;
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

std::string_view lineEnd(std::string_view text, const Line& line) {
    // LineCursor leaves `end` at the '\r' it cut off, so `line` must come from this same text.
    if (line.end < text.size() && text[line.end] == '\r') {
        return "\r\n";
    }
    return "\n";
}

}  // namespace sim::lws
