#!/usr/bin/env bash
# Installs the Debian packages the project needs, skipping those already present. Runs
# apt-get update once, and only when something must be installed. Non-interactive; as root, or
# through sudo otherwise.
#   scripts/setup.sh [demo|bench|test]  demo: what the native build and the demo need;
#                                    bench: that and what scripts/bench.sh needs besides;
#                                    test (the default): that and every test stage's tools
set -euo pipefail

# The native build: the module, the substitute host, the batch runner, tests and benchmarks.
NATIVE_PACKAGES=(
    build-essential g++ cmake ninja-build
    googletest libbenchmark-dev rapidjson-dev
)
# The benchmarks: python3 generates the large scene files and is the yardstick they are
# measured against (bench/make_scene.py, bench/scene_file_bench.cpp).
BENCH_PACKAGES=(python3)
# The other test stages. The scripts name the compilers these install (clang-14, clang++-14,
# x86_64-w64-mingw32-g++-posix): Debian's clang-14 package does not provide a plain `clang`.
TEST_PACKAGES=(
    clang-14 libclang-rt-14-dev llvm-14 valgrind # sanitizers, fuzzing, memory checks
    g++-mingw-w64-x86-64-posix wine64            # Windows module, run under Wine
)

case "${1:-test}" in
demo) PACKAGES=("${NATIVE_PACKAGES[@]}") ;;
bench) PACKAGES=("${NATIVE_PACKAGES[@]}" "${BENCH_PACKAGES[@]}") ;;
test) PACKAGES=("${NATIVE_PACKAGES[@]}" "${BENCH_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
*)
    echo "setup: unknown package set '$1' (demo, bench or test)" >&2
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

missing=()
for package in "${PACKAGES[@]}"; do
    is_installed "$package" || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all ${#PACKAGES[@]} packages present"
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
