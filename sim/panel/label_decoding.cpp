// Label decoding: labels the module gives in UTF-8 stay as they are; Shift-JIS labels (code
// page 932) are turned into UTF-8 for the characters the module's labels use.
#include "sim/panel/label_decoding.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "sim/utf8.h"

namespace sim {

namespace {

// Shift-JIS (code page 932) codes of the characters in the module's Japanese labels and
// messages, with their Unicode code points. Sorted by code.
const std::pair<uint16_t, uint32_t> kShiftJis[] = {
    {0x815B, 0x30FC}, {0x817D, 0x00B1}, {0x82A0, 0x3042}, {0x82A2, 0x3044}, {0x82A6, 0x3048},
    {0x82AA, 0x304C}, {0x82B7, 0x3059}, {0x82B9, 0x305B}, {0x82C2, 0x3064}, {0x82C4, 0x3066},
    {0x82C5, 0x3067}, {0x82C8, 0x306A}, {0x82C9, 0x306B}, {0x82DC, 0x307E}, {0x82E0, 0x3082},
    {0x82E8, 0x308A}, {0x82F0, 0x3092}, {0x82F1, 0x3093}, {0x8341, 0x30A2}, {0x8343, 0x30A4},
    {0x834C, 0x30AD}, {0x8365, 0x30C6}, {0x8380, 0x30E0}, {0x88C8, 0x4EE5}, {0x88CD, 0x56F2},
    {0x88EA, 0x4E00}, {0x89F0, 0x89E3}, {0x89F1, 0x56DE}, {0x8A4A, 0x958B}, {0x8AEE, 0x57FA},
    {0x8AFA, 0x671F}, {0x8B41, 0x5E30}, {0x8CC0, 0x9650}, {0x8CF8, 0x52B9}, {0x8E6E, 0x59CB},
    {0x8E77, 0x6307}, {0x8EA9, 0x81EA}, {0x8EB2, 0x8EF8}, {0x8F49, 0x7D42}, {0x8F89, 0x521D},
    {0x8F9C, 0x9664}, {0x8FDB, 0x8C61}, {0x8FE3, 0x4E0A}, {0x9067, 0x8EAB}, {0x90A7, 0x5236},
    {0x914F, 0x524D}, {0x9153, 0x5168}, {0x9166, 0x7D20}, {0x91CE, 0x5BFE}, {0x926C, 0x5024},
    {0x92B4, 0x8D85}, {0x92E8, 0x5B9A}, {0x934B, 0x9069}, {0x93AF, 0x540C}, {0x93FC, 0x5165},
    {0x94CD, 0x7BC4}, {0x954B, 0x5FC5}, {0x959C, 0x5FA9}, {0x967B, 0x672C}, {0x96A2, 0x672A},
    {0x974C, 0x6709}, {0x9770, 0x7528}, {0x9776, 0x8981}, {0x97B9, 0x4E86}, {0x97CD, 0x529B},
};

// Walks the bytes one sequence at a time: the lead byte's high bits give the number of
// continuation bytes, and each of those must have the form 10xxxxxx. Only this bit pattern is
// tested, not the characters it stands for. Empty and pure ASCII strings pass.
bool isUtf8(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t extra = 0;
        if (c < 0x80) {
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
        } else {
            // A continuation byte or a value from 0xF8 up cannot start a sequence. The Shift-JIS
            // pair 82 A0 ends here at its first byte, since 0x82 has the form 10xxxxxx.
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            // The length is tested first, so a sequence cut off by the end of the string is
            // refused without reading beyond it.
            if (i + k >= bytes.size() ||
                (static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::string decodeLabel(const std::string& bytes) {
    // This test comes first, so bytes that would fit both encodings are taken as UTF-8.
    if (isUtf8(bytes)) {
        return bytes;
    }
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c >= 0xA1 && c <= 0xDF) {
            // Both ranges run in the same order, so a fixed offset is enough: 0xB1 becomes 0xFF61
            // + 0x10 = 0xFF71.
            appendUtf8(out, 0xFF61 + (c - 0xA1u));  // half-width katakana
        } else if (i + 1 < bytes.size()) {
            // Lead and trail byte form one big-endian code: 0x82 and 0xA0 give 0x82A0, which the
            // table maps to U+3042. The trail byte is cast to unsigned char because a negative
            // char would set the high bits of the code.
            const auto code =
                static_cast<uint16_t>(c << 8 | static_cast<unsigned char>(bytes[i + 1]));
            // The trail byte is used up whether or not the table has the pair, so an unknown pair
            // gives one '?' and its second byte is not decoded again.
            ++i;
            const auto* end = std::end(kShiftJis);
            // The binary search relies on the table being sorted by code; an entry added out of
            // order can be missed.
            const auto* found = std::lower_bound(std::begin(kShiftJis), end, code,
                                                 [](const std::pair<uint16_t, uint32_t>& entry,
                                                    uint16_t key) { return entry.first < key; });
            // lower_bound gives the first entry not less than the code, which may be a different
            // one or the end, so equality is still to be tested.
            if (found != end && found->first == code) {
                appendUtf8(out, found->second);
            } else {
                out += '?';
            }
        } else {
            // A lead byte at the very end of the label has no partner to form a code with.
            out += '?';
        }
    }
    return out;
}

}  // namespace sim
