// The .lws reader's parts (internal to sim/formats/lws/): the reader's state machine, split by
// what the lines are about: the scene and the file's structure (lws_reader.cpp), items and their
// own lines (lws_item_lines.cpp), channels and their envelopes (lws_channel_lines.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sim/formats/lws/lws_document.h"
#include "sim/formats/lws/lws_text.h"
#include "sim/formats/scene_stream.h"
#include "sim/scene.h"

namespace sim::lws::reading {

struct Failure {
    size_t offset;
    std::string what;
};

[[noreturn]] inline void fail(size_t offset, std::string what) {
    throw Failure{offset, std::move(what)};
}

// A word of the file as an error quotes it: at most 40 bytes, however long the word.
inline std::string quoted(std::string_view word) {
    return word.size() <= 40 ? std::string(word) : std::string(word.substr(0, 37)) + "...";
}

// The shortest Key line ("Key 0 0 0 0 0 0 0 0 0" and a line end) bounds what a key count may
// reserve: a count larger than the rest of the file could hold is never allocated for.
inline constexpr size_t kShortestKeyLine = 22;

struct KindFacts {
    int32_t kind;
    const char* motion;  // the keyword that opens its channels
    const char* what;
};
inline constexpr KindFacts kKinds[] = {{ItemKindObject, "ObjectMotion", "an object"},
                                       {ItemKindLight, "LightMotion", "a light"},
                                       {ItemKindNoScale, "CameraMotion", "a camera"},
                                       {ItemKindBone, "BoneMotion", "a bone"}};

inline const KindFacts& factsOf(int32_t kind) {
    for (const KindFacts& facts : kKinds) {
        if (facts.kind == kind) {
            return facts;
        }
    }
    return kKinds[0];
}

// The doubles of the last few key time texts read, by text: a direct-mapped table of short
// texts, so that a time written in many channels is converted once.
class TimeWords {
  public:
    bool find(std::string_view word, double& value) const {
        const Entry& entry = entries_[slot(word)];
        if (entry.length != word.size() || word.size() > kLongest ||
            std::memcmp(entry.text, word.data(), word.size()) != 0) {
            return false;
        }
        value = entry.value;
        return true;
    }
    void keep(std::string_view word, double value) {
        if (word.size() <= kLongest) {
            Entry& entry = entries_[slot(word)];
            std::memcpy(entry.text, word.data(), word.size());
            entry.length = word.size();
            entry.value = value;
        }
    }

  private:
    static constexpr size_t kLongest = 24;
    static constexpr size_t kSlots = 256;
    struct Entry {
        char text[kLongest];
        size_t length = SIZE_MAX;
        double value = 0.0;
    };
    static size_t slot(std::string_view word) {
        size_t hash = word.size();
        for (const char c : word) {
            hash = hash * 31 + static_cast<unsigned char>(c);
        }
        return hash % kSlots;
    }
    std::array<Entry, kSlots> entries_{};
};

class Reader {
  public:
    Reader(std::string_view text, Document& document, Scene& scene, SceneProgress* progress)
        : text_(text), cursor_(text), document_(document), scene_(scene), progress_(progress) {}

    void read();

  private:
    enum class State { Top, NumChannels, Channels, EnvelopeOpen, Count, Keys, Behaviors, Close };

    Item& current(size_t offset, const char* keyword) {
        if (item_ == nullptr) {
            fail(offset, std::string(keyword) + " before the first item");
        }
        return *item_;
    }
    ItemRecord& record() { return document_.items.back(); }
    double number(Words& words, const char* what) {
        const std::string_view word = words.next();
        double value = 0.0;
        if (!parseNumber(word, value)) {
            fail(words.offset(),
                 word.empty() ? std::string("missing ") + what
                              : std::string("expected ") + what + ", found '" + quoted(word) + "'");
        }
        return value;
    }
    int64_t integer(Words& words, const char* what, int64_t least, int64_t most) {
        const std::string_view word = words.next();
        int64_t value = 0;
        if (!parseInteger(word, value) || value < least || value > most) {
            fail(words.offset(),
                 word.empty() ? std::string("missing ") + what
                              : std::string("expected ") + what + ", found '" + quoted(word) + "'");
        }
        return value;
    }
    void end(Words& words) {
        if (!words.atEnd()) {
            fail(words.restOffset(), "unexpected text at the end of the line");
        }
    }

    void header();
    void topLine(const Line& line, Words& words, std::string_view keyword);
    bool sceneLine(const Line& line, Words& words, std::string_view keyword);
    bool itemLine(const Line& line, Words& words, std::string_view keyword);
    void addItem(int32_t kind, const Line& line, Words& words, bool pathFollows);
    void motionLine(const Line& line, Words& words, std::string_view keyword);
    void envelopeLine(const Line& line, Words& words, std::string_view keyword);
    KeyData slowKey(Words& words, std::string_view keyword, size_t at);
    void closeItem();
    void nameItems();

    std::string_view text_;
    LineCursor cursor_;
    Document& document_;
    Scene& scene_;
    SceneProgress* progress_;
    State state_ = State::Top;
    TimeWords times_;
    size_t depth_ = 0;       // blocks open that are not a channel's envelope
    bool inPlugin_ = false;  // between Plugin and EndPlugin
    size_t pluginOffset_ = 0;
    Item* item_ = nullptr;  // the item the lines belong to
    Item* lastObject_ = nullptr;
    std::vector<std::string> baseNames_;
    std::unordered_map<ItemId, uint32_t> bonesPerOwner_;
    std::array<uint64_t, 5> itemsOfKind_{};
    bool hasMotion_ = false;
    size_t channelsLeft_ = 0;
    uint32_t channelsSeen_ = 0;  // bit c: channel c given
    int slot_ = 0;
    Envelope* envelope_ = nullptr;
    size_t keysLeft_ = 0;
    bool ordered_ = true;
    double lastTime_ = 0.0;
    size_t lastOwnLine_ = 0;  // the end of the current item's last line of its own
    size_t lastLimitLine_ = kNoLine;
    bool sawFrameRate_ = false;
    double currentFrame_ = 0.0;
    std::array<bool, 3> sawSceneLine_{};
};

}  // namespace sim::lws::reading
