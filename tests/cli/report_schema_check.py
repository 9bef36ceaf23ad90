#!/usr/bin/env python3
"""Real reports of fennrake-host validated against docs/report-schema.json: one run of every
subcommand that takes --report json, for each outcome (success, refusal, cancel, bad input of
every kind, a failed write), with the document checked to be the only thing on its stream.

    report_schema_check.py BIN_DIR SOURCE_DIR

Exits 77 (skipped) without Python's jsonschema package (python3-jsonschema).
"""
import json
import os
import resource
import signal
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    print("SKIPPED: python3-jsonschema is not installed")
    sys.exit(77)

BIN, SOURCE = sys.argv[1], sys.argv[2]
HOST = os.path.join(BIN, "fennrake-host")
MODULE = os.path.join(BIN, "Fennrake.p")
RIG = os.path.join(SOURCE, "examples", "rig.json")
DIALOGS = os.path.join(SOURCE, "examples", "dialog")

with open(os.path.join(SOURCE, "docs", "report-schema.json"), encoding="utf-8") as schema_file:
    SCHEMA = json.load(schema_file)
jsonschema.Draft202012Validator.check_schema(SCHEMA)
VALIDATOR = jsonschema.Draft202012Validator(SCHEMA)

RUN = ["run", MODULE, "--scene", RIG]
TALLIMORPH = RUN + ["--command", "Tallimorph", "--dialog"]

# (name, arguments, exit status, the stream of the document); every run also has --report json.
CASES = [
    ("run: success", RUN + ["--select", "Arm_L", "--command", "Reset_Position"], 0, "out"),
    ("run: a dialog confirmed",
     TALLIMORPH + [os.path.join(DIALOGS, "mode-10-copy-findpair.txt"), "--select", "Arm_L",
                   "--frame", "20", "--out", "changed.json"], 0, "out"),
    ("run: limits copied", RUN + ["--select", "Arm_R,Arm_L", "--command", "Limits_Copy"], 0, "out"),
    ("run: the scene on standard output",
     RUN + ["--select", "Arm_L", "--command", "Reset_Position", "--out", "-"], 0, "err"),
    ("run: rejected choices",
     TALLIMORPH + [os.path.join(DIALOGS, "message-two-items.txt"), "--select", "Arm_L"], 4, "out"),
    ("run: nothing to copy",
     TALLIMORPH + [os.path.join(DIALOGS, "message-no-valid-key.txt"), "--select",
                   "Arm_R,Arm_L"], 3, "out"),
    ("run: cancelled", RUN + ["--select", "Arm_L", "--command", "Tallimorph"], 4, "out"),
    ("run: a script that cannot be carried out",
     TALLIMORPH + ["typo.txt", "--select", "Arm_L"], 2, "out"),
    ("run: an unknown item", RUN + ["--select", "Tail", "--command", "Reset_Position"], 2, "out"),
    ("run: an unknown option", RUN + ["--bogus"], 2, "out"),
    ("run: a bad scene", ["run", MODULE, "--scene", "bad.json", "--command", "Reset_Position"],
     2, "out"),
    ("run: bad input with the scene to standard output",
     RUN + ["--select", "Tail", "--command", "Reset_Position", "--out", "-"], 2, "err"),
    # Written under a file size limit of 1000 bytes: the write fails as on a full disk.
    ("run: a failed write", RUN + ["--select", "Arm_L", "--command", "Reset_Position", "--out",
                                   "big.json"], 5, "out"),
    ("batch: success", ["batch", MODULE, "--scene", RIG, "--steps", "steps.txt"], 0, "out"),
    ("batch: a failing step", ["batch", MODULE, "--scene", RIG, "--steps", "failing.txt"], 4,
     "out"),
    ("batch: a bad step", ["batch", MODULE, "--scene", RIG, "--steps", "bad-steps.txt"], 2, "out"),
    ("check: sound", ["check", RIG], 0, "out"),
    ("check: names that look alike", ["check", "alike.json"], 0, "out"),
    ("check: a bad scene", ["check", "bad.json"], 2, "out"),
    ("items: JSON", ["items", RIG], 0, "out"),
    ("items: .lws", ["items", os.path.join(SOURCE, "examples", "shot.lws")], 0, "out"),
    ("items: a bad scene", ["items", "bad.json"], 2, "out"),
    ("list", ["list", MODULE], 0, "out"),
    ("list: no module", ["list", "absent.p"], 2, "out"),
    ("diff: the same", ["diff", RIG, RIG], 0, "out"),
    ("diff: different", ["diff", RIG, "changed.json"], 1, "out"),
    ("diff: trouble", ["diff", RIG, "absent.json"], 2, "out"),
    ("an unknown subcommand", ["frobnicate"], 2, "out"),
]

FILES = {
    "typo.txt": 'choose mode "6: Add Valeu"\nconfirm\n',
    "bad.json": '{"frameRate": 30, "items": [{"kind": "object"}]}',
    "alike.json": '{"frameRate": 30, "items": [{"kind": "object", "name": "Caf\\u00e9"},'
                  ' {"kind": "object", "name": "Cafe\\u0301"}]}',
    "steps.txt": "Reset_Position --select Hand_L\nReset_Rotation --select Hand_R --frame 10\n",
    "failing.txt": "Reset_Position --select Hand_L\nTallimorph --select Arm_L\n",
    "bad-steps.txt": "Reset_Position --select Hand_L\nReset_Position --select Tail\n",
}


def small_files():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for name, text in FILES.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
                out.write(text)
        for quiet in (False, True):
            for name, arguments, status, stream in CASES:
                words = arguments + ["--report", "json"] + (["--quiet"] if quiet else [])
                done = subprocess.run([HOST] + words, cwd=folder, capture_output=True,
                                      check=False, preexec_fn=small_files if status == 5 else None)
                label = name + (" (--quiet)" if quiet else "")
                problems = []
                if done.returncode != status:
                    problems.append("exit status %d, expected %d" % (done.returncode, status))
                text = (done.stdout if stream == "out" else done.stderr).decode("utf-8")
                other = done.stderr if stream == "out" else done.stdout
                try:
                    # The whole stream is the one document.
                    document = json.loads(text)
                except ValueError as error:
                    problems.append("not one JSON document: %s: %r" % (error, text[:400]))
                    document = None
                if document is not None:
                    for error in VALIDATOR.iter_errors(document):
                        problems.append("schema: %s at %s" % (error.message,
                                                              list(error.absolute_path)))
                    if document.get("outcome", {}).get("status") != done.returncode:
                        problems.append("outcome.status differs from the exit status")
                if quiet and stream == "out" and other:
                    problems.append("--quiet --report json printed more: %r" % other[:200])
                if stream == "err" and quiet is False and b"fennrake-host:" in done.stderr:
                    problems.append("other lines beside the document on standard error")
                print(("FAIL " if problems else "ok   ") + label)
                for problem in problems:
                    print("     " + problem)
                failures += bool(problems)
    print("%d of %d reports failed" % (failures, 2 * len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
