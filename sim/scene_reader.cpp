// The scene reader's JSON side: RapidJSON's SAX reader (iterative, so nesting costs no stack;
// numbers handed over as text and converted exactly here) drives a small state machine that
// knows, for every place in the format, what may come there. Each value is checked as it
// arrives and goes straight into the item being read (sim/scene_builder.h); no document of the
// file is ever built. Every field name is looked up in a fixed table or a set, so the work is
// linear in the input, and a field given twice is an error.
#include "sim/scene_reader.h"

#include <rapidjson/reader.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "sim/scene_builder.h"
#include "sim/scene_json.h"
#include "sim/scene_rules.h"

namespace sim {

namespace {

using scene_rules::kMaxDepth;

// What a frame of the reader's stack stands for.
enum class Ctx : uint8_t {
    Root,
    Items,
    Item,
    Channels,  // channel name -> channel
    Channel,   // {"keys": [...], "keyable": n}
    Keys,
    Key,
    Params,
    Limits,  // channel name -> limit
    Limit,
    Radians,  // {"radians": x} where an angle is asked for
    Locks,
    Vector,  // initialPosition (tag 0) or initialRotation (tag 1)
    HostFaults,
    NullEnvelope,
    Pair,  // previewRange (tag 0) or desktop (tag 1)
    Selection,
    Any,  // a comment's value: anything, skipped
};

// Field names per kind of object; "comment" is allowed in every one of them.
constexpr std::string_view kRootFields[] = {
    "format",        "version", "frameRate", "currentTime", "currentFrame", "previewRange",
    "dynamicUpdate", "build",   "desktop",   "selection",   "items"};
enum RootField {
    RFormat,
    RVersion,
    RRate,
    RTime,
    RFrame,
    RPreview,
    RDynamic,
    RBuild,
    RDesktop,
    RSelection,
    RItems
};
constexpr std::string_view kItemFields[] = {
    "kind",   "name",  "owner",           "altName",         "nameSelector", "channels",
    "limits", "locks", "initialPosition", "initialRotation", "hostFaults"};
enum ItemField {
    IKind,
    IName,
    IOwner,
    IAlt,
    ISelector,
    IChannels,
    ILimits,
    ILocks,
    IPosition,
    IRotation,
    IFaults
};
constexpr std::string_view kChannelFields[] = {"keys", "keyable"};
constexpr std::string_view kKeyFields[] = {"time",    "frame",      "value", "shape",
                                           "tension", "continuity", "bias",  "params"};
enum KeyField { KTime, KFrame, KValue, KShape, KTension, KContinuity, KBias, KParams };
constexpr std::string_view kLimitFields[] = {"enabled", "min", "max"};
constexpr std::string_view kRadiansFields[] = {"radians"};
constexpr std::string_view kFaultFields[] = {"nullName", "nullEnvelope", "groupLength"};
constexpr int kComment = 31;

struct FieldTable {
    const std::string_view* names = nullptr;
    size_t count = 0;
};

template <size_t N>
constexpr FieldTable table(const std::string_view (&names)[N]) {
    return {names, N};
}

FieldTable fieldsOf(Ctx ctx) {
    switch (ctx) {
        case Ctx::Root:
            return table(kRootFields);
        case Ctx::Item:
            return table(kItemFields);
        case Ctx::Channel:
            return table(kChannelFields);
        case Ctx::Key:
            return table(kKeyFields);
        case Ctx::Limit:
            return table(kLimitFields);
        case Ctx::Radians:
            return table(kRadiansFields);
        case Ctx::HostFaults:
            return table(kFaultFields);
        default:
            return {};
    }
}

struct Frame {
    Ctx ctx = Ctx::Root;
    bool array = false;
    int tag = 0;        // Channels/Channel/Keys/Limit: the slot; Vector, Pair: which one
    int field = -1;     // objects: the field (or map slot) whose value comes next
    uint32_t seen = 0;  // objects: the fields given so far
    size_t index = 0;   // arrays: the index of the element that comes next
    std::string key;    // objects: the member name whose value comes next
    std::unique_ptr<std::unordered_set<std::string>> names;  // Any objects: names given
    double radians = 0.0;
    std::array<int32_t, 2> pair{};
};

// Field names are a few letters: compared in place, without a call to memcmp.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

bool isIntegerText(std::string_view text) {
    for (const char c : text) {
        if (c == '.' || c == 'e' || c == 'E') {
            return false;
        }
    }
    return true;
}

// Where the parser is, for error messages: in the streamed input, or in a text parsed in place.
class Cursor {
  public:
    virtual ~Cursor() = default;
    virtual char peek() = 0;
    virtual size_t tell() = 0;
    virtual std::string where(size_t offset) = 0;
    virtual std::string numberAt(size_t offset) = 0;
    virtual bool atEnd() = 0;  // the whole input was read
    virtual bool atNul() = 0;  // the parser stopped at a NUL byte, which it takes for the end
    std::string whereBefore(size_t back) {
        const size_t here = tell();
        return where(back <= here ? here - back : 0);
    }
};

class StreamCursor : public Cursor {
  public:
    explicit StreamCursor(JsonStream& stream) : stream_(stream) {}
    char peek() override { return stream_.Peek(); }
    size_t tell() override { return stream_.Tell(); }
    std::string where(size_t offset) override { return stream_.where(offset); }
    std::string numberAt(size_t offset) override { return stream_.numberAt(offset); }
    bool atEnd() override { return stream_.atEnd(); }
    bool atNul() override { return stream_.atNul(); }

