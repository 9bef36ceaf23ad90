#!/usr/bin/env bash
# Builds and tests everything, stage by stage:
#   scripts/test.sh [stage ...]        stages: see ALL_STAGES (default: all, in that order)
# The stages always run in the order below, whatever the order of the arguments: the native
# stage's PE check reads the DLL the windows stage has just built. The first failing stage
# ends the run. Each stage prints a one-line summary; the last line sums the results of every
# stage that ran: "N passed, N failed, N skipped" (a test that had nothing to check, such as
# the Windows file check without a Windows build, counts as skipped, never as passed).
# Each stage configures its build folder with the CMakePresets.json preset of its name.
#
# Environment: FENNRAKE_BUILD_DIR (default build/), FENNRAKE_WINDOWS_BUILD_DIR
# (build-windows/), FENNRAKE_SANITIZE_BUILD_DIR (build-sanitize/), FENNRAKE_FUZZ_BUILD_DIR
# (build-fuzz/), FENNRAKE_FUZZ_SECONDS (60 per harness), FENNRAKE_BUILD_TYPE (RelWithDebInfo),
# FENNRAKE_JOBS (all cores), FENNRAKE_REPRODUCIBLE_DIR (where the reproducible stage clones
# and builds, default a new folder under $TMPDIR, removed afterwards),
# FENNRAKE_WINE (Wine's 64-bit loader, /usr/lib/wine/wine64), FENNRAKE_CLANG and
# FENNRAKE_CLANGXX (clang-14, clang++-14), FENNRAKE_SKIP_SETUP=1 (no package check),
# FENNRAKE_PYTHON (the Python with Debian's Selenium for the browser stage, /usr/bin/python3).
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
PYTHON=${FENNRAKE_PYTHON:-/usr/bin/python3}
# Nested builds (the Windows module's win32 build) take their job count from here.
export CMAKE_BUILD_PARALLEL_LEVEL=$JOBS

# Every stage, in the order they run. A new stage is a function stage_<name> that builds in
# its own folder and ends with run_ctest (or report_counts); add its name here.
ALL_STAGES=(
    windows
    native
    sanitizers # native build with FENNRAKE_SANITIZE=address,undefined (clang) + ctest
    valgrind   # the native stage's test programs under valgrind --error-exitcode=1
    fuzz       # short libFuzzer runs of the fuzz/ harnesses (FENNRAKE_FUZZERS=ON, clang)
    reproducible # the release package built twice from two clones of HEAD, compared
    browser    # the live dialog (fennrake-host serve) driven in headless Chromium
)

COUNTS_DIR=$(mktemp -d)
TOTAL_PASSED=0
TOTAL_FAILED=0
TOTAL_SKIPPED=0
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
    echo "$TOTAL_PASSED passed, $TOTAL_FAILED failed, $TOTAL_SKIPPED skipped"
    exit "$status"
}

say() {
    echo "==> $*"
}

# configure <preset> <build dir> <cmake arguments...>: the preset of CMakePresets.json, in the
# given folder, with the script's build type and the stage's own settings.
configure() {
    local preset=$1 dir=$2
    shift 2
    cmake -S "$ROOT" --preset "$preset" -B "$dir" -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "$@"
}

build() {
    cmake --build "$1" -j "$JOBS"
}

# report_counts <passed> <failed> [skipped]: records a stage's test counts for the summary.
report_counts() {
    echo "$1 $2 ${3:-0}" >"$COUNTS_DIR/$CURRENT_STAGE"
}

