#!/usr/bin/env bash
# Builds everything (the Linux module, the substitute host, the batch runner, the tests) and
# runs the demo on the substitute host.
#   scripts/demo.sh [more arguments for fennrake-host demo]
# FENNRAKE_BUILD_DIR (default build/), FENNRAKE_BUILD_TYPE (RelWithDebInfo), FENNRAKE_JOBS
# (all cores) and FENNRAKE_SKIP_SETUP=1 (no package check) change the defaults.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${FENNRAKE_BUILD_DIR:-$ROOT/build}
BUILD_TYPE=${FENNRAKE_BUILD_TYPE:-RelWithDebInfo}
JOBS=${FENNRAKE_JOBS:-$(nproc)}

if [ "${FENNRAKE_SKIP_SETUP:-0}" != 1 ]; then
    bash "$ROOT/scripts/setup.sh" demo
fi

# The "native" preset of CMakePresets.json, in BUILD_DIR.
cmake -S "$ROOT" --preset native -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="$BUILD_TYPE"
cmake --build "$BUILD_DIR" -j "$JOBS"
exec "$BUILD_DIR/bin/fennrake-host" demo --module "$BUILD_DIR/bin/Fennrake.p" "$@"
