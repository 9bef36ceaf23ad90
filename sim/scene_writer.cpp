/*
 * Turns a Scene into tab-indented JSON appended to the caller's string, keeping doubles exact down
 * to the sign of a zero and leaving out most values that equal their defaults. writeScene makes
 * one Writer for one run: write emits the top-level members, then item for each scene item, which
 * goes through channel to keyLine for the keys. These steps share the output string, the frame
 * length that write sets before the first time is written, and the record of objects already
 * listed, which makes item order matter for bones. The first failure ends the run, and the text
 * appended up to then stays in the string.
 */
#include "sim/scene_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "sim/scene_json.h"
#include "sim/scene_rules.h"

namespace sim {

namespace {

// Compares bit patterns, so +0 and -0 differ and a NaN matches an identical NaN; == gives the
// opposite answer in both cases.
bool sameBits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Decodes each sequence to its code point instead of only checking the byte pattern, because
// overlong forms and surrogates show only in the decoded value. Empty text is valid.
bool validUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Length 0 marks a byte that cannot start a sequence: continuation bytes 0x80 to 0xBF, and
        // 0xC0 and 0xC1, which could only begin overlong forms of ASCII. The size test below must
        // come before the inner loop, which reads length - 1 bytes further on.
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length == 0 || c > 0xF4 || i + length > text.size()) {
            return false;
        }
        // The shift leaves just the payload bits of the lead byte: mask 0x1F, 0x0F or 0x07 for
        // length 2, 3 or 4. For E2 82 AC the code goes 0x2, 0x82, 0x20AC.
        uint32_t code = c & (0x7Fu >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        // The smallest code point that needs this many bytes. E0 80 80 decodes to 0, below 0x800,
        // and is rejected as overlong.
        const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// A failure's place, as a JSON path such as items[3].name, and its reason. writeScene joins the
// two into one message.
struct WriteError {
    std::string where;
    std::string what;
};

// Good for a single write: objectsSoFar_ and error_ are not reset between runs. It keeps
// references to the scene and the output string, so both must outlive it.
class Writer {
  public:
    Writer(const Scene& scene, std::string& out, SceneProgress* progress)
        : scene_(scene), out_(out), progress_(progress), names_(scene) {}

    bool write(WriteError& error);

  private:
    void raw(std::string_view text) { out_.append(text.data(), text.size()); }
    void newline(int depth) {
        out_ += '\n';
        out_.append(static_cast<size_t>(depth), '\t');
    }
    // `"name": ` on a new line, after a comma unless it is the first member.
    void member(int depth, const char* name, bool& first) {
        raw(first ? "" : ",");
        first = false;
        newline(depth);
        out_ += '"';
        raw(name);
        raw("\": ");
    }
    void integer(int64_t value) {
        // The longest int64_t, -9223372036854775808, takes 20 characters, so the conversion cannot
        // run out of room and its error code goes unchecked.
        char text[24];
        const auto result = std::to_chars(text, text + sizeof text, value);
        out_.append(text, result.ptr);
    }
    // A number; false when it is not finite (the caller names the place, see nonFinite).
    bool number(double value) {
        if (!std::isfinite(value)) {
            return false;
        }
        char text[32];
        // Without a precision, to_chars gives the shortest text that parses back to the same
        // double, at most 24 characters, and ignores the locale, so the decimal separator stays a
        // point.
        const auto result = std::to_chars(text, text + sizeof text, value);
        out_.append(text, result.ptr);
        return true;
    }
    // Records the place and returns false, so that a caller can return its result directly.
    bool nonFinite(std::string path) {
        error_ = {std::move(path), "cannot write a non-finite number"};
        return false;
    }
    bool number(double value, const std::string& path, const char* field) {
        return number(value) || nonFinite(path + field);
    }
    bool angle(double radians, const std::string& path, const char* field);
    bool text(std::string_view value, const std::string& path);
    // "frame": n or "time": x; false when the time is not finite.
    bool time(double value, const char* timeName, const char* frameName);
    bool item(const Item& item, size_t index);
    bool channel(const Item& item, size_t slot, const std::string& path, bool& first);
    const char* keyLine(const KeyData& key, int depth, bool first);
    bool limits(const Item& item, int depth, bool& first, const std::string& path);

    const Scene& scene_;
    std::string& out_;
    SceneProgress* progress_;
    scene_rules::NameIndex names_;
    // Divisor and factor for converting between times and frames. It must be set before time or
    // keyLine runs; write does this once the frame rate has passed its check.
    double secondsPerFrame_ = 0.0;
    // The objects written so far, by the number in their ids.
    std::vector<bool> objectsSoFar_;
    // Masks off the bits of the id above the item number before the lookup. An id past the end of
    // the vector belongs to an object not reached yet, so it counts as unlisted.
    bool listedSoFar(ItemId object) const {
        const size_t n = object & Scene::kMaxItemsPerKind;
        return n < objectsSoFar_.size() && objectsSoFar_[n];
    }
    WriteError error_;
};

bool Writer::text(std::string_view value, const std::string& path) {
    // NUL needs a test of its own because it is valid UTF-8. Both tests run before the opening
    // quote, so a refused name adds nothing to the output here.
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
            // Bytes of multi-byte sequences are copied one by one; the text has been validated, so
            // they come out as the same UTF-8.
            out_ += c;
        }
    }
    out_ += '"';
    return true;
}