# run_ctest <build dir> [ctest arguments...]: runs the build's tests in parallel and records
# how many passed, failed and skipped, from CTest's closing line ("..., N tests failed out of
# M", where M counts the skipped ones too) and its list of tests that did not run.
run_ctest() {
    local dir=$1
    shift
    local log="$dir/ctest-output.log"
    local status=0
    ctest --test-dir "$dir" -j "$JOBS" --output-on-failure "$@" 2>&1 | tee "$log" || status=$?
    local line passed=0 failed=0 skipped=0
    line=$(grep -E '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
    if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
        failed=${BASH_REMATCH[1]}
        skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log" || true)
        passed=$((BASH_REMATCH[2] - failed - skipped))
    elif ! grep -q 'No tests were found' "$log"; then
        # CTest stopped before its summary: count that as one failure rather than none.
        failed=1
    fi
    report_counts "$passed" "$failed" "$skipped"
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
    configure windows "$WINDOWS_BUILD_DIR" -DFENNRAKE_WINE="$WINE"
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
    configure native "$BUILD_DIR" -DFENNRAKE_WINDOWS_MODULE="$windows_module"
    build "$BUILD_DIR"
    run_ctest "$BUILD_DIR"
}

# ---- Sanitizers: the whole native suite under AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer, built with clang in its own folder. No suppressions: any report
# fails its test (-fno-sanitize-recover=all). The Windows PE check is not part of this build.

stage_sanitizers() {
    configure sanitize "$SANITIZE_BUILD_DIR" -DCMAKE_C_COMPILER="$CLANG" \
        -DCMAKE_CXX_COMPILER="$CLANGXX"
    build "$SANITIZE_BUILD_DIR"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_ctest "$SANITIZE_BUILD_DIR"
}

# ---- Valgrind: every test program of the native stage's build once under memcheck; any error
# or definite leak fails that program.

# Runs one test program (named as its CTest test) under valgrind; prints "pass NAME",
# "skip NAME" (the program's exit status 77: nothing to test) or "fail NAME" and keeps the log
# of a failure.
valgrind_one() {
    local name=$1 log="$BUILD_DIR/valgrind/$1.log" status=0
    (cd "$BUILD_DIR/bin" && valgrind --error-exitcode=1 --leak-check=full \
        --errors-for-leak-kinds=definite --show-leak-kinds=definite --track-origins=no \
        --quiet "./$name" --gtest_brief=1) >"$log" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
        echo "pass $name"
    elif [ "$status" -eq 77 ]; then
        echo "skip $name"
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
        configure native "$BUILD_DIR"
    fi
    build "$BUILD_DIR"
    mkdir -p "$BUILD_DIR/valgrind"
    local names results passed failed skipped
    # Only the tests that are programs of their own (not the script checks such as
    # guide_pictures).
    names=$(ctest --test-dir "$BUILD_DIR" -N | sed -n 's/^ *Test *#[0-9]*: *//p' |
        while read -r name; do [ -x "$BUILD_DIR/bin/$name" ] && echo "$name"; done || true)
    results=$(echo "$names" | BUILD_DIR="$BUILD_DIR" xargs -P "$JOBS" -I{} bash -c 'valgrind_one {}')
    echo "$results"
    passed=$(echo "$results" | grep -c '^pass ' || true)
    failed=$(echo "$results" | grep -c '^fail ' || true)
    skipped=$(echo "$results" | grep -c '^skip ' || true)
    echo "valgrind: $passed passed, $failed failed, $skipped skipped"
    report_counts "$passed" "$failed" "$skipped"
    [ "$failed" -eq 0 ]
}

# ---- Fuzz: each libFuzzer harness of fuzz/ for FUZZ_SECONDS from its seed corpus (new inputs
# go to a scratch folder; the seeds in the repository stay as they are). A finding fails the
# harness and leaves its crash file in the build folder.

stage_fuzz() {
    configure fuzz "$FUZZ_BUILD_DIR" -DCMAKE_C_COMPILER="$CLANG" -DCMAKE_CXX_COMPILER="$CLANGXX"
    build "$FUZZ_BUILD_DIR"
    local harness passed=0 failed=0 corpus
    for harness in mirror dialog keys script scene; do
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

# ---- Reproducible: scripts/package.sh run in two fresh clones of HEAD at different paths,
# sharing nothing (own build folders, no cache); the zips and the modules must be identical,
# byte for byte. The zip's texts pass tests/package/check_package.py, and the packaged module
# the native stage's check of the Windows file (when that build exists). Uncommitted changes are not part of what is built.

sha256_of() {
    sha256sum "$1" | cut -d' ' -f1
}

# compare_files <what> <first> <second>: prints both sums; the files must be identical.
compare_files() {
    local what=$1 first second
    first=$(sha256_of "$2")
    second=$(sha256_of "$3")
    echo "$what: $first  $2"
    echo "$what: $second  $3"
    if [ "$first" = "$second" ]; then
        echo "$what: identical"
        return 0
    fi
    echo "$what: the two builds differ" >&2
    return 1
}

stage_reproducible() {
    local work commit
    commit=$(git -C "$ROOT" rev-parse HEAD)
    if [ -n "$(git -C "$ROOT" status --porcelain --untracked-files=no)" ]; then
        say "uncommitted changes are not built: the stage builds the commit $commit"
    fi
    if [ -n "${FENNRAKE_REPRODUCIBLE_DIR:-}" ]; then
        work=$FENNRAKE_REPRODUCIBLE_DIR
        rm -rf "$work"
        mkdir -p "$work"
    else
        work=$(mktemp -d)
        # shellcheck disable=SC2064 # the folder's name now: `work` is gone when the trap runs
        trap "rm -rf '$work'" EXIT
    fi
    # Two paths of different lengths and depths, so that a path that slips into a file shows.
    local first="$work/one/fennrake" second="$work/second-clone/at/another/depth/src"
    local clone
    for clone in "$first" "$second"; do
        say "clone of $commit in $clone"
        git clone --quiet --no-local --no-hardlinks "$ROOT" "$clone"
        git -C "$clone" checkout --quiet --detach "$commit"
        FENNRAKE_SKIP_SETUP=1 FENNRAKE_JOBS="$JOBS" FENNRAKE_PACKAGE_BUILD_DIR="$clone/build-package" \
            bash "$clone/scripts/package.sh"
    done
    local passed=0 failed=0 skipped=0 zip
    zip=$(cd "$first/build-package" && ls Fennrake-*-win64.zip)
    if compare_files "zip" "$first/build-package/$zip" "$second/build-package/$zip"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
    fi
    if compare_files "Fennrake.p" "$first/build-package/bin/Fennrake.p" \
        "$second/build-package/bin/Fennrake.p"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
    fi
    # What a Layout user reads in it: INSTALL.txt as plain text for Notepad, the guide's links.
    if python3 "$ROOT/tests/package/check_package.py" "$first/build-package/$zip"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
    fi
    # The shipped module, as unpacked from the zip, read as Layout's loader reads it.
    local check="$BUILD_DIR/bin/windows_module_file_test"
    if [ -x "$check" ]; then
        mkdir -p "$work/unpacked"
        python3 -m zipfile -e "$first/build-package/$zip" "$work/unpacked"
        if FENNRAKE_WINDOWS_MODULE=$(ls "$work"/unpacked/*/Fennrake.p) "$check" --gtest_brief=1 \
            --gtest_filter='WindowsModuleFile.IsTheModuleLayoutLoads'; then
            passed=$((passed + 1))
        else
            failed=$((failed + 1))
        fi
    else
        say "no native build in $BUILD_DIR: the check of the packaged module skips"
        skipped=$((skipped + 1))
    fi
    report_counts "$passed" "$failed" "$skipped"
    [ "$failed" -eq 0 ]
}

# ---- Browser: the live dialog page of `fennrake-host serve` driven in headless Chromium
# (tests/browser/live_dialog_browser.py) with Debian's python3-selenium and chromium-driver.
# Without them, or when Chromium cannot start, the stage says why and counts as skipped. The
# screenshots and the files the page offered stay in the build folder's browser/.

stage_browser() {
    if [ ! -f "$BUILD_DIR/CTestTestfile.cmake" ]; then
        configure native "$BUILD_DIR"
    fi
    build "$BUILD_DIR"
    if [ ! -x "$PYTHON" ]; then
        echo "SKIPPED: no Python at $PYTHON (install python3, or set FENNRAKE_PYTHON)"
        report_counts 0 0 1
        return 0
    fi
    local out="$BUILD_DIR/browser" status=0
    mkdir -p "$out"
    (cd "$ROOT" && "$PYTHON" tests/browser/live_dialog_browser.py "$BUILD_DIR/bin" . "$out") ||
        status=$?
    case $status in
    0) report_counts 1 0 0 ;;
    77)
        report_counts 0 0 1
        return 0
        ;;
    *) report_counts 0 1 0 ;;
    esac
    say "browser artifacts in $out"
    return "$status"
}

# ---- Driver --------------------------------------------------------------------------------

usage() {
    cat <<USAGE
usage: scripts/test.sh [stage ...]
Builds and runs every test stage, or only the stages named; they run in this order:
  windows       cross build with mingw-w64, the Windows tests under Wine
  native        the Linux module, the substitute host, every test with CTest
  sanitizers    the native suite under AddressSanitizer and UndefinedBehaviorSanitizer (clang-14)
  valgrind      the native stage's test programs under valgrind memcheck
  fuzz          short libFuzzer runs of the fuzz/ harnesses (clang-14)
  reproducible  the release package (scripts/package.sh) built in two fresh clones of HEAD at
                different paths; the zips and the modules must be byte-identical
  browser       the live dialog of fennrake-host serve in headless Chromium (skipped without one)
The last line sums the results of every stage that ran: "N passed, N failed, N skipped".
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
    skipped=0
    if [ -f "$COUNTS_DIR/$stage" ]; then
        read -r passed failed skipped <"$COUNTS_DIR/$stage"
    fi
    TOTAL_PASSED=$((TOTAL_PASSED + passed))
    TOTAL_FAILED=$((TOTAL_FAILED + failed))
    TOTAL_SKIPPED=$((TOTAL_SKIPPED + skipped))
    verdict=ok
    if [ "$status" -ne 0 ]; then
        verdict=FAILED
    fi
    summary="stage $stage: $verdict, $passed passed, $failed failed, $skipped skipped, $((SECONDS - start)) s"
    SUMMARIES+=("$summary")
    echo "$summary"
    if [ "$status" -ne 0 ]; then
        exit "$status"
    fi
done
