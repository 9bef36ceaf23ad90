// The targets the benchmarks must meet, judged from the figures measured in this run and
// printed as a PASS/FAIL table after Google Benchmark's report.
#pragma once

#include <cstdio>

namespace bench {

// Prints the table; returns false when a measured target failed. Targets whose cases were
// not run (filtered out, or skipped with an error) are shown as not measured.
bool printTargets(std::FILE* out);

}  // namespace bench
