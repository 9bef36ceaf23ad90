/*
 * Finds item names that differ in their bytes but have the same visible form. Each name beyond
 * ASCII is split into code points, stripped of invisible ones, decomposed, and its combining marks
 * put in a fixed order; the result serves as a hash key. One pass over the scene groups the names
 * by that key, and a second turns each group of two or more into a warning line. The lookups are
 * binary searches, so the Unicode tables must stay sorted by code.
 */
#include "sim/cli/look_alike.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "sim/cli/unicode_table.h"
#include "sim/utf8.h"

namespace fennrake_host {

namespace {

namespace table = unicode_table;

// upper_bound finds the first range that starts after the code, so the range before it is the one
// that can hold it. With ranges 10-20 and 30-40, code 25 lands on the second, and the first ends
// at 20: not invisible.
bool invisible(uint32_t code) {
    const table::Range* end = table::kInvisible + table::kInvisibleCount;
    const table::Range* at = std::upper_bound(
        table::kInvisible, end, code,
        [](uint32_t value, const table::Range& range) { return value < range.first; });
    return at != table::kInvisible && code <= (at - 1)->last;
}

// A code missing from the table has class 0, which lookAlikeForm takes as the end of a run of
// marks.
uint8_t combiningClass(uint32_t code) {
    const table::CombiningClass* end = table::kCombiningClasses + table::kCombiningClassCount;
    const table::CombiningClass* at = std::lower_bound(
        table::kCombiningClasses, end, code,
        [](const table::CombiningClass& entry, uint32_t value) { return entry.code < value; });
    return at != end && at->code == code ? at->value : 0;
}

void decompose(uint32_t code, std::vector<uint32_t>& out) {
    // Hangul syllables decompose by arithmetic.
    constexpr uint32_t kFirst = 0xAC00, kCount = 11172, kTrailing = 28, kVowels = 21;
    if (code >= kFirst && code < kFirst + kCount) {
        // U+D55C has index 10588: 10588 / 588 = 18 gives U+1112, the remainder 4 / 28 = 0 gives
        // U+1161, and 10588 % 28 = 4 gives U+11AB.
        const uint32_t index = code - kFirst;
        out.push_back(0x1100 + index / (kVowels * kTrailing));
        out.push_back(0x1161 + index % (kVowels * kTrailing) / kTrailing);
        // A remainder of 0 means the syllable has no trailing consonant, so it yields two codes,
        // not three.
        if (index % kTrailing != 0) {
            out.push_back(0x11A7 + index % kTrailing);
        }
        return;
    }
    const table::Decomposition* end = table::kDecompositions + table::kDecompositionCount;
    const table::Decomposition* at = std::lower_bound(
        table::kDecompositions, end, code,
        [](const table::Decomposition& entry, uint32_t value) { return entry.code < value; });
    // A code without an entry stands for itself, which also ends the recursion.
    if (at == end || at->code != code) {
        out.push_back(code);
        return;
    }
    // A part can decompose further, as U+1EBF does by way of U+00EA, so both are expanded, first
    // before second. A second of 0 marks a mapping to a single code.
    decompose(at->first, out);
    if (at->second != 0) {
        decompose(at->second, out);
    }
}

bool isAscii(const std::string& name) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII. An empty name counts as ASCII.
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The name with every character beyond ASCII (and every control character) as \u{XXXX}.
std::string spelled(const std::string& name) {
    std::string text;
    size_t at = 0;
    while (at < name.size()) {
        uint32_t code = 0;
        const size_t length = sim::utf8SequenceAt(name, at, &code);
        char escape[16];
        // Length 0 means no valid sequence starts here; one byte is written as \xNN and the scan
        // resumes at the next.
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(name[at]));
            text += escape;
            ++at;
            continue;
        }
        if (code >= 0x20 && code < 0x7F) {
            text += static_cast<char>(code);
        } else {
            std::snprintf(escape, sizeof escape, "\\u{%X}", static_cast<unsigned>(code));
            text += escape;
        }
        at += length;
    }
    return text;
}

}  // namespace

