// What a run changed and what crossed the boundary, written for reading.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/change_journal.h"
#include "sim/host.h"
#include "sim/scene.h"

namespace fennrake_host {

// The keys of one channel, packed: time, value and shape in 24 bytes a key, the other
// attributes (tension, continuity, bias, curve parameters) kept aside only for the keys whose
// attributes are not all zero (most keys have none). Unpacking gives back every attribute bit
// for bit.
class PackedKeys {
  public:
    PackedKeys() = default;
    explicit PackedKeys(const sim::Envelope& envelope);
    std::vector<sim::KeyData> unpack() const;
    // Whether the envelope holds the same keys (KeyData's ==, in time order), read in place.
    bool sameAs(const sim::Envelope& envelope) const;

  private:
    struct Key {
        double time;
        double value;
        int32_t shape;
        uint32_t extra;  // 1 + the index of its attributes in extras_; 0: all zero
    };
    struct Extra {
        double tension;
        double continuity;
        double bias;
        std::array<double, 4> params;
    };
    sim::KeyData keyAt(const Key& packed) const;

    std::vector<Key> keys_;
    std::vector<Extra> extras_;
};

// The animation state of a scene that a command can change: every item's keys, limits and
// the selection.
struct SceneSnapshot {
    struct ItemState {
        ItemId id = 0;
        std::string name;
        std::string label;  // the name a user gives to find it: NAME, or OWNER/NAME for a bone
                            // whose name is shared
        std::vector<PackedKeys> keys;  // per channel slot
        std::array<std::array<sim::AxisLimit, 3>, 3> limits{};
    };
    std::vector<ItemState> items;
    std::vector<ItemId> selection;
    int32_t dynamicUpdate = 0;

    static SceneSnapshot take(const sim::Scene& scene);
};

// Number formatting for reports: up to 6 significant digits, locale-independent.
std::string shortNumber(double value);
// The name of an item for a report, or its id in hex when the scene has no such item.
std::string itemLabel(const sim::Scene& scene, ItemId id);

// A key that differs between two snapshots: added (no before), removed (no after) or changed.
struct KeyChange {
    std::string item;
    int slot = 0;
    double time = 0.0;
    std::optional<sim::KeyData> before;
    std::optional<sim::KeyData> after;
};

struct LimitChange {
    std::string item;
    int slot = 0;
    sim::AxisLimit before;
    sim::AxisLimit after;
};

// What differs between two snapshots, in item order, channel by channel, by time.
struct ChangeSet {
    std::vector<KeyChange> keys;
    std::vector<LimitChange> limits;
    std::vector<std::string> itemsAdded;    // only in the second snapshot
    std::vector<std::string> itemsRemoved;  // only in the first
    bool empty() const {
        return keys.empty() && limits.empty() && itemsAdded.empty() && itemsRemoved.empty();
    }
};

// Items are paired by id (one scene before and after a run) or by label (two scene files).
enum class Pairing { ById, ByLabel };
ChangeSet compareSnapshots(const SceneSnapshot& before, const SceneSnapshot& after,
                           Pairing pairing);
// The same as compareSnapshots(before, SceneSnapshot::take(scene), Pairing::ById), read from
// the scene as it stands instead of from a second copy of its keys.
ChangeSet compareWithScene(const SceneSnapshot& before, const sim::Scene& scene);
// The same for a run whose host wrote through `journal` (sim::Host::keepChangesIn): only the
// channels and limits the host wrote are compared with what they were, items paired by id.
ChangeSet compareWithJournal(const sim::ChangeJournal& journal, const sim::Scene& scene);

// Prints the changes, for reading (rotations in degrees).
void printChanges(std::ostream& out, const ChangeSet& changes, double frameRate);
// The changes as JSON: {"keys": [...], "limits": [...]} (and "itemsAdded", "itemsRemoved"
// when there are any); values in the units of the scene files (rotations in degrees).
nlohmann::json changesJson(const ChangeSet& changes, double frameRate);
// The same written as it is made, one change at a time (for reports of any size).
void writeChangesJson(std::ostream& out, const ChangeSet& changes, double frameRate);
// The name of a channel slot: X Y Z H P B SX SY SZ.
const char* slotName(int slot);

// The meaning of an activation's result.
std::string describeResult(int32_t result);

}  // namespace fennrake_host
