// What the .lws reader keeps of a file for writing it back: the whole text, and for each item
// the places of the lines the host's model can change (its channel envelopes, its lock line,
// its limit lines) with the values they held. The writer copies everything else byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/scene.h"

namespace sim::lws {

inline constexpr size_t kNoLine = SIZE_MAX;

// A 128-bit fingerprint of a set of keys: the sum, in two independent lanes, of a mixed hash
// of each key's numbers that a .lws Key line holds (in any order). The writer compares it to tell
// a channel the run did not touch without reading the file's key lines again; two different
// sets of keys share a fingerprint with a chance of about 2^-128.
struct KeyPrint {
    uint64_t lanes[2] = {0, 0};
    void add(const KeyData& key);
    bool operator==(const KeyPrint&) const = default;
};
KeyPrint printOf(const Envelope& envelope);

// A whole line of the file: [begin, next) with its line end.
struct LineSpan {
    size_t begin = kNoLine;
    size_t next = kNoLine;
    bool present() const { return begin != kNoLine; }
};

// A channel's envelope block: the count line starts at `countLine`, the key lines run from
// `keysBegin` to `keysEnd` (where the Behaviors line starts).
struct EnvelopeSpan {
    size_t countLine = 0;
    size_t keysBegin = 0;
    size_t keysEnd = 0;
    uint32_t keyCount = 0;
    uint8_t slot = 0;
    KeyPrint print;  // of the keys as read
};

struct ItemRecord {
    ItemId id = 0;
    int32_t kind = 0;
    bool hasFileId = false;
    uint32_t fileId = 0;         // the item id the file wrote, when it wrote one
    uint32_t firstEnvelope = 0;  // index into Document::envelopes
    uint32_t envelopeCount = 0;
    LineSpan lock;                   // LockedChannels
    uint64_t lockMask = 0;           // as the file wrote it, bits above the nine channels too
    std::array<LineSpan, 9> limits;  // XLimits ... SZLimits, by slot
    std::array<AxisLimit, 9> limitValues{};  // as read (rotation in radians)
    size_t insertAt = 0;  // where a lock or limit line the item did not have goes
    std::array<double, 3> restPosition{};
    std::array<double, 3> restRotation{};  // radians
};

class Document : public SceneSource {
  public:
    std::string text;
    int version = 0;
    std::vector<ItemRecord> items;  // in the scene's item order
    std::vector<EnvelopeSpan> envelopes;
    // The scene values as read, which the writer requires unchanged (the file's own lines
    // hold them).
    double frameRate = 0.0;
    double currentTime = 0.0;
    LineSpan currentFrameLine;  // rewritten when a run moved the current time
    int32_t previewFirstFrame = 0;
    int32_t previewLastFrame = 0;
};

// The .lws document a scene was read from; null when it was not read from a .lws file.
inline const Document* documentOf(const Scene& scene) {
    return dynamic_cast<const Document*>(scene.source.get());
}

}  // namespace sim::lws
