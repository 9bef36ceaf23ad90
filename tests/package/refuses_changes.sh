#!/usr/bin/env bash
# scripts/package.sh refuses a source tree with changes that are not committed (an edited file,
# a new file), before it builds anything, and names them. Run on a small git tree holding the
# script, so that nothing is built either way.
set -euo pipefail

SOURCE=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/scripts"
cp "$SOURCE/scripts/package.sh" "$tree/scripts/"
echo "first" >"$tree/notes.txt"
git -C "$tree" init --quiet
git -C "$tree" -c user.name=test -c user.email=test@example.invalid add -A
git -C "$tree" -c user.name=test -c user.email=test@example.invalid commit --quiet -m tree

status=0
for change in "edited" "added"; do
    git -C "$tree" checkout --quiet -- . && git -C "$tree" clean --quiet -fd
    case $change in
    edited) echo "second" >>"$tree/notes.txt"; named=notes.txt ;;
    added) echo "new" >"$tree/new.txt"; named=new.txt ;;
    esac
    result=0
    FENNRAKE_SKIP_SETUP=1 FENNRAKE_PACKAGE_BUILD_DIR="$work/build" \
        bash "$tree/scripts/package.sh" >"$work/out.txt" 2>"$work/err.txt" || result=$?
    if [ "$result" -ne 1 ] || ! grep -q "has changes that are not committed" "$work/err.txt" ||
        ! grep -q "$named" "$work/err.txt" || [ -e "$work/build" ]; then
        echo "FAIL: a tree with an $change file: exit status $result, and:" >&2
        cat "$work/out.txt" "$work/err.txt" >&2
        status=1
    else
        echo "ok: a tree with an $change file is refused"
    fi
done
exit $status
