// "Did you mean" for a word that is not known: the known word nearest to it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fennrake_host {

// The edit distance of two texts (insertions, deletions, substitutions of bytes), or limit + 1
// as soon as it is known to be above `limit`.
size_t editDistance(std::string_view a, std::string_view b, size_t limit);

// " (did you mean 'WORD'?)" for the candidate nearest to `word` (a few edits away, by its
// length), or "" when none is near. Candidates are shown as `prefix` + the candidate.
std::string didYouMean(std::string_view word, const std::vector<std::string>& candidates,
                       const std::string& prefix = "");

// How many edits a word of this length may be from a candidate and still be suggested.
inline size_t suggestionLimit(size_t length) {
    return length < 4 ? 1 : length < 12 ? 2 : 3;
}

}  // namespace fennrake_host
