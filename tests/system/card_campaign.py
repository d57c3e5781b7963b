#!/usr/bin/env python3
"""Mutated cards: the demo card with random damage, booted by the thousand.

The card tool (tools/mkcard.sh) makes one demo card with the default
environment packed into its environment partition. Each mutated card is a
copy with a few random damages (a bit flipped, a byte or a word replaced, a
run of bytes zeroed or set) in one of these places:

  table   the partition table of the master boot record
  fat     the FAT partition's boot sector, tables and root directory
  ext     the ext partition's superblock, group descriptors, the inode table
          of its first group and the blocks of its directories
  env     the environment image on the environment partition (half the
          time with its checksums made right again, so that the damage gets
          past them to the entries)
  files   the blocks of the kernel and device tree files in /boot (the demo
          kernel and the variants' trees with --kernel and --trees, so that
          the boot reads a damaged zImage or tree; placeholders without)

Each card boots twice in the sanitizer build of the simulated board: once
with no key pressed (the countdown runs out and the boot script runs), and
once with a script that stops the countdown, mounts the FAT partition and
lists and reads every file of both file systems and of /env. Every run must
end normally: exit status 0 (the loader waits for a key after its input has
ended) or, without a key, 4 (the boot reached the kernel), no sanitizer report, no register access that no model covers (exit
status 3), no hang (a wall-time limit). Cards are reproducible from the seed
and the card number; a failing card is kept with its damages and transcript.

  card_campaign.py --sim build/sim-san/vexmoor --envtool build/sim/vexmoor-envtool
                   [--kernel ZIMAGE --trees DIR] [--cards N] [--first K] [--seed S]
                   [--jobs J] [--work DIR]
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

LISTING = "\n".join([
    "", "", "",
    "echo listing",
    "mkdir /mnt/boot",
    "mount /dev/disk0.0 /mnt/boot",
    "ls -l /mnt/boot /mnt/disk0.2 /mnt/disk0.2/boot /mnt/disk0.2/etc /env /env/bin",
    "for f in /mnt/boot/* /mnt/boot/*/* /mnt/boot/*/*/*; do if [ -f $f ]; then cp $f /dev/null; fi; done",
    "for f in /mnt/disk0.2/* /mnt/disk0.2/*/* /mnt/disk0.2/*/*/*; do "
    "if [ -L $f ]; then readlink $f l; elif [ -f $f ]; then cp $f /dev/null; fi; done",
    "for f in /env/* /env/*/*; do if [ -f $f ]; then cp $f /dev/null; fi; done",
    "md -s /dev/env0 0+64",
    "umount /mnt/boot",
    "echo done",
    "",
])

SANITIZER_MARKS = ("AddressSanitizer", "UndefinedBehaviorSanitizer", "LeakSanitizer",
                   "runtime error:")


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def debugfs_blocks(image, path):
    """The blocks (file system block numbers) of a path, from debugfs."""
    out = subprocess.run(["debugfs", "-R", "blocks " + path, image], capture_output=True,
                         text=True).stdout
    return [int(w) for w in out.split() if w.isdigit()]


def debugfs_files(image, directory):
    out = subprocess.run(["debugfs", "-R", "ls -p " + directory, image], capture_output=True,
                         text=True).stdout
    names = []
    for line in out.splitlines():
        f = line.strip("/").split("/")
        if len(f) >= 5 and f[4] not in (".", ".."):
            names.append(f[4])
    return names


def regions_of(card):
    """The places damage goes, as {kind: [(offset, length), ...]}."""
    with open(card, "rb") as f:
        data = f.read()
    regions = {"table": [(446, 66)]}
    parts = []
    for i in range(4):
        e = 446 + 16 * i
        start, count = u32(data, e + 8), u32(data, e + 12)
        parts.append((start * 512, count * 512))

    # FAT: everything before the data area, and the first clusters after it.
    fat_off = parts[0][0]
    bs = data[fat_off:fat_off + 512]
    bps, reserved, nfats, root_entries = u16(bs, 11), u16(bs, 14), bs[16], u16(bs, 17)
    fatsz = u16(bs, 22) or u32(bs, 36)
    meta = (reserved + nfats * fatsz) * bps + root_entries * 32
    regions["fat"] = [(fat_off, meta + 64 * 1024)]

    # The environment image: its superblock and the data area it declares.
    env_off = parts[1][0]
    env_len = 28 + u32(data, env_off + 12)
    regions["env"] = [(env_off, min(env_len, parts[1][1]))]

    # ext: superblock, group descriptors, the first inode table, the
    # directories; the files of /boot.
    ext_off, ext_len = parts[2]
    sb = data[ext_off + 1024:ext_off + 2048]
    block = 1024 << u32(sb, 24)
    inodes_per_group, inode_size = u32(sb, 40), u16(sb, 88) or 128
    first = 1 if block == 1024 else 0
    gd = ext_off + (first + 1) * block
    inode_table = u32(data, gd + 8)
    ext = [(ext_off + 1024, 1024), (gd, block),
           (ext_off + inode_table * block, min(inodes_per_group * inode_size, 64 * 1024))]
    with tempfile.TemporaryDirectory() as tmp:
        part = os.path.join(tmp, "ext.img")
        with open(part, "wb") as f:
            f.write(data[ext_off:ext_off + ext_len])
        for d in ("/", "/boot", "/etc", "/lost+found"):
            ext += [(ext_off + b * block, block) for b in debugfs_blocks(part, d)]
        files = []
        for name in debugfs_files(part, "/boot"):
            files += [(ext_off + b * block, block) for b in debugfs_blocks(part, "/boot/" + name)]
    regions["ext"] = ext
    regions["files"] = files or [(ext_off + inode_table * block, block)]
    return regions


def damage(data, regions, rng):
    """Applies 1 to 6 damages; returns what was done, one line each."""
    done = []
    for _ in range(rng.randint(1, 6)):
        kind = rng.choice(sorted(regions))
        off, length = rng.choice(regions[kind])
        pos = off + rng.randrange(max(length, 1))
        how = rng.choice(["bit", "byte", "word", "zero", "ones"])
        if how == "bit":
            bit = rng.randrange(8)
            data[pos] ^= 1 << bit
            done.append(f"{kind} {pos:#x}: bit {bit} flipped")
        elif how == "byte":
            data[pos] = rng.randrange(256)
            done.append(f"{kind} {pos:#x}: byte {data[pos]:#04x}")
        elif how == "word":
            pos &= ~3
            v = rng.choice([0, 1, 0x7fffffff, 0x80000000, 0xffffffff, rng.getrandbits(32)])
            data[pos:pos + 4] = struct.pack("<I", v)
            done.append(f"{kind} {pos:#x}: word {v:#x}")
        else:
            n = rng.choice([4, 16, 64, 512])
            data[pos:pos + n] = bytes([0 if how == "zero" else 0xff]) * n
            done.append(f"{kind} {pos:#x}: {n} bytes of {how}")
    return done


def reseal_env(data, regions):
    """Makes the environment image's checksums match its (damaged) bytes."""
    off = regions["env"][0][0]
    size = u32(data, off + 12)
    end = min(off + 28 + size, len(data))
    struct.pack_into("<I", data, off + 8, zlib.crc32(bytes(data[off + 28:end])))
    struct.pack_into("<I", data, off + 24, zlib.crc32(bytes(data[off:off + 24])))


