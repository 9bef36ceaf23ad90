/*
 * Turns raw message bytes into one printable line of UTF-8. decodeMessage picks the path by build:
 * older text is converted from code page 932 first, by the Windows API or by iconv, and newer text
 * goes straight to printableUtf8. Converted text passes through printableUtf8 as well, and
 * escapeAll is the fallback when conversion cannot be done.
 */
#include "sim/cli/text_decode.h"

#include <cstdint>
#include <cstdio>

#include "sim/utf8.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace fennrake_host {

namespace {

// The build from which the module's messages are UTF-8.
constexpr int kFirstUtf8Build = 1540;

std::string escapedByte(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

std::string escapeAll(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte >= 0x20 && byte < 0x7F ? std::string(1, c) : escapedByte(byte);
    }
    return out;
}

}  // namespace

std::string printableUtf8(const std::string& bytes) {
    std::string out;
    size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        const size_t length = sim::utf8SequenceAt(bytes, at);
        // Only the first byte of a bad sequence is escaped; the scan resumes at the next byte, so
        // valid text after it survives.
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            out += escapedByte(byte);
            ++at;
            continue;
        }
        out.append(bytes, at, length);
        at += length;
    }
    return out;
}

std::string cutText(const std::string& bytes) {
    constexpr size_t kShown = 60;
    // Escaping comes first, so a newline counts as the four characters of \x0A towards the limit.
    const std::string text = printableUtf8(bytes);
    size_t at = 0;
    size_t characters = 0;
    while (at < text.size() && characters < kShown) {
        const size_t length = sim::utf8SequenceAt(text, at);
        at += length == 0 ? 1 : length;
        ++characters;
    }
    // A short rest is kept, since the suffix would save little: 70 ASCII bytes leave 10 and are
    // shown whole, 80 leave 20 and are cut.
    if (at >= text.size() || text.size() - at < 16) {
        return text;
    }
    return text.substr(0, at) + "... (" + std::to_string(bytes.size()) + " bytes)";
}

#if defined(_WIN32)

std::string shiftJisToUtf8(const std::string& bytes) {
    if (bytes.empty()) {
        return {};
    }
    const int size = static_cast<int>(bytes.size());
    // The first call only measures. One invalid byte makes it fail, and the whole message is then
    // shown through escapeAll.
    const int wide = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (wide <= 0) {
        return escapeAll(bytes);
    }
    std::wstring text(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), size, text.data(), wide);
    const int narrow =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(narrow), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, out.data(), narrow, nullptr, nullptr);
    return printableUtf8(out);
}

#else

std::string shiftJisToUtf8(const std::string& bytes) {
    iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return escapeAll(bytes);
    }
    std::string out;
    std::string input = bytes;
    char* in = input.data();
    size_t inLeft = input.size();
    char buffer[256];
    while (inLeft > 0) {
        char* outAt = buffer;
        size_t outLeft = sizeof buffer;
        const size_t converted = iconv(converter, &in, &inLeft, &outAt, &outLeft);
        out.append(buffer, static_cast<size_t>(outAt - buffer));
        // A failure after some output just loops: the next pass starts at the bad byte with an
        // empty buffer and lands here.
        if (converted == static_cast<size_t>(-1) && outLeft == sizeof buffer) {
            // A byte that does not decode (E2BIG would have produced output): show it and go on.
            out += escapedByte(static_cast<unsigned char>(*in));
            ++in;
            --inLeft;
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(converter);
    // Control characters survive the conversion and are escaped here; escapes already added are
    // plain ASCII and stay unchanged.
    return printableUtf8(out);
}

#endif

std::string decodeMessage(const std::string& bytes, int build) {
    return build < kFirstUtf8Build ? shiftJisToUtf8(bytes) : printableUtf8(bytes);
}

}  // namespace fennrake_host
