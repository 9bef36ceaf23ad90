// Shared pieces of the reliability tests: the module loaded from disk, a rig of mirrored items
// with keys and limits, dialog scripts that confirm each keying mode, and a snapshot of
// everything a command can change in the scene.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sim/host.h"
#include "sim/panel.h"
#include "sim/scene.h"

namespace reliability {

using sim::DialogStep;

inline constexpr const char* kCommandNames[] = {
    "Tallimorph",       "Reset_Position", "Reset_Rotation", "Reset_Scalling",
    "Reset_Rotate(HB)", "Reset_Init_Pos", "Reset_Init_Rot", "Reset_Init_Scl",
    "Limits_Copy",      "Limits_Pair",    "Limits_PairFind"};

// Loads a module file once per test program; aborts the program when it cannot be loaded.
inline sim::Module& loadedModule(const std::string& path) {
    static std::unique_ptr<sim::Module> module;
    static std::string loadedPath;
    if (!module || loadedPath != path) {
        std::string error;
        module = sim::Module::load(path, &error);
        if (!module) {
            ADD_FAILURE() << "cannot load " << path << ": " << error;
            std::abort();
        }
        loadedPath = path;
    }
    return *module;
}

// Activates a command as Layout does, with `lookup` (a test's interposer on the host's
// services) as the lookup function the module receives.
inline int32_t runWithLookup(const sim::Module& module, const char* command, sim::Host& host,
                             GlobalLookup lookup) {
    const ServerRecord* server = module.server(command);
    if (server == nullptr) {
        ADD_FAILURE() << "no command " << command;
        return -1;
    }
    host.beginRun();
    return server->activate(0, lookup, host.commandRecord(), nullptr);
}

// Everything a command may change: keys of every channel, limits, selection, dynamic update.
struct Snapshot {
    std::vector<std::vector<sim::KeyData>> envelopes;  // [item * 9 + slot]
    std::vector<std::array<std::array<sim::AxisLimit, 3>, 3>> limits;
    std::vector<ItemId> selection;
    int32_t dynamicUpdate = 0;

    bool operator==(const Snapshot&) const = default;
};

inline Snapshot snapshotOf(const sim::Scene& scene) {
    Snapshot snapshot;
    for (const sim::Item& item : scene.items()) {
        for (size_t slot = 0; slot < 9; ++slot) {
            snapshot.envelopes.push_back(slot < item.channelCount()
                                             ? item.channels[slot].envelope.keys()
                                             : std::vector<sim::KeyData>{});
        }
        snapshot.limits.push_back(item.limits);
    }
    snapshot.selection = scene.selection;
    snapshot.dynamicUpdate = scene.dynamicUpdate;
    return snapshot;
}

// Four objects that form two mirror pairs by name, each with keys inside and around frames 0
// to 10 on X, Y and H (distinct values per item and slot), rotation and position limits, and
// the current time at frame 7. Selected in the order Arm_L, Leg_R, Arm_R, Leg_L, so that both
// place pairs and mirror pairs exist; dynamic update is 2, so its restore shows.
inline void buildRig(sim::Scene& scene) {
    scene.items().clear();
    scene.frameRate = 24.0;
    const double spf = 1.0 / scene.frameRate;
    int n = 0;
    for (const char* name : {"Arm_L", "Leg_R", "Arm_R", "Leg_L"}) {
        sim::Item& item = scene.addObject(name);
        ++n;
        for (int slot : {sim::X, sim::Y, sim::H}) {
            std::vector<sim::KeyData> keys;
            for (double frame : {-1.0 * n, 0.0, 2.5 + n, 7.0, 10.0, 12.0 + n}) {
                sim::KeyData key;
                key.time = frame * spf;
                key.value = 100.0 * n + 10.0 * slot + frame;
                key.shape =
                    static_cast<int32_t>(frame == 7.0 ? sim::Shape::Bezier : sim::Shape::Tcb);
                key.params = {0.1, 0.2 * n, 0.3, 0.4};
                keys.push_back(key);
            }
            item.envelope(slot).setKeys(keys);
        }
        item.limits[sim::Rotation][0] = {true, -1.0, 0.5 * n};
        item.limits[sim::Position][1] = {n % 2 == 0, -2.0 * n, 3.0};
    }
    scene.select({"Arm_L", "Leg_R", "Arm_R", "Leg_L"});
    scene.currentTime = 7 * spf;
    scene.dynamicUpdate = 2;
    scene.build = 2018;
}

inline bool isValueMode(int mode) {
    return mode == 0 || mode == 5 || mode == 6 || mode == 7 || mode == 8;
}
inline bool isRangeMode(int mode) {
    return mode == 2 || mode == 4 || mode == 7 || mode == 8 || mode == 10 || mode == 11;
}
inline bool isSequenceCopyMode(int mode) {
    return mode == 2 || mode == 4 || mode == 10 || mode == 11;
}

// A dialog run that confirms keying mode `mode` (0 to 11) on X, Y and H with Y reversed, over
// frames 0 to 10 (range modes, shifted by 3 in the sequence copy modes) or at frame 0.
inline std::vector<DialogStep> confirmModeSteps(int mode) {
    std::vector<DialogStep> steps = {
        DialogStep::choose("mode", mode), DialogStep::toggle('A', sim::X),
        DialogStep::toggle('A', sim::H), DialogStep::toggle('R', sim::Y),  // also targets Y
        DialogStep::type("Frame", "0")};
    if (mode == 1 || mode == 2 || mode == 6) {  // the modes where "(s)" is not ghosted
        steps.push_back(DialogStep::check('s', true));
    }
    if (isRangeMode(mode)) {
        steps.push_back(DialogStep::type("-", "10"));
    }
    if (isSequenceCopyMode(mode)) {
        steps.push_back(DialogStep::type("Shift", "3"));
    }
    if (isValueMode(mode)) {
        steps.push_back(DialogStep::value(sim::X, 5.0));
        steps.push_back(DialogStep::value(sim::H, 30.0));
    }
    steps.push_back(DialogStep::confirm());
    return steps;
}

}  // namespace reliability
