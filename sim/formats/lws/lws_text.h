// The text of a .lws scene file as its reader and writer see it: lines (LF or CRLF), the words
// of a line, numbers read exactly and written in Layout's form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim::lws {

// The limit lines by channel slot: X, Y, Z in metres, H, P, B in degrees, SX, SY, SZ as factors.
inline constexpr const char* kLimitKeywords[9] = {"XLimits",  "YLimits",  "ZLimits",
                                                  "HLimits",  "PLimits",  "BLimits",
                                                  "SXLimits", "SYLimits", "SZLimits"};

// One line of the file: [begin, end) without its line end, `next` the offset of the line after.
struct Line {
    size_t begin = 0;
    size_t end = 0;
    size_t next = 0;
    uint64_t number = 0;  // 1 for the first line
};

// Walks the lines of a text one by one.
class LineCursor {
  public:
    explicit LineCursor(std::string_view text) : text_(text) {}
    // The next line; false at the end of the text.
    bool next(Line& line);

  private:
    std::string_view text_;
    size_t at_ = 0;
    uint64_t number_ = 0;
};

// The words of one line, separated by spaces or tabs; `rest` keeps what follows a word whole
// (a path or a name may hold spaces).
class Words {
  public:
    Words(std::string_view text, size_t base) : text_(text), base_(base) {}
    // The next word ("" at the end of the line) and its offset in the file.
    std::string_view next() {
        skipSpace();
        wordAt_ = at_;
        while (at_ < text_.size() && text_[at_] != ' ' && text_[at_] != '\t') {
            ++at_;
        }
        return text_.substr(wordAt_, at_ - wordAt_);
    }
    size_t offset() const { return base_ + wordAt_; }
    // What is left after the words taken, without the spaces before it.
    std::string_view rest();
    size_t restOffset();
    bool atEnd();

  private:
    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) {
            ++at_;
        }
    }
    std::string_view text_;
    size_t base_;
    size_t at_ = 0;
    size_t wordAt_ = 0;
};

// A decimal number as C's strtod reads it, but without the locale and finite only.
bool parseNumber(std::string_view word, double& value);
bool parseInteger(std::string_view word, int64_t& value);
// Exactly eight hexadecimal digits.
bool parseItemId(std::string_view word, uint32_t& value);

// A number as Layout writes it: 17 significant digits with trailing zeros cut
// (0.66666666666666663, 0.5, 1e-05, -0), which reads back as the same double.
void appendNumber(std::string& out, double value);

// Rotations: a .lws file gives degrees, read as the host reads the degrees of Layout's commands
// (degrees x pi / 180), so that a limit a command set is written back as the degrees the
// command gave. `toDegrees` finds the double of degrees that reads back as exactly these
// radians; false when there is none (a rotation converted from elsewhere, rarely).
double toRadians(double degrees);
bool toDegrees(double radians, double& degrees);

// "line L, column C" of a byte offset.
std::string placeOf(std::string_view text, size_t offset);

// The line end of a line of `text` ("\r\n" or "\n"; "\n" for a last line without one).
std::string_view lineEnd(std::string_view text, const Line& line);

}  // namespace sim::lws