def countdown_waited(text):
    """Whether the boot waited for a key before it went on: a countdown that
    began above 0 (the numbers timeout prints, each rubbed out with
    backspaces). A damaged init script may give timeout no number, or none
    at all: then nothing could stop the boot."""
    head = text.split("booting", 1)[0]
    if "to stop autoboot:" not in head:
        return False
    shown = head.rsplit("to stop autoboot:", 1)[1].replace("\b", " ")
    return any(int(w) > 0 for w in shown.split() if w.isdigit())


def boot(sim, card, keys, limit):
    """One run: (verdict or None, transcript)."""
    try:
        p = subprocess.run([sim, "--sd", card], input=keys.encode(), capture_output=True,
                           timeout=limit)
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"") + (e.stderr or b"")
        return "hang", out.decode(errors="replace")
    text = (p.stdout + p.stderr).decode(errors="replace")
    if any(m in text for m in SANITIZER_MARKS):
        return "sanitizer", text
    if p.returncode == 3:
        return "unmodelled access", text
    # The jump into the kernel ends a run without a key as it should, and a
    # run with keys whose (damaged) environment left no time to take one.
    if p.returncode == 4 and (not keys or not countdown_waited(text)):
        return None, text
    if p.returncode != 0:
        return f"exit status {p.returncode}", text
    if keys and "done" not in p.stdout.decode(errors="replace").split("echo done")[-1]:
        return "script did not finish", text
    return None, text


