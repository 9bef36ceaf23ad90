// Channels, keys and limits as the scene writer writes them: one key per line, attributes at
// their default left out, numbers in their shortest exact text.
#include <cstring>

#include "sim/formats/json/json_writer_state.h"
#include "sim/formats/scene_file.h"

namespace sim::writing {

// Writes plain degrees only when the conversion reports itself exact. Otherwise the value goes out
// as {"radians": x}, so no bits are lost. The finite test comes first so that a NaN or infinity
// becomes an error at path plus field, and the later unchecked number(radians) cannot fail.
bool Writer::angle(double radians, const std::string& path, const char* field) {
    if (!std::isfinite(radians)) {
        return number(radians, path, field);
    }
    bool exact = true;
    const double degrees = radiansToDegrees(radians, &exact);
    if (exact) {
        return number(degrees, path, field);
    }
    raw("{\"radians\": ");
    number(radians);
    out_ += '}';
    return true;
}

// "frame" when the time is exactly a whole frame as the module computes it (a negative zero
// excepted: frame 0 reads back as +0), "time" otherwise.
bool Writer::time(double value, const char* timeName, const char* frameName) {
    // Rounds to the nearest frame, then accepts it only if multiplying back gives the same bits.
    // At 0.25 seconds per frame, 0.5 becomes frame 2, while 0.6 rounds to 2 as well, multiplies
    // back to 0.5 and is written as a time.
    const double frame = std::nearbyint(value / secondsPerFrame_);
    // Negative zero would pass the multiply-back test, but as the integer 0 it would lose its
    // sign.
    const bool negativeZero = value == 0.0 && std::signbit(value);
    const bool whole = std::isfinite(frame) && std::fabs(frame) <= 2147483647.0 && !negativeZero &&
                       sameBits(frame * secondsPerFrame_, value);
    out_ += '"';
    raw(whole ? frameName : timeName);
    raw("\": ");
    if (whole) {
        integer(static_cast<int64_t>(frame));
        return true;
    }
    // A non-finite value fails here, after its name is already in out_.
    return number(value);
}

// A key's line: built in a buffer of its own and appended at once, since the keys are the bulk
// of a big scene. Returns null, or the field (".value", ...) that is not finite.
const char* Writer::keyLine(const KeyData& key, int depth, bool first) {
    // put and putNumber do not check the room left. Up to nine numbers go in (time, value, three
    // attributes, four params) besides the tabs and labels, so a new field must be counted against
    // this size.
    char line[640];
    char* p = line;
    const auto put = [&p](std::string_view text) {
        std::memcpy(p, text.data(), text.size());
        p += text.size();
    };
    const auto putNumber = [&p](double value) { p = shortestNumber(p, value); };
    if (!first) {
        *p++ = ',';
    }
    *p++ = '\n';
    for (int i = 0; i < depth; ++i) {
        *p++ = '\t';
    }
    // The same whole-frame test as in time(), repeated because this text goes through p and not
    // out_. Keep the two in step.
    const double frame = std::nearbyint(key.time / secondsPerFrame_);
    const bool negativeZero = key.time == 0.0 && std::signbit(key.time);
    if (std::isfinite(frame) && std::fabs(frame) <= 2147483647.0 && !negativeZero &&
        sameBits(frame * secondsPerFrame_, key.time)) {
        put("{\"frame\": ");
        // The bound above keeps this to 11 characters at most, as in -2147483647.
        p = std::to_chars(p, p + 16, static_cast<int64_t>(frame)).ptr;
    } else if (std::isfinite(key.time)) {
        put("{\"time\": ");
        putNumber(key.time);
    } else {
        return ".time";
    }
    if (!std::isfinite(key.value)) {
        return ".value";
    }
    put(", \"value\": ");
    putNumber(key.value);
    if (key.shape != KeyShapeTcb) {
        put(", \"shape\": ");
        // A shape without a name is written as its number, so it is not lost.
        const char* shape = scene_rules::shapeName(key.shape);
        if (shape != nullptr) {
            *p++ = '"';
            put(shape);
            *p++ = '"';
        } else {
            p = std::to_chars(p, p + 16, key.shape).ptr;
        }
    }
    // Zero attributes are left out; a negative zero is written so that its sign survives.
    const struct {
        const char* field;
        const char* text;
        double value;
    } optional[] = {{".tension", ", \"tension\": ", key.tension},
                    {".continuity", ", \"continuity\": ", key.continuity},
                    {".bias", ", \"bias\": ", key.bias}};
    for (const auto& [field, text, value] : optional) {
        if (!sameBits(value, 0.0)) {
            // A NaN or infinity never has the bits of +0, so it always gets this far and is
            // reported instead of left out.
            if (!std::isfinite(value)) {
                return field;
            }
            put(text);
            putNumber(value);
        }
    }
    bool anyParam = false;
    for (const double param : key.params) {
        anyParam = anyParam || !sameBits(param, 0.0);
    }
    // Position tells the params apart, so one non-zero entry makes all four be written.
    if (anyParam) {
        static constexpr const char* kParamFields[] = {".params[0]", ".params[1]", ".params[2]",
                                                       ".params[3]"};
        put(", \"params\": [");
        for (size_t i = 0; i < 4; ++i) {
            if (!std::isfinite(key.params[i])) {
                return kParamFields[i];
            }
            put(i == 0 ? "" : ", ");
            putNumber(key.params[i]);
        }
        *p++ = ']';
    }
    *p++ = '}';
    // Only a complete line reaches out_; the early returns above leave it untouched.
    out_.append(line, p);
    return nullptr;
}

// A channel with keyable 1 is a bare array of keys; any other value needs an object with "keyable"
// and "keys", which puts the keys one level deeper. The error path follows the form: [3].value or
// .keys[3].value.
bool Writer::channel(const Item& item, size_t slot, const std::string& path, bool& first) {
    const Channel& channel = item.channels[slot];
    const bool objectForm = channel.envelope.keyable != 1;
    const int depth = objectForm ? 6 : 5;
    member(4, channelName(static_cast<int>(slot)), first);
    if (objectForm) {
        raw("{");
        newline(5);
        raw("\"keyable\": ");
        integer(channel.envelope.keyable);
        raw(",");
        newline(5);
        raw("\"keys\": ");
    }
    raw("[");
    size_t index = 0;
    for (const Envelope::Node* node = channel.envelope.first(); node != nullptr;
         node = Envelope::next(node), ++index) {
        const char* bad = keyLine(Envelope::data(node), depth, index == 0);
        if (bad != nullptr) {
            return nonFinite(path + (objectForm ? ".keys[" : "[") + std::to_string(index) + "]" +
                             bad);
        }
        // Draining after each key keeps out_ near one piece in size even for a huge channel. It
        // may empty out_, so no position in it can be kept across keys.
        if (!drain(false)) {
            return false;
        }
    }
    newline(depth - 1);
    raw("]");
    if (objectForm) {
        newline(4);
        raw("}");
    }
    return true;
}

// Walks the nine slots as three groups of three, so slot 4 is limits[1][1]. The "limits" member is
// opened at the first slot worth writing; if there is none, nothing is written and first stays as
// it was.
bool Writer::limits(const Item& item, int depth, bool& first, const std::string& path) {
    bool opened = false;
    for (int slot = 0; slot < 9; ++slot) {
        const AxisLimit& limit =
            item.limits[static_cast<size_t>(slot / 3)][static_cast<size_t>(slot % 3)];
        // Comparing with == takes -0.0 for 0.0, so the sign tests keep such a limit from being
        // dropped.
        if (limit == AxisLimit{} && !std::signbit(limit.min) && !std::signbit(limit.max)) {
            continue;
        }
        bool firstLimit = !opened;
        if (!opened) {
            member(depth, "limits", first);
            raw("{");
            opened = true;
        }
        member(depth + 1, channelName(slot), firstLimit);
        raw("{\"enabled\": ");
        raw(limit.enabled ? "true" : "false");
        const std::string limitPath = path + ".limits." + channelName(slot);
        for (const auto& [name, value] :
             {std::pair{", \"min\": ", limit.min}, std::pair{", \"max\": ", limit.max}}) {
            raw(name);
            // Index 4 is the letter after the m: i in min, a in max.
            const char* field = name[4] == 'i' ? ".min" : ".max";
            if (!(scene_rules::isRotationSlot(slot) ? angle(value, limitPath, field)
                                                    : number(value, limitPath, field))) {
                return false;
            }
        }
        raw("}");
    }
    if (opened) {
        newline(depth);
        raw("}");
    }
    return true;
}

}  // namespace sim::writing
