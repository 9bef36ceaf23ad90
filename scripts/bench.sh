#!/bin/sh
# Builds the benchmarks in build-bench/ (Release) and runs them.
#
#   scripts/bench.sh [fennrake-bench options]
#
# Writes build-bench/bench-results.json (Google Benchmark's JSON report) and
# build-bench/bench-summary.txt (the console report and the PASS/FAIL table of targets).
# Any option is handed to the program, e.g. --benchmark_filter='mode\.CopySequence/'.
# Exit status: the program's, 1 when a measured target failed or, in a run of every case,
# when a target could not be measured.
# The packages it needs (the native build's and python3) are installed first by
# scripts/setup.sh bench, unless FENNRAKE_SKIP_SETUP=1.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"

if [ "${FENNRAKE_SKIP_SETUP:-0}" != 1 ]; then
    bash "$root/scripts/setup.sh" bench
fi

# The "bench" preset of CMakePresets.json: Release, no tests.
cmake -S "$root" --preset bench -B "$build" >/dev/null
cmake --build "$build" --target fennrake-bench

{
    echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
    echo "commit:  $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
} >"$build/bench-summary.txt"

# The program's exit status passes the pipe through a file (sh has no pipefail).
statusFile="$build/bench-status"
{
    status=0
    "$build/bin/fennrake-bench" \
        --benchmark_out="$build/bench-results.json" --benchmark_out_format=json "$@" 2>&1 ||
        status=$?
    echo "$status" >"$statusFile"
} | tee -a "$build/bench-summary.txt"
status=$(cat "$statusFile")
rm -f "$statusFile"

# fennrake-host's peak memory on 230,000 selected objects, against its target (4x the scene).
cmake --build "$build" --target fennrake-host
if python3 "$root/bench/peak_memory.py" "$build/bin" >"$build/peak-memory.txt"; then
    :
else
    status=1
fi
tee -a "$build/bench-summary.txt" <"$build/peak-memory.txt"

echo "JSON:    $build/bench-results.json"
echo "summary: $build/bench-summary.txt"
exit "$status"
