// The targets the benchmarks must meet, judged from the figures measured in this run and
// printed as a PASS/FAIL table after Google Benchmark's report.
#pragma once

#include <cstdio>

namespace bench {

// Prints one line per measured case: rig, work, fastest time, per unit, host calls per unit
// and the plug-in's peak bytes.
void printFigures(std::FILE* out);

// Prints the table; returns false when a measured target failed, or, with `everyCase` (a run
// of every case), when one was not measured. Targets whose cases were not run (filtered out, or
// skipped with an error) are shown as not measured.
bool printTargets(std::FILE* out, bool everyCase);

}  // namespace bench
