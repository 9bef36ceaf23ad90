#!/usr/bin/env bash
# Builds the Windows release package in one command:
#   scripts/package.sh
# Configures build-package/ with the "package" preset of CMakePresets.json (mingw-w64 cross
# build, Release, win32 thread model, the module linked without symbols or debug information),
# builds the module and packs it with CPack: build-package/Fennrake-<version>-win64.zip (the
# module, INSTALL.txt and, when docs/guide.md exists, the guide with its pictures and the
# dialog-scripts and scene-format pages in guide/) and build-package/SHA256SUMS.
# Prints both paths and the SHA-256 sums of the zip and of the module.
#
# A package carries the version of the commit it is built from, so a source tree with changes
# that are not committed (edited, added or deleted files, new files not ignored) is refused;
# with FENNRAKE_PACKAGE_MODIFIED=1 it is built all the same, named
# Fennrake-<version>-modified-win64.zip.
#
# The zip's entries are dated at SOURCE_DATE_EPOCH, by default the time of the last commit, so
# that every build of one commit gives the same bytes (scripts/test.sh reproducible checks it).
# FENNRAKE_PACKAGE_BUILD_DIR (default build-package/), FENNRAKE_JOBS (all cores) and
# FENNRAKE_SKIP_SETUP=1 (no package check) change the defaults.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${FENNRAKE_PACKAGE_BUILD_DIR:-$ROOT/build-package}
JOBS=${FENNRAKE_JOBS:-$(nproc)}

if [ "${FENNRAKE_SKIP_SETUP:-0}" != 1 ]; then
    bash "$ROOT/scripts/setup.sh" package
fi

mark=""
if changes=$(git -C "$ROOT" status --porcelain --untracked-files=normal 2>/dev/null) &&
    [ -n "$changes" ]; then
    if [ "${FENNRAKE_PACKAGE_MODIFIED:-0}" != 1 ]; then
        {
            echo "package: $ROOT has changes that are not committed; a package is built from"
            echo "a commit (commit or stash them, or set FENNRAKE_PACKAGE_MODIFIED=1 to build"
            echo "one named as modified):"
            echo "$changes" | head -n 20
        } >&2
        exit 1
    fi
    mark=-modified
    echo "package: building from uncommitted changes: the package is named as modified" >&2
fi

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    if ! SOURCE_DATE_EPOCH=$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null); then
        echo "package: $ROOT is not a git clone: set SOURCE_DATE_EPOCH to date the zip" >&2
        exit 1
    fi
fi
export SOURCE_DATE_EPOCH

cmake -S "$ROOT" --preset package -B "$BUILD_DIR" -DFENNRAKE_PACKAGE_MARK="$mark"
cmake --build "$BUILD_DIR" -j "$JOBS"
# A package is made from this build's files only: nothing staged by an earlier run.
rm -rf "$BUILD_DIR/_CPack_Packages" "$BUILD_DIR"/Fennrake-*-win64.zip "$BUILD_DIR/SHA256SUMS"
(cd "$BUILD_DIR" && cpack --config CPackConfig.cmake)

zip=$(sed -n 's/^[0-9a-f]\{64\}  //p' "$BUILD_DIR/SHA256SUMS")
if [ -z "$zip" ] || [ ! -f "$BUILD_DIR/$zip" ]; then
    echo "package: CPack wrote no zip into $BUILD_DIR" >&2
    exit 1
fi
echo
echo "package: $BUILD_DIR/$zip"
echo "sums:    $BUILD_DIR/SHA256SUMS"
cat "$BUILD_DIR/SHA256SUMS"
(cd "$BUILD_DIR/bin" && sha256sum Fennrake.p)
