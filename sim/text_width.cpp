#include "sim/text_width.h"

#include <algorithm>

namespace sim {

namespace {

// Decodes the character at `at` and moves past it; an invalid byte gives U+FFFD and moves one.
uint32_t nextCodePoint(std::string_view text, size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    int length = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        ++at;
        return 0xFFFD;
    }
    if (at + length > text.size()) {
        ++at;
        return 0xFFFD;
    }
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        code = code << 6 | (next & 0x3Fu);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++at;
        return 0xFFFD;
    }
    at += length;
    return code;
}

double advanceOf(uint32_t code) {
    const FontWidthRun* end = kFontWidthRuns + kFontWidthRunCount;
    const FontWidthRun* run = std::upper_bound(
        kFontWidthRuns, end, code,
        [](uint32_t value, const FontWidthRun& entry) { return value < entry.first; });
    if (run != kFontWidthRuns && code <= (run - 1)->last) {
        return static_cast<double>((run - 1)->advance) / kFontUnitsPerEm;
    }
    return code >= 0x1100 ? 1.0 : 0.5;
}

}  // namespace

double textWidth(std::string_view utf8, double fontSize) {
    double ems = 0.0;
    for (size_t at = 0; at < utf8.size();) {
        ems += advanceOf(nextCodePoint(utf8, at));
    }
    return ems * fontSize;
}

std::string fitText(std::string_view utf8, double fontSize, double room) {
    if (textWidth(utf8, fontSize) <= room) {
        return std::string(utf8);
    }
    const std::string_view ellipsis = "\xE2\x80\xA6";
    double width = textWidth(ellipsis, fontSize);
    size_t at = 0;
    while (at < utf8.size()) {
        size_t next = at;
        const double advance = advanceOf(nextCodePoint(utf8, next)) * fontSize;
        if (width + advance > room) {
            break;
        }
        width += advance;
        at = next;
    }
    return std::string(utf8.substr(0, at)) + std::string(ellipsis);
}

}  // namespace sim
