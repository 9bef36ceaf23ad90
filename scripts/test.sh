#!/usr/bin/env bash
# Builds and tests everything, stage by stage:
#   scripts/test.sh [stage ...]        stages: windows native (default: all, in that order)
# The stages always run in the order below, whatever the order of the arguments: the native
# stage's PE check reads the DLL the windows stage has just built. The first failing stage
# ends the run. Each stage prints a one-line summary; the last line sums the CTest results of
# every stage that ran: "N passed, N failed".
#
# Environment: FENNRAKE_BUILD_DIR (default build/), FENNRAKE_WINDOWS_BUILD_DIR
# (build-windows/), FENNRAKE_SANITIZE_BUILD_DIR (build-sanitize/), FENNRAKE_FUZZ_BUILD_DIR
# (build-fuzz/), FENNRAKE_FUZZ_SECONDS (60 per harness), FENNRAKE_BUILD_TYPE (RelWithDebInfo),
# FENNRAKE_JOBS (all cores),
# FENNRAKE_WINE (Wine's 64-bit loader, /usr/lib/wine/wine64), FENNRAKE_CLANG and
# FENNRAKE_CLANGXX (clang-14, clang++-14), FENNRAKE_SKIP_SETUP=1 (no package check).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${FENNRAKE_BUILD_DIR:-$ROOT/build}
WINDOWS_BUILD_DIR=${FENNRAKE_WINDOWS_BUILD_DIR:-$ROOT/build-windows}
BUILD_TYPE=${FENNRAKE_BUILD_TYPE:-RelWithDebInfo}
JOBS=${FENNRAKE_JOBS:-$(nproc)}
WINE=${FENNRAKE_WINE:-/usr/lib/wine/wine64}
SANITIZE_BUILD_DIR=${FENNRAKE_SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}
FUZZ_BUILD_DIR=${FENNRAKE_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
FUZZ_SECONDS=${FENNRAKE_FUZZ_SECONDS:-60}
# The compilers of the sanitizer and fuzz stages, by the names Debian's clang-14 installs.
CLANG=${FENNRAKE_CLANG:-clang-14}
CLANGXX=${FENNRAKE_CLANGXX:-clang++-14}

# Every stage, in the order they run. A new stage is a function stage_<name> that builds in
# its own folder and ends with run_ctest (or report_counts); add its name here.
ALL_STAGES=(
    windows
    native
    sanitizers # native build with FENNRAKE_SANITIZE=address,undefined (clang) + ctest
    valgrind   # the native stage's test programs under valgrind --error-exitcode=1
    fuzz       # short libFuzzer runs of the fuzz/ harnesses (FENNRAKE_FUZZERS=ON, clang)
)

COUNTS_DIR=$(mktemp -d)
TOTAL_PASSED=0
TOTAL_FAILED=0
SUMMARIES=()

finish() {
    local status=$?
    rm -rf "$COUNTS_DIR"
    echo
    echo "Summary:"
    local line
    for line in ${SUMMARIES[@]+"${SUMMARIES[@]}"}; do
        echo "$line"
    done
    echo "$TOTAL_PASSED passed, $TOTAL_FAILED failed"
    exit "$status"
}

say() {
    echo "==> $*"
}

# configure <build dir> <cmake arguments...>
configure() {
    local dir=$1
    shift
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "$@"
}

build() {
    cmake --build "$1" -j "$JOBS"
}

# Records a stage's test counts for the summary.
report_counts() {
    echo "$1 $2" >"$COUNTS_DIR/$CURRENT_STAGE"
}

# run_ctest <build dir> [ctest arguments...]: runs the build's tests in parallel and records
# how many passed and failed, from CTest's closing line ("..., N tests failed out of M").
run_ctest() {
    local dir=$1
    shift
    local log="$dir/ctest-output.log"
    local status=0
    ctest --test-dir "$dir" -j "$JOBS" --output-on-failure "$@" 2>&1 | tee "$log" || status=$?
    local line passed=0 failed=0
    line=$(grep -E '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
    if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
        failed=${BASH_REMATCH[1]}
        passed=$((BASH_REMATCH[2] - failed))
    elif ! grep -q 'No tests were found' "$log"; then
        # CTest stopped before its summary: count that as one failure rather than none.
        failed=1
    fi
    report_counts "$passed" "$failed"
    return "$status"
}

# ---- Windows: cross build with mingw-w64, tests under Wine ---------------------------------

wineserver_command() {
    local dir
    dir=$(dirname "$WINE")
    if [ -x "$dir/wineserver" ]; then
        echo "$dir/wineserver"
    elif [ -x "$dir/wineserver64" ]; then
        echo "$dir/wineserver64"
    else
        echo wineserver
    fi
}

# The Windows test programs run in a Wine prefix of their own inside the build folder (the
# same path the build hands CTest), set up once: later runs reuse it.
prepare_wine_prefix() {
    export WINEPREFIX="$WINDOWS_BUILD_DIR/wine-prefix"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko installer prompts
    local wineserver
    wineserver=$(wineserver_command)
    if [ -f "$WINEPREFIX/system.reg" ]; then
        say "Wine prefix $WINEPREFIX already set up"
        return
    fi
    say "setting up the Wine prefix $WINEPREFIX"
    local start=$SECONDS
    # wineboot reports the missing 32-bit half (syswow64) of a 64-bit-only Wine: harmless.
    "$WINE" wineboot --init </dev/null
    "$wineserver" -w
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "the Wine prefix was not created" >&2
        return 1
    fi
    say "Wine prefix set up in $((SECONDS - start)) s"
}

stage_windows() {
    if [ ! -x "$WINE" ]; then
        echo "Wine's loader $WINE not found (install wine64, or set FENNRAKE_WINE)" >&2
        return 1
    fi
    configure "$WINDOWS_BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DFENNRAKE_WINE="$WINE"
    build "$WINDOWS_BUILD_DIR"
    prepare_wine_prefix
    local start=$SECONDS status=0
    run_ctest "$WINDOWS_BUILD_DIR" || status=$?
    "$(wineserver_command)" -w || true
    say "Windows tests ran under Wine in $((SECONDS - start)) s"
    return "$status"
}

# ---- Native: Linux module, substitute host, every test -------------------------------------

stage_native() {
    # The PE check of the Windows module reads the windows stage's DLL; without one it skips.
    local windows_module="$WINDOWS_BUILD_DIR/bin/Fennrake.p"
    if [ ! -f "$windows_module" ]; then
        say "no Windows build in $WINDOWS_BUILD_DIR: the check of the Windows module file skips"
        windows_module=""
    fi
    configure "$BUILD_DIR" -DFENNRAKE_WINDOWS_MODULE="$windows_module"
    build "$BUILD_DIR"
    run_ctest "$BUILD_DIR"
}

# ---- Sanitizers: the whole native suite under AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer, built with clang in its own folder. No suppressions: any report
# fails its test (-fno-sanitize-recover=all). The Windows PE check is not part of this build.

stage_sanitizers() {
    CC=$CLANG CXX=$CLANGXX configure "$SANITIZE_BUILD_DIR" -DFENNRAKE_SANITIZE=address,undefined \
        -DFENNRAKE_BENCHMARKS=OFF -DFENNRAKE_WINDOWS_MODULE=
    build "$SANITIZE_BUILD_DIR"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_ctest "$SANITIZE_BUILD_DIR"
}

# ---- Valgrind: every test program of the native stage's build once under memcheck; any error
# or definite leak fails that program.

# Runs one test program (named as its CTest test) under valgrind; prints "pass NAME" or
# "fail NAME" and keeps the log of a failure.
valgrind_one() {
    local name=$1 log="$BUILD_DIR/valgrind/$1.log"
    if (cd "$BUILD_DIR/bin" && valgrind --error-exitcode=1 --leak-check=full \
        --errors-for-leak-kinds=definite --show-leak-kinds=definite --track-origins=no \
        --quiet "./$name" --gtest_brief=1) >"$log" 2>&1; then
        echo "pass $name"
    else
        echo "fail $name"
        tail -n 40 "$log"
    fi
}
export -f valgrind_one

stage_valgrind() {
    if ! command -v valgrind >/dev/null 2>&1; then
        echo "valgrind not found (install valgrind)" >&2
        return 1
    fi
    if [ ! -f "$BUILD_DIR/CTestTestfile.cmake" ]; then
        configure "$BUILD_DIR"
    fi
    build "$BUILD_DIR"
    mkdir -p "$BUILD_DIR/valgrind"
    local names results passed failed
    names=$(ctest --test-dir "$BUILD_DIR" -N | sed -n 's/^ *Test *#[0-9]*: *//p')
    results=$(echo "$names" | BUILD_DIR="$BUILD_DIR" xargs -P "$JOBS" -I{} bash -c 'valgrind_one {}')
    echo "$results"
    passed=$(echo "$results" | grep -c '^pass ' || true)
    failed=$(echo "$results" | grep -c '^fail ' || true)
    echo "valgrind: $passed passed, $failed failed"
    report_counts "$passed" "$failed"
    [ "$failed" -eq 0 ]
}

# ---- Fuzz: each libFuzzer harness of fuzz/ for FUZZ_SECONDS from its seed corpus (new inputs
# go to a scratch folder; the seeds in the repository stay as they are). A finding fails the
# harness and leaves its crash file in the build folder.

stage_fuzz() {
    CC=$CLANG CXX=$CLANGXX configure "$FUZZ_BUILD_DIR" -DFENNRAKE_FUZZERS=ON \
        -DFENNRAKE_SANITIZE=address,undefined -DFENNRAKE_TESTS=OFF -DFENNRAKE_BENCHMARKS=OFF
    build "$FUZZ_BUILD_DIR"
    local harness passed=0 failed=0 corpus
    for harness in mirror dialog keys scene; do
        corpus="$FUZZ_BUILD_DIR/corpus/$harness"
        mkdir -p "$corpus"
        say "fuzz $harness for $FUZZ_SECONDS s"
        if (cd "$FUZZ_BUILD_DIR" && "./bin/fuzz_$harness" -max_total_time="$FUZZ_SECONDS" \
            -print_final_stats=1 -artifact_prefix="$FUZZ_BUILD_DIR/crash-$harness-" \
            "$corpus" "$ROOT/fuzz/corpus/$harness") >"$FUZZ_BUILD_DIR/fuzz-$harness.log" 2>&1; then
            passed=$((passed + 1))
            grep -E 'stat::number_of_executed_units' "$FUZZ_BUILD_DIR/fuzz-$harness.log" || true
        else
            failed=$((failed + 1))
            tail -n 60 "$FUZZ_BUILD_DIR/fuzz-$harness.log"
        fi
    done
    report_counts "$passed" "$failed"
    [ "$failed" -eq 0 ]
}

# ---- Driver --------------------------------------------------------------------------------

usage() {
    cat <<USAGE
usage: scripts/test.sh [stage ...]
Builds and runs every test stage, or only the stages named; they run in this order:
  windows     cross build with mingw-w64, the Windows tests under Wine
  native      the Linux module, the substitute host, every test with CTest
  sanitizers  the native suite under AddressSanitizer and UndefinedBehaviorSanitizer (clang-14)
  valgrind    the native stage's test programs under valgrind memcheck
  fuzz        short libFuzzer runs of the fuzz/ harnesses (clang-14)
The last line sums the results of every stage that ran: "N passed, N failed".
USAGE
}

selected=("$@")
for name in "${selected[@]}"; do
    if [ "$name" = --help ] || [ "$name" = -h ]; then
        usage
        exit 0
    fi
done
if [ ${#selected[@]} -eq 0 ]; then
    selected=("${ALL_STAGES[@]}")
fi
for name in "${selected[@]}"; do
    if ! declare -F "stage_$name" >/dev/null; then
        echo "unknown stage '$name' (stages: ${ALL_STAGES[*]})" >&2
        exit 2
    fi
done

trap finish EXIT
if [ "${FENNRAKE_SKIP_SETUP:-0}" != 1 ]; then
    bash "$ROOT/scripts/setup.sh" test
fi

for stage in "${ALL_STAGES[@]}"; do
    [[ " ${selected[*]} " == *" $stage "* ]] || continue
    say "stage $stage"
    CURRENT_STAGE=$stage
    start=$SECONDS
    # The stage runs in a subshell with errexit in force, so that its first failing command
    # ends it. (Called from an `if` or `||`, bash would ignore errexit inside the function.)
    set +e
    (
        set -euo pipefail
        "stage_$stage"
    )
    status=$?
    set -e
    passed=0
    failed=0
    if [ -f "$COUNTS_DIR/$stage" ]; then
        read -r passed failed <"$COUNTS_DIR/$stage"
    fi
    TOTAL_PASSED=$((TOTAL_PASSED + passed))
    TOTAL_FAILED=$((TOTAL_FAILED + failed))
    verdict=ok
    if [ "$status" -ne 0 ]; then
        verdict=FAILED
    fi
    summary="stage $stage: $verdict, $passed passed, $failed failed, $((SECONDS - start)) s"
    SUMMARIES+=("$summary")
    echo "$summary"
    if [ "$status" -ne 0 ]; then
        exit "$status"
    fi
done
