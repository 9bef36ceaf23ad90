// `batch` over many scenes: the steps of one run file applied to each scene given, each scene
// written whole or left as it was, several at once.
//
//   batch MODULE --steps RUNFILE SCENE... (--out-dir DIR | --in-place) [--jobs N]
//
// The module keeps its settings in process-wide state for as long as it is loaded (the keying
// dialog's choices), and the substitute host makes one host current per process, so two
// scenes cannot run in one process at once, nor one after the other without the first
// leaving its settings to the second. Each scene therefore runs in a process of its own: this
// program started again in the one-scene form (`batch MODULE --scene S --steps F --out O
// --report json`), with a fresh copy of the module, exactly as a run of that scene alone.
// N threads (--jobs, by default one per processor) each start one such process at a time and
// wait for it; every scene's result is reported as soon as it is known, so what this process
// holds grows with the jobs in flight, not with the number of scenes.
//
// The bare one-scene form (`batch MODULE --scene SCENE --steps RUNFILE [--out OUT]`) is
// handed to batchCommand (run_command.cpp) as it stands.
#pragma once

#include <string>
#include <vector>

namespace fennrake_host {

int batchScenesCommand(const std::vector<std::string>& arguments);

}  // namespace fennrake_host