std::string lookAlikeForm(const std::string& name) {
    std::vector<uint32_t> codes;
    size_t at = 0;
    while (at < name.size()) {
        uint32_t code = 0;
        const size_t length = sim::utf8SequenceAt(name, at, &code);
        if (length == 0) {
            // A byte that is not UTF-8 stays apart from every character (a lone surrogate).
            codes.push_back(0xDC00 + static_cast<unsigned char>(name[at]));
            ++at;
            continue;
        }
        // Dropped before the sort, so marks that an invisible character kept apart fall into one
        // run and are ordered together.
        if (!invisible(code)) {
            decompose(code, codes);
        }
        at += length;
    }
    // Canonical order: each run of combining marks sorted by class, stably.
    for (size_t i = 0; i < codes.size();) {
        if (combiningClass(codes[i]) == 0) {
            ++i;
            continue;
        }
        // Codes of classes 0, 230, 220, 0 become 0, 220, 230, 0. Marks of equal class keep their
        // order, since swapping them can change how the text looks.
        size_t end = i;
        while (end < codes.size() && combiningClass(codes[end]) != 0) {
            ++end;
        }
        std::stable_sort(
            codes.begin() + static_cast<std::ptrdiff_t>(i),
            codes.begin() + static_cast<std::ptrdiff_t>(end),
            [](uint32_t a, uint32_t b) { return combiningClass(a) < combiningClass(b); });
        i = end;
    }
    std::string form;
    for (const uint32_t code : codes) {
        sim::appendUtf8(form, code);
    }
    return form;
}

std::vector<std::string> lookAlikeNames(const sim::Scene& scene) {
    // The forms of the names beyond ASCII; an ASCII name is its own form.
    std::unordered_map<std::string, std::vector<const std::string*>> groups;
    // These views, like the pointers in groups, refer to the scene's own strings, so the scene
    // must not change while the function runs.
    std::unordered_set<std::string_view> asciiNames;
    for (const sim::Item& item : scene.items()) {
        if (isAscii(item.name)) {
            asciiNames.insert(item.name);
        } else {
            std::vector<const std::string*>& group = groups[lookAlikeForm(item.name)];
            // Items that share exactly the same name are entered once; otherwise two identical
            // names would be reported as look-alikes.
            if (std::none_of(group.begin(), group.end(),
                             [&](const std::string* name) { return *name == item.name; })) {
                group.push_back(&item.name);
            }
        }
    }
    std::vector<std::string> lines;
    for (const sim::Item& item : scene.items()) {
        if (isAscii(item.name)) {
            continue;
        }
        // Walking the scene again, not the hash map, gives the lines a stable order: that of each
        // group's first item.
        auto found = groups.find(lookAlikeForm(item.name));
        if (found == groups.end()) {
            continue;  // reported already
        }
        std::vector<std::string> names;
        // An ASCII name joins the group when it equals the form, as Cafe does beside Cafe with a
        // zero-width space in it.
        if (asciiNames.count(found->first) != 0) {
            names.push_back(found->first);
        }
        for (const std::string* name : found->second) {
            names.push_back(*name);
        }
        // Erased once its names are copied, so later items of the group find nothing and no line
        // is repeated. The iterator is invalid from here on.
        groups.erase(found);
        if (names.size() < 2) {
            continue;
        }
        std::string line = "names that look alike:";
        // Three names read as 'A', 'B' and 'C'; the last gets the "and" in place of a comma.
        for (size_t i = 0; i < names.size(); ++i) {
            line += (i == 0                  ? " '"
                     : i + 1 == names.size() ? " and '"
                                             : ", '") +
                    spelled(names[i]) + "'";
        }
        lines.push_back(line +
                        " (they differ in Unicode normalisation or by characters that draw "
                        "nothing; Layout shows them the same)");
    }
    return lines;
}

}  // namespace fennrake_host
