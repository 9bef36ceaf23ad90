#include "sim/formats/lws/lws_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace sim::lws {

bool LineCursor::next(Line& line) {
    if (at_ >= text_.size()) {
        return false;
    }
    const void* found = std::memchr(text_.data() + at_, '\n', text_.size() - at_);
    const size_t newline =
        found == nullptr ? text_.size()
                         : static_cast<size_t>(static_cast<const char*>(found) - text_.data());
    line.begin = at_;
    line.end = newline;
    if (line.end > line.begin && text_[line.end - 1] == '\r') {
        --line.end;
    }
    line.next = found == nullptr ? text_.size() : newline + 1;
    line.number = ++number_;
    at_ = line.next;
    return true;
}

void Words::skipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) {
        ++at_;
    }
}

std::string_view Words::next() {
    skipSpace();
    wordAt_ = at_;
    while (at_ < text_.size() && text_[at_] != ' ' && text_[at_] != '\t') {
        ++at_;
    }
    return text_.substr(wordAt_, at_ - wordAt_);
}

std::string_view Words::rest() {
    skipSpace();
    wordAt_ = at_;
    size_t end = text_.size();
    while (end > at_ && (text_[end - 1] == ' ' || text_[end - 1] == '\t')) {
        --end;
    }
    const std::string_view rest = text_.substr(at_, end - at_);
    at_ = text_.size();
    return rest;
}

size_t Words::restOffset() {
    skipSpace();
    return base_ + at_;
}

bool Words::atEnd() {
    skipSpace();
    return at_ >= text_.size();
}

bool parseNumber(std::string_view word, double& value) {
    if (word.empty()) {
        return false;
    }
    // from_chars takes neither a leading '+' nor the locale; "inf" and "nan" are refused below.
    const auto [end, ec] =
        std::from_chars(word.data(), word.data() + word.size(), value, std::chars_format::general);
    return ec == std::errc() && end == word.data() + word.size() && std::isfinite(value);
}

bool parseInteger(std::string_view word, int64_t& value) {
    if (word.empty()) {
        return false;
    }
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, 10);
    return ec == std::errc() && end == word.data() + word.size();
}

bool parseItemId(std::string_view word, uint32_t& value) {
    if (word.size() != 8) {
        return false;
    }
    for (const char c : word) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
    return ec == std::errc() && end == word.data() + word.size();
}

void appendNumber(std::string& out, double value) {
    char text[40];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
    out.append(text, result.ptr);
}

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

double toRadians(double degrees) {
    return degrees * kPi / 180.0;
}

bool toDegrees(double radians, double& degrees) {
    const double nearest = radians * 180.0 / kPi;
    double below = nearest;
    double above = nearest;
    for (int step = 0; step <= 8; ++step) {
        for (const double candidate : {above, below}) {
            if (std::bit_cast<uint64_t>(toRadians(candidate)) == std::bit_cast<uint64_t>(radians)) {
                degrees = candidate;
                return true;
            }
        }
        above = std::nextafter(above, HUGE_VAL);
        below = std::nextafter(below, -HUGE_VAL);
    }
    return false;
}

std::string placeOf(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    uint64_t line = 1;
    size_t lineStart = 0;
    for (const char* at = static_cast<const char*>(std::memchr(text.data(), '\n', offset));
         at != nullptr;
         at = static_cast<const char*>(std::memchr(at + 1, '\n', offset - lineStart))) {
        ++line;
        lineStart = static_cast<size_t>(at - text.data()) + 1;
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

std::string_view lineEnd(std::string_view text, const Line& line) {
    if (line.end < text.size() && text[line.end] == '\r') {
        return "\r\n";
    }
    return "\n";
}

}  // namespace sim::lws
