// Scene files end to end: fennrake-host reading, running one command on and writing large
// generated scenes (bench/make_scene.py), beside Python's json module on the same file; and
// "Tallimorph" through the loaded module with a scripted dialog on growing selections.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// The figures of the 38.7 MiB rig (one object, 4,000 bones, 40 keys on each of nine channels).
// Times are medians over rounds in which every subject ran once, in turn; the ratios are the
// medians of the ratios within each round.
struct SceneFileFacts {
    bool measured = false;
    int rounds = 0;
    double hostSeconds = 0.0;    // fennrake-host run ... --command Reset_Position --out
    double floorSeconds = 0.0;   // fennrake-floor: RapidJSON's reader into its writer, fsync
    double pythonSeconds = 0.0;  // python3 json.load + json.dump to a file, fsync
    double overFloor = 0.0;      // host / floor
    double overPython = 0.0;     // host / python
    std::string python;          // the Python that ran ("Python 3.11.2")
    int64_t hostPeakBytes = 0;   // fennrake-host's peak resident size (the most of any round)
    uint64_t fileBytes = 0;
    uint64_t writtenBytes = 0;        // the scene fennrake-host wrote
    uint64_t compactBytes = 0;        // Python's compact dump of the file, defaults left out
    bool rewrittenIdentical = false;  // the written scene, run again, written byte for byte
};

// The same rig written as Layout's .lws scene file (fennrake-host convert), run through the
// same command in turns with the JSON rig.
struct LwsFileFacts {
    bool measured = false;
    double lwsSeconds = 0.0;   // fennrake-host run ... --scene rig.lws ... --out rig.lws (median)
    double jsonSeconds = 0.0;  // the same on the JSON rig, in the same rounds (median)
    double overJson = 0.0;     // the median over the rounds of the .lws time against the JSON
    int64_t peakBytes = 0;     // fennrake-host's peak resident size on the .lws rig
    uint64_t fileBytes = 0;
    bool rewrittenIdentical = false;  // the written .lws file, run again, written byte for byte
    bool convertedIdentical = false;  // convert rig.lws copy.lws gives the same bytes
};

// The rig of few keys at 10^5 and 10^6 bones (2 keys a channel, 4,000 bones an object), run in
// turns: time and peak resident size of each, the growth as the median of the rounds' ratios.
struct BoneGrowthFacts {
    bool measured = false;
    int rounds = 0;
    uint64_t smallFileBytes = 0;
    uint64_t bigFileBytes = 0;
    double smallSeconds = 0.0;  // medians
    double bigSeconds = 0.0;
    double growth = 0.0;
    int64_t smallPeakBytes = 0;
    int64_t bigPeakBytes = 0;
};

const SceneFileFacts& sceneFileFacts();
const LwsFileFacts& lwsFileFacts();
const BoneGrowthFacts& boneGrowthFacts();

// The rig case (JSON, and as .lws: "scenefile.lws/4000x40"), "scenefile.fewkeys/1000000" (10^5 against 10^6 bones), the growth cases
// "scenefile.bones/N" and "scenefile.selection/N" (10^4 and 10^5; the whole run of
// fennrake-host) and "command.Tallimorph/N" (10^3 to 10^5 selected).
void registerSceneFileBenchmarks();

}  // namespace bench
