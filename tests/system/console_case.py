#!/usr/bin/env python3
"""Runs the simulated board with the keys of a case file and checks its console.

A case file is plain text, one directive a line:

    @args --ram 256        options for build/sim/vexmoor
    @card -s 64            an SD card made by tools/mkcard.sh with these
                           options (none: its defaults); each run gets a
                           fresh copy of the one image, as --sd
    @status 0              the exit status expected (default 0)
    > help                 a line typed at the console (Enter appended)
    < malloc space: 0x42800000 -> 0x42ffffff (size 8 MiB)
                           a console line that must come, after the one
                           matched before it
    <~ detected i\\.MX28 .*  the same with a regular expression (whole line)
    <| text                a line that must come right after the last match
    ! text                 a text that must not appear anywhere
    # comment

The case is played as a console script (build/sim/vexmoor --script): the
autoboot countdown of the default environment is stopped with a key, the
prompt is set to the plain "vexmoor:/ ", and each line is typed once the
prompt is there. Every case runs twice and the two transcripts must be
byte-identical.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile


def parse(path):
    case = {"args": [], "card": None, "status": 0, "lines": [], "expect": [], "absent": []}
    with open(path, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if line.startswith("@args "):
                case["args"] += line[6:].split()
            elif line == "@card" or line.startswith("@card "):
                case["card"] = line[6:].split()
            elif line.startswith("@status "):
                case["status"] = int(line[8:])
            elif line.startswith("> ") or line == ">":
                case["lines"].append(line[2:])
            elif line.startswith("<~ "):
                case["expect"].append(("re", line[3:], lineno))
            elif line.startswith("<| ") or line == "<|":
                case["expect"].append(("next", line[3:], lineno))
            elif line.startswith("< ") or line == "<":
                case["expect"].append(("line", line[2:], lineno))
            elif line.startswith("! "):
                case["absent"].append(line[2:])
            else:
                raise SystemExit(f"{path}:{lineno}: unknown directive: {line}")
    return case


PROMPT = "vexmoor:/ "


def script_of(case, extra_args):
    """The console script that plays the case at the board."""
    steps = []
    args = case["args"] + extra_args
    if args:
        steps.append("board " + " ".join(args))
    steps += ["limit 30", "wait Hit any key to stop autoboot", "key enter",
              # the end of the default environment's coloured prompt
              "wait \\e[0m ", "type PS1='vexmoor:\\\\w '", f"wait \\n{PROMPT}"]
    for line in case["lines"]:
        steps += ["type " + line.replace("\\", "\\\\"), f"wait \\n{PROMPT}"]
    return "\n".join(steps) + "\n"


TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")


def make_card(case, work):
    """Makes the case's card image once; None when the case has none."""
    if case["card"] is None:
        return None
    image = os.path.join(work, "card.img")
    subprocess.run([os.path.join(TOOLS, "mkcard.sh")] + case["card"] + [image], check=True)
    return image


def run(sim, case, card):
    with tempfile.TemporaryDirectory(prefix="vexmoor-case-") as work:
        extra = []
        if card:
            copy = os.path.join(work, "card.img")
            shutil.copyfile(card, copy)
            extra = ["--sd", copy]
        script = os.path.join(work, "case.script")
        transcript = os.path.join(work, "transcript")
        with open(script, "w", encoding="utf-8") as f:
            f.write(script_of(case, extra))
        proc = subprocess.run([sim, "--script", script, "--transcript", transcript],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        out = b""
        if os.path.exists(transcript):
            with open(transcript, "rb") as f:
                out = f.read()
        err = proc.stderr + proc.stdout if proc.returncode else proc.stderr
        return proc.returncode, out, err


def check(path, case, status, out, err):
    text = out.decode("utf-8", "replace").replace("\r", "")
    lines = text.split("\n")
    problems = []
    if status != case["status"]:
        problems.append(f"exit status {status}, expected {case['status']}")
    pos = 0
    for kind, want, lineno in case["expect"]:
        found = None
        if kind == "next":
            if pos < len(lines) and lines[pos] == want:
                found = pos
        else:
            for i in range(pos, len(lines)):
                if (kind == "line" and lines[i] == want) or \
                   (kind == "re" and re.fullmatch(want, lines[i])):
                    found = i
                    break
        if found is None:
            problems.append(f"line {lineno}: expected {'right after' if kind == 'next' else 'later'}: {want!r}")
            break
        pos = found + 1
    for bad in case["absent"]:
        if bad in text:
            problems.append(f"must not appear: {bad!r}")
    if problems:
        print(f"FAIL {path}")
        for p in problems:
            print("  " + p)
        print("---- console transcript ----")
        print(text)
        if err:
            print("---- stderr ----")
            print(err.decode("utf-8", "replace"))
        return False
    return True


def main():
    if len(sys.argv) < 3:
        raise SystemExit("usage: console_case.py SIMULATOR CASE...")
    sim = sys.argv[1]
    ok = True
    for path in sys.argv[2:]:
        case = parse(path)
        with tempfile.TemporaryDirectory(prefix="vexmoor-card-") as cards:
            card = make_card(case, cards)
            status, out, err = run(sim, case, card)
            if not check(path, case, status, out, err):
                ok = False
                continue
            status2, out2, _ = run(sim, case, card)
        if (status2, out2) != (status, out):
            print(f"FAIL {path}: a second run with the same input printed other bytes")
            ok = False
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