// Degrees when a decimal number of degrees reads back to exactly these radians, otherwise
// {"radians": x}.
bool Writer::angle(double radians, const std::string& path, const char* field) {
    // Hands NaN and infinities to number, which appends nothing and records the error, so only
    // finite radians reach the conversion.
    if (!std::isfinite(radians)) {
        return number(radians, path, field);
    }
    bool exact = true;
    const double degrees = radiansToDegrees(radians, &exact);
    if (exact) {
        return number(degrees, path, field);
    }
    raw("{\"radians\": ");
    // The result can be ignored, since radians was found finite above.
    number(radians);
    out_ += '}';
    return true;
}

// "frame" when the time is exactly a whole frame as the module computes it (a negative zero
// excepted: frame 0 reads back as +0), "time" otherwise.
bool Writer::time(double value, const char* timeName, const char* frameName) {
    // Rounds to the nearest frame, then accepts it only if multiplying back gives the same bits.
    // With 0.25 seconds per frame, 1.5 gives frame 6 and 6 * 0.25 matches; 1.6 also rounds to 6,
    // but 1.5 is not 1.6, so the time is written. A non-finite value fails the isfinite test and
    // is refused by number.
    const double frame = std::nearbyint(value / secondsPerFrame_);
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
    return number(value);
}

