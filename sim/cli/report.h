// What a run changed and what crossed the boundary, written for reading.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/host.h"
#include "sim/scene.h"

namespace fennrake_host {

// The animation state of a scene that a command can change: every item's keys, limits and
// the selection.
struct SceneSnapshot {
    struct ItemState {
        ItemId id = 0;
        std::string name;
        std::vector<std::vector<sim::KeyData>> keys;  // per channel slot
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

// Prints the keys and limits that differ between two snapshots of one scene; returns how many
// changes it printed.
int printChanges(std::ostream& out, const SceneSnapshot& before, const SceneSnapshot& after,
                 double frameRate);

// Prints the commands the host received (refused ones marked), the messages shown (decoded
// per the build) and any misuse of the host the module made.
void printHostLog(std::ostream& out, const sim::Host& host, int build);

// The meaning of an activation's result.
std::string describeResult(int32_t result);

}  // namespace fennrake_host
