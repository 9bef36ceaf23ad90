// Reads a fuzzer's input as a stream of small values; past the end every read gives zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzz {

class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    int32_t small(int32_t lo, int32_t hi) {  // lo..hi inclusive
        const uint32_t span = static_cast<uint32_t>(hi - lo) + 1u;
        return lo + static_cast<int32_t>(u16() % span);
    }
    double f64() {
        double value = 0.0;
        unsigned char raw[sizeof value] = {};
        for (unsigned char& b : raw)
            b = byte();
        std::memcpy(&value, raw, sizeof value);
        return value;
    }
    // Up to maxLength bytes, the length read first.
    std::string text(size_t maxLength) {
        const size_t length = byte() % (maxLength + 1);
        std::string out;
        for (size_t i = 0; i < length && !empty(); ++i)
            out.push_back(static_cast<char>(byte()));
        return out;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace fuzz
