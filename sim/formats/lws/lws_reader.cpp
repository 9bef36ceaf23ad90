// The .lws reader: one pass over the lines, keyword by keyword, straight into a Scene and the
// Document that remembers where each changeable line stands. Blocks other than a channel's
// envelope are only counted for their nesting; plug-in data (Plugin ... EndPlugin) is not
// looked into at all.
#include "sim/formats/lws/lws_reader.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

#include "sim/formats/lws/lws_document.h"
#include "sim/formats/lws/lws_text.h"
#include "sim/formats/scene_file.h"
#include "sim/formats/scene_rules.h"

namespace sim::lws {

namespace {

struct Failure {
    size_t offset;
    std::string what;
};

[[noreturn]] void fail(size_t offset, std::string what) {
    throw Failure{offset, std::move(what)};
}

// A word of the file as an error quotes it: at most 40 bytes, however long the word.
std::string quoted(std::string_view word) {
    return word.size() <= 40 ? std::string(word) : std::string(word.substr(0, 37)) + "...";
}

// The shortest Key line ("Key 0 0 0 0 0 0 0 0 0" and a line end) bounds what a key count may
// reserve: a count larger than the rest of the file could hold is never allocated for.
constexpr size_t kShortestKeyLine = 22;

struct KindFacts {
    int32_t kind;
    const char* motion;  // the keyword that opens its channels
    const char* what;
};
constexpr KindFacts kKinds[] = {{ItemKindObject, "ObjectMotion", "an object"},
                                {ItemKindLight, "LightMotion", "a light"},
                                {ItemKindNoScale, "CameraMotion", "a camera"},
                                {ItemKindBone, "BoneMotion", "a bone"}};

const KindFacts& factsOf(int32_t kind) {
    for (const KindFacts& facts : kKinds) {
        if (facts.kind == kind) {
            return facts;
        }
    }
    return kKinds[0];
}

// A loaded object's name: its file name without folder and extension.
std::string objectName(std::string_view path) {
    const size_t slash = path.find_last_of("/\\:");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    return std::string(name);
}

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
            fail(words.offset(), word.empty() ? std::string("missing ") + what
                                              : std::string("expected ") + what + ", found '" +
                                                    quoted(word) + "'");
        }
        return value;
    }
    int64_t integer(Words& words, const char* what, int64_t least, int64_t most) {
        const std::string_view word = words.next();
        int64_t value = 0;
        if (!parseInteger(word, value) || value < least || value > most) {
            fail(words.offset(), word.empty() ? std::string("missing ") + what
                                              : std::string("expected ") + what + ", found '" +
                                                    quoted(word) + "'");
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
    void closeItem();
    void nameItems();

    std::string_view text_;
    LineCursor cursor_;
    Document& document_;
    Scene& scene_;
    SceneProgress* progress_;
    State state_ = State::Top;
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

void Reader::header() {
    Line line;
    if (!cursor_.next(line) || text_.substr(line.begin, line.end - line.begin) != "LWSC") {
        fail(0, "not a Layout scene: the first line is not LWSC");
    }
    if (!cursor_.next(line)) {
        fail(line.next, "missing the version line after LWSC");
    }
    Words words(text_.substr(line.begin, line.end - line.begin), line.begin);
    const std::string_view word = words.next();
    int64_t version = 0;
    if (!parseInteger(word, version) || version < 1) {
        fail(words.offset(), "expected the LWSC version, found '" + quoted(word) + "'");
    }
    if (version < kFirstVersion) {
        fail(words.offset(),
             "LWSC version " + std::to_string(version) +
                 " is an older scene file (key times in frames), which is not read: open it in "
                 "Layout 6 or later and save it, which writes version 3 or later");
    }
    if (version > kLastVersion) {
        fail(words.offset(), "LWSC version " + std::to_string(version) +
                                 " is newer than the versions read (3 to 5)");
    }
    end(words);
    document_.version = static_cast<int>(version);
}

void Reader::read() {
    const void* nul = std::memchr(text_.data(), '\0', text_.size());
    if (nul != nullptr) {
        fail(static_cast<size_t>(static_cast<const char*>(nul) - text_.data()),
             "a NUL byte in the file");
    }
    header();
    Line line;
    while (cursor_.next(line)) {
        if (progress_ != nullptr && (line.number & 0xFFFF) == 0) {
            progress_->advance(line.begin, text_.size());
        }
        Words words(text_.substr(line.begin, line.end - line.begin), line.begin);
        const std::string_view keyword = words.next();
        if (inPlugin_) {
            inPlugin_ = keyword != "EndPlugin";
            continue;
        }
        if (keyword.empty() && state_ != State::Keys && state_ != State::Count) {
            continue;
        }
        switch (state_) {
            case State::Top:
                topLine(line, words, keyword);
                break;
            case State::NumChannels:
            case State::Channels:
                motionLine(line, words, keyword);
                break;
            default:
                envelopeLine(line, words, keyword);
                break;
        }
    }
    if (inPlugin_) {
        fail(pluginOffset_, "a Plugin block without EndPlugin");
    }
    if ((state_ != State::Top && !(state_ == State::Channels && channelsLeft_ == 0)) ||
        depth_ > 0) {
        fail(text_.size(), "unexpected end of the file inside a block");
    }
    closeItem();
    if (!sawFrameRate_) {
        fail(text_.size(), "the scene has no FramesPerSecond line");
    }
    const double spf = scene_rules::secondsPerFrame(scene_.frameRate);
    scene_.currentTime = currentFrame_ * spf;
    document_.frameRate = scene_.frameRate;
    document_.currentTime = scene_.currentTime;
    document_.previewFirstFrame = scene_.previewFirstFrame;
    document_.previewLastFrame = scene_.previewLastFrame;
    nameItems();
}

void Reader::topLine(const Line& line, Words& words, std::string_view keyword) {
    if (keyword == "{") {
        if (depth_ + 1 > scene_rules::kMaxDepth) {
            fail(words.offset(),
                 "blocks nested deeper than " + std::to_string(scene_rules::kMaxDepth));
        }
        ++depth_;
        return;
    }
    if (keyword == "}") {
        if (depth_ == 0) {
            fail(words.offset(), "'}' without a block to close");
        }
        --depth_;
        if (depth_ == 0 && item_ != nullptr) {
            lastOwnLine_ = line.next;
        }
        return;
    }
    if (depth_ > 0) {
        return;  // inside a block of something else: kept as it is
    }
    if (keyword == "Plugin") {
        inPlugin_ = true;
        pluginOffset_ = words.offset();
        return;
    }
    if (!sceneLine(line, words, keyword)) {
        itemLine(line, words, keyword);
    }
}

bool Reader::sceneLine(const Line& line, Words& words, std::string_view keyword) {
    const size_t at = words.offset();
    const auto once = [&](size_t which) {
        if (sawSceneLine_[which]) {
            fail(at, "a second " + std::string(keyword) + " line");
        }
        sawSceneLine_[which] = true;
    };
    if (keyword == "FramesPerSecond") {
        if (sawFrameRate_) {
            fail(at, "a second FramesPerSecond line");
        }
        sawFrameRate_ = true;
        scene_.frameRate = number(words, "a frame rate");
        const std::string problem = scene_rules::frameRateProblem(scene_.frameRate);
        if (!problem.empty()) {
            fail(words.offset(), problem);
        }
    } else if (keyword == "CurrentFrame") {
        once(0);
        currentFrame_ = number(words, "a frame");
        document_.currentFrameLine = {line.begin, line.next};
    } else if (keyword == "PreviewFirstFrame") {
        once(1);
        scene_.previewFirstFrame =
            static_cast<int32_t>(integer(words, "a whole frame", INT32_MIN, INT32_MAX));
    } else if (keyword == "PreviewLastFrame") {
        once(2);
        scene_.previewLastFrame =
            static_cast<int32_t>(integer(words, "a whole frame", INT32_MIN, INT32_MAX));
    } else {
        return false;
    }
    end(words);
    return true;
}

void Reader::addItem(int32_t kind, const Line& line, Words& words, bool nameFollows) {
    closeItem();
    const size_t at = words.offset();
    ItemRecord made;
    // An item id, where one is written: 8 hex digits, the first the item's kind.
    Words probe = words;
    const std::string_view word = probe.next();
    uint32_t id = 0;
    if (parseItemId(word, id) && (!nameFollows || !probe.atEnd())) {
        if ((id >> 28) != static_cast<uint32_t>(kind)) {
            fail(probe.offset(), "item id " + quoted(word) + " of " + factsOf(kind).what +
                                     " must begin with " + std::to_string(kind));
        }
        words = probe;
        made.hasFileId = true;
        made.fileId = id;
    }
    std::string name;
    if (nameFollows) {
        const size_t nameAt = words.restOffset();
        const std::string_view rest = words.rest();
        if (rest.empty()) {
            fail(nameAt, "missing the name or path after the keyword");
        }
        name = std::string(rest);
    } else {
        end(words);
    }
    const Item* owner = nullptr;
    if (kind == ItemKindBone) {
        if (lastObject_ == nullptr) {
            fail(at, "a bone before the first object (a bone belongs to the object before it)");
        }
        owner = lastObject_;
    }
    const uint32_t ownerBones = owner != nullptr ? bonesPerOwner_[owner->id] : 0;
    const std::string limit = scene_rules::itemLimitProblem(
        kind, itemsOfKind_[static_cast<size_t>(kind)], owner, ownerBones);
    if (!limit.empty()) {
        fail(at, "cannot be added: " + limit);
    }
    ++itemsOfKind_[static_cast<size_t>(kind)];
    switch (kind) {
        case ItemKindObject:
            item_ = &scene_.addObject(name);
            lastObject_ = item_;
            break;
        case ItemKindLight:
            item_ = &scene_.addLight(name);
            break;
        case ItemKindNoScale:
            item_ = &scene_.addNoScaleItem(name);
            break;
        default:
            item_ = &scene_.addBone(owner->id, name);
            ++bonesPerOwner_[owner->id];
            break;
    }
    made.id = item_->id;
    made.kind = kind;
    document_.items.push_back(made);
    baseNames_.push_back(std::move(name));
    hasMotion_ = false;
    lastOwnLine_ = line.next;
    lastLimitLine_ = kNoLine;
}

void Reader::closeItem() {
    if (item_ == nullptr) {
        return;
    }
    ItemRecord& r = record();
    r.insertAt = lastLimitLine_ != kNoLine ? lastLimitLine_
                 : r.lock.present()        ? r.lock.begin
                                           : lastOwnLine_;
    if (baseNames_.back().empty()) {
        fail(lastOwnLine_,
             std::string(factsOf(item_->kind).what) + " without a name line before the next item");
    }
}

bool Reader::itemLine(const Line& line, Words& words, std::string_view keyword) {
    const size_t at = words.offset();
    if (keyword == "LoadObjectLayer") {
        integer(words, "a layer number", 0, INT32_MAX);
        addItem(ItemKindObject, line, words, true);
        baseNames_.back() = objectName(baseNames_.back());
        item_->name = baseNames_.back();
        return true;
    }
    if (keyword == "LoadObject") {
        addItem(ItemKindObject, line, words, true);
        baseNames_.back() = objectName(baseNames_.back());
        item_->name = baseNames_.back();
        return true;
    }
    if (keyword == "AddNullObject") {
        addItem(ItemKindObject, line, words, true);
        return true;
    }
    if (keyword == "AddBone" || keyword == "AddLight" || keyword == "AddCamera") {
        const int32_t kind = keyword == "AddBone"    ? ItemKindBone
                             : keyword == "AddLight" ? ItemKindLight
                                                     : ItemKindNoScale;
        addItem(kind, line, words, false);
        return true;
    }
    const struct {
        const char* keyword;
        int32_t kind;
    } names[] = {
        {"BoneName", ItemKindBone}, {"LightName", ItemKindLight}, {"CameraName", ItemKindNoScale}};
    for (const auto& entry : names) {
        if (keyword == entry.keyword) {
            Item& item = current(at, entry.keyword);
            if (item.kind != entry.kind) {
                fail(at, std::string(entry.keyword) + " for an item that is not " +
                             factsOf(entry.kind).what);
            }
            if (!baseNames_.back().empty()) {
                fail(at, "a second name line for this item");
            }
            const size_t nameAt = words.restOffset();
            const std::string_view name = words.rest();
            if (name.empty()) {
                fail(nameAt, "missing the name");
            }
            baseNames_.back() = std::string(name);
            item.name = baseNames_.back();
            lastOwnLine_ = line.next;
            return true;
        }
    }
    if (keyword == "BoneRestPosition" || keyword == "BoneRestRotation" ||
        keyword == "BoneRestDirection") {
        Item& item = current(at, "a bone's rest vector");
        if (item.kind != ItemKindBone) {
            fail(at, std::string(keyword) + " for an item that is not a bone");
        }
        const bool position = keyword == "BoneRestPosition";
        std::array<double, 3>& into = position ? item.initialPosition : item.initialRotation;
        for (double& value : into) {
            value = number(words, "a number");
            if (!position) {
                value = toRadians(value);
            }
        }
        end(words);
        (position ? record().restPosition : record().restRotation) = into;
        lastOwnLine_ = line.next;
        return true;
    }
    if (keyword == "LockedChannels") {
        Item& item = current(at, "LockedChannels");
        if (record().lock.present()) {
            fail(at, "a second LockedChannels line for this item");
        }
        const int64_t mask = integer(words, "a channel mask", 0, INT64_MAX);
        end(words);
        for (size_t triple = 0; triple < 3; ++triple) {
            item.lockMasks[triple] = static_cast<int32_t>((mask >> (3 * triple)) & 7);
        }
        record().lock = {line.begin, line.next};
        record().lockMask = static_cast<uint64_t>(mask);
        return true;
    }
    for (int slot = 0; slot < 9; ++slot) {
        if (keyword != kLimitKeywords[slot]) {
            continue;
        }
        Item& item = current(at, kLimitKeywords[slot]);
        if (slot >= SX && item.kind == ItemKindNoScale) {
            fail(at, "a camera has no scale channels");
        }
        ItemRecord& r = record();
        if (r.limits[static_cast<size_t>(slot)].present()) {
            fail(at, "a second " + std::string(keyword) + " line for this item");
        }
        AxisLimit limit;
        limit.enabled = true;
        limit.min = number(words, "a minimum");
        limit.max = number(words, "a maximum");
        end(words);
        if (scene_rules::isRotationSlot(slot)) {
            limit.min = toRadians(limit.min);
            limit.max = toRadians(limit.max);
        }
        item.limits[static_cast<size_t>(slot / 3)][static_cast<size_t>(slot % 3)] = limit;
        r.limits[static_cast<size_t>(slot)] = {line.begin, line.next};
        r.limitValues[static_cast<size_t>(slot)] = limit;
        lastLimitLine_ = line.next;
        return true;
    }
    for (const KindFacts& facts : kKinds) {
        if (keyword == facts.motion) {
            Item& item = current(at, facts.motion);
            if (item.kind != facts.kind) {
                fail(at, std::string(facts.motion) + " for an item that is not " + facts.what);
            }
            if (hasMotion_) {
                fail(at, "a second " + std::string(facts.motion) + " for this item");
            }
            end(words);
            hasMotion_ = true;
            state_ = State::NumChannels;
            record().firstEnvelope = static_cast<uint32_t>(document_.envelopes.size());
            return true;
        }
    }
    return false;  // a keyword of something else: kept as it is
}

void Reader::motionLine(const Line& line, Words& words, std::string_view keyword) {
    const size_t at = words.offset();
    const size_t channels = item_->channelCount();
    if (state_ == State::NumChannels) {
        if (keyword != "NumChannels") {
            fail(at, "expected NumChannels after the motion keyword");
        }
        const int64_t count = integer(words, "a channel count", 0, INT32_MAX);
        end(words);
        if (static_cast<size_t>(count) != channels) {
            fail(at, std::string(factsOf(item_->kind).what) + " has " + std::to_string(channels) +
                         " channels, not " + std::to_string(count));
        }
        channelsLeft_ = channels;
        channelsSeen_ = 0;
        state_ = State::Channels;
        return;
    }
    if (channelsLeft_ == 0) {
        state_ = State::Top;
        topLine(line, words, keyword);
        return;
    }
    if (keyword != "Channel") {
        fail(at, "expected Channel (" + std::to_string(channelsLeft_) + " of the item's " +
                     std::to_string(channels) + " channels still to come)");
    }
    const int64_t channel =
        integer(words, "a channel number", 0, static_cast<int64_t>(channels) - 1);
    end(words);
    if ((channelsSeen_ & (1u << channel)) != 0) {
        fail(at, "a second Channel " + std::to_string(channel) + " for this item");
    }
    channelsSeen_ |= 1u << channel;
    --channelsLeft_;
    slot_ = static_cast<int>(channel);
    envelope_ = &item_->envelope(slot_);
    state_ = State::EnvelopeOpen;
}

void Reader::envelopeLine(const Line& line, Words& words, std::string_view keyword) {
    const size_t at = words.offset();
    switch (state_) {
        case State::EnvelopeOpen: {
            if (keyword != "{" || words.next() != "Envelope") {
                fail(at, "expected '{ Envelope' after the Channel line");
            }
            end(words);
            state_ = State::Count;
            return;
        }
        case State::Count: {
            int64_t count = 0;
            if (!parseInteger(keyword, count) || count < 0) {
                fail(at, keyword.empty()
                             ? std::string("missing the key count")
                             : "expected the key count, found '" + quoted(keyword) + "'");
            }
            end(words);
            EnvelopeSpan span;
            span.countLine = line.begin;
            span.keysBegin = span.keysEnd = line.next;
            span.keyCount =
                static_cast<uint32_t>(std::min<int64_t>(count, static_cast<int64_t>(UINT32_MAX)));
            span.slot = static_cast<uint8_t>(slot_);
            if (static_cast<uint64_t>(count) > (text_.size() - line.next) / kShortestKeyLine + 1) {
                fail(at, "a key count of " + std::to_string(count) +
                             " is more than the rest of the file holds");
            }
            document_.envelopes.push_back(span);
            ++record().envelopeCount;
            envelope_->reserve(static_cast<size_t>(count));
            keysLeft_ = static_cast<size_t>(count);
            ordered_ = true;
            state_ = keysLeft_ > 0 ? State::Keys : State::Behaviors;
            return;
        }
        case State::Keys: {
            if (keyword != "Key") {
                fail(at, "expected a Key line (" + std::to_string(keysLeft_) +
                             " of the count still to come)");
            }
            KeyData key;
            key.value = number(words, "a key value");
            key.time = number(words, "a key time");
            key.shape = static_cast<int32_t>(integer(words, "a key shape (0 to 5)", 0, 5));
            key.tension = number(words, "a number");
            key.continuity = number(words, "a number");
            key.bias = number(words, "a number");
            key.params[2] = number(words, "a number");
            key.params[3] = number(words, "a number");
            number(words, "a number");  // the sixth parameter: kept in the file's own line
            end(words);
            if (!ordered_ || (envelope_->size() > 0 && !(lastTime_ < key.time))) {
                ordered_ = false;
                if (envelope_->keyAt(key.time) != nullptr) {
                    std::string time;
                    appendNumber(time, key.time);
                    fail(at, "a second key at time " + time + " in this channel");
                }
            }
            lastTime_ = key.time;
            envelope_->addKey(key);
            document_.envelopes.back().keysEnd = line.next;
            if (--keysLeft_ == 0) {
                state_ = State::Behaviors;
            }
            return;
        }
        case State::Behaviors:
            if (keyword != "Behaviors") {
                fail(at, "expected Behaviors after the envelope's keys");
            }
            integer(words, "a behavior code", 0, INT32_MAX);
            integer(words, "a behavior code", 0, INT32_MAX);
            end(words);
            state_ = State::Close;
            return;
        default:
            if (keyword != "}") {
                fail(at, "expected '}' to close the envelope");
            }
            end(words);
            lastOwnLine_ = line.next;
            state_ = State::Channels;
            return;
    }
}

// Layout's item names: where items of one kind (bones: of one object) share a name, each is
// shown with " (n)", numbered from 1 in file order.
void Reader::nameItems() {
    std::unordered_map<std::string, uint32_t> counts;
    const auto groupKey = [&](const Item& item, const std::string& base) {
        std::string key(1, static_cast<char>('0' + item.kind));
        if (item.kind == ItemKindBone) {
            key += std::to_string(item.owner);
        }
        key += '/';
        key += base;
        return key;
    };
    ItemList& items = scene_.items();
    for (size_t i = 0; i < items.size(); ++i) {
        ++counts[groupKey(items[i], baseNames_[i])];
    }
    std::unordered_map<std::string, uint32_t> numbered;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string key = groupKey(items[i], baseNames_[i]);
        if (counts[key] > 1) {
            items[i].name = baseNames_[i] + " (" + std::to_string(++numbered[key]) + ")";
        }
    }
}

}  // namespace

bool looksLikeLws(std::string_view text) {
    return text.substr(0, 4) == "LWSC" && (text.size() == 4 || text[4] == '\n' || text[4] == '\r');
}

bool readLws(std::string&& text, Scene& scene, std::string* error, SceneProgress* progress) {
    auto document = std::make_shared<Document>();
    document->text = std::move(text);
    Scene parsed;
    try {
        Reader reader(document->text, *document, parsed, progress);
        reader.read();
    } catch (const Failure& failure) {
        if (progress != nullptr) {
            progress->finish();
        }
        if (error != nullptr) {
            *error =
                scene_rules::oneLine(placeOf(document->text, failure.offset) + ": " + failure.what);
        }
        text = std::move(document->text);
        return false;
    }
    if (progress != nullptr) {
        progress->finish();
    }
    parsed.source = std::move(document);
    scene = std::move(parsed);
    return true;
}

}  // namespace sim::lws
