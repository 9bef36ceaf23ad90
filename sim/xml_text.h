// Text placed into the SVG drawings the substitute host makes.
#pragma once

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

}  // namespace sim