// A key's line: built in a buffer of its own and appended at once, since the keys are the bulk
// of a big scene. Returns null, or the field (".value", ...) that is not finite.
const char* Writer::keyLine(const KeyData& key, int depth, bool first) {
    // Must hold the longest possible line, as put and putNumber do no bounds check against it.
    // Nine doubles of at most 24 characters make 216, and the punctuation, field names and up to
    // six tabs add about 100, which leaves ample room for the shape. Any new field has to be
    // counted in.
    char line[640];
    char* p = line;
    const auto put = [&p](std::string_view text) {
        std::memcpy(p, text.data(), text.size());
        p += text.size();
    };
    const auto putNumber = [&p](double value) { p = std::to_chars(p, p + 32, value).ptr; };
    if (!first) {
        *p++ = ',';
    }
    *p++ = '\n';
    for (int i = 0; i < depth; ++i) {
        *p++ = '\t';
    }
    // The same frame-or-time rule as Writer::time, applied to the line buffer. Change both
    // together, or keys and the current time will be written by different rules.
    const double frame = std::nearbyint(key.time / secondsPerFrame_);
    const bool negativeZero = key.time == 0.0 && std::signbit(key.time);
    if (std::isfinite(frame) && std::fabs(frame) <= 2147483647.0 && !negativeZero &&
        sameBits(frame * secondsPerFrame_, key.time)) {
        put("{\"frame\": ");
        // The bound on frame keeps this to 11 characters, as in -2147483647, within the 16
        // allowed.
        p = std::to_chars(p, p + 16, static_cast<int64_t>(frame)).ptr;
    } else if (std::isfinite(key.time)) {
        put("{\"time\": ");
        putNumber(key.time);
    } else {
        // Returning early drops the whole line, since the buffer reaches out_ only at the end.
        return ".time";
    }
    if (!std::isfinite(key.value)) {
        return ".value";
    }
    put(", \"value\": ");
    putNumber(key.value);
    // TCB is the shape implied when the member is absent. A shape without a name is written as its
    // number, so it is not lost.
    if (key.shape != KeyShapeTcb) {
        put(", \"shape\": ");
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
        // A NaN also differs in bits from 0.0, so it gets past this test and is caught by the one
        // inside.
        if (!sameBits(value, 0.0)) {
            if (!std::isfinite(value)) {
                return field;
            }
            put(text);
            putNumber(value);
        }
    }
    bool anyParam = false;
    for (const double param : key.params) {
        // The array is positional, so one nonzero entry brings in all four: 0, 0, 1.5, 0 becomes
        // [0, 0, 1.5, 0]. Comparing bits makes a negative zero count as nonzero.
        anyParam = anyParam || !sameBits(param, 0.0);
    }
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
    out_.append(line, p);
    return nullptr;
}

