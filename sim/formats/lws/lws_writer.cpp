// The .lws writer back into the file a scene was read from: the edits (a changed channel's
// count and key lines, changed lock and limit lines, limit lines that came or went) in file
// order, and the bytes between them copied as they are.
#include "sim/formats/lws/lws_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "sim/formats/lws/lws_document.h"
#include "sim/formats/lws/lws_text.h"
#include "sim/formats/lws/lws_writing.h"
#include "sim/formats/scene_file.h"
#include "sim/formats/scene_rules.h"

namespace sim::lws {

namespace {

// An empty range (begin == end) is an insertion, and an empty text removes the range. Ranges must
// not overlap, since emit copies what lies between them in one forward pass.
struct Edit {
    size_t begin;  // the bytes [begin, end) of the file are replaced by `text`
    size_t end;
    std::string text;
};

// Unlike ==, this tells 0 from -0, which are written differently, and finds a NaN equal to itself.
bool sameBits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Whether two keys hold the same numbers, bit for bit, where the file has a place for them.
bool sameKey(const KeyData& a, const KeyData& b) {
    // These are the same fields that KeyPrint::add sums. Curve parameters 0 and 1 are left out
    // here because unplacedValues refuses a key where they are not zero.
    return sameBits(a.time, b.time) && sameBits(a.value, b.value) && a.shape == b.shape &&
           sameBits(a.tension, b.tension) && sameBits(a.continuity, b.continuity) &&
           sameBits(a.bias, b.bias) && sameBits(a.params[2], b.params[2]) &&
           sameBits(a.params[3], b.params[3]);
}

// A key line of the file as read: its numbers, where it stands, and its sixth curve number.
struct FileKey {
    KeyData key;
    // [begin, next) takes in the line end, so copying that range keeps the line whole.
    size_t begin = 0;
    size_t next = 0;
    // A view into the document's text, kept as characters so that it goes back out exactly as it
    // was spelled.
    std::string_view sixth;
};

std::string_view indentOf(std::string_view text, size_t lineBegin) {
    size_t end = lineBegin;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) {
        ++end;
    }
    return text.substr(lineBegin, end - lineBegin);
}

// The frame number that reads back as exactly this time (frame x 1 / rate, as the reader
// computes it).
bool frameOfTime(double time, double frameRate, double& frame) {
    // The search must multiply by the same seconds per frame as the reader, or the bits would not
    // meet.
    const double spf = scene_rules::secondsPerFrame(frameRate);
    const double nearest = time * frameRate;
    double below = nearest;
    double above = nearest;
    for (int step = 0; step <= 8; ++step) {
        // The whole number comes first, so that a frame such as 3 is preferred to a neighbouring
        // double that gives the same time. The other candidates move outwards by one double a
        // step, for times between frames.
        for (const double candidate : {std::nearbyint(nearest), above, below}) {
            if (sameBits(candidate * spf, time)) {
                frame = candidate;
                return true;
            }
        }
        above = std::nextafter(above, HUGE_VAL);
        below = std::nextafter(below, -HUGE_VAL);
    }
    return false;
}

// Works in two passes: collect compares the scene with the document and gathers edits, then emit
// writes the text with those edits applied. Every refusal happens in collect, before a byte has
// reached the sink. Edits pile up in the object and are not cleared, so one BackWriter serves one
// write. The scene and document are held by reference and must outlive it.
class BackWriter {
  public:
    BackWriter(const Scene& scene, const Document& document)
        : scene_(scene), doc_(document), text_(document.text) {}

    bool collect(std::string* error);
    bool emit(PieceWriter& out);

  private:
    void fileKeys(const EnvelopeSpan& span, std::vector<FileKey>& keys) const;
    void envelope(const EnvelopeSpan& span, const Envelope& envelope);
    bool limitsAndLock(const Item& item, const ItemRecord& record, std::string* error);
    std::string_view lineEndAt(size_t lineBegin) const {
        const size_t newline = text_.find('\n', lineBegin);
        // The test against lineBegin keeps the look back at newline - 1 inside this line, and
        // inside the text when the newline is its first byte. A last line without a newline gets
        // "\n".
        return newline != std::string_view::npos && newline > lineBegin &&
                       text_[newline - 1] == '\r'
                   ? std::string_view("\r\n")
                   : std::string_view("\n");
    }

