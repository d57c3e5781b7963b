"""Plays a console script at the simulated board (build/sim/vexmoor
--script): the preamble stops the default environment's autoboot with a
key and sets the prompt to the plain "vexmoor:/ ", then the given steps
follow. Used by the Python system tests."""

import os
import subprocess

PROMPT = "vexmoor:/ "


def preamble(limit=30):
    """The steps that bring the prompt; waits fail after limit seconds."""
    return ("limit %d\n"
            "wait Hit any key to stop autoboot\n"
            "key enter\n"
            "wait \\e[0m \n"
            "type PS1='vexmoor:\\\\w '\n"
            "wait \\n%s\n") % (limit, PROMPT)


def typed(line):
    """The steps that type a line once the prompt is there again."""
    return "type %s\nwait \\n%s\n" % (line.replace("\\", "\\\\"), PROMPT)


def play(sim, work, board_args, steps, limit=30, timeout=120):
    """Runs the preamble and the steps in the directory work; returns the
    exit status, the console transcript (carriage returns left out) and
    what the simulator itself printed."""
    script = os.path.join(work, "run.script")
    transcript = os.path.join(work, "transcript")
    with open(script, "w") as f:
        if board_args:
            f.write("board " + " ".join(board_args) + "\n")
        f.write(preamble(limit) + steps)
    proc = subprocess.run([sim, "--script", script, "--transcript", transcript],
                          capture_output=True, timeout=timeout)
    text = ""
    if os.path.exists(transcript):
        with open(transcript, "rb") as f:
            text = f.read().decode("utf-8", "replace").replace("\r", "")
    return proc.returncode, text, (proc.stdout + proc.stderr).decode("utf-8", "replace")


def outputs(text, lines):
    """The transcript split at the prompts: [(typed line, its output)] for
    the lines typed, in order."""
    result = []
    for line, piece in zip(lines, text.split("\n" + PROMPT)[1:]):
        body = piece.split("\n", 1)
        result.append((body[0], body[1] + "\n" if len(body) > 1 else ""))
    return result