  private:
    JsonStream& stream_;
};

class InPlaceCursor : public Cursor {
  public:
    InPlaceCursor(rapidjson::InsituStringStream& stream, size_t size, const OriginalText& original)
        : stream_(stream), size_(size), original_(original) {}
    char peek() override { return stream_.Peek(); }
    size_t tell() override { return stream_.Tell(); }
    std::string where(size_t offset) override { return original_.where(offset); }
    std::string numberAt(size_t offset) override { return original_.numberAt(offset); }
    bool atEnd() override { return stream_.Tell() >= size_; }
    bool atNul() override { return stream_.Tell() < size_ && stream_.Peek() == '\0'; }

  private:
    rapidjson::InsituStringStream& stream_;
    size_t size_;
    const OriginalText& original_;
};

class Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler> {
  public:
    Handler(Cursor& stream, Scene& scene) : stream_(stream), builder_(scene), scene_(scene) {}

    bool Null() { return scalar("a null"); }
    bool Bool(bool value);
    bool RawNumber(const char* text, rapidjson::SizeType length, bool);
    bool String(const char* text, rapidjson::SizeType length, bool);
    bool StartObject() { return start(false); }
    bool Key(const char* text, rapidjson::SizeType length, bool);
    bool EndObject(rapidjson::SizeType) { return end(); }
    bool StartArray() { return start(true); }
    bool EndArray(rapidjson::SizeType) { return end(); }

    // Reports the position in the input every few thousand keys and items.
    void reportTo(SceneProgress* progress, uint64_t total) {
        progress_ = progress;
        progressTotal_ = total;
    }
    void tick() {
        if (progress_ != nullptr && (++ticks_ & 4095u) == 0) {
            progress_->advance(stream_.tell(), progressTotal_);
        }
    }

    const ReadFailure& failure() const { return failure_; }
    bool failed() const { return failed_; }