    const Scene& scene_;
    const Document& doc_;
    std::string_view text_;
    std::vector<Edit> edits_;
    std::vector<FileKey> keys_;  // one envelope's, reused
};

void BackWriter::fileKeys(const EnvelopeSpan& span, std::vector<FileKey>& keys) const {
    keys.clear();
    // Line offsets are relative to the start of the key lines.
    Line line;
    // The cursor sees the key lines alone, so its offsets need keysBegin added to become offsets
    // in the file.
    LineCursor lines(text_.substr(span.keysBegin, span.keysEnd - span.keysBegin));
    while (lines.next(line)) {
        const size_t begin = span.keysBegin + line.begin;
        Words words(text_.substr(begin, line.end - line.begin), begin);
        words.next();  // Key
        FileKey key;
        // The reader has checked every number: they read as they did then.
        parseNumber(words.next(), key.key.value);
        parseNumber(words.next(), key.key.time);
        int64_t shape = 0;
        parseInteger(words.next(), shape);
        key.key.shape = static_cast<int32_t>(shape);
        parseNumber(words.next(), key.key.tension);
        parseNumber(words.next(), key.key.continuity);
        parseNumber(words.next(), key.key.bias);
        parseNumber(words.next(), key.key.params[2]);
        parseNumber(words.next(), key.key.params[3]);
        key.sixth = words.next();
        key.begin = begin;
        key.next = span.keysBegin + line.next;
        keys.push_back(key);
    }
    // The file may list keys out of time order, but the merge in envelope() walks both lists
    // forwards by time. Keys at equal times keep their order in the file.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const FileKey& a, const FileKey& b) { return a.key.time < b.key.time; });
}

void BackWriter::envelope(const EnvelopeSpan& span, const Envelope& envelope) {
    // The cheap test first: count and print together spare an unchanged channel from having its
    // lines parsed again.
    if (envelope.size() == span.keyCount && printOf(envelope) == span.print) {
        return;  // the keys as read
    }
    // The print can differ while the keys match one by one, so the file's keys are read again and
    // compared exactly before anything is rewritten.
    fileKeys(span, keys_);
    bool same = envelope.size() == keys_.size();
    size_t k = 0;
    // `same` starts out false when the counts differ, so k never runs past keys_.
    for (const Envelope::Node* node = envelope.first(); same && node != nullptr;
         node = Envelope::next(node), ++k) {
        same = sameKey(Envelope::data(node), keys_[k].key);
    }
    if (same) {
        return;
    }
    const std::string_view end = lineEndAt(span.countLine);
    const std::string_view countIndent = indentOf(text_, span.countLine);
    // New key lines take the indent of the file's earliest key, or that of the count line when the
    // file had no keys to copy it from.
    const std::string_view keyIndent =
        keys_.empty() ? countIndent : indentOf(text_, keys_.front().begin);
    // One edit covers everything from the count line to the end of the last key line, so removed
    // keys vanish simply by not being written again.
    Edit edit{span.countLine, span.keysEnd, {}};
    std::string& out = edit.text;
    // With the count unchanged its line is copied as it stands, with its own spacing; otherwise it
    // is built anew from the indent, the number and the line end.
    if (envelope.size() == span.keyCount) {
        out.append(text_.substr(span.countLine, span.keysBegin - span.countLine));
    } else {
        out += countIndent;
        out += std::to_string(envelope.size());
        out += end;
    }
    // Both in time order: a key of the file at the same time gives its sixth number, and its
    // whole line when nothing else of it changed.
    size_t match = 0;
    // With file keys at 0, 1 and 2 and scene keys at 0, 1.5 and 2, the lines for 0 and 2 are
    // copied. For 1.5 `match` steps past 1 and stops at 2, whose time differs, so a new line is
    // written with "0" as its sixth number.
    for (const Envelope::Node* node = envelope.first(); node != nullptr;
         node = Envelope::next(node)) {
        const KeyData key = Envelope::data(node);
        while (match < keys_.size() && keys_[match].key.time < key.time) {
            ++match;
        }
        const FileKey* file = match < keys_.size() && sameBits(keys_[match].key.time, key.time)
                                  ? &keys_[match]
                                  : nullptr;
        if (file != nullptr && sameKey(file->key, key)) {
            out.append(text_.substr(file->begin, file->next - file->begin));
        } else {
            appendKeyLine(out, keyIndent, key, file != nullptr ? file->sixth : "0",
                          file != nullptr ? lineEndAt(file->begin) : end);
        }
    }
    edits_.push_back(std::move(edit));
}

bool BackWriter::limitsAndLock(const Item& item, const ItemRecord& record, std::string* error) {
    // At the end of the text there is no following line to take the line end from, so the lock
    // line's position is used instead.
    const std::string_view end =
        lineEndAt(record.insertAt < text_.size() ? record.insertAt : record.lock.begin);
    // A line put at the end of a file that ends without a line end starts a line of its own.
    const bool openLast = record.insertAt == text_.size() && !text_.empty() && text_.back() != '\n';
    // For an open last line the line end moves from the back to the front: "XLimits 0 1\n" goes in
    // as "\nXLimits 0 1". Several such lines then follow one another correctly and the file still
    // ends without a line end. `line` must end with `end`, because that many characters are cut
    // off.
    const auto insert = [&](std::string line) {
        edits_.push_back({record.insertAt, record.insertAt,
                          openLast ? std::string(end) + line.substr(0, line.size() - end.size())
                                   : std::move(line)});
    };
    // Slots run through the triples in order: slot 4 is limits[1][1], written as PLimits.
    for (int slot = 0; slot < 9; ++slot) {
        const AxisLimit& limit =
            item.limits[static_cast<size_t>(slot / 3)][static_cast<size_t>(slot % 3)];
        const LineSpan& span = record.limits[static_cast<size_t>(slot)];
        const AxisLimit& was = record.limitValues[static_cast<size_t>(slot)];
        // Compared in the scene's own units, so an unchanged rotation limit never goes through
        // degrees and its line keeps its spelling.
        if (span.present() && limit.enabled && sameBits(limit.min, was.min) &&
            sameBits(limit.max, was.max)) {
            continue;
        }
        if (!span.present() && !limit.enabled) {
            continue;
        }
        // The range reaches span.next, so the line end goes too and no blank line is left behind.
        if (span.present() && !limit.enabled) {
            edits_.push_back({span.begin, span.next, {}});
            continue;
        }
        std::string line(span.present() ? indentOf(text_, span.begin) : std::string_view());
        line += kLimitKeywords[slot];
        std::string why;
        // Edits gathered so far stay in edits_ after a failure; writeLws then skips emit, so they
        // are never written.
        if (!appendLimit(line, slot, limit, &why)) {
            if (error != nullptr) {
                *error = "item '" + item.name + "': " + why;
            }
            return false;
        }
        if (span.present()) {
            line += lineEndAt(span.begin);
            edits_.push_back({span.begin, span.next, std::move(line)});
        } else {
            line += end;
            insert(std::move(line));
        }
    }
    const uint64_t bits = lockBits(item);
    // Without a line in the file, one is added only when some channel is locked. With one, only
    // the nine channel bits are compared.
    if (record.lock.present() ? bits != (record.lockMask & 0x1FF) : bits != 0) {
        // Layout's bits above the nine channels stay as the file had them.
        std::string line(record.lock.present() ? indentOf(text_, record.lock.begin)
                                               : std::string_view());
        line += "LockedChannels ";
        // A lockMask of 0x203 with new bits 5 keeps 0x200 and gives 0x205, written in decimal as
        // 517.
        line += std::to_string((record.lockMask & ~uint64_t{0x1FF}) | bits);
        if (record.lock.present()) {
            line += lineEndAt(record.lock.begin);
            edits_.push_back({record.lock.begin, record.lock.next, std::move(line)});
        } else {
            line += end;
            insert(std::move(line));
        }
    }
    return true;
}

bool BackWriter::collect(std::string* error) {
    const auto refuse = [&](const std::string& what) {
        if (error != nullptr) {
            *error = what;
        }
        return false;
    };
    // No edit is made for these values, so a change is refused rather than silently lost.
    if (!sameBits(scene_.frameRate, doc_.frameRate) ||
        scene_.previewFirstFrame != doc_.previewFirstFrame ||
        scene_.previewLastFrame != doc_.previewLastFrame) {
        return refuse(
            "the frame rate or preview range changed: a .lws file is written back "
            "with its keys, locks, limits and current frame changed only");
    }
    if (!sameBits(scene_.currentTime, doc_.currentTime)) {
        // The time a run was given: the current frame Layout would save.
        double frame = 0.0;
        const LineSpan& span = doc_.currentFrameLine;
        if (!span.present() || !frameOfTime(scene_.currentTime, scene_.frameRate, frame)) {
            return refuse(
                "the current time has no place in this .lws file (no CurrentFrame "
                "line, or no frame number gives that time)");
        }
        std::string line(indentOf(text_, span.begin));
        line += "CurrentFrame ";
        appendNumber(line, frame);
        line += lineEndAt(span.begin);
        edits_.push_back({span.begin, span.next, std::move(line)});
    }
    const ItemList& items = scene_.items();
    if (items.size() != doc_.items.size()) {
        return refuse(
            "items were added or removed: a .lws file is written back with the items "
            "it had");
    }
    // Items and records are paired by position, so the same items in another order are refused by
    // the id test below.
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const ItemRecord& record = doc_.items[i];
        if (item.id != record.id || item.kind != record.kind) {
            return refuse("the items changed: a .lws file is written back with the items it had");
        }
        const std::string unplaced = unplacedValues(item);
        if (!unplaced.empty()) {
            return refuse(unplaced +
                          " has no place in a .lws file: write the scene as JSON "
                          "to keep it");
        }
        // Compared with what the reader recorded, since no edit exists for rest vectors.
        for (size_t j = 0; j < 3; ++j) {
            if (!sameBits(item.initialPosition[j], record.restPosition[j]) ||
                !sameBits(item.initialRotation[j], record.restRotation[j])) {
                return refuse("item '" + item.name +
                              "': its rest vectors changed: a .lws file "
                              "is written back with the ones it had");
            }
        }
        // Channels the file had no envelope for hold no keys unless a command added some.
        uint32_t given = 0;
        // An item's envelopes stand in one run of doc_.envelopes from firstEnvelope on. `given`
        // gets one bit per slot, so that the loop below can find the channels that were left out.
        for (uint32_t e = 0; e < record.envelopeCount; ++e) {
            const EnvelopeSpan& span = doc_.envelopes[record.firstEnvelope + e];
            given |= 1u << span.slot;
            envelope(span, item.envelope(span.slot));
        }
        for (size_t slot = 0; slot < item.channelCount(); ++slot) {
            if ((given & (1u << slot)) == 0 && !item.channels[slot].envelope.empty()) {
                return refuse("item '" + item.name + "' has keys in channel " +
                              channelName(static_cast<int>(slot)) +
                              ", for which its .lws file has no envelope");
            }
        }
        if (!limitsAndLock(item, record, error)) {
            return false;
        }
    }
    // At the same offset an insertion must come before a replacement. If {100, 140} ran before
    // {100, 100}, emit would stand at 140 and the length 100 - 140 would wrap round. The stable
    // sort keeps lines inserted at one offset as they were gathered: limits by slot, then the lock
    // line.
    std::stable_sort(edits_.begin(), edits_.end(), [](const Edit& a, const Edit& b) {
        return a.begin < b.begin || (a.begin == b.begin && a.end == a.begin && b.end != b.begin);
    });
    return true;
}

