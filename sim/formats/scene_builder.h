// The second half of the scene reader: the items as the file gave them (checked for their JSON
// types by sim/formats/json/json_reader.cpp) become items of a Scene, once the rules of the format
// hold for them: kinds and owners, limits of the ids, frame times, one key per time, names that
// identify one item. Items are added as soon as they are complete; when the frame rate comes after
// the items in the file, their frame times wait for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sim/formats/scene_rules.h"
#include "sim/scene.h"

namespace sim {

struct ReadFailure {
    std::string where;  // a JSON path, or "line L, column C"
    std::string what;
};

struct PendingKey {
    KeyData key;
    int64_t frame = 0;
    bool byFrame = false;  // key.time is still to be computed from the frame
};

struct PendingChannel {
    bool given = false;
    bool objectForm = false;  // {"keys": [...]}: the keys' path has ".keys"
    int32_t keyable = 1;
    std::vector<PendingKey> keys;
};

struct PendingItem {
    size_t index = 0;
    int32_t kind = -1;
    bool hasName = false;
    bool hasOwner = false;
    bool hasVectors = false;
    std::string name;
    std::string owner;
    std::optional<std::string> altName;
    int32_t nameSelector = 1;
    std::array<PendingChannel, 9> channels;
    std::array<std::array<AxisLimit, 3>, 3> limits{};
    std::array<int32_t, 3> lockMasks{};
    std::array<double, 3> initialPosition{};
    std::array<double, 3> initialRotation{};
    bool nullName = false;
    std::array<int64_t, 9> nullEnvelopeAt{};  // entry of hostFaults.nullEnvelope per slot, or -1
    bool hasGroupLength = false;
    int32_t groupLength = -1;

    // Back to an empty item, keeping the room of the key lists.
    void reset(size_t itemIndex);
};

class SceneBuilder {
  public:
    explicit SceneBuilder(Scene& scene) : scene_(scene) {}

    void setSecondsPerFrame(double secondsPerFrame) {
        secondsPerFrame_ = secondsPerFrame;
        timingKnown_ = true;
    }
    bool timingKnown() const { return timingKnown_; }
    double secondsPerFrame() const { return secondsPerFrame_; }

    // Adds the item to the scene, or keeps it until the frame rate is known.
    bool addItem(PendingItem& item, ReadFailure& failure);
    // After the whole file: the items kept back, owners that must be unique, the selection.
    bool finish(const std::vector<std::string>& selection, ReadFailure& failure);

  private:
    bool build(PendingItem& item, ReadFailure& failure);
    bool keyTimes(PendingItem& item, ReadFailure& failure) const;

    Scene& scene_;
    double secondsPerFrame_ = 0.0;
    bool timingKnown_ = false;
    std::vector<PendingItem> deferred_;
    scene_rules::NameTable objects_;  // the objects so far, by name
    std::unordered_map<ItemId, uint32_t> bonesPerOwner_;
    std::array<uint64_t, 5> itemsOfKind_{};
    std::vector<std::pair<size_t, ItemId>> bones_;  // (item index, owner) in file order
};

}  // namespace sim
