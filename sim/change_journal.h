// What the host's writes changed during a run, kept as they happen: the keys of an envelope and
// the limits of an item as they were before the host first wrote them, beside the scene's items,
// selection and dynamic update as the run found them. A report of the run's changes compares
// only what was written with what it was, instead of a copy of the whole scene taken before.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "sim/scene.h"

namespace sim {

class ChangeJournal {
  public:
    struct ChannelBefore {
        ItemId item = 0;
        int slot = 0;
        std::vector<KeyData> keys;  // in time order
    };
    struct LimitsBefore {
        ItemId item = 0;
        std::array<std::array<AxisLimit, 3>, 3> limits{};
    };

    // Begins with the scene as it is now.
    explicit ChangeJournal(const Scene& scene);

    // Called by the host before it writes a channel's keys or an item's limits: the first call
    // for a channel (an item's limits) keeps them as they are; later calls cost a lookup.
    void noteChannel(const Item& item, int slot);
    void noteLimits(const Item& item);

    // In the order they were first written.
    const std::vector<ChannelBefore>& channels() const { return channels_; }
    const std::vector<LimitsBefore>& limits() const { return limits_; }
    // The scene's item ids in order when the journal began.
    const std::vector<ItemId>& itemsBefore() const { return items_; }
    // The scene's count of additions when the journal began (Scene::additions).
    uint64_t additionsBefore() const { return additions_; }
    const std::vector<ItemId>& selectionBefore() const { return selection_; }
    int32_t dynamicUpdateBefore() const { return dynamicUpdate_; }

  private:
    std::vector<ChannelBefore> channels_;
    std::vector<LimitsBefore> limits_;
    // What was noted: an item's id and a channel slot (kLimitsSlot for its limits).
    std::unordered_set<uint64_t> noted_;
    std::vector<ItemId> items_;
    uint64_t additions_ = 0;
    std::vector<ItemId> selection_;
    int32_t dynamicUpdate_ = 0;
};

}  // namespace sim