def run_card(args, base, regions, n, work):
    rng = random.Random(args.seed * 1000003 + n)
    data = bytearray(base)
    what = damage(data, regions, rng)
    if any(w.startswith("env") for w in what) and rng.random() < 0.5:
        reseal_env(data, regions)
        what.append("then: the environment checksums made right")
    card = os.path.join(work, f"card-{n}.img")
    results = []
    for name, keys in (("no key", ""), ("listing", LISTING)):
        with open(card, "wb") as f:
            f.write(data)
        verdict, text = boot(args.sim, card, keys, args.limit)
        if verdict:
            results.append((name, verdict, text))
    if results:
        keep = os.path.join(work, "failures", f"card-{n}")
        os.makedirs(keep, exist_ok=True)
        with open(os.path.join(keep, "card.img"), "wb") as f:
            f.write(data)
        with open(os.path.join(keep, "damage.txt"), "w") as f:
            f.write("\n".join(what) + "\n")
        for name, verdict, text in results:
            with open(os.path.join(keep, name.replace(" ", "-") + ".txt"), "w") as f:
                f.write(f"{verdict}\n{text}")
    os.unlink(card)
    return n, what, [(name, verdict) for name, verdict, _ in results]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--sim", required=True)
    ap.add_argument("--envtool", required=True)
    ap.add_argument("--kernel", help="the kernel for the card (mkcard.sh -k)")
    ap.add_argument("--trees", help="the variants' device trees (mkcard.sh -o)")
    ap.add_argument("--cards", type=int, default=100)
    ap.add_argument("--first", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--limit", type=float, default=120, help="wall seconds per boot")
    ap.add_argument("--work", default=None)
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="vexmoor-cards-")
    os.makedirs(work, exist_ok=True)
    shutil.rmtree(os.path.join(work, "failures"), ignore_errors=True)
    demo = os.path.join(work, "demo.img")
    boot = []
    if args.kernel and os.path.exists(args.kernel):
        boot += ["-k", args.kernel]
    if args.trees and os.path.isdir(args.trees):
        boot += ["-o", args.trees]
    subprocess.run([os.path.join(ROOT, "tools", "mkcard.sh"), "-s", "32", "-e",
                    os.path.join(ROOT, "defaultenv"), "-t", args.envtool] + boot + [demo], check=True)
    regions = regions_of(demo)
    with open(demo, "rb") as f:
        base = f.read()

    counts = {}
    failed = 0
    damaged = {k: 0 for k in regions}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        jobs = [pool.submit(run_card, args, base, regions, n, work)
                for n in range(args.first, args.first + args.cards)]
        for job in concurrent.futures.as_completed(jobs):
            n, what, bad = job.result()
            for line in what:
                if line.split()[0] in damaged:
                    damaged[line.split()[0]] += 1
            if args.verbose:
                print(f"card {n}: {'; '.join(what)}: {bad or 'ok'}")
            failed += bool(bad)
            for name, verdict in bad:
                counts[verdict] = counts.get(verdict, 0) + 1
                print(f"card {n} ({name}): {verdict}; damage: {'; '.join(what)}")
    boots = 2 * args.cards
    print(f"cards {args.cards} (seed {args.seed}, from {args.first}), boots {boots}, "
          f"ended normally {boots - sum(counts.values())}, cards failing {failed}")
    print("damages: " + ", ".join(f"{k} {v}" for k, v in sorted(damaged.items())))
    for verdict, c in sorted(counts.items()):
        print(f"  {verdict}: {c}")
    if failed:
        print(f"failing cards kept in {os.path.join(work, 'failures')}")
    elif not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
