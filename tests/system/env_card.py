"""A card for terminal tests: the default environment with extra files,
packed into the environment partition of a card made by tools/mkcard.sh,
and the environment read back from the card with the host tool."""

import json
import os
import shutil
import subprocess

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def make_card(work, envtool, extra_files):
    """extra_files maps paths below /env to their bytes; returns the card."""
    env = os.path.join(work, "env-in")
    shutil.copytree(os.path.join(SOURCE, "defaultenv"), env)
    for path, data in extra_files.items():
        full = os.path.join(env, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
    card = os.path.join(work, "card.img")
    subprocess.run([os.path.join(SOURCE, "tools", "mkcard.sh"), "-e", env, "-t", envtool, card],
                   check=True, capture_output=True)
    return card


def read_env(work, envtool, card, name="env-out"):
    """The environment saved on the card, unpacked into a new directory."""
    out = subprocess.run(["sfdisk", "--json", card], capture_output=True, text=True, check=True)
    p2 = json.loads(out.stdout)["partitiontable"]["partitions"][1]
    with open(card, "rb") as f:
        f.seek(p2["start"] * 512)
        data = f.read(p2["size"] * 512)
    part = os.path.join(work, name + ".img")
    with open(part, "wb") as f:
        f.write(data)
    unpacked = os.path.join(work, name)
    subprocess.run([envtool, "unpack", part, unpacked], check=True, capture_output=True)
    return unpacked
