#!/usr/bin/env python3
"""Peak memory of fennrake-host on a scene of many selected objects: every command, report and
step count must stay within 4 times the memory the scene itself takes (the peak of `check` on
the largest scene the run holds: the scene read, or for a batch that adds keys the scene it
writes). A row per case with its PASS/FAIL; exit status 1 when one fails.

    peak_memory.py BIN_DIR [--objects N] [--steps N]
"""
import argparse
import os
import subprocess
import sys
import tempfile

TARGET = 4.0


def peak_kib(arguments, folder):
    """Runs fennrake-host and returns its exit status and peak resident memory in KiB."""
    with open(os.devnull, "wb") as null:
        process = subprocess.Popen(arguments, cwd=folder, stdout=null, stderr=null)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)  # reaped here
    return os.waitstatus_to_exitcode(status), usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("--objects", type=int, default=230000)
    parser.add_argument("--steps", type=int, default=16)
    args = parser.parse_args()
    host = os.path.join(os.path.abspath(args.bin), "fennrake-host")
    module = os.path.join(os.path.abspath(args.bin), "Fennrake.p")
    failed = 0
    with tempfile.TemporaryDirectory() as folder:
        # Objects without keys, all selected: about 37 bytes of file an object.
        names = ["Obj%d" % i for i in range(args.objects)]
        with open(os.path.join(folder, "scene.json"), "w", encoding="ascii") as out:
            out.write('{"frameRate": 30, "selection": [%s],\n "items": [\n' %
                      ", ".join('"%s"' % name for name in names))
            out.write(",\n".join('{"kind": "object", "name": "%s"}' % name for name in names))
            out.write("]}\n")
        # Steps that each add keys to every object, and steps that each change those keys.
        with open(os.path.join(folder, "steps.txt"), "w", encoding="ascii") as out:
            for step in range(args.steps):
                out.write("Reset_Position --frame %d\n" % (step + 1))
        with open(os.path.join(folder, "add.txt"), "w", encoding="ascii") as out:
            out.write("choose mode 6\ntype Frame 1\nvalue X 1\nset A X on\nconfirm\n")
        with open(os.path.join(folder, "adds.txt"), "w", encoding="ascii") as out:
            out.write("Tallimorph --dialog add.txt\n" * args.steps)
        size = os.path.getsize(os.path.join(folder, "scene.json"))
        _, scene = peak_kib([host, "check", "scene.json"], folder)
        run = [host, "run", module, "--scene", "scene.json", "--command"]
        cases = [
            ("run Reset_Position --report json", run + ["Reset_Position", "--report", "json"],
             None),
            ("run Reset_Position --out", run + ["Reset_Position", "--out", "out.json"], None),
            ("run Limits_Copy --report json", run + ["Limits_Copy", "--report", "json"], None),
            ("run Limits_Copy --quiet", run + ["Limits_Copy", "--quiet"], None),
            ("batch of %d steps --quiet --out" % args.steps,
             [host, "batch", module, "--scene", "scene.json", "--steps", "steps.txt", "--quiet",
              "--out", "batch.json"], "batch.json"),
            ("batch of %d value edits --quiet --out" % args.steps,
             [host, "batch", module, "--scene", "scene.json", "--steps", "adds.txt", "--quiet",
              "--out", "adds.json"], "adds.json"),
        ]
        print("Peak memory: %d selected objects (%.1f MB of scene file); the scene takes %.0f MB"
              " (check); target: at most %.0fx the scene" % (args.objects, size / 1e6,
                                                            scene / 1024, TARGET))
        print("  %-36s %6s %10s %10s %7s  %s" % ("case", "status", "peak MB", "scene MB",
                                                 "ratio", "target"))
        for name, arguments, written in cases:
            status, peak = peak_kib(arguments, folder)
            held = scene
            if written is not None and status == 0:
                _, held = peak_kib([host, "check", written], folder)
                held = max(held, scene)
            ratio = peak / held
            ok = status == 0 and ratio <= TARGET
            failed += not ok
            print("  %-36s %6d %10.0f %10.0f %6.2fx  %s" % (name, status, peak / 1024,
                                                          held / 1024, ratio,
                                                          "PASS" if ok else "FAIL"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
