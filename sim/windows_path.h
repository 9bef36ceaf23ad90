// Windows paths and errors for the file code of the substitute host: a path as the program
// was given it (the ANSI code page, as its arguments arrive) in the long form \\?\ that the
// wide file functions take past 260 characters, and the system's own text for an error code.
#pragma once

#ifdef _WIN32

#include <string>

namespace sim {

std::wstring widen(const std::string& text);
// The absolute long form of a path: \\?\C:\... or \\?\UNC\server\share\...
std::wstring longPath(const std::string& path);
// FormatMessage's text for the code, in UTF-8, without its closing full stop and line end.
std::string errorText(unsigned long code);
std::string lastErrorText();

}  // namespace sim

#endif
