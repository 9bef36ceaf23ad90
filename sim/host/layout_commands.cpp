// The Layout commands the host carries out on its scene.
#include "sim/host/layout_commands.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "sim/change_journal.h"
#include "sim/host/host_parts.h"

namespace sim {

namespace {

// Turns command texts into edits of the scene. The entry function turns away bad calls before
// anything is logged, then passes the text to runLayoutCommand, which tries one command form after
// another. Selection commands go through the selection list; limit commands go through
// changeSelectedLimits and so act on whatever earlier commands left selected. An accepted command
// ends with a refresh of the module's records.
constexpr double kPi = 3.14159265358979323846;

// The index is the channel slot, in three groups of three: P is slot 4, so slot / 3 = 1 picks the
// group and slot % 3 = 1 the axis within it.
const char* const kChannelCodes[9] = {"X", "Y", "Z", "H", "P", "B", "SX", "SY", "SZ"};

int32_t slotOfCode(std::string_view code) {
    for (int32_t slot = 0; slot < 9; ++slot) {
        if (code == kChannelCodes[slot])
            return slot;
    }
    return -1;
}

// Exactly eight hexadecimal digits (either case), as the module sends an item.
bool parseItemHex(std::string_view text, uint32_t& out) {
    if (text.size() != 8)
        return false;
    for (char c : text) {
        const bool digit =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!digit)
            return false;
    }
    // Eight digits give at most FFFFFFFF, so the value fits uint32_t.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// A whole decimal number without the locale; false for anything else (including non-finite).
bool parseNumber(std::string_view text, double& out) {
    if (text.empty())
        return false;
    auto [ptr, ec] =
        std::from_chars(text.data(), text.data() + text.size(), out, std::chars_format::general);
    // from_chars stops at the first character it cannot use, so the end check refuses 10x or a
    // second number; it does read inf and nan, which isfinite turns away.
    return ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(out);
}

bool parseInteger(std::string_view text, int32_t& out) {
    if (text.empty())
        return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 10);
    // A number beyond int32_t is refused too, through ec.
    return ec == std::errc() && ptr == text.data() + text.size();
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The limit of one channel slot of every selected item that is in the scene.
template <typename Change>
void changeSelectedLimits(HostParts& parts, int32_t slot, Change change) {
    // Ids without an item are skipped, and with nothing selected no limit changes; the command
    // still counts as accepted.
    for (ItemId id : parts.scene.selection) {
        if (Item* item = parts.handles.item(id)) {
            // The journal must see the old limits, so this comes before the change.
            if (parts.journal != nullptr)
                parts.journal->noteLimits(*item);
            change(item->limits[static_cast<size_t>(slot / 3)][static_cast<size_t>(slot % 3)]);
        }
    }
}

}  // namespace

int32_t runLayoutCommandEntry(void* hostData, const char* text) {
    HostParts* parts = enterCall();
    if (parts == nullptr)
        return 0;
    if (hostData != &parts->host) {
        parts->host.recordViolation("runCommand: hostData is not the host's");
        return 0;
    }
    if (text == nullptr) {
        parts->host.recordViolation("runCommand: null command text");
        return 0;
    }
    const std::string_view command(text);
    const bool accepted = runLayoutCommand(*parts, command);
    // Logged whatever the verdict, while the calls turned away above leave no entry.
    parts->commandLog.append(command, accepted);
    if (accepted)
        parts->refreshState(SelectionCheck::EndsOnly);
    return accepted ? 1 : 0;
}

bool runLayoutCommand(HostParts& parts, std::string_view command) {
    if (command == "Refresh")
        return true;

    if (startsWith(command, "DynamicUpdate ")) {
        int32_t value = 0;
        if (!parseInteger(command.substr(14), value))
            return false;
        parts.scene.dynamicUpdate = value;
        return true;
    }

    const bool select = startsWith(command, "SelectItem ");
    const bool add = startsWith(command, "AddToSelection ");
    if (select || add) {
        uint32_t id = 0;
        // The digits start right after the prefix, 11 or 15 characters long; an extra space makes
        // nine characters and is refused.
        if (!parseItemHex(command.substr(select ? 11 : 15), id))
            return false;
        Item* item = parts.handles.item(id);
        if (item == nullptr)
            return false;
        if (select) {
            parts.selection.selectOnly(parts.scene.selection, item->id);
        } else {
            parts.selection.add(parts.scene.selection, item->id);
        }
        return true;
    }

    // "Limit<code>": switches that limit of every selected item on or off.
    if (startsWith(command, "Limit") && !startsWith(command, "Limits")) {
        // Bare Limit leaves an empty code, which matches no slot.
        const int32_t slot = slotOfCode(command.substr(5));
        if (slot < 0)
            return false;
        changeSelectedLimits(parts, slot, [](AxisLimit& limit) { limit.enabled = !limit.enabled; });
        return true;
    }

    // "<code>Limits <min> <max>": rotation numbers in degrees, stored in radians.
    const size_t limits = command.find("Limits ");
    // A position of 0 would mean no code before the word.
    if (limits != std::string_view::npos && limits > 0) {
        const int32_t slot = slotOfCode(command.substr(0, limits));
        if (slot < 0)
            return false;
        // For HLimits -90 90 the word is found at 1, so the code is H (slot 3) and the numbers
        // start at 8; they are stored as about -1.5708 and 1.5708.
        const std::string_view numbers = command.substr(limits + 7);
        const size_t space = numbers.find(' ');
        if (space == std::string_view::npos)
            return false;
        double min = 0.0;
        double max = 0.0;
        if (!parseNumber(numbers.substr(0, space), min) ||
            !parseNumber(numbers.substr(space + 1), max)) {
            return false;
        }
        if (slot / 3 == Rotation) {
            min = min * kPi / 180.0;
            max = max * kPi / 180.0;
        }
        // Just the bounds are replaced; whether the limit is on stays as it was.
        changeSelectedLimits(parts, slot, [min, max](AxisLimit& limit) {
            limit.min = min;
            limit.max = max;
        });
        return true;
    }
    return false;
}

}  // namespace sim
