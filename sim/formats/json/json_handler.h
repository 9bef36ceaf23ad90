// The scene reader's state machine, shared by its parts: sim/formats/json/json_handler.cpp (the
// structure of the format: which object and array may come where, fields, paths, ends of objects),
// sim/formats/json/json_values.cpp (the values: numbers, texts, booleans) and
// sim/formats/json/json_reader.cpp (the input and the parser). RapidJSON's SAX reader drives it;
// each value is checked as it arrives and goes straight into the item being read
// (sim/formats/scene_builder.h).
#pragma once

#include <rapidjson/reader.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "sim/formats/scene_builder.h"
#include "sim/formats/scene_file.h"
#include "sim/formats/scene_rules.h"
#include "sim/formats/scene_stream.h"

namespace sim::reading {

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
inline constexpr std::string_view kRootFields[] = {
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
inline constexpr std::string_view kItemFields[] = {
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
inline constexpr std::string_view kChannelFields[] = {"keys", "keyable"};
inline constexpr std::string_view kKeyFields[] = {"time",    "frame",      "value", "shape",
                                                  "tension", "continuity", "bias",  "params"};
enum KeyField { KTime, KFrame, KValue, KShape, KTension, KContinuity, KBias, KParams };
inline constexpr std::string_view kLimitFields[] = {"enabled", "min", "max"};
inline constexpr std::string_view kRadiansFields[] = {"radians"};
inline constexpr std::string_view kFaultFields[] = {"nullName", "nullEnvelope", "groupLength"};
inline constexpr int kComment = 31;

struct FieldTable {
    const std::string_view* names = nullptr;
    size_t count = 0;
};

template <size_t N>
constexpr FieldTable table(const std::string_view (&names)[N]) {
    return {names, N};
}

// The field names of an object of that kind (none for maps, arrays and comments).
FieldTable fieldsOf(Ctx ctx);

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
inline bool sameName(std::string_view a, std::string_view b) {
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

inline bool isIntegerText(std::string_view text) {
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

}  // namespace sim::reading
