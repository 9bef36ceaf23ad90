/*
 * Draws one progress line on stderr and redraws it in place, each time starting with a carriage
 * return. Callers report through advance as often as they like, since it limits the drawing
 * itself, and call finish before other output so that the line is cleared.
 */
#include "sim/cli/progress.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define FENNRAKE_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define FENNRAKE_ISATTY(fd) isatty(fd)
#endif

#include "sim/cli/text_decode.h"

namespace fennrake_host {

namespace {

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRedrawTime = std::chrono::milliseconds(200);

}  // namespace

TerminalProgress::TerminalProgress(std::string what)
    : what_(printableUtf8(what)),
      terminal_(FENNRAKE_ISATTY(2) != 0),
      start_(std::chrono::steady_clock::now()) {}

void TerminalProgress::advance(uint64_t done, uint64_t total) {
    if (!terminal_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // shown_ is false at first, so the first line waits only for kQuietTime.
    if (now - start_ < kQuietTime || (shown_ && now - lastShown_ < kRedrawTime)) {
        return;
    }
    if (total > 0) {
        const int percent =
            static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total));
        std::fprintf(stderr, "\rfennrake-host: %s: %3d%%", what_.c_str(),
                     percent > 100 ? 100 : percent);
    } else {
        std::fprintf(stderr, "\rfennrake-host: %s: %.0f MB", what_.c_str(),
                     static_cast<double>(done) / 1e6);
    }
    std::fflush(stderr);
    shown_ = true;
    lastShown_ = now;
}

// The percentage form adds 21 characters to what_, within the 24 blanked here. A second call does
// nothing.
void TerminalProgress::finish() {
    if (shown_) {
        // Clears the line, so that what comes next (an error, say) starts on a clean one.
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(what_.size() + 24), "");
        std::fflush(stderr);
        shown_ = false;
    }
}

}  // namespace fennrake_host
