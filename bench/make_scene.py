#!/usr/bin/env python3
"""Writes the large scene files of the scene-file benchmarks (not kept in the repository).

  make_scene.py rig OUT [--bones N] [--keys K]
      one object and N bones (default 4,000), each bone with K keys (default 40) on each of
      its nine channels: about 33 MB at the defaults
  make_scene.py selection OUT [--objects N]
      N objects (default 100,000), every one of them in the scene's selection

Values are random but the same for the same arguments (a fixed seed), written with three
decimals as a hand-made or exported scene would hold them; frames are whole numbers.
"""
import argparse
import random

CHANNELS = ["X", "Y", "Z", "H", "P", "B", "SX", "SY", "SZ"]


def write_rig(out, bones, keys):
    rng = random.Random(7)
    out.write('{"format": "fennrake-scene", "version": 1, "frameRate": 30,\n')
    out.write(' "items": [\n  {"kind": "object", "name": "Body"}')
    for b in range(bones):
        out.write(',\n  {"kind": "bone", "name": "Bone%d", "owner": "Body",\n'
                  '   "initialPosition": [0, %.3f, 0], "channels": {' % (b, rng.random()))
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("shape", choices=["rig", "selection"])
    parser.add_argument("out")
    parser.add_argument("--bones", type=int, default=4000)
    parser.add_argument("--keys", type=int, default=40)
    parser.add_argument("--objects", type=int, default=100000)
    args = parser.parse_args()
    with open(args.out, "w", encoding="utf-8") as out:
        if args.shape == "rig":
            write_rig(out, args.bones, args.keys)
        else:
            write_selection(out, args.objects)


if __name__ == "__main__":
    main()
