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

const SceneFileFacts& sceneFileFacts();

// The rig case, the growth cases "scenefile.bones/N" and "scenefile.selection/N" (10^4 and
// 10^5; the whole run of fennrake-host) and "command.Tallimorph/N" (10^3 to 10^5 selected).
void registerSceneFileBenchmarks();

}  // namespace bench
