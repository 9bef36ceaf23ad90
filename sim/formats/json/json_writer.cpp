// The scene writer: the scene as JSON text in one pass (see sim/formats/json/json_writer.h); the
// scene, its items and their fields here, channels, keys and limits in
// sim/formats/json/json_writer_keys.cpp.
#include "sim/formats/json/json_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "sim/formats/json/json_writer_state.h"
#include "sim/formats/scene_file.h"
#include "sim/formats/scene_rules.h"

namespace sim {

namespace {

using writing::sameBits;
using writing::WriteError;
using writing::Writer;

// Accepts exactly the well-formed UTF-8 sequences: no stray continuation bytes, no overlong forms,
// no surrogates, nothing above U+10FFFF, and no sequence cut short by the end of the text. An
// empty text is valid.
bool validUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // 80 to BF are continuation bytes, and C0 and C1 could only begin overlong forms; both get
        // length 0 and are refused. The length is held against the rest of the text before any
        // continuation byte is read.
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length == 0 || c > 0xF4 || i + length > text.size()) {
            return false;
        }
        // The shift leaves the payload bits of the lead byte: 1F, 0F or 07 for lengths 2, 3 and 4.
        // C3 A9 gives 3 from the lead, then (3 << 6) | 29 hex = E9, the code point U+00E9.
        uint32_t code = c & (0x7Fu >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        // The smallest code point that needs this many bytes; anything below it is an overlong
        // form. E0 80 80 decodes to 0, below 0x800, and is refused.
        const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

namespace writing {

// Writes a quoted JSON string. The whole value is checked before the opening quote, so a bad name
// leaves no half-written string. NUL needs its own test, because it is valid UTF-8.
bool Writer::text(std::string_view value, const std::string& path) {
    if (value.find('\0') != std::string_view::npos || !validUtf8(value)) {
        error_ = {path, "cannot write a name that is not UTF-8 text without NUL characters"};
        return false;
    }
    out_ += '"';
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out_ += '\\';
            out_ += c;
        } else if (u < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            raw("\\u00");
            out_ += kHex[u >> 4];
            out_ += kHex[u & 15];
        } else {
            out_ += c;
        }
    }
    out_ += '"';
    return true;
}

// Degrees when a decimal number of degrees reads back to exactly these radians, otherwise
// {"radians": x}.
bool Writer::item(const Item& item, size_t index) {
    // The path names the item and its fields in error messages. A failure below leaves the
    // unfinished item in the output and its reason in `error_`, so write() stops at the first one.
    const std::string path = "items[" + std::to_string(index) + "]";
    const char* kind = scene_rules::kindName(item.kind);
    if (kind == nullptr) {
        error_ = {path, "item kind " + std::to_string(item.kind) + " has no file form"};
        return false;
    }
    raw(index == 0 ? "" : ",");
    newline(2);
    raw("{");
    bool first = true;
    member(3, "kind", first);
    raw("\"");
    raw(kind);
    raw("\"");
    member(3, "name", first);
    if (!text(item.name, path + ".name")) {
        return false;
    }
    if (item.kind == ItemKindBone) {
        // Ids are handed out in file order, so an owner must come before its bones.
        const Item* owner = scene_.find(item.owner);
        // The file refers to the owner by name alone, so the name must belong to exactly one
        // object, and that object must already have been written.
        if (owner == nullptr || owner->kind != ItemKindObject ||
            names_.objectsNamed(owner->name) != 1 || !listedSoFar(owner->id)) {
            error_ = {path, "bone '" + item.name +
                                "' has no uniquely named owner object listed before it"};
            return false;
        }
        member(3, "owner", first);
        // The result needs no test: the owner was listed earlier, so its name has already passed
        // through text() once.
        text(owner->name, path + ".owner");
    } else if (item.kind == ItemKindObject) {
        // Objects are numbered in the low 28 bits of their ids, from 1.
        const size_t n = item.id & Scene::kMaxItemsPerKind;
        // Growing to at least twice the size keeps the cost linear over many objects, and the
        // larger of the two covers an id far ahead of the rest. From empty, object 1 gives size 2,
        // and object 2 then gives 4.
        if (objectsSoFar_.size() <= n) {
            objectsSoFar_.resize(std::max(n + 1, 2 * objectsSoFar_.size()));
        }
        objectsSoFar_[n] = true;
    }
    if (item.altName) {
        member(3, "altName", first);
        if (!text(*item.altName, path + ".altName")) {
            return false;
        }
    }
    if (item.nameSelector != 1) {
        member(3, "nameSelector", first);
        integer(item.nameSelector);
    }
    bool firstChannel = true;
    for (size_t slot = 0; slot < item.channelCount(); ++slot) {
        const Envelope& envelope = item.channels[slot].envelope;
        // A channel without keys and with `keyable` at 1 is left out. The "channels" object is
        // opened by the first channel that is written, so an item without any has no such member;
        // the loop relies on channel() clearing `firstChannel`.
        if (envelope.empty() && envelope.keyable == 1) {
            continue;
        }
        if (firstChannel) {
            member(3, "channels", first);
            raw("{");
        }
        const std::string channelPath = path + ".channels." + channelName(static_cast<int>(slot));
        if (!channel(item, slot, channelPath, firstChannel)) {
            return false;
        }
    }
    if (!firstChannel) {
        newline(3);
        raw("}");
    }
    if (!limits(item, 3, first, path)) {
        return false;
    }
    bool firstLock = true;
    for (int slot = 0; slot < 9; ++slot) {
        // The reverse of the reader's split: slot 7 is bit 1 of lockMasks[2].
        if ((item.lockMasks[static_cast<size_t>(slot / 3)] & (1 << (slot % 3))) != 0) {
            if (firstLock) {
                member(3, "locks", first);
                raw("[");
            }
            raw(firstLock ? "\"" : ", \"");
            raw(channelName(slot));
            raw("\"");
            firstLock = false;
        }
    }
    if (!firstLock) {
        raw("]");
    }
    if (item.kind == ItemKindBone) {
        const struct {
            const char* name;
            const std::array<double, 3>& values;
            bool angles;
        } vectors[] = {{"initialPosition", item.initialPosition, false},
                       {"initialRotation", item.initialRotation, true}};
        for (const auto& vector : vectors) {
            // Compares bits, not values: -0.0 equals 0.0 but is a different double, so a vector
            // that holds one is still written and reads back the same. A vector is written whole
            // or not at all.
            if (std::all_of(vector.values.begin(), vector.values.end(),
                            [](double v) { return sameBits(v, 0.0); })) {
                continue;
            }
            member(3, vector.name, first);
            raw("[");
            for (size_t i = 0; i < 3; ++i) {
                raw(i == 0 ? "" : ", ");
                const std::string field =
                    "." + std::string(vector.name) + "[" + std::to_string(i) + "]";
                if (!(vector.angles ? angle(vector.values[i], path, field.c_str())
                                    : number(vector.values[i], path, field.c_str()))) {
                    return false;
                }
            }
            raw("]");
        }
    }
    // Worked out before anything is written, so that "hostFaults" is never an empty object. A
    // group length of -1 is the value that is left out.
    bool faults = item.nullName || item.groupLength != -1;
    for (size_t slot = 0; slot < item.channelCount(); ++slot) {
        faults = faults || item.channels[slot].nullEnvelope;
    }
    if (faults) {
        member(3, "hostFaults", first);
        raw("{");
        bool firstFault = true;
        if (item.nullName) {
            member(4, "nullName", firstFault);
            raw("true");
        }
        bool firstSlot = true;
        for (size_t slot = 0; slot < item.channelCount(); ++slot) {
            if (item.channels[slot].nullEnvelope) {
                if (firstSlot) {
                    member(4, "nullEnvelope", firstFault);
                    raw("[");
                }
                raw(firstSlot ? "\"" : ", \"");
                raw(channelName(static_cast<int>(slot)));
                raw("\"");
                firstSlot = false;
            }
        }
        if (!firstSlot) {
            raw("]");
        }
        if (item.groupLength != -1) {
            member(4, "groupLength", firstFault);
            integer(item.groupLength);
        }
        newline(3);
        raw("}");
    }
    newline(2);
    raw("}");
    return true;
}

bool Writer::write(WriteError& error) {
    // The rate comes first because the seconds per frame derived from it must be set before any
    // time is written.
    const std::string problem = scene_rules::frameRateProblem(scene_.frameRate);
    if (!problem.empty()) {
        error = {"frameRate", problem};
        return false;
    }
    secondsPerFrame_ = scene_rules::secondsPerFrame(scene_.frameRate);
    bool first = true;
    raw("{");
    member(1, "format", first);
    raw("\"");
    raw(scene_rules::kFormatName);
    raw("\"");
    member(1, "version", first);
    integer(scene_rules::kFormatVersion);
    member(1, "frameRate", first);
    number(scene_.frameRate, "", "frameRate");
    if (!sameBits(scene_.currentTime, 0.0)) {
        // The comma is written by hand because time() chooses between the two member names itself,
        // so member() cannot be used. It needs no `first` test, as "format" always comes before
        // it.
        raw(",");
        newline(1);
        if (!time(scene_.currentTime, "currentTime", "currentFrame")) {
            error = {"currentTime", "cannot write a non-finite number"};
            return false;
        }
    }
    // Each row holds the current values and those at which the member is left out. Rows with a
    // single value have 0 for both seconds, so only the first decides: a preview range of 0 to 60
    // is omitted, 0 to 61 is written as [0, 61].
    const struct {
        const char* name;
        int32_t first, second, defaultFirst, defaultSecond;
        bool pair;
    } ints[] = {
        {"previewRange", scene_.previewFirstFrame, scene_.previewLastFrame, 0, 60, true},
        {"dynamicUpdate", scene_.dynamicUpdate, 0, 1, 0, false},
        {"build", scene_.build, 0, 2018, 0, false},
        {"desktop", scene_.desktopWidth, scene_.desktopHeight, 1920, 1080, true},
    };
    for (const auto& entry : ints) {
        if (entry.first == entry.defaultFirst && entry.second == entry.defaultSecond) {
            continue;
        }
        member(1, entry.name, first);
        raw(entry.pair ? "[" : "");
        integer(entry.first);
        if (entry.pair) {
            raw(", ");
            integer(entry.second);
            raw("]");
        }
    }
    if (!scene_.selection.empty()) {
        member(1, "selection", first);
        raw("[");
        for (size_t i = 0; i < scene_.selection.size(); ++i) {
            const std::string path = "selection[" + std::to_string(i) + "]";
            // The scene selects by id and the file by name, so each id must belong to an item and
            // that item must have a name that points to it alone.
            const Item* item = scene_.find(scene_.selection[i]);
            if (item == nullptr) {
                error = {path, "the selection holds an id that is no item of the scene"};
                return false;
            }
            const std::string name = names_.referenceName(*item);
            if (name.empty()) {
                error = {path, "item '" + item->name + "' cannot be named unambiguously"};
                return false;
            }
            raw(i == 0 ? "" : ",");
            newline(2);
            // text(), item() and drain() leave their failure in `error_`, which is handed on here;
            // the checks in this method fill `error` directly.
            if (!text(name, path)) {
                error = error_;
                return false;
            }
        }
        newline(1);
        raw("]");
    }
    member(1, "items", first);
    raw("[");
    const size_t total = scene_.items().size();
    for (size_t i = 0; i < total; ++i) {
        // Draining after each item lets finished text go to a sink piece by piece instead of
        // gathering the whole scene; the call with true at the end passes on what remains. An item
        // that failed is not drained.
        if (!item(scene_.items()[i], i) || !drain(false)) {
            error = error_;
            return false;
        }
        // Reports once in 1024 items: the first time at i = 1023, with 1024 done.
        if (progress_ != nullptr && (i & 1023) == 1023) {
            progress_->advance(i + 1, total);
        }
    }
    // An empty list is to read "[]": newline(0) adds just the line break, which pop_back() then
    // takes away again.
    newline(total == 0 ? 0 : 1);
    if (total == 0) {
        out_.pop_back();
    }
    raw("]\n}\n");
    if (!drain(true)) {
        error = error_;
        return false;
    }
    return true;
}

}  // namespace writing

