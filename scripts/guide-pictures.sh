#!/usr/bin/env bash
# Makes the pictures and run reports of docs/guide.md, and the README's dialog picture
# (docs/dialog.svg), from real runs of the built module on the examples:
#   scripts/guide-pictures.sh [BUILD_DIR]           writes docs/guide/ and docs/dialog.svg
#   scripts/guide-pictures.sh --check [BUILD_DIR]   makes them in a temporary folder and fails
#                                                   when any differs from the checked-in ones
# BUILD_DIR (default: build) holds bin/fennrake-host and bin/Fennrake.p. Every picture is
# byte-deterministic: no time stamps, no paths, numbers in a fixed form.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
check=0
if [ "${1:-}" = "--check" ]; then
    check=1
    shift
fi
BUILD="${1:-$ROOT/build}"
case "$BUILD" in /*) ;; *) BUILD="$PWD/$BUILD" ;; esac
HOST="$BUILD/bin/fennrake-host"
MODULE="$BUILD/bin/Fennrake.p"
for file in "$HOST" "$MODULE"; do
    if [ ! -f "$file" ]; then
        echo "guide-pictures: $file not found; build first (cmake --build $BUILD)" >&2
        exit 2
    fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ $check -eq 1 ]; then
    out="$work/guide"
    dialog_picture="$work/dialog.svg"
else
    out="$ROOT/docs/guide"
    dialog_picture="$ROOT/docs/dialog.svg"
fi
mkdir -p "$out"
rm -f "$out"/*.svg "$out"/*.txt

# One example per line: name | selection | current frame | command | dialog script (or -) |
# plotted items (or -) | plotted channels | exit status (0 unless the example shows a message:
# 3 the module found nothing to do, 4 it rejected the dialog's choices).
EXAMPLES='
reset-position|Hand_L,Hand_R|15|Reset_Position|-|Hand_L,Hand_R|X Y Z
reset-rotation|Arm_L|10|Reset_Rotation|-|Arm_L|H P B
reset-scalling|Body|30|Reset_Scalling|-|Body|SX SY SZ
reset-rotate-hb|Arm_L|20|Reset_Rotate(HB)|-|Arm_L|H P B
reset-init-pos|Arm_L,Leg_L|5|Reset_Init_Pos|-|Arm_L,Leg_L|X Y Z
reset-init-rot|Arm_R|5|Reset_Init_Rot|-|Arm_R|H P B
reset-init-scl|Body|5|Reset_Init_Scl|-|Body|SX SY SZ
limits-copy|Arm_R,Leg_R,Arm_L|0|Limits_Copy|-|-|
limits-pair|Leg_R,Leg_L|0|Limits_Pair|-|-|
limits-pairfind|Arm_L|0|Limits_PairFind|-|-|
mode-01-set-value|Arm_L|0|Tallimorph|mode-01-set-value|Arm_L|H
mode-02-copy|Hand_R,Hand_L|15|Tallimorph|mode-02-copy|Hand_R|X Y Z
mode-03-copy-sequence|Arm_R,Arm_L|0|Tallimorph|mode-03-copy-sequence|Arm_R|H P B
mode-04-copy-pair|Leg_R,Leg_L|15|Tallimorph|mode-04-copy-pair|Leg_R|P
mode-05-copy-pair-sequence|Arm_R,Arm_L|0|Tallimorph|mode-05-copy-pair-sequence|Arm_R|H P B
mode-06-add-value|Arm_L,Arm_R|0|Tallimorph|mode-06-add-value|Arm_L,Arm_R|H
mode-07-add-extra|Hand_L,Hand_R|0|Tallimorph|mode-07-add-extra|Hand_L,Hand_R|Y
mode-08-add-sequence|Leg_L|0|Tallimorph|mode-08-add-sequence|Leg_L|P
mode-09-add-seq-extra|Leg_L,Leg_R|0|Tallimorph|mode-09-add-seq-extra|Leg_L,Leg_R|P
mode-10-copy-findpair|Arm_L|20|Tallimorph|mode-10-copy-findpair|Arm_R|H P B
mode-11-copy-findpair-sequence|Leg_L|0|Tallimorph|mode-11-copy-findpair-sequence|Leg_R|P
mode-12-copy-sequence-own|Arm_L|0|Tallimorph|mode-12-copy-sequence-own|Arm_L|H P B
menu-group-basic-values|Arm_L|0|Tallimorph|menu-group-basic-values|Arm_L|H P B
keys-mirror-findpair|Arm_L|20|Tallimorph|keys-mirror-findpair|Arm_R|H P B
message-no-valid-key|Leg_L|0|Tallimorph|message-no-valid-key|-||3
message-two-items|Leg_L|0|Tallimorph|message-two-items|-||4
'

cd "$ROOT"
while IFS='|' read -r name select frame command script items channels expected; do
    [ -n "$name" ] || continue
    arguments=(run "$MODULE" --scene examples/rig.json --select "$select" --frame "$frame"
        --command "$command" --out "$work/$name.json")
    if [ "$script" != "-" ]; then
        arguments+=(--dialog "examples/dialog/$script.txt" --dialog-svg "$out/$name-dialog.svg")
    fi
    # The report without the lines that name the files just written.
    status=0
    "$HOST" "${arguments[@]}" >"$work/report.txt" 2>"$work/errors.txt" || status=$?
    if [ "$status" -ne "${expected:-0}" ]; then
        echo "guide-pictures: the run of $name exited with $status, not ${expected:-0}:" >&2
        cat "$work/report.txt" "$work/errors.txt" >&2
        exit 1
    fi
    grep -v -e '^Written: ' "$work/report.txt" >"$out/$name-report.txt"
    if [ "$items" != "-" ]; then
        # shellcheck disable=SC2086 # the channels are words
        "$HOST" plot "$work/$name.json" "$items" $channels --before examples/rig.json \
            --out "$out/$name-plot.svg" >/dev/null
    fi
done <<<"$EXAMPLES"
cp "$out/mode-10-copy-findpair-dialog.svg" "$dialog_picture"

# A Layout scene file (.lws) through a command: the names the module sees, the report, the
# lines of the file that changed (every other line is written back byte for byte) and the
# curves before and after.
LWS_LINE="run build/bin/Fennrake.p --scene examples/shot.lws --select Arm_L --frame 20"
LWS_LINE+=" --command Tallimorph --dialog examples/dialog/mode-10-copy-findpair.txt"
LWS_LINE+=" --out shot-changed.lws"
# shellcheck disable=SC2086 # the line is words without spaces in them
set -- ${LWS_LINE/build\/bin\/Fennrake.p/$MODULE}
"$HOST" "${@/shot-changed.lws/$work/shot-changed.lws}" | grep -v -e '^Written: ' \
    >"$out/lws-copy-findpair-report.txt"
"$HOST" items examples/shot.lws >"$out/lws-items.txt"
diff -U1 --label examples/shot.lws --label shot-changed.lws examples/shot.lws \
    "$work/shot-changed.lws" >"$out/lws-copy-findpair-lines.txt" || [ $? -eq 1 ]
"$HOST" plot "$work/shot-changed.lws" Arm_R H P B --before examples/shot.lws \
    --out "$out/lws-copy-findpair-plot.svg" >/dev/null

if [ $check -eq 0 ]; then
    echo "guide-pictures: wrote $(ls "$out" | wc -l) files into docs/guide and docs/dialog.svg"
    exit 0
fi
status=0
# The guide quotes each example's command line and dialog steps; they must be the ones run.
: >"$work/diff.txt"
while IFS='|' read -r name select frame command script items channels expected; do
    [ -n "$name" ] || continue
    line="    build/bin/fennrake-host run build/bin/Fennrake.p --scene examples/rig.json"
    # A name with parentheses is quoted, as a shell needs it.
    shown=$command
    case $command in *[\(\)]*) shown="\"$command\"" ;; esac
    line+=" --select $select --frame $frame --command $shown"
    [ "$script" = "-" ] || line+=" --dialog examples/dialog/$script.txt"
    if ! grep -Fxq -- "$line" "$ROOT/docs/guide.md"; then
        echo "docs/guide.md does not give the command line of $name:$line" >>"$work/diff.txt"
        status=1
    fi
    [ "$script" != "-" ] || continue
    file="examples/dialog/$script.txt"
    awk -v marker="<!-- steps of $file -->" '
        $0 == marker { found = 1; next }
        found == 1 && /^```text$/ { found = 2; next }
        found == 2 && /^```$/ { exit }
        found == 2 { print }' "$ROOT/docs/guide.md" >"$work/quoted.txt"
    grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' "$ROOT/$file" >"$work/steps.txt" || true
    if ! cmp -s "$work/quoted.txt" "$work/steps.txt"; then
        echo "docs/guide.md does not quote the steps of $file as they are" >>"$work/diff.txt"
        status=1
    fi
done <<<"$EXAMPLES"
if ! grep -Fxq -- "    build/bin/fennrake-host $LWS_LINE" "$ROOT/docs/guide.md"; then
    echo "docs/guide.md does not give the command line of the .lws example" >>"$work/diff.txt"
    status=1
fi
if ! diff -r "$ROOT/docs/guide" "$out" >>"$work/diff.txt"; then
    status=1
fi
if ! cmp -s "$ROOT/docs/dialog.svg" "$dialog_picture"; then
    echo "docs/dialog.svg differs" >>"$work/diff.txt"
    status=1
fi
if [ $status -ne 0 ]; then
    echo "guide-pictures: the checked-in guide differs from a fresh run" \
        "(regenerate the pictures with scripts/guide-pictures.sh):" >&2
    head -n 40 "$work/diff.txt" >&2
    exit 1
fi
echo "guide-pictures: docs/guide, docs/dialog.svg and the guide's quotes match a fresh run"
