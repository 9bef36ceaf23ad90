#!/usr/bin/env bash
# Installs the Debian packages the project needs, skipping those already present. Runs
# apt-get update once, and only when something must be installed. Non-interactive; as root, or
# through sudo otherwise.
#   scripts/setup.sh [demo|bench|package|test]
#       demo: what the native build and the demo need; bench: that and what scripts/bench.sh
#       needs besides; package: what the Windows release package needs (scripts/package.sh);
#       test (the default): all of that and every test stage's tools
set -euo pipefail

# The native build: the module, the substitute host, the batch runner, tests and benchmarks.
NATIVE_PACKAGES=(
    build-essential g++ cmake ninja-build
    googletest libbenchmark-dev nlohmann-json3-dev rapidjson-dev
    libboost-dev                  # fennrake-host serve: the live dialog's HTTP server (Beast)
    libcpp-httplib-dev pkg-config # the HTTP client of the live dialog's server test
)
# The benchmarks: python3 generates the large scene files and is the yardstick they are
# measured against (bench/make_scene.py, bench/scene_file_bench.cpp).
BENCH_PACKAGES=(python3)
# The other test stages. The scripts name the compilers these install (clang-14, clang++-14,
# x86_64-w64-mingw32-g++-posix, x86_64-w64-mingw32-g++-win32): Debian's clang-14 package does
# not provide a plain `clang`.
TEST_PACKAGES=(
    clang-14 libclang-rt-14-dev llvm-14 valgrind # sanitizers, fuzzing, memory checks
    g++-mingw-w64-x86-64-posix wine64            # Windows test programs, run under Wine
    # The drawings' font, its width table regenerated with FreeType, and the drawings rendered
    # with librsvg (the table is checked in, so building and the demo need none of them).
    fonts-ipafont-gothic libfreetype-dev librsvg2-bin
    python3 python3-selenium chromium chromium-driver # the live dialog in a headless browser
    python3-jsonschema # the reports validated against docs/report-schema.json
)
# The Windows release package: the module's compilers (win32 thread model: no threads runtime
# in it), python3 to write the zip, git for the commit's date (and the clones of the
# reproducible stage).
PACKAGE_PACKAGES=(
    g++-mingw-w64-x86-64-win32 python3 git
)

case "${1:-test}" in
demo) PACKAGES=("${NATIVE_PACKAGES[@]}") ;;
bench) PACKAGES=("${NATIVE_PACKAGES[@]}" "${BENCH_PACKAGES[@]}") ;;
package) PACKAGES=(cmake ninja-build "${PACKAGE_PACKAGES[@]}") ;;
test) PACKAGES=("${NATIVE_PACKAGES[@]}" "${BENCH_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}") ;;
*)
    echo "setup: unknown package set '$1' (demo, bench, package or test)" >&2
    exit 2
    ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "setup: dpkg-query not found; this script installs Debian packages only" >&2
    exit 1
fi

is_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Each package once, though several sets name it (python3).
declare -A named=()
missing=()
for package in "${PACKAGES[@]}"; do
    [ -z "${named[$package]:-}" ] || continue
    named[$package]=1
    is_installed "$package" || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all ${#named[@]} packages present"
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "setup: missing packages (${missing[*]}), and neither root nor sudo to install them" >&2
    exit 1
fi

echo "setup: installing ${missing[*]}"
# sudo resets the environment, so the front end is passed through env.
${as_root[@]+"${as_root[@]}"} env DEBIAN_FRONTEND=noninteractive apt-get update </dev/null
${as_root[@]+"${as_root[@]}"} env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y "${missing[@]}" </dev/null

for package in "${missing[@]}"; do
    if ! is_installed "$package"; then
        echo "setup: $package did not install" >&2
        exit 1
    fi
done
echo "setup: done"
