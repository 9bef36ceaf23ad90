/*
 * Measures UTF-8 text by adding up character advances, and shortens text using the same measure.
 * Both decode one character at a time and look up its advance in ems, which the font size scales
 * to pixels.
 */
#include "sim/text_width.h"

#include <algorithm>

#include "sim/utf8.h"

namespace sim {

namespace {

// Decodes the character at `at` and moves past it; an invalid byte gives U+FFFD and moves one.
uint32_t nextCodePoint(std::string_view text, size_t& at) {
    uint32_t code = 0xFFFD;
    const size_t length = utf8SequenceAt(text, at, &code);
    at += length == 0 ? 1 : length;
    return length == 0 ? 0xFFFD : code;
}

double advanceOf(uint32_t code) {
    const FontWidthRun* end = kFontWidthRuns + kFontWidthRunCount;
    // Finds the first run starting after the code, so only the run before it can hold the code.
    // With runs 10-20 and 30-40, code 25 steps back to 10-20, lies past its end and gets the
    // fallback.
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
    // The ellipsis is charged first, so the kept text leaves space for it. In a room narrower than
    // the ellipsis, it is still returned alone.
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
