// The .lws reader: one pass over the lines, keyword by keyword, straight into a Scene and the
// Document that remembers where each changeable line stands. Blocks other than a channel's
// envelope are only counted for their nesting; plug-in data (Plugin ... EndPlugin) is not
// looked into at all.
#include "sim/formats/lws/lws_reader.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

#include "sim/formats/lws/lws_reading.h"
#include "sim/formats/scene_file.h"
#include "sim/formats/scene_rules.h"

namespace sim::lws {

namespace reading {

// Checks the two opening lines before read() starts its loop. The first must be exactly "LWSC":
// even a trailing space makes it differ.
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
    // Older versions get their own message, because their key times are in frames and would be
    // misread as seconds.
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
    // The whole text is searched before any line is read, so a NUL is refused even inside plug-in
    // data or a block that is otherwise skipped.
    const void* nul = std::memchr(text_.data(), '\0', text_.size());
    if (nul != nullptr) {
        fail(static_cast<size_t>(static_cast<const char*>(nul) - text_.data()),
             "a NUL byte in the file");
    }
    header();
    Line line;
    while (cursor_.next(line)) {
        // True on every 65536th line, which keeps progress calls rare.
        if (progress_ != nullptr && (line.number & 0xFFFF) == 0) {
            progress_->advance(line.begin, text_.size());
        }
        Words words(text_.substr(line.begin, line.end - line.begin), line.begin);
        const std::string_view keyword = words.next();
        // Nothing but a line starting with EndPlugin ends this. Braces in plug-in data never reach
        // depth_, and a second Plugin line is not counted as nested.
        if (inPlugin_) {
            inPlugin_ = keyword != "EndPlugin";
            continue;
        }
        // Blank lines mean nothing except where a key count or a key is due; there envelopeLine()
        // has to see them.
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
            // The states from EnvelopeOpen to Close, all within one channel's envelope.
            default:
                envelopeLine(line, words, keyword);
                break;
        }
    }
    if (inPlugin_) {
        fail(pluginOffset_, "a Plugin block without EndPlugin");
    }
    // After an item's last channel the state may still be Channels with none left, which is a
    // proper end. Any other state but Top, or an open block, means the file was cut short.
    if ((state_ != State::Top && !(state_ == State::Channels && channelsLeft_ == 0)) ||
        depth_ > 0) {
        fail(text_.size(), "unexpected end of the file inside a block");
    }
    // No further item comes to close the last one, so it is done here.
    closeItem();
    if (!sawFrameRate_) {
        fail(text_.size(), "the scene has no FramesPerSecond line");
    }
    // Worked out only now because CurrentFrame may stand before FramesPerSecond. Frame 50 at 25
    // frames per second gives about 2 seconds.
    const double spf = scene_rules::secondsPerFrame(scene_.frameRate);
    scene_.currentTime = currentFrame_ * spf;
    document_.frameRate = scene_.frameRate;
    document_.currentTime = scene_.currentTime;
    document_.previewFirstFrame = scene_.previewFirstFrame;
    document_.previewLastFrame = scene_.previewLastFrame;
    // Must wait until all items are read: whether a name gets a number depends on items further
    // down.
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
        // A block closed after an item was added counts as part of that item, so closeItem() will
        // not place new lines inside or before it.
        if (depth_ == 0 && item_ != nullptr) {
            lastOwnLine_ = line.next;
        }
        return;
    }
    // Braces are handled above this check, so nesting is still followed; a Plugin or item keyword
    // inside such a block has no effect.
    if (depth_ > 0) {
        return;  // inside a block of something else: kept as it is
    }
    if (keyword == "Plugin") {
        inPlugin_ = true;
        // Kept for the error at the end of the file, which then points to the block that was left
        // open.
        pluginOffset_ = words.offset();
        return;
    }
    // itemLine() is tried only for keywords sceneLine() does not know. Its result is not needed,
    // since an unknown line simply stays in the text.
    if (!sceneLine(line, words, keyword)) {
        itemLine(line, words, keyword);
    }
}

// Returns false before end() for a foreign keyword, so the words on a line it does not know are
// never judged.
bool Reader::sceneLine(const Line& line, Words& words, std::string_view keyword) {
    const size_t at = words.offset();
    // Refuses repeats by index: 0 for CurrentFrame, 1 and 2 for the preview frames. The frame rate
    // has its own flag, because read() also requires that line.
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
        // Stays in frames until read() knows the rate.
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

// Layout's item names: where items of one kind (bones: of one object) share a name, each is
// shown with " (n)", numbered from 1 in file order.
void Reader::nameItems() {
    std::unordered_map<std::string, uint32_t> counts;
    const auto groupKey = [&](const Item& item, const std::string& base) {
        std::string key(1, static_cast<char>('0' + item.kind));
        if (item.kind == ItemKindBone) {
            key += std::to_string(item.owner);
        }
        // The slash keeps owner and name apart: for bones of kind 4, owner 1 with "2x" gives
        // "41/2x" and owner 12 with "x" gives "412/x".
        key += '/';
        key += base;
        return key;
    };
    ItemList& items = scene_.items();
    // The first pass counts, the second numbers, so the first of several equal names is numbered
    // too: lights Lamp, Key, Lamp become "Lamp (1)", "Key", "Lamp (2)".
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

}  // namespace reading

bool looksLikeLws(std::string_view text) {
    // The fifth byte must be a line end or absent, so "LWSC5" is refused.
    return text.substr(0, 4) == "LWSC" && (text.size() == 4 || text[4] == '\n' || text[4] == '\r');
}

bool readLws(std::string&& text, Scene& scene, std::string* error, SceneProgress* progress) {
    auto document = std::make_shared<Document>();
    // Moved before the Reader is made, because the Reader works on a view of this string, which
    // must stay in place while it reads.
    document->text = std::move(text);
    // Filled apart from the caller's scene, which is replaced only after read() has succeeded.
    Scene parsed;
    try {
        reading::Reader reader(document->text, *document, parsed, progress);
        reader.read();
    } catch (const reading::Failure& failure) {
        if (progress != nullptr) {
            progress->finish();
        }
        // The place is looked up in document->text, so this has to come before the text is moved
        // back to the caller.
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
    // From here the scene shares ownership of the document, and with it the text.
    parsed.source = std::move(document);
    scene = std::move(parsed);
    return true;
}

}  // namespace sim::lws
