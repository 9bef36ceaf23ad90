#include "sim/cli/report.h"

#include <charconv>
#include <cstdio>
#include <map>

#include "sim/cli/text_decode.h"

namespace fennrake_host {

namespace {

constexpr const char* kSlotNames[9] = {"X", "Y", "Z", "H", "P", "B", "SX", "SY", "SZ"};
constexpr double kDegreesPerRadian = 57.29577951308232;

bool isRotation(int slot) {
    return slot >= 3 && slot <= 5;
}

// A channel value as an animator reads it: rotations in degrees.
std::string channelValue(int slot, double value) {
    return isRotation(slot) ? shortNumber(value * kDegreesPerRadian) + " deg" : shortNumber(value);
}

std::string timeText(double time, double frameRate) {
    return "frame " + shortNumber(time * frameRate) + " (" + shortNumber(time) + " s)";
}

const char* shapeText(int32_t shape) {
    switch (shape) {
        case 0:
            return "TCB";
        case 1:
            return "Hermite";
        case 3:
            return "Linear";
        case 4:
            return "Stepped";
        case 5:
            return "Bezier";
        default:
            return nullptr;
    }
}

std::string shapeLabel(int32_t shape) {
    const char* name = shapeText(shape);
    return name != nullptr ? name : "shape " + std::to_string(shape);
}

// The attributes of a key besides its value, only where they differ.
std::string attributeChanges(const sim::KeyData& before, const sim::KeyData& after) {
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (before.shape != after.shape) {
        add(shapeLabel(before.shape) + " -> " + shapeLabel(after.shape));
    }
    const std::pair<const char*, std::pair<double, double>> numbers[] = {
        {"tension", {before.tension, after.tension}},
        {"continuity", {before.continuity, after.continuity}},
        {"bias", {before.bias, after.bias}},
    };
    for (const auto& [name, values] : numbers) {
        if (values.first != values.second) {
            add(std::string(name) + " " + shortNumber(values.first) + " -> " +
                shortNumber(values.second));
        }
    }
    if (before.params != after.params) {
        add("curve parameters changed");
    }
    return text;
}

std::string keyText(int slot, const sim::KeyData& key) {
    return channelValue(slot, key.value) + " " + shapeLabel(key.shape);
}

int printKeyChanges(std::ostream& out, const std::string& item, int slot,
                    const std::vector<sim::KeyData>& before, const std::vector<sim::KeyData>& after,
                    double frameRate) {
    // Key times are matched exactly, as the host matches them.
    std::map<double, std::pair<const sim::KeyData*, const sim::KeyData*>> byTime;
    for (const sim::KeyData& key : before) {
        byTime[key.time].first = &key;
    }
    for (const sim::KeyData& key : after) {
        byTime[key.time].second = &key;
    }
    int changes = 0;
    for (const auto& [time, keys] : byTime) {
        const auto& [old, now] = keys;
        if (old != nullptr && now != nullptr && *old == *now) {
            continue;
        }
        ++changes;
        out << "  " << item << "  " << kSlotNames[slot] << "  " << timeText(time, frameRate)
            << "  ";
        if (old == nullptr) {
            out << "(no key) -> " << keyText(slot, *now) << "  [added]\n";
        } else if (now == nullptr) {
            out << keyText(slot, *old) << " -> (no key)  [removed]\n";
        } else {
            out << channelValue(slot, old->value) << " -> " << channelValue(slot, now->value);
            const std::string attributes = attributeChanges(*old, *now);
            out << (attributes.empty() ? "" : "  (" + attributes + ")") << "\n";
        }
    }
    return changes;
}

std::string limitText(int slot, const sim::AxisLimit& limit) {
    return std::string(limit.enabled ? "on" : "off") + " [" + channelValue(slot, limit.min) + ", " +
           channelValue(slot, limit.max) + "]";
}

}  // namespace

SceneSnapshot SceneSnapshot::take(const sim::Scene& scene) {
    SceneSnapshot snapshot;
    for (const sim::Item& item : scene.items()) {
        ItemState state;
        state.id = item.id;
        state.name = item.name;
        for (size_t slot = 0; slot < item.channelCount(); ++slot) {
            state.keys.push_back(item.envelope(static_cast<int>(slot)).keys());
        }
        state.limits = item.limits;
        snapshot.items.push_back(std::move(state));
    }
    snapshot.selection = scene.selection;
    snapshot.dynamicUpdate = scene.dynamicUpdate;
    return snapshot;
}

std::string shortNumber(double value) {
    if (value == 0.0) {
        return "0";  // also for -0, which reads as noise in a report
    }
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string itemLabel(const sim::Scene& scene, ItemId id) {
    const sim::Item* item = scene.find(id);
    if (item != nullptr) {
        return printableUtf8(item->name);
    }
    char text[32];
    std::snprintf(text, sizeof text, "item 0x%llX", static_cast<unsigned long long>(id));
    return text;
}

int printChanges(std::ostream& out, const SceneSnapshot& before, const SceneSnapshot& after,
                 double frameRate) {
    int keyChanges = 0;
    out << "Keys changed (item, channel, time, before -> after):\n";
    for (size_t i = 0; i < before.items.size() && i < after.items.size(); ++i) {
        const auto& old = before.items[i];
        const auto& now = after.items[i];
        for (size_t slot = 0; slot < old.keys.size() && slot < now.keys.size(); ++slot) {
            keyChanges += printKeyChanges(out, printableUtf8(now.name), static_cast<int>(slot),
                                          old.keys[slot], now.keys[slot], frameRate);
        }
    }
    if (keyChanges == 0) {
        out << "  (none)\n";
    }
    int limitChanges = 0;
    out << "Limits changed (item, channel, before -> after):\n";
    for (size_t i = 0; i < before.items.size() && i < after.items.size(); ++i) {
        for (int slot = 0; slot < 9; ++slot) {
            const auto& old = before.items[i].limits[slot / 3][slot % 3];
            const auto& now = after.items[i].limits[slot / 3][slot % 3];
            if (!(old == now)) {
                ++limitChanges;
                out << "  " << printableUtf8(after.items[i].name) << "  " << kSlotNames[slot]
                    << "  " << limitText(slot, old) << " -> " << limitText(slot, now) << "\n";
            }
        }
    }
    if (limitChanges == 0) {
        out << "  (none)\n";
    }
    return keyChanges + limitChanges;
}

void printHostLog(std::ostream& out, const sim::Host& host, int build) {
    out << "Commands Layout received:\n";
    for (const sim::CommandEntry& command : host.commands()) {
        out << "  " << (command.accepted ? "" : "[refused] ") << printableUtf8(command.text)
            << "\n";
    }
    if (host.commands().empty()) {
        out << "  (none)\n";
    }
    out << "Messages shown (" << (build < 1540 ? "Shift-JIS" : "UTF-8") << ", build " << build
        << "):\n";
    for (const sim::Message& message : host.messages()) {
        const char* kind = message.kind == sim::Message::Kind::Error     ? "error"
                           : message.kind == sim::Message::Kind::Warning ? "warning"
                                                                         : "notice";
        out << "  " << kind << ": " << decodeMessage(message.text, build);
        if (message.second) {
            out << " / " << decodeMessage(*message.second, build);
        }
        out << "\n";
    }
    if (host.messages().empty()) {
        out << "  (none)\n";
    }
    if (!host.violations().empty()) {
        out << "Host contract violations by the module:\n";
        for (const std::string& violation : host.violations()) {
            out << "  " << printableUtf8(violation) << "\n";
        }
    }
}

std::string describeResult(int32_t result) {
    switch (result) {
        case 0:
            return "0 (ran)";
        case 2:
            return "2 (a host service is missing; nothing was changed)";
        default:
            return std::to_string(result) + " (not a result the host contract allows)";
    }
}

}  // namespace fennrake_host