  private:
    // The member name a frame is at: kept as text only in a comment's objects and for an
    // unknown field; elsewhere the field's or channel's own name.
    static std::string keyOf(const Frame& f) {
        if (f.ctx == Ctx::Channels || f.ctx == Ctx::Limits) {
            return channelName(f.field);
        }
        const FieldTable fields = fieldsOf(f.ctx);
        if (f.ctx != Ctx::Any && f.field >= 0 && static_cast<size_t>(f.field) < fields.count) {
            return std::string(fields.names[f.field]);
        }
        return f.ctx != Ctx::Any && f.field == kComment && f.key.empty() ? "comment" : f.key;
    }
    // The path of the value the top frame is at (with `top`) or of the top frame itself.
    std::string path(bool top) const {
        std::string out;
        const size_t count = frames_.size() - (top || frames_.empty() ? 0 : 1);
        for (size_t i = 0; i < count; ++i) {
            const Frame& f = frames_[i];
            if (f.array) {
                out += "[" + std::to_string(f.index) + "]";
            } else if (f.field >= 0) {
                out += (out.empty() ? "" : ".") + keyOf(f);
            }
        }
        return out.empty() ? "(top level)" : out;
    }
    bool fail(std::string where, std::string what) {
        failure_ = {std::move(where), std::move(what)};
        failed_ = true;
        return false;
    }
    bool failHere(std::string what) { return fail(path(true), std::move(what)); }
    bool mismatch(const char* expected, const char* found) {
        return failHere(std::string("expected ") + expected + ", found " + found);
    }
    // The kind of value the top frame asks for next, as the "expected ..." of an error.
    const char* expected() const;
    // Inside a comment: any value goes, and is skipped.
    bool skipping() const {
        return !frames_.empty() && (frames_.back().ctx == Ctx::Any ||
                                    (!frames_.back().array && frames_.back().field == kComment));
    }
    bool scalar(const char* found) {
        if (skipping()) {
            return done();
        }
        return mismatch(expected(), found);
    }
    // A value of the top frame is complete.
    bool done() {
        if (!frames_.empty()) {
            Frame& f = frames_.back();
            if (f.array) {
                ++f.index;
            } else {
                f.field = -1;
            }
        }
        return true;
    }
    bool push(Ctx ctx, bool array, int tag = 0) {
        Frame& frame = frames_.emplace_back();
        frame.ctx = ctx;
        frame.array = array;
        frame.tag = tag;
        return true;
    }
    bool start(bool array);
    bool end();
    bool endObject(Frame& frame);
    bool number(std::string_view text, double& value);
    bool integer(std::string_view text, int32_t& value);
    bool text(std::string_view value);
    bool angle(double radians);
    PendingChannel& channel() { return item_.channels[static_cast<size_t>(frames_.back().tag)]; }
    bool finishRoot();

