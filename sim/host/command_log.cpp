// The compact command log.
#include "sim/host/command_log.h"

#include "sim/host.h"

namespace sim {

// Each text's bytes go to the end of one string and its place into a record taken beforehand, so
// logging Refresh, then LimitX, gives offsets 0 and 7; entries() converts just the records it has
// not converted yet.
void CommandLog::append(std::string_view text, bool accepted) {
    logged_.push_back({bytes_.size(), static_cast<uint32_t>(text.size()), accepted});
    bytes_.append(text);
}

// The reference is to the cached list itself, which a later call may extend and clear() empties.
const std::vector<CommandEntry>& CommandLog::entries() const {
    if (entries_.size() > logged_.size())
        entries_.clear();
    entries_.reserve(logged_.size());
    for (size_t i = entries_.size(); i < logged_.size(); ++i) {
        const Logged& logged = logged_[i];
        entries_.push_back({bytes_.substr(logged.offset, logged.length), logged.accepted});
    }
    return entries_;
}

void CommandLog::reserve(size_t commands, size_t bytesPerCommand) {
    logged_.reserve(logged_.size() + commands);
    bytes_.reserve(bytes_.size() + commands * bytesPerCommand);
}

void CommandLog::clear() {
    logged_.clear();
    bytes_.clear();
    entries_.clear();
}

}  // namespace sim
