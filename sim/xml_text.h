// Text placed into the SVG drawings the substitute host makes.
#pragma once

#include <charconv>
#include <string>

namespace sim {

// The text escaped for XML content and attribute values. Control bytes (such as the formatting
// lead byte of a menu label) are not XML 1.0 text and are dropped.
inline std::string escapeXml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20) {
                    out += c;
                }
        }
    }
    return out;
}

// A number for SVG text: locale-independent, at most `decimals` decimals (two suit pixels), no
// exponent, trailing zeros dropped, "-0" written as "0".
inline std::string svgNumber(double value, int decimals = 2) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') {
            text.pop_back();
        }
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    return text == "-0" || text.empty() ? "0" : text;
}

}  // namespace sim
