// Text the module builds and reads: fixed-capacity builders for command texts and number
// conversions that never depend on the process's locale (a host that switched to a
// comma-decimal locale still receives "0.5").
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fennrake {

// Formats like printf("%.*g") in the C locale. Writes at most `size` - 1 characters and a zero
// byte; returns the length written (0 when `size` is 0).
size_t formatGeneral(double value, int precision, char* out, size_t size);

// The leading integer of a text as atoi reads it (leading white space, optional sign, digits),
// saturated to the int32 range instead of overflowing; 0 when the text has none.
int32_t parseLeadingInteger(const char* text);

// The leading decimal floating value of a text as strtod reads it in the C locale: leading
// white space, one optional sign, then digits with an optional point and exponent, or "inf",
// "infinity" or "nan" in any case; overflow gives infinity and underflow zero, with the sign.
// A second sign ("--0.5", "+-0.25") leaves no number. Only decimal forms are read: "0x1p3" is
// the number 0 followed by other text. 0.0 when the text has none; `found` (optional) tells
// whether a number was there.
double parseLeadingDouble(const char* text, bool* found = nullptr);

// A zero-terminated text of at most Capacity - 1 characters, built by appending. What does not
// fit is dropped and `overflowed()` reports it, so callers never send a cut text unknowingly.
template <size_t Capacity>
class TextBuilder {
  public:
    TextBuilder() { buffer_[0] = '\0'; }

    TextBuilder& append(const char* text) {
        const size_t n = std::strlen(text);
        if (n > Capacity - 1 - length_) {
            overflowed_ = true;
            return *this;
        }
        std::memcpy(buffer_ + length_, text, n);
        length_ += n;
        buffer_[length_] = '\0';
        return *this;
    }

    TextBuilder& appendInteger(int64_t value) {
        char digits[24];
        size_t n = 0;
        const bool negative = value < 0;
        // Work on the magnitude as unsigned so that the most negative value is defined.
        uint64_t magnitude =
            negative ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10u);
            magnitude /= 10u;
        } while (magnitude != 0u);
        char text[26];
        size_t k = 0;
        if (negative) {
            text[k++] = '-';
        }
        while (n > 0) {
            text[k++] = digits[--n];
        }
        text[k] = '\0';
        return append(text);
    }

    // Exactly eight upper-case hexadecimal digits of the low 32 bits.
    TextBuilder& appendHex8(uint64_t value) {
        static const char kDigits[] = "0123456789ABCDEF";
        char text[9];
        for (int i = 0; i < 8; ++i) {
            text[i] = kDigits[(value >> (28 - 4 * i)) & 0xFu];
        }
        text[8] = '\0';
        return append(text);
    }

    // The value as printf("%.*g") formats it in the C locale.
    TextBuilder& appendGeneral(double value, int precision) {
        char text[64];
        formatGeneral(value, precision, text, sizeof text);
        return append(text);
    }

    const char* c_str() const { return buffer_; }
    size_t size() const { return length_; }
    bool overflowed() const { return overflowed_; }

  private:
    char buffer_[Capacity];
    size_t length_ = 0;
    bool overflowed_ = false;
};

}  // namespace fennrake
