// Scene files end to end: fennrake-host reading, running one command on and writing large
// generated scenes (bench/make_scene.py), beside Python's json module on the same file; and
// "Tallimorph" through the loaded module with a scripted dialog on growing selections.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// The figures of the 33 MB rig (one object, 4,000 bones, 40 keys on each of nine channels).
struct SceneFileFacts {
    bool measured = false;
    std::string error;
    double hostSeconds = 0.0;    // fennrake-host run ... --command Reset_Position --out (fastest)
    double pythonSeconds = 0.0;  // python3 json.load + json.dumps of the same file (fastest)
    int64_t hostPeakBytes = 0;   // fennrake-host's peak resident size
    uint64_t fileBytes = 0;
    uint64_t writtenBytes = 0;        // the scene fennrake-host wrote
    uint64_t compactBytes = 0;        // Python's compact dump of the file, defaults left out
    bool rewrittenIdentical = false;  // the written scene, run again, written byte for byte
};

// The same rig written as Layout's .lws scene file (fennrake-host convert), run through the
// same command in alternation with the JSON rig.
struct LwsFileFacts {
    bool measured = false;
    double lwsSeconds = 0.0;   // fennrake-host run ... --scene rig.lws ... --out rig.lws (fastest)
    double jsonSeconds = 0.0;  // the same on the JSON rig, in the same run (fastest)
    int64_t peakBytes = 0;     // fennrake-host's peak resident size on the .lws rig
    uint64_t fileBytes = 0;
    bool rewrittenIdentical = false;  // the written .lws file, run again, written byte for byte
    bool convertedIdentical = false;  // convert rig.lws copy.lws gives the same bytes
};

const SceneFileFacts& sceneFileFacts();
const LwsFileFacts& lwsFileFacts();

// The rig case (JSON, and as .lws: "scenefile.lws/4000x40"), the growth cases "scenefile.bones/N"
// and "scenefile.selection/N" (10^4 and 10^5; the whole run of fennrake-host) and
// "command.Tallimorph/N" (10^3 to 10^5 selected).
void registerSceneFileBenchmarks();

}  // namespace bench