// Writes a bare array of keys when keyable is 1, and otherwise an object holding keyable and keys.
// The caller skips channels that are empty with keyable 1, so an empty key list occurs just in the
// object form.
bool Writer::channel(const Item& item, size_t slot, const std::string& path, bool& first) {
    const Channel& channel = item.channels[slot];
    const bool objectForm = channel.envelope.keyable != 1;
    // Indentation of the key lines; the closing bracket sits one level shallower. The object form
    // adds a level.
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
    // The index follows the list node by node, for the comma rule and for error paths, which end
    // in [2].value in the array form and .keys[2].value in the object form.
    for (const Envelope::Node* node = channel.envelope.first(); node != nullptr;
         node = Envelope::next(node), ++index) {
        const char* bad = keyLine(Envelope::data(node), depth, index == 0);
        if (bad != nullptr) {
            return nonFinite(path + (objectForm ? ".keys[" : "[") + std::to_string(index) + "]" +
                             bad);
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

// Writes the axes whose limits differ from the default, opening the "limits" object at the first
// of them, so an item with none gets no member at all. Slots run over three vectors of three axes:
// slot 5 is limits[1][2].
bool Writer::limits(const Item& item, int depth, bool& first, const std::string& path) {
    bool opened = false;
    for (int slot = 0; slot < 9; ++slot) {
        const AxisLimit& limit =
            item.limits[static_cast<size_t>(slot / 3)][static_cast<size_t>(slot % 3)];
        // Equality treats -0 and +0 as the same, so the signs are tested too; otherwise a limit of
        // -0 could be skipped as a default and lose its sign.
        if (limit == AxisLimit{} && !std::signbit(limit.min) && !std::signbit(limit.max)) {
            continue;
        }
        // Taken before opened changes, so it is true for the first axis written and no comma
        // follows the brace.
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
            // Index 4 is the second letter of the name, after the comma, space, quote and m: i for
            // min, a for max.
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

// Writes one item, with members in a fixed order and defaults omitted. The index serves the
// leading comma and the error paths; on false, error_ holds the place and the reason.
bool Writer::item(const Item& item, size_t index) {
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
        // The bone refers to its owner by name alone, so a name shared by two objects is refused
        // even when the owner id itself is valid.
        if (owner == nullptr || owner->kind != ItemKindObject ||
            names_.objectsNamed(owner->name) != 1 || !listedSoFar(owner->id)) {
            error_ = {path, "bone '" + item.name +
                                "' has no uniquely named owner object listed before it"};
            return false;
        }
        member(3, "owner", first);
        // The result needs no check: an owner is marked as listed only after its own name has
        // passed text.
        text(owner->name, path + ".owner");
    } else if (item.kind == ItemKindObject) {
        // Objects are numbered in the low 28 bits of their ids, from 1.
        const size_t n = item.id & Scene::kMaxItemsPerKind;
        if (objectsSoFar_.size() <= n) {
            // At least doubles the size, so ascending ids cost linear time overall: object 1 gives
            // size 2, object 2 gives 4, object 4 gives 8.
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
    // Cleared by member inside channel, so it also tells whether the "channels" object was opened
    // and needs closing.
    bool firstChannel = true;
    for (size_t slot = 0; slot < item.channelCount(); ++slot) {
        const Envelope& envelope = item.channels[slot].envelope;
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
        // One mask per vector, one bit per axis: slot 5 tests bit 4 of lockMasks[1].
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
            // A vector is left out only when all three components are +0; otherwise all three are
            // written, as their position gives the axis.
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
    // A groupLength of -1 means no override, so any other value, 0 included, is written. The
    // object is opened only when at least one of the three kinds of fault is present.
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

// Problems found here go straight into error; those found by text and item arrive in error_ and
// are copied over.
bool Writer::write(WriteError& error) {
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
        // The comma and line break are written by hand because time picks the member's name
        // itself, which member would need in advance. The format member has already been written,
        // so a comma is always due.
        raw(",");
        newline(1);
        if (!time(scene_.currentTime, "currentTime", "currentFrame")) {
            error = {"currentTime", "cannot write a non-finite number"};
            return false;
        }
    }
    // Single values carry equal second and default entries, both 0, so the comparison below
    // depends on the first alone. A preview range of 0 to 60 is omitted, while 0 to 100 becomes
    // [0, 100].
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
            const Item* item = scene_.find(scene_.selection[i]);
            if (item == nullptr) {
                error = {path, "the selection holds an id that is no item of the scene"};
                return false;
            }
            // Selected items are stored by name instead of id, so one without an unambiguous
            // reference name stops the write.
            const std::string name = names_.referenceName(*item);
            if (name.empty()) {
                error = {path, "item '" + item->name + "' cannot be named unambiguously"};
                return false;
            }
            raw(i == 0 ? "" : ",");
            newline(2);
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
        if (!item(scene_.items()[i], i)) {
            error = error_;
            return false;
        }
        // Reports after every 1024th item, first with i = 1023 as 1024 done. Shorter scenes get no
        // call here, just the finish in writeScene.
        if (progress_ != nullptr && (i & 1023) == 1023) {
            progress_->advance(i + 1, total);
        }
    }
    newline(total == 0 ? 0 : 1);
    if (total == 0) {
        // Takes back the line break just added, so that an empty list reads [].
        out_.pop_back();
    }
    raw("]\n}\n");
    return true;
}

}  // namespace

// Appends to out without clearing it, so on false out may end in an incomplete document that the
// caller has to discard. Progress is finished on failure too, and error is left alone on success.
bool writeScene(const Scene& scene, std::string& out, std::string* error, SceneProgress* progress) {
    Writer writer(scene, out, progress);
    WriteError failure;
    const bool ok = writer.write(failure);
    if (progress != nullptr) {
        progress->finish();
    }
    if (!ok && error != nullptr) {
        *error = scene_rules::oneLine(
            (failure.where.empty() ? std::string("(top level)") : failure.where) + ": " +
            failure.what);
    }
    return ok;
}

}  // namespace sim
