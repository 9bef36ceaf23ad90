// Numbers as the scene writer writes them: the shortest text that reads back as the same double,
// exactly the text std::to_chars gives, made by a short path for the short decimals scene files
// are made of.
#pragma once

namespace sim::writing {

// Writes `value` (finite) at `out`, which has room for 32 characters; returns the end. The
// text is std::to_chars(out, out + 32, value)'s, character for character.
char* shortestNumber(char* out, double value);

}  // namespace sim::writing
