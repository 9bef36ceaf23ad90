/*
 * Finds the candidate with the smallest edit distance to an unknown word, passing editDistance a
 * limit taken from the word's length so that distant candidates are dropped early.
 */
#include "sim/cli/suggest.h"

#include <algorithm>

#include "sim/cli/text_decode.h"

namespace fennrake_host {

size_t editDistance(std::string_view a, std::string_view b, size_t limit) {
    // The length difference is a lower bound on the distance: with limit 2, 5 bytes against 8 need
    // no table.
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) {
        return limit + 1;
    }
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        size_t best = row[0];
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
            best = std::min(best, row[j]);
        }
        // The smallest cell of a row never decreases in later rows, so the final distance must
        // exceed the limit too.
        if (best > limit) {
            return limit + 1;
        }
    }
    return row[b.size()];
}

std::string didYouMean(std::string_view word, const std::vector<std::string>& candidates,
                       const std::string& prefix) {
    if (word.size() > 256) {
        return {};
    }
    const size_t limit = suggestionLimit(word.size());
    const std::string* best = nullptr;
    size_t bestDistance = limit + 1;
    for (const std::string& candidate : candidates) {
        const size_t distance = editDistance(word, candidate, limit);
        // Strictly less, so the earliest candidate wins a tie and a distance above the limit never
        // counts.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &candidate;
        }
    }
    return best == nullptr ? "" : " (did you mean '" + cutText(prefix + *best) + "'?)";
}

}  // namespace fennrake_host
