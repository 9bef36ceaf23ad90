#!/usr/bin/env python3
"""Writes the large scene files of the scene-file benchmarks (not kept in the repository).

  make_scene.py rig OUT [--bones N] [--keys K]
      one object and N bones (default 4,000), each bone with K keys (default 40) on each of
      its nine channels, the first bone selected: about 40 MB at the defaults
  make_scene.py rig OUT --bones N --keys K --per-object M
      the same with the bones spread over objects of M bones each (an object owns at most
      4,095)
  make_scene.py selection OUT [--objects N]
      N objects (default 100,000), every one of them in the scene's selection
  make_scene.py compact IN OUT
      IN written back by Python's json.dump, compactly (no spaces), with the attributes that
      have their default value left out: the yardstick for the size of a written scene

Values are random but the same for the same arguments (a fixed seed), written with three
decimals as a hand-made or exported scene would hold them; frames are whole numbers.
"""
import argparse
import json
import random

CHANNELS = ["X", "Y", "Z", "H", "P", "B", "SX", "SY", "SZ"]


def write_rig(out, bones, keys, per_object):
    rng = random.Random(7)
    # The first bone selected: a run of the whole scene needs a selection to work on.
    out.write('{"format": "fennrake-scene", "version": 1, "frameRate": 30,\n')
    out.write(' "selection": ["Bone0"],\n')
    out.write(' "items": [\n  {"kind": "object", "name": "Body0"}')
    for b in range(bones):
        if b and b % per_object == 0:
            out.write(',\n  {"kind": "object", "name": "Body%d"}' % (b // per_object))
        out.write(',\n  {"kind": "bone", "name": "Bone%d", "owner": "Body%d",\n'
                  '   "initialPosition": [0, %.3f, 0], "channels": {'
                  % (b, b // per_object, rng.random()))
        for c, channel in enumerate(CHANNELS):
            values = ",".join('{"frame":%d,"value":%.3f}' % (k * 3, rng.uniform(-2, 2))
                              for k in range(keys))
            out.write('%s\n    "%s": [%s]' % ("," if c else "", channel, values))
        out.write("}}")
    out.write("\n ]\n}\n")


def write_selection(out, objects):
    out.write('{"format": "fennrake-scene", "version": 1, "frameRate": 30,\n "selection": [')
    out.write(",".join('"Item%d"' % i for i in range(objects)))
    out.write('],\n "items": [\n')
    out.write(",\n".join('  {"kind": "object", "name": "Item%d", "channels": '
                         '{"X": [{"frame": 0, "value": %d.5}]}}' % (i, i % 10)
                         for i in range(objects)))
    out.write("\n ]\n}\n")


DEFAULTS = {"currentTime": 0, "currentFrame": 0, "previewRange": [0, 60], "dynamicUpdate": 1,
            "build": 2018, "desktop": [1920, 1080], "selection": [], "nameSelector": 1,
            "channels": {}, "limits": {}, "locks": [], "initialPosition": [0, 0, 0],
            "initialRotation": [0, 0, 0], "hostFaults": {}, "shape": "TCB", "tension": 0,
            "continuity": 0, "bias": 0, "params": [0, 0, 0, 0], "keyable": 1}


def without_defaults(value):
    if isinstance(value, list):
        return [without_defaults(v) for v in value]
    if not isinstance(value, dict):
        return value
    return {k: without_defaults(v) for k, v in value.items()
            if k != "comment" and not (k in DEFAULTS and v == DEFAULTS[k])}


def write_compact(source, out):
    with open(source, encoding="utf-8") as f:
        scene = json.load(f)
    json.dump(without_defaults(scene), out, separators=(",", ":"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("shape", choices=["rig", "selection", "compact"])
    parser.add_argument("out", nargs="+", help="OUT, or IN OUT for compact")
    parser.add_argument("--bones", type=int, default=4000)
    parser.add_argument("--keys", type=int, default=40)
    parser.add_argument("--per-object", type=int, default=4000)
    parser.add_argument("--objects", type=int, default=100000)
    args = parser.parse_args()
    with open(args.out[-1], "w", encoding="utf-8") as out:
        if args.shape == "rig":
            write_rig(out, args.bones, args.keys, args.per_object)
        elif args.shape == "selection":
            write_selection(out, args.objects)
        else:
            write_compact(args.out[0], out)


if __name__ == "__main__":
    main()
