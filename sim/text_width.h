// Text widths for the SVG drawings (dialog and plots), measured from the font they name
// first: IPAGothic (Debian's fonts-ipafont-gothic), which has both the Latin and the Japanese
// glyphs. The advance widths are a table generated from the font file
// (sim/fonttool/font_widths_gen.cpp), so drawing needs neither the font nor FreeType.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// The font list of every drawing: the measured font first, then what may stand in for it.
inline constexpr const char* kDrawingFontFamily =
    "IPAGothic, 'IPA Gothic', 'Noto Sans CJK JP', 'Droid Sans Fallback', sans-serif";

// One run of consecutive code points with the same advance (font units).
struct FontWidthRun {
    uint32_t first;
    uint32_t last;
    int32_t advance;
};

// The generated table (sim/text_width_table.cpp), sorted by code point.
extern const int kFontUnitsPerEm;
extern const FontWidthRun kFontWidthRuns[];
extern const size_t kFontWidthRunCount;

// The width in pixels of UTF-8 text drawn at fontSize pixels: the sum of the advances, no
// kerning (IPAGothic has none). Characters missing from the font count a full em from U+1100
// on and half an em below; a byte that is not valid UTF-8 counts as one missing character.
double textWidth(std::string_view utf8, double fontSize);

// The text as it fits into `room` pixels: whole when it does, else cut at a character
// boundary and ended with "…".
std::string fitText(std::string_view utf8, double fontSize, double room);

}  // namespace sim