    Cursor& stream_;
    SceneBuilder builder_;
    Scene& scene_;
    std::vector<Frame> frames_;
    PendingItem item_;
    PendingKey* key_ = nullptr;
    size_t items_ = 0;
    std::vector<std::string> selection_;
    bool hasCurrentFrame_ = false;
    int32_t currentFrame_ = 0;
    ReadFailure failure_;
    bool failed_ = false;
    SceneProgress* progress_ = nullptr;
    uint64_t progressTotal_ = 0;
    uint32_t ticks_ = 0;
};

const char* Handler::expected() const {
    if (frames_.empty()) {
        return "an object";
    }
    const Frame& f = frames_.back();
    switch (f.ctx) {
        case Ctx::Root:
            switch (f.field) {
                case RFormat:
                    return "a text";
                case RVersion:
                case RFrame:
                case RDynamic:
                case RBuild:
                    return "an integer";
                case RRate:
                case RTime:
                    return "a number";
                default:
                    return "an array";
            }
        case Ctx::Items:
        case Ctx::Keys:
        case Ctx::Limits:
        case Ctx::Channels:
            return f.ctx == Ctx::Channels ? "an array" : "an object";
        case Ctx::Item:
            if (f.field <= IAlt) {
                return "a text";
            }
            if (f.field == ISelector) {
                return "an integer";
            }
            return f.field == IChannels || f.field == ILimits || f.field == IFaults ? "an object"
                                                                                    : "an array";
        case Ctx::Channel:
            return f.field == 0 ? "an array" : "an integer";
        case Ctx::Key:
            return f.field == KFrame    ? "an integer"
                   : f.field == KShape  ? "a text"
                   : f.field == KParams ? "an array"
                                        : "a number";
        case Ctx::Limit:
            return f.field == 0 ? "true or false" : "a number";
        case Ctx::HostFaults:
            return f.field == 0 ? "true or false" : f.field == 1 ? "an array" : "an integer";
        case Ctx::Locks:
        case Ctx::NullEnvelope:
        case Ctx::Selection:
            return "a text";
        case Ctx::Pair:
            return "an integer";
        default:
            return "a number";
    }
}

bool Handler::start(bool array) {
    if (frames_.size() >= kMaxDepth) {
        // The iterative parser announces a container before it takes its bracket.
        const char next = stream_.peek();
        return fail(
            stream_.whereBefore(next == '[' || next == '{' ? 0 : 1),
            "arrays and objects nested deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    const char* found = array ? "an array" : "an object";
    if (frames_.empty()) {
        return array ? mismatch("an object", found) : push(Ctx::Root, false);
    }
    Frame& f = frames_.back();
    if (skipping()) {
        push(Ctx::Any, array);
        if (!array) {
            frames_.back().names = std::make_unique<std::unordered_set<std::string>>();
        }
        return true;
    }
    const int field = f.field;
    const int tag = f.tag;
    switch (f.ctx) {
        case Ctx::Root:
            if (array && (field == RPreview || field == RDesktop)) {
                return push(Ctx::Pair, true, field == RPreview ? 0 : 1);
            }
            if (array && field == RSelection) {
                return push(Ctx::Selection, true);
            }
            if (array && field == RItems) {
                return push(Ctx::Items, true);
            }
            break;
        case Ctx::Items:
            if (!array) {
                item_.reset(items_);
                return push(Ctx::Item, false);
            }
            break;
        case Ctx::Item:
            if (!array && (field == IChannels || field == ILimits)) {
                return push(field == IChannels ? Ctx::Channels : Ctx::Limits, false);
            }
            if (!array && field == IFaults) {
                return push(Ctx::HostFaults, false);
            }
            if (array && field == ILocks) {
                return push(Ctx::Locks, true);
            }
            if (array && (field == IPosition || field == IRotation)) {
                item_.hasVectors = true;
                return push(Ctx::Vector, true, field == IPosition ? 0 : 1);
            }
            break;
        case Ctx::Channels:
            item_.channels[static_cast<size_t>(f.field)].given = true;
            item_.channels[static_cast<size_t>(f.field)].objectForm = !array;
            return push(array ? Ctx::Keys : Ctx::Channel, array, f.field);
        case Ctx::Channel:
            if (array && field == 0) {
                return push(Ctx::Keys, true, tag);
            }
            break;
        case Ctx::Keys:
            if (!array) {
                key_ = &channel().keys.emplace_back();
                return push(Ctx::Key, false, tag);
            }
            break;
        case Ctx::Key:
            if (array && field == KParams) {
                return push(Ctx::Params, true, tag);
            }
            break;
        case Ctx::Limits:
            if (!array) {
                AxisLimit& limit =
                    item_.limits[static_cast<size_t>(field / 3)][static_cast<size_t>(field % 3)];
                limit = AxisLimit{true, 0.0, 0.0};
                return push(Ctx::Limit, false, field);
            }
            break;
        case Ctx::Limit:
            if (!array && field > 0 && scene_rules::isRotationSlot(tag)) {
                return push(Ctx::Radians, false);
            }
            break;
        case Ctx::Vector:
            if (!array && tag == 1) {
                return push(Ctx::Radians, false);
            }
            break;
        case Ctx::HostFaults:
            if (array && field == 1) {
                return push(Ctx::NullEnvelope, true);
            }
            break;
        default:
            break;
    }
    return mismatch(expected(), found);
}

bool Handler::Key(const char* data, rapidjson::SizeType length, bool) {
    Frame& f = frames_.back();
    const std::string_view name(data, length);
    if (f.ctx == Ctx::Any) {
        f.key.assign(data, length);
        f.field = 0;
        if (!f.names->insert(f.key).second) {
            return failHere("given twice (a member name may appear once in an object)");
        }
        return true;
    }
    int field = -1;
    if (f.ctx == Ctx::Channels || f.ctx == Ctx::Limits) {
        field = scene_rules::channelSlot(name);
        f.field = field < 0 ? 0 : field;
        if (field < 0) {
            f.ctx = Ctx::Any;  // the path shows the name as given
            f.key.assign(data, length);
            return failHere("unknown channel '" + f.key + "' (channels are X Y Z H P B SX SY SZ)");
        }
    } else {
        const FieldTable fields = fieldsOf(f.ctx);
        for (size_t i = 0; i < fields.count && field < 0; ++i) {
            field = sameName(fields.names[i], name) ? static_cast<int>(i) : -1;
        }
        field = field < 0 && name == "comment" ? kComment : field;
        f.field = field < 0 ? kComment : field;
        if (field < 0 || field == kComment) {
            f.key.assign(data, length);
        }
        if (field < 0) {
            return failHere("unknown field");
        }
    }
    if ((f.seen & (1u << field)) != 0) {
        return failHere("given twice (a field may appear once)");
    }
    f.seen |= 1u << field;
    const auto both = [&](int a, int b) { return (f.seen & (1u << a)) && (f.seen & (1u << b)); };
    if ((f.ctx == Ctx::Root && both(RTime, RFrame)) || (f.ctx == Ctx::Key && both(KTime, KFrame))) {
        const bool root = f.ctx == Ctx::Root;
        return fail(path(false),
                    std::string("give either '") +
                        (root ? "currentTime' or 'currentFrame'" : "time' or 'frame'") +
                        ", not both");
    }
    return true;
}

bool Handler::Bool(bool value) {
    Frame* f = frames_.empty() || skipping() ? nullptr : &frames_.back();
    if (f != nullptr && f->ctx == Ctx::Limit && f->field == 0) {
        item_.limits[static_cast<size_t>(f->tag / 3)][static_cast<size_t>(f->tag % 3)].enabled =
            value;
        return done();
    }
    if (f != nullptr && f->ctx == Ctx::HostFaults && f->field == 0) {
        item_.nullName = value;
        return done();
    }
    return scalar("a boolean");
}

bool Handler::number(std::string_view text, double& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large for a double is an error; too small to tell from 0 reads as the nearest.
        const std::string copy(text);
        value = std::strtod(copy.c_str(), nullptr);
    }
    if (!std::isfinite(value)) {
        return fail(stream_.whereBefore(text.size()),
                    "number is not finite (" + std::string(text) + ")");
    }
    return true;
}

bool Handler::integer(std::string_view text, int32_t& value) {
    if (!isIntegerText(text)) {
        return mismatch("an integer", "a number");
    }
    int64_t wide = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), wide);
    if (result.ec != std::errc() || wide < INT32_MIN || wide > INT32_MAX) {
        return failHere("integer out of range");
    }
    value = static_cast<int32_t>(wide);
    return true;
}

bool Handler::angle(double radians) {
    Frame& f = frames_.back();
    if (f.ctx == Ctx::Limit) {
        AxisLimit& limit =
            item_.limits[static_cast<size_t>(f.tag / 3)][static_cast<size_t>(f.tag % 3)];
        (f.field == 1 ? limit.min : limit.max) = radians;
    } else if (f.index < 3) {
        item_.initialRotation[f.index] = radians;
    }
    return done();
}

bool Handler::RawNumber(const char* data, rapidjson::SizeType length, bool) {
    const std::string_view text(data, length);
    const bool whole = isIntegerText(text);
    if (frames_.empty() || skipping()) {
        return scalar(whole ? "an integer" : "a number");
    }
    Frame& f = frames_.back();
    int32_t n = 0;
    double x = 0.0;
    switch (f.ctx) {
        case Ctx::Root:
            switch (f.field) {
                case RVersion:
                    if (!integer(text, n)) {
                        return false;
                    }
                    if (n != scene_rules::kFormatVersion) {
                        return failHere("unsupported version (this program reads version 1)");
                    }
                    return done();
                case RRate: {
                    if (!number(text, x)) {
                        return false;
                    }
                    const std::string problem = scene_rules::frameRateProblem(x);
                    if (!problem.empty()) {
                        return failHere(problem);
                    }
                    scene_.frameRate = x;
                    builder_.setSecondsPerFrame(scene_rules::secondsPerFrame(x));
                    return done();
                }
                case RTime:
                    return number(text, scene_.currentTime) && done();
                case RFrame:
                    hasCurrentFrame_ = true;
                    return integer(text, currentFrame_) && done();
                case RDynamic:
                    return integer(text, scene_.dynamicUpdate) && done();
                case RBuild:
                    if (!integer(text, n)) {
                        return false;
                    }
                    // "Product Info" reports the build in bits 4 to 15.
                    if (n < 0 || n > 0xFFF) {
                        return failHere("the build number must be 0 to 4095");
                    }
                    scene_.build = n;
                    return done();
                default:
                    break;
            }
            break;
        case Ctx::Pair:
            if (!integer(text, n)) {
                return false;
            }
            if (f.index < 2) {
                f.pair[f.index] = n;
            }
            return done();
        case Ctx::Item:
            if (f.field == ISelector) {
                return integer(text, item_.nameSelector) && done();
            }
            break;
        case Ctx::Channel:
            if (f.field == 1) {
                return integer(text, channel().keyable) && done();
            }
            break;
        case Ctx::Key: {
            KeyData& key = key_->key;
            switch (f.field) {
                case KFrame:
                    if (!integer(text, n)) {
                        return false;
                    }
                    key_->frame = n;
                    key_->byFrame = !builder_.timingKnown();
                    if (builder_.timingKnown() &&
                        !scene_rules::frameTime(n, builder_.secondsPerFrame(), key.time)) {
                        return failHere("the time of frame " + std::to_string(n) +
                                        " is not finite at this frame rate");
                    }
                    return done();
                case KShape:
                    if (!whole) {
                        return mismatch("a text", "a number");
                    }
                    return integer(text, key.shape) && done();
                case KParams:
                    break;
                default: {
                    double* const targets[] = {&key.time,    nullptr,         &key.value, nullptr,
                                               &key.tension, &key.continuity, &key.bias};
                    return number(text, *targets[f.field]) && done();
                }
            }
            break;
        }
        case Ctx::Params:
            if (!number(text, x)) {
                return false;
            }
            if (f.index < 4) {
                key_->key.params[f.index] = x;
            }
            return done();
        case Ctx::Limit:
            if (f.field == 0 || !number(text, x)) {
                return f.field == 0 ? mismatch("true or false", whole ? "an integer" : "a number")
                                    : false;
            }
            return angle(scene_rules::isRotationSlot(f.tag) ? degreesToRadians(x) : x);
        case Ctx::Radians:
            return number(text, f.radians) && done();
        case Ctx::Vector:
            if (!number(text, x)) {
                return false;
            }
            if (f.tag == 1) {
                return angle(degreesToRadians(x));
            }
            if (f.index < 3) {
                item_.initialPosition[f.index] = x;
            }
            return done();
        case Ctx::HostFaults:
            if (f.field == 2) {
                item_.hasGroupLength = true;
                return integer(text, item_.groupLength) && done();
            }
            break;
        default:
            break;
    }
    return scalar(whole ? "an integer" : "a number");
}

bool Handler::String(const char* data, rapidjson::SizeType length, bool) {
    return text(std::string_view(data, length));
}

bool Handler::text(std::string_view value) {
    if (frames_.empty() || skipping()) {
        return scalar("a string");
    }
    Frame& f = frames_.back();
    const auto name = [&](std::string& out, bool itemName) {
        const std::string problem = scene_rules::nameProblem(value, itemName);
        if (!problem.empty()) {
            return failHere(problem);
        }
        out.assign(value);
        return done();
    };
    const auto slot = [&]() {
        const int s = scene_rules::channelSlot(value);
        if (s < 0) {
            failHere("unknown channel '" + std::string(value) +
                     "' (channels are X Y Z H P B SX SY SZ)");
        }
        return s;
    };
    switch (f.ctx) {
        case Ctx::Root:
            if (f.field == RFormat) {
                if (value != scene_rules::kFormatName) {
                    return failHere(std::string("expected \"") + scene_rules::kFormatName + "\"");
                }
                return done();
            }
            break;
        case Ctx::Selection: {
            std::string entry;
            return name(entry, false) && (selection_.push_back(std::move(entry)), true);
        }
        case Ctx::Item:
            switch (f.field) {
                case IKind:
                    item_.kind = scene_rules::kindByName(value);
                    if (item_.kind < 0) {
                        return failHere("unknown kind '" + std::string(value) +
                                        "' (kinds are object, light, camera, bone)");
                    }
                    return done();
                case IName:
                    item_.hasName = true;
                    return name(item_.name, true);
                case IOwner:
                    item_.hasOwner = true;
                    return name(item_.owner, false);
                case IAlt:
                    return name(item_.altName.emplace(), false);
                default:
                    break;
            }
            break;
        case Ctx::Key:
            if (f.field == KShape) {
                key_->key.shape = scene_rules::shapeByName(value);
                if (key_->key.shape < 0) {
                    return failHere("unknown shape '" + std::string(value) +
                                    "' (shapes are TCB Hermite Linear Stepped Bezier)");
                }
                return done();
            }
            break;
        case Ctx::Locks: {
            const int s = slot();
            if (s < 0) {
                return false;
            }
            item_.lockMasks[static_cast<size_t>(s / 3)] |= 1 << (s % 3);
            return done();
        }
        case Ctx::NullEnvelope: {
            const int s = slot();
            if (s < 0) {
                return false;
            }
            int64_t& at = item_.nullEnvelopeAt[static_cast<size_t>(s)];
            at = at < 0 ? static_cast<int64_t>(f.index) : at;
            return done();
        }
        default:
            break;
    }
    return scalar("a string");
}

bool Handler::end() {
    Frame& f = frames_.back();
    if (!f.array && !endObject(f)) {
        return false;
    }
    if (f.array) {
        const size_t want = f.ctx == Ctx::Params   ? 4
                            : f.ctx == Ctx::Vector ? 3
                            : f.ctx == Ctx::Pair   ? 2
                                                   : 0;
        if (want != 0 && f.index != want) {
            return fail(path(false), "expected an array of " + std::to_string(want) +
                                         " numbers, found " + std::to_string(f.index) +
                                         " elements");
        }
        if (f.ctx == Ctx::Pair) {
            int32_t& first = f.tag == 0 ? scene_.previewFirstFrame : scene_.desktopWidth;
            int32_t& second = f.tag == 0 ? scene_.previewLastFrame : scene_.desktopHeight;
            first = f.pair[0];
            second = f.pair[1];
        }
    }
    const double radians = f.radians;
    const bool radiansObject = f.ctx == Ctx::Radians;
    frames_.pop_back();
    return radiansObject ? angle(radians) : done();
}

bool Handler::endObject(Frame& f) {
    const auto missing = [&](const char* what) {
        return fail(path(false), std::string("missing field '") + what + "'");
    };
    switch (f.ctx) {
        case Ctx::Root:
            return finishRoot();
        case Ctx::Item:
            tick();
            if (item_.kind < 0) {
                return missing("kind");
            }
            if (!item_.hasName) {
                return missing("name");
            }
            ++items_;
            return builder_.addItem(item_, failure_) || (failed_ = true, false);
        case Ctx::Key:
            tick();
            if ((f.seen & ((1u << KTime) | (1u << KFrame))) == 0) {
                return fail(path(false), "missing field 'time' (or 'frame')");
            }
            return (f.seen & (1u << KValue)) != 0 || missing("value");
        case Ctx::Radians:
            return (f.seen & 1u) != 0 || missing("radians");
        default:
            return true;
    }
}

bool Handler::finishRoot() {
    const Frame& root = frames_.back();
    if ((root.seen & (1u << RRate)) == 0) {
        return fail("(top level)", "missing field 'frameRate'");
    }
    if ((root.seen & (1u << RItems)) == 0) {
        return fail("(top level)", "missing field 'items'");
    }
    const double spf = builder_.secondsPerFrame();
    if (hasCurrentFrame_ && !scene_rules::frameTime(currentFrame_, spf, scene_.currentTime)) {
        return fail("currentFrame", "the time of this frame is not finite at this frame rate");
    }
    double first = 0.0;
    double last = 0.0;
    if (!scene_rules::frameTime(scene_.previewFirstFrame, spf, first) ||
        !scene_rules::frameTime(scene_.previewLastFrame, spf, last)) {
        return fail("previewRange",
                    "the time of a frame of the range is not finite at this "
                    "frame rate");
    }
    return builder_.finish(selection_, failure_) || (failed_ = true, false);
}

std::string sizeText(uint64_t bytes) {
    if (bytes % (uint64_t{1} << 30) == 0) {
        return std::to_string(bytes >> 30) + " GiB";
    }
    if (bytes % (uint64_t{1} << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

std::string syntaxError(rapidjson::ParseErrorCode code) {
    switch (code) {
        case rapidjson::kParseErrorDocumentEmpty:
            return "syntax error: unexpected end of input; expected a JSON object";
        case rapidjson::kParseErrorDocumentRootNotSingular:
            return "syntax error: unexpected text after the scene's object";
        case rapidjson::kParseErrorValueInvalid:
            return "syntax error: invalid value";
        case rapidjson::kParseErrorObjectMissName:
            return "syntax error: expected a member name in quotes";
        case rapidjson::kParseErrorObjectMissColon:
            return "syntax error: expected ':' after a member name";
        case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
            return "syntax error: expected ',' or '}'";
        case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
            return "syntax error: expected ',' or ']'";
        case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
            return "syntax error: invalid \\u escape";
        case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
            return "syntax error: invalid UTF-16 surrogate pair in a \\u escape";
        case rapidjson::kParseErrorStringEscapeInvalid:
            return "syntax error: invalid escape or control character in a text";
        case rapidjson::kParseErrorStringMissQuotationMark:
            return "syntax error: unexpected end of input in a text";
        case rapidjson::kParseErrorStringInvalidEncoding:
            return "syntax error: a text that is not valid UTF-8";
        case rapidjson::kParseErrorNumberMissFraction:
        case rapidjson::kParseErrorNumberMissExponent:
            return "syntax error: invalid number";
        default:
            return "syntax error";
    }
}

constexpr size_t kUtf8Slack = 8;

constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseNumbersAsStringsFlag |
                                 rapidjson::kParseValidateEncodingFlag;

// The one line of a failed read ("" when it succeeded).
std::string failureText(const rapidjson::ParseResult& result, const Handler& handler,
                        Cursor& cursor) {
    if (handler.failed()) {
        return handler.failure().where + ": " + handler.failure().what;
    }
    if (cursor.atNul()) {
        // A NUL byte reads as the end of the input to the parser: say what it really is.
        return cursor.where(cursor.tell()) + ": syntax error: a NUL byte in the file";
    }
    if (result.Code() == rapidjson::kParseErrorNumberTooBig) {
        const std::string number = cursor.numberAt(result.Offset());
        return cursor.where(result.Offset()) + ": number is not finite (" +
               (number.empty() ? std::string("too large for a double") : number) + ")";
    }
    if (result.IsError()) {
        return cursor.where(result.Offset()) + ": " +
               (cursor.atEnd() ? "syntax error: unexpected end of input"
                               : syntaxError(result.Code()));
    }
    return {};
}

bool finishRead(const std::string& message, Scene& parsed, Scene& scene, std::string* error) {
    if (!message.empty()) {
        if (error != nullptr) {
            *error = scene_rules::oneLine(message);
        }
        return false;
    }
    scene = std::move(parsed);
    return true;
}

}  // namespace

bool readScene(ChunkSource& source, uint64_t limit, uint64_t expected, Scene& scene,
               std::string* error, SceneProgress* progress) {
    JsonStream stream(source, limit, expected, progress);
    StreamCursor cursor(stream);
    Scene parsed;
    Handler handler(cursor, parsed);
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<kParseFlags>(stream, handler);
    if (progress != nullptr) {
        progress->finish();
    }
    std::string message;
    if (stream.readFailed()) {
        message = "cannot read the file";
    } else if (stream.overLimit()) {
        message = "larger than " + sizeText(limit) + ": not read";
    } else {
        message = failureText(result, handler, cursor);
    }
    return finishRead(message, parsed, scene, error);
}

bool readSceneInPlace(std::string& text, const OriginalText& original, Scene& scene,
                      std::string* error, SceneProgress* progress) {
    // RapidJSON's check of a UTF-8 sequence takes its continuation bytes without looking for
    // the end, so a sequence cut short at the end reads up to three bytes past it: the text
    // gets that many NUL bytes more (they read as the end like its own terminator).
    const size_t size = text.size();
    text.append(kUtf8Slack, '\0');
    rapidjson::InsituStringStream stream(text.data());
    InPlaceCursor cursor(stream, size, original);
    Scene parsed;
    Handler handler(cursor, parsed);
    handler.reportTo(progress, size);
    rapidjson::Reader reader;
    const rapidjson::ParseResult result =
        reader.Parse<kParseFlags | rapidjson::kParseInsituFlag>(stream, handler);
    return finishRead(failureText(result, handler, cursor), parsed, scene, error);
}

std::string lineAndColumn(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    size_t line = 1;
    size_t lineStart = 0;
    for (size_t at = text.find('\n'); at != std::string_view::npos && at < offset;
         at = text.find('\n', at + 1)) {
        ++line;
        lineStart = at + 1;
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

std::string numberIn(std::string_view text, size_t offset) {
    std::string number;
    for (size_t i = offset; i < text.size() && number.size() < 64; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) {
            break;
        }
        number += c;
    }
    return number;
}

}  // namespace sim
