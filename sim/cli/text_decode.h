// Messages of the module made readable on a UTF-8 terminal.
#pragma once

#include <string>

namespace fennrake_host {

// Shift-JIS (code page 932) bytes as UTF-8. Bytes that do not decode are shown as \xNN.
std::string shiftJisToUtf8(const std::string& bytes);

// UTF-8 bytes kept as they are; invalid sequences and control characters shown as \xNN, so
// that one message always stays on one line.
std::string printableUtf8(const std::string& bytes);

// A text quoted in a message: printable (as printableUtf8) and cut after about 60 characters,
// with its full length said, so that a long input never floods a message.
std::string cutText(const std::string& bytes);

// A message text as the host build presents it: Shift-JIS below build 1540, UTF-8 from 1540.
std::string decodeMessage(const std::string& bytes, int build);

}  // namespace fennrake_host
