// The journal of a run's first writes (see sim/change_journal.h).
#include "sim/change_journal.h"

namespace sim {

namespace {

constexpr uint64_t kLimitsSlot = 15;

// The slot fills the low four bits under the item's id: item 3 with slot 2 gives 50, with
// kLimitsSlot 63. A channel slot must stay below 15, or its key would meet that of the limits or
// of another item.
uint64_t noteKey(ItemId item, uint64_t slot) {
    return (static_cast<uint64_t>(item) << 4) | slot;
}

}  // namespace

ChangeJournal::ChangeJournal(const Scene& scene)
    : additions_(scene.additions()),
      selection_(scene.selection),
      dynamicUpdate_(scene.dynamicUpdate) {
    items_.reserve(scene.items().size());
    for (const Item& item : scene.items()) {
        items_.push_back(item.id);
    }
}

void ChangeJournal::noteChannel(const Item& item, int slot) {
    // The range test comes before the insert, so an invalid slot leaves no mark in noted_.
    if (slot < 0 || static_cast<size_t>(slot) >= item.channelCount() ||
        !noted_.insert(noteKey(item.id, static_cast<uint64_t>(slot))).second) {
        return;
    }
    channels_.push_back({item.id, slot, item.envelope(slot).keys()});
}

void ChangeJournal::noteLimits(const Item& item) {
    if (noted_.insert(noteKey(item.id, kLimitsSlot)).second) {
        limits_.push_back({item.id, item.limits});
    }
}

}  // namespace sim
