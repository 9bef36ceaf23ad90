// The command log: every command text the module ran, in order, with whether it was accepted.
//
// Kept compact: every text's bytes one after the other, and per command its place in them. A
// limit command sends about thirty texts per item; one string per text would take several
// times the bytes and, on big selections, push the scene out of the processor's caches while
// the module works on it. entries() builds the readable list from it on demand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/host.h"

namespace sim {

class CommandLog {
  public:
    void append(std::string_view text, bool accepted);
    // The log as entries, brought up to date by every call.
    const std::vector<CommandEntry>& entries() const;
    size_t size() const { return logged_.size(); }
    bool empty() const { return logged_.empty(); }
    // The i-th command's text and whether it was accepted, read in place.
    std::string_view text(size_t i) const {
        return std::string_view(bytes_).substr(logged_[i].offset, logged_[i].length);
    }
    bool accepted(size_t i) const { return logged_[i].accepted; }
    void reserve(size_t commands, size_t bytesPerCommand);
    void clear();

  private:
    struct Logged {
        size_t offset;
        uint32_t length;
        bool accepted;
    };
    std::string bytes_;
    std::vector<Logged> logged_;
    mutable std::vector<CommandEntry> entries_;
};

}  // namespace sim
