// What `diff` compares beyond keys and limits (sim/cli/report.h, ChangeSet): every other field a
// scene file holds, at the top level (frame rate, current time, preview range, dynamic update,
// build, desktop, selection, the order of the items) and per item (kind, owner, alternate
// name, name selector, locks, bone initial vectors, keyable channels, host faults).
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "sim/scene.h"

namespace fennrake_host {

struct FieldChange {
    std::string item;  // "" for a field of the scene
    std::string field;
    nlohmann::json before;
    nlohmann::json after;
};

// The fields that differ from `first` to `second`, the scene's first, then item by item in the
// first scene's order; items are paired by the name a user gives them (OWNER/BONE for a bone
// whose name is shared), as the key changes are.
std::vector<FieldChange> compareSceneFields(const sim::Scene& first, const sim::Scene& second);

// "Fields changed (item, field, before -> after):" and one line each, or "(none)".
void printFieldChanges(std::ostream& out, const std::vector<FieldChange>& changes);
nlohmann::json fieldChangesJson(const std::vector<FieldChange>& changes);

}  // namespace fennrake_host
