// Label decoding: the bytes of a label as text for display.
#pragma once

#include <string>

namespace sim {

// Decodes a label for display: UTF-8 stays as it is, Shift-JIS is turned into UTF-8 for the
// characters the module's labels use (others become '?').
std::string decodeLabel(const std::string& bytes);

}  // namespace sim