namespace {

// Shared by both forms of writeScene. Progress is finished on failure too, so a listener is not
// left waiting.
bool runWriter(writing::Writer& writer, std::string* error, SceneProgress* progress) {
    writing::WriteError failure;
    const bool ok = writer.write(failure);
    if (progress != nullptr) {
        progress->finish();
    }
    // When the sink itself failed, `error` stays as the caller passed it and only the false result
    // tells of it.
    if (!ok && error != nullptr && !writer.sinkFailed()) {
        *error = scene_rules::oneLine(
            (failure.where.empty() ? std::string("(top level)") : failure.where) + ": " +
            failure.what);
    }
    return ok;
}

}  // namespace

// On failure, nothing here takes back the text already written to `out`, so the caller must go by
// the result.
bool writeScene(const Scene& scene, std::string& out, std::string* error, SceneProgress* progress) {
    writing::Writer writer(scene, out, progress);
    return runWriter(writer, error, progress);
}

bool writeScene(const Scene& scene, const ChunkSink& sink, std::string* error,
                SceneProgress* progress) {
    // The buffer between writer and sink. It is declared before the writer, which works in it, and
    // so outlives it.
    std::string piece;
    writing::Writer writer(scene, piece, progress, &sink);
    return runWriter(writer, error, progress);
}

}  // namespace sim