bool BackWriter::emit(PieceWriter& out) {
    size_t at = 0;
    for (const Edit& edit : edits_) {
        if (!out.pass(text_.substr(at, edit.begin - at))) {
            return false;
        }
        // pass has already taken the bytes before the edit, so adding to the buffer now keeps file
        // order. A removal adds nothing and merely moves `at` past the old bytes.
        out.buffer() += edit.text;
        at = edit.end;
    }
    // The bytes after the last edit, or the whole text when there were no edits; drain(true) then
    // hands over the remainder, however small.
    return out.pass(text_.substr(at)) && out.drain(true);
}

}  // namespace

bool writeLws(const Scene& scene, const ChunkSink& sink, std::string* error,
              SceneProgress* progress) {
    PieceWriter out(sink);
    std::string reason;
    bool ok = false;
    // A scene with a document is patched back into its text; one without is written from nothing.
    if (const Document* document = documentOf(scene)) {
        BackWriter writer(scene, *document);
        // The && keeps emit from running after a refusal.
        ok = writer.collect(&reason) && writer.emit(out);
    } else {
        ok = writeNewLws(scene, out, &reason) && out.drain(true);
    }
    // Progress is finished on failure as well as on success.
    if (progress != nullptr) {
        progress->finish();
    }
    // `reason` stays local until here, so that a failed sink leaves the caller's `error` as it
    // was.
    if (!ok && error != nullptr && !out.failed()) {
        *error = scene_rules::oneLine(reason);
    }
    return ok;
}

}  // namespace sim::lws
