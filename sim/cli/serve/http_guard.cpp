/*
 * Makes the secret token, compares a given secret with it and checks the Host header; the three
 * functions share no state.
 */
#include "sim/cli/serve/http_guard.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <random>

namespace fennrake_host::live {

std::string randomToken() {
    std::array<unsigned char, 16> bytes{};
    std::ifstream source("/dev/urandom", std::ios::binary);
    // A short read fails too, and the fallback then refills all 16 bytes.
    if (!source.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) {
        std::random_device device;
        for (size_t i = 0; i < bytes.size(); i += 4) {
            const uint32_t word = device();
            // Each 32-bit word fills four bytes, lowest first.
            for (size_t k = 0; k < 4; ++k) {
                bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
            }
        }
    }
    static const char* const kDigits = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        // High half first: 0x3A becomes "3a".
        token += kDigits[byte >> 4];
        token += kDigits[byte & 15];
    }
    return token;
}

bool sameSecret(const std::string& given, const std::string& expected) {
    // Every byte of the expected secret is looked at whatever the given text is, so the time
    // tells nothing of where a guess goes wrong.
    unsigned difference = given.size() == expected.size() ? 0U : 1U;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Zero stands in past the end of the given text; the length difference is already noted.
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        difference |= g ^ static_cast<unsigned char>(expected[i]);
    }
    // An empty expected secret matches nothing, not even an empty text.
    return difference == 0 && !expected.empty();
}

bool allowedHost(const std::string& host, int port) {
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

}  // namespace fennrake_host::live
