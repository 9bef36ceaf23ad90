// The checks every request to the live page passes before it reaches anything else: the
// Host header must name this server exactly (no other name can reach it through DNS), and the
// request must carry the secret token printed at start, compared in constant time.
#pragma once

#include <string>

namespace fennrake_host::live {

// 128 random bits from the system's source (/dev/urandom, std::random_device when that cannot
// be read) as 32 lowercase hex digits.
std::string randomToken();

// Compares a given secret with the expected one in time that depends only on the expected
// secret's length.
bool sameSecret(const std::string& given, const std::string& expected);

// True when the Host header is exactly "127.0.0.1:PORT" or "localhost:PORT".
bool allowedHost(const std::string& host, int port);

}  // namespace fennrake_host::live
