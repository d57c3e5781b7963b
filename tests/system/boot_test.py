#!/usr/bin/env python3
"""Booting on the simulated VKR-20410 with the demo card (tools/mkcard.sh
with the demo kernel, the variants' device trees and uImage fixtures that
mkimage makes here), checked from the --handoff record with dtc's fdtget
and fdtdump: the default boot for several board ids, without EEPROM and
with 256 MiB; the ATAG list without a tree; uImage kernels, RAM disks and
multi-file images; zImages with appended trees, trailing bytes and swapped
words; every failure text at the console, with the shell working after
each and nothing of a failed attempt left claimed in SDRAM or the heap.

Usage: boot_test.py SIMULATOR DEMO_KERNEL DTB_DIR [unittest arguments]
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import console_play

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
SIM = None
KERNEL = None
DTBS = None
LIMIT = 180

BOOT = "/mnt/disk0.2/boot/"
BOOTARGS = "console=ttyAMA0,115200  root=/dev/mmcblk0p3 rootfstype=ext3 rootwait"
PROMPT = console_play.PROMPT
# mkimage takes its time stamp from here, so that two runs print the same.
EPOCH = "1767225600"


def mkimage(out, args, data):
    subprocess.run(["mkimage"] + args + ["-d", data, out], check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))


def uimage_args(arch="arm", os_="linux", type_="kernel", comp="none", addr="0x40008000", name="demo"):
    return ["-A", arch, "-O", os_, "-T", type_, "-C", comp, "-a", addr, "-e", addr, "-n", name]


def swapped_words(data):
    """Each whole 32-bit word byte-swapped; a trailing part word as it is."""
    whole = len(data) // 4 * 4
    out = bytearray(data)
    for i in range(0, whole, 4):
        out[i:i + 4] = data[i:i + 4][::-1]
    return bytes(out)


def with_crc(header):
    """A 64-byte uImage header with its header checksum made right."""
    h = bytearray(header)
    h[4:8] = b"\0\0\0\0"
    h[4:8] = struct.pack(">I", zlib.crc32(bytes(h)) & 0xffffffff)
    return bytes(h)


def make_fixtures(d, work):
    """Writes the boot fixtures into d; returns facts the tests need."""
    with open(KERNEL, "rb") as f:
        kernel = f.read()
    facts = {"kernel": kernel, "klen": len(kernel), "atags_end": 0x40000000 + len(kernel),
             "atags_last": 0x40000000 + len(kernel) - 1, "far_last": 0x47fffc00 + len(kernel) - 1}

    def put(name, data):
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)

    def tmp(name, data):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    k = tmp("kernel", kernel)
    mkimage(os.path.join(d, "uImage-kernel"), uimage_args(), k)
    mkimage(os.path.join(d, "uImage-name32"), uimage_args(name="0123456789abcdef0123456789ABCDEF"), k)
    mkimage(os.path.join(d, "uImage-x86"), uimage_args(arch="x86"), k)
    mkimage(os.path.join(d, "uImage-atags"), uimage_args(addr="0x40000000"), k)
    mkimage(os.path.join(d, "uImage-far"), uimage_args(addr="0x47fffc00"), k)
    mkimage(os.path.join(d, "uImage-multi"), uimage_args(type_="multi"),
            k + ":" + tmp("a", b"AAAA") + ":" + tmp("b", b"BBBBBB"))

    # One payload per compression mkimage knows; the loader has no
    # decompressor and refuses each (a RAM disk goes as it is).
    payload = bytes((i * 7 + 3) & 0xff for i in range(50000))
    raw = tmp("payload", payload)
    packers = {"gzip": ["gzip", "-9nc"], "bzip2": ["bzip2", "-9c"], "lzma": ["xz", "--format=lzma", "-c"],
               "lz4": ["lz4", "-c"], "zstd": ["zstd", "-qc"]}
    for comp, cmd in packers.items():
        packed = subprocess.run(cmd + [raw], check=True, capture_output=True).stdout
        mkimage(os.path.join(d, "uImage-" + comp), uimage_args(comp=comp), tmp(comp, packed))
        if comp == "gzip":
            facts["gzip"] = packed
            mkimage(os.path.join(d, "uImage-ramdisk"), uimage_args(type_="ramdisk", comp="gzip",
                                                                      addr="0x41000000"), tmp("rd", packed))
    # No lzo packer here: the magic is what the loader looks at.
    mkimage(os.path.join(d, "uImage-lzo"), uimage_args(comp="lzo"),
            tmp("lzo", b"\x89LZO\0\r\n\x1a\n" + payload[:200]))

    with open(os.path.join(d, "uImage-kernel"), "rb") as f:
        good = f.read()
    # A flipped bit in the name, one in the data.
    bad = bytearray(good)
    bad[40] ^= 0x04
    put("uImage-badhcrc", bytes(bad))
    bad = bytearray(good)
    bad[64 + 100] ^= 0x10
    put("uImage-baddata", bytes(bad))
    facts["baddata_crc"] = zlib.crc32(bytes(bad[64:])) & 0xffffffff
    facts["good_dcrc"] = struct.unpack(">I", good[24:28])[0]
    put("uImage-short", good[:40])
    put("uImage-cut", good[:64 + 600])
    # Operating system 0: the image of this program's handler.
    os0 = bytearray(good)
    os0[28] = 0
    put("uImage-os0", with_crc(os0[:64]) + bytes(os0[64:]))

    with open(os.path.join(DTBS, "oftree-vkr20416.dtb"), "rb") as f:
        dtb = f.read()
    put("zImage-appended", kernel + dtb)
    put("zImage-trailing", kernel + b"\x5a" * 20)
    fake = bytearray(dtb[:40])
    fake[4:8] = struct.pack(">I", 20)
    put("zImage-tinytree", kernel + bytes(fake) + b"\0" * 64)
    fake[4:8] = struct.pack(">I", 0x7fffffff)
    put("zImage-bigtree", kernel + bytes(fake) + b"\0" * 64)
    put("zImage-cut", kernel[:800])
    small = bytearray(kernel)
    small[0x2c:0x30] = struct.pack("<I", 16)
    put("zImage-small", bytes(small))
    # A big-endian kernel of 1290 bytes: 322 whole words swapped, two
    # bytes at the end as they are.
    be = bytearray(kernel[:1290])
    be[0x2c:0x30] = struct.pack("<I", 1290)
    facts["be_loaded"] = bytes(be)
    put("zImage-be", swapped_words(bytes(be)))

    # A tree the memory fixup cannot fill: no valid cell counts at the root
    # for a 4-cell buffer.
    dts = tmp("bad.dts", b"/dts-v1/;\n/ {\n\t#address-cells = <5>;\n\t#size-cells = <5>;\n"
              b"\tmodel = \"bad cells\";\n\tchosen { };\n\tmemory { device_type = \"memory\"; };\n};\n")
    subprocess.run(["dtc", "-q", "-I", "dts", "-O", "dtb", "-o", os.path.join(d, "oftree-badcells"), dts],
                   check=True)
    # A tree that loads (1.6 MB) but whose 100,100 nodes do not fit the heap
    # (dtc's parser takes no list of ten thousand nodes: 100 of 1000 each).
    dts = tmp("huge.dts", ("/dts-v1/;\n/ {\n" + "".join(
        "\tm%02d {\n%s\t};\n" % (i, "".join("\t\tn%03d { };\n" % j for j in range(1000)))
        for i in range(100)) + "};\n").encode())
    subprocess.run(["dtc", "-q", "-I", "dts", "-O", "dtb", "-o", os.path.join(d, "oftree-huge"), dts],
                   check=True)
    put("blob", payload[:4000])
    put("raw", payload[:3000])
    put("raw-big", (payload * 6)[:300000])
    # What the leak test runs before a good boot: the failing attempts, or
    # as many commands that claim nothing.
    fails = [c for c, _ in FAILURES if not c.startswith(("oftree", "bootu"))]
    put("fail.sh", ("\n".join(fails) + "\n").encode())
    put("pass.sh", ("\n".join("true" for _ in fails) + "\n").encode())
    put("once.sh", b". /mnt/disk0.2/boot/fail.sh\n")
    put("often.sh", b". /mnt/disk0.2/boot/fail.sh\n" * 5)
    return facts


# Each failing command and the lines it prints, in order.
FAILURES = [
    ("bootm", ["no boot image given"]),
    ("bootm /nothing", ["could not open /nothing: No such file or directory",
                        "handler failed with No such file or directory"]),
    ("bootm " + BOOT + "blob", ["Unknown OS filetype (try -f)", "handler failed with Invalid argument"]),
    ("bootm " + BOOT + "uImage-gzip", ["   Compression:  gzip compressed",
                                       "cannot handle filetype gzip compressed",
                                       "loading os image failed with Out of memory"]),
    ("bootm " + BOOT + "uImage-bzip2", ["   Compression:  bzip2 compressed",
                                        "cannot handle filetype bzip2 compressed",
                                        "loading os image failed with Out of memory"]),
    ("bootm " + BOOT + "uImage-lzma", ["   Compression:  Unknown Compression", "cannot handle filetype unknown",
                                       "loading os image failed with Out of memory"]),
    ("bootm " + BOOT + "uImage-lzo", ["   Compression:  Unknown Compression",
                                      "cannot handle filetype lzo compressed",
                                      "loading os image failed with Out of memory"]),
    ("bootm " + BOOT + "uImage-lz4", ["   Compression:  Unknown Compression", "cannot handle filetype unknown",
                                      "handler failed with Out of memory"]),
    ("bootm " + BOOT + "uImage-zstd", ["   Compression:  Unknown Compression", "cannot handle filetype unknown",
                                       "handler failed with Out of memory"]),
    ("bootm " + BOOT + "uImage-x86", ["   Architecture: Intel x86", "Unsupported Architecture 0x3",
                                      "loading os image failed with Invalid argument"]),
    ("bootm " + BOOT + "uImage-badhcrc", ["Bad Header Checksum", "loading os image failed with Invalid argument",
                                          "handler failed with Invalid argument"]),
    ("bootm -c " + BOOT + "uImage-baddata", ["Bad Data CRC: 0x%(baddata_crc)08x != 0x%(good_dcrc)08x",
                                             "Checking data crc failed with Invalid argument",
                                             "loading os image failed with Invalid argument"]),
    ("bootm " + BOOT + "uImage-short", ["could not read: I/O error",
                                        "loading os image failed with Invalid argument"]),
    ("bootm -c " + BOOT + "uImage-cut", ["Checking data crc failed with I/O error"]),
    ("bootm " + BOOT + "uImage-cut", ["loading os image failed with Out of memory"]),
    ("bootm " + BOOT + "uImage-multi@3", ["      Image 2: 6 Bytes = 6 Bytes",
                                          BOOT + "uImage-multi: no image 3 (the file holds 3)",
                                          "loading os image failed with Invalid argument"]),
    ("bootm " + BOOT + "uImage-multi@x", [BOOT + "uImage-multi: no image -1 (the file holds 3)"]),
    ("bootm " + BOOT + "zImage-vkr20410@1", [BOOT + "zImage-vkr20410: no image 1 (the file holds 1)",
                                             "handler failed with Invalid argument"]),
    ("bootm " + BOOT + "uImage-atags", ["unable to request SDRAM 0x40000000-0x%(atags_last)08x",
                                        "loading os image failed with Out of memory"]),
    ("bootm " + BOOT + "uImage-far", ["unable to request SDRAM 0x47fffc00-0x%(far_last)08x",
                                      "loading os image failed with Out of memory"]),
    ("bootm -a 0x40000000 " + BOOT + "zImage-vkr20410",
     ["bootm/zImage: failed to request memory at 0x40000000 to 0x%(atags_end)x (%(klen)d).",
      "handler failed with Out of memory"]),
    ("bootm -f -a 0x40000000 " + BOOT + "raw", ["Loading OS unknown '" + BOOT + "raw'",
                                                 "unable to request SDRAM 0x40000000-0x4001ffff",
                                                 "handler failed with Out of memory"]),
    ("bootm -o /nothing " + BOOT + "zImage-vkr20410", ["Loading devicetree from '/nothing'",
                                                       "failed to open /nothing: No such file or directory",
                                                       "handler failed with No such file or directory"]),
    ("bootm -o " + BOOT + "uImage-kernel " + BOOT + "zImage-vkr20410",
     ["Loading devicetree from '" + BOOT + "uImage-kernel'", "handler failed with Invalid argument"]),
    ("bootm -o " + BOOT + "blob " + BOOT + "zImage-vkr20410",
     [BOOT + "blob is not an oftree but unknown", "bad magic: 0x", "unable to unflatten devicetree",
      "handler failed with Invalid argument"]),
    ("bootm -o " + BOOT + "oftree-huge " + BOOT + "zImage-vkr20410",
     ["Loading devicetree from '" + BOOT + "oftree-huge'", "unable to unflatten devicetree",
      "handler failed with Invalid argument"]),
    ("bootm -o " + BOOT + "oftree-badcells " + BOOT + "zImage-vkr20410",
     ["unable to fix up the devicetree", "handler failed with Invalid argument"]),
    ("bootm " + BOOT + "zImage-small", ["zImage: invalid size 0x10", "handler failed with Invalid argument"]),
    ("bootm " + BOOT + "zImage-cut", ["premature end of image", "handler failed with I/O error"]),
    ("bootm " + BOOT + "zImage-tinytree", ["zImage: appended oftree of 20 bytes does not fit the file",
                                           "handler failed with Invalid argument"]),
    ("bootm " + BOOT + "zImage-bigtree", ["zImage: appended oftree of 2147483647 bytes does not fit the file",
                                          "handler failed with Invalid argument"]),
    ("oftree -l " + BOOT + "oftree-badcells", []),
    ("bootu 0x40800000", ["unable to fix up the devicetree"]),
    ("oftree -f", []),
]


def parse_record(directory):
    rec = {"region": [], "arg": []}
    with open(os.path.join(directory, "handoff.txt")) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition(" ")
            if key in ("region", "arg"):
                rec[key].append(value)
            else:
                rec[key] = value
    return rec


def fdtget(dtb, node, prop, kind="s"):
    return subprocess.run(["fdtget", "-t", kind, dtb, node, prop], check=True, capture_output=True,
                          text=True).stdout.strip()


def reservations(dtb):
    with open(dtb, "rb") as f:
        data = f.read()
    off = struct.unpack(">I", data[16:20])[0]
    entries = []
    while True:
        addr, size = struct.unpack(">QQ", data[off:off + 16])
        if not addr and not size:
            return entries
        entries.append((addr, size))
        off += 16


def atag(tag, words):
    return struct.pack("<II", len(words) + 2, tag) + b"".join(struct.pack("<I", w) for w in words)


def atag_cmdline(text):
    raw = text.encode()
    n = (len(raw) + 4) // 4 + 2
    return struct.pack("<II", n, 0x54410009) + raw.ljust((n - 2) * 4, b"\0")


class Boot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="vexmoor-boot-")
        extra = os.path.join(cls.tmp.name, "extra")
        work = os.path.join(cls.tmp.name, "work")
        os.mkdir(extra)
        os.mkdir(work)
        cls.facts = make_fixtures(extra, work)
        cls.card = os.path.join(cls.tmp.name, "card.img")
        subprocess.run([os.path.join(TOOLS, "mkcard.sh"), "-k", KERNEL, "-o", DTBS, "-a", extra, cls.card],
                       check=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def fresh_card(self, work):
        copy = os.path.join(work, "card.img")
        shutil.copyfile(self.card, copy)
        return copy

    def autoboot(self, work, args):
        """The board left alone: the default environment boots the card."""
        ho = os.path.join(work, "ho")
        proc = subprocess.run([SIM, "--sd", self.fresh_card(work), "--handoff", ho] + args,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=LIMIT)
        out = (proc.stdout + proc.stderr).decode("utf-8", "replace").replace("\r", "")
        return proc.returncode, out, ho

    def play(self, work, steps, args=()):
        """Typed at the prompt; returns (status, transcript, record dir)."""
        ho = os.path.join(work, "ho")
        status, text, own = console_play.play(SIM, work, ["--sd", self.fresh_card(work), "--handoff", ho] +
                                              list(args), steps, limit=60, timeout=LIMIT)
        return status, text + own, ho

    def check_tree_boot(self, ho, out, model, ram=0x08000000):
        rec = parse_record(ho)
        dtb = os.path.join(ho, "oftree.dtb")
        self.assertEqual(rec["entry"], "0x40800000", out)
        self.assertEqual(rec["r0"], "0x00000000")
        self.assertEqual(int(rec["r1"], 16), 4142)
        self.assertIn("vexmoor-sim: kernel starts at 0x40800000 with r0=0x00000000 r1=0x0000102e r2=%s\n"
                      % rec["r2"], out)
        self.assertEqual((rec["mmu"], rec["dcache"], rec["interrupts"], rec["mode"]),
                         ("off", "off", "masked", "svc"))
        self.assertEqual(fdtget(dtb, "/chosen", "bootargs"), BOOTARGS)
        self.assertEqual(fdtget(dtb, "/memory", "reg", "x"), "40000000 %x" % ram)
        self.assertEqual(fdtget(dtb, "/", "model"), model)
        with open(dtb, "rb") as f:
            blob = f.read()
        self.assertEqual(reservations(dtb)[-1], (int(rec["r2"], 16), len(blob)))
        dump = subprocess.run(["fdtdump", dtb], check=True, capture_output=True, text=True).stdout
        self.assertRegex(dump, r"// version:\s+17\n")
        self.assertRegex(dump, r"// last_comp_version:\s+16\n")
        with open(os.path.join(ho, "image.bin"), "rb") as f:
            self.assertEqual(f.read(), self.facts["kernel"])
        return rec

    def test_default_boot_of_each_variant(self):
        for args, n in ((["--board-id", "0"], 0), (["--board-id", "3"], 3), (["--board-id", "6"], 6),
                        (["--no-eeprom"], 0)):
            with self.subTest(args=args), tempfile.TemporaryDirectory() as work:
                status, out, ho = self.autoboot(work, args)
                self.assertEqual(status, 4, out)
                self.assertIn("Loading devicetree from '" + BOOT + "oftree-vkr2041%d'\n" % n, out)
                self.assertIn("commandline: " + BOOTARGS + "\n", out)
                self.assertNotIn("set parameter: Invalid argument", out)
                rec = self.check_tree_boot(ho, out, "Tarnwell VKR-2041%d" % n)
                self.assertEqual(rec["endian"], "little")
                self.assertIn("0x40800000 0x%08x zimage" % (0x40800000 + len(self.facts["kernel"]) - 1), rec["region"])

    def test_default_boot_with_256_mib(self):
        with tempfile.TemporaryDirectory() as work:
            status, out, ho = self.autoboot(work, ["--ram", "256"])
            self.assertEqual(status, 4, out)
            self.check_tree_boot(ho, out, "Tarnwell VKR-20410", ram=0x10000000)

    def test_dry_run(self):
        with tempfile.TemporaryDirectory() as work:
            status, out, _ = self.play(work, console_play.typed("boot -d") + "type echo alive\nline alive\n")
            self.assertEqual(status, 0, out)
            self.assertIn("dryrun. exiting now\n", out)
            self.assertNotIn("kernel starts", out)

    def test_atag_list_without_a_tree(self):
        with tempfile.TemporaryDirectory() as work:
            status, out, ho = self.play(work, "type bootm " + BOOT + "zImage-vkr20410\n"
                                        "wait vexmoor-sim: kernel starts\n")
            self.assertEqual(status, 0, out)
            self.assertIn("commandline: console=ttyAMA0,115200  \narch_number: 4142\n", out)
            rec = parse_record(ho)
            self.assertEqual((rec["r1"], rec["r2"]), ("0x0000102e", "0x40000100"))
            expected = (atag(0x54410001, [0, 0, 0]) + atag(0x54410002, [0x08000000, 0x40000000]) +
                        atag_cmdline("console=ttyAMA0,115200  ") + struct.pack("<II", 0, 0))
            with open(os.path.join(ho, "atags.bin"), "rb") as f:
                self.assertEqual(f.read(), expected)
            self.assertIn("0x40000100 0x40003fff atags", rec["region"])

    def test_atag_list_with_revision_and_blank_command_line(self):
        with tempfile.TemporaryDirectory() as work:
            steps = (console_play.typed("global.linux.bootargs.base=' '") +
                     console_play.typed("armlinux_system_rev=0x10") +
                     "type bootm " + BOOT + "zImage-vkr20410\nwait vexmoor-sim: kernel starts\n")
            status, out, ho = self.play(work, steps)
            self.assertEqual(status, 0, out)
            expected = (atag(0x54410001, [0, 0, 0]) + atag(0x54410002, [0x08000000, 0x40000000]) +
                        atag(0x54410007, [16]) + struct.pack("<II", 0, 0))
            with open(os.path.join(ho, "atags.bin"), "rb") as f:
                self.assertEqual(f.read(), expected)

    def boot_one(self, command, wait="vexmoor-sim: "):
        with tempfile.TemporaryDirectory() as work:
            status, out, ho = self.play(work, "type %s\nwait %s\n" % (command, wait))
            self.assertEqual(status, 0, out)
            rec = parse_record(ho)
            image = b""
            if "image" in rec:
                with open(os.path.join(ho, "image.bin"), "rb") as f:
                    image = f.read()
            tree = os.path.join(ho, "oftree.dtb")
            model = fdtget(tree, "/", "model") if os.path.exists(tree) else None
            return out, rec, image, model

    def test_uimage_kernel_is_loaded_at_its_address(self):
        out, rec, image, _ = self.boot_one("bootm -c " + BOOT + "uImage-name32")
        self.assertNotIn("Bad Data CRC", out)
        self.assertIn("   Image Name:   0123456789abcdef0123456789ABCDEF\n", out)
        self.assertIn("   Created:      2026-01-01   0:00:00 UTC\n", out)
        self.assertEqual(rec["entry"], "0x40008000")
        self.assertEqual(image, self.facts["kernel"])

    def test_image_number_selects_the_image(self):
        out, rec, image, _ = self.boot_one("bootm " + BOOT + "uImage-multi@1")
        self.assertIn("Loading OS U-Boot uImage '" + BOOT + "uImage-multi', multifile image 1\n", out)
        self.assertEqual(image, b"AAAA")
        out, rec, image, _ = self.boot_one("bootm " + BOOT + "uImage-multi@2")
        self.assertEqual(image, b"BBBBBB")

    def test_ramdisk_goes_unchanged(self):
        out, rec, image, _ = self.boot_one("bootm " + BOOT + "uImage-ramdisk")
        self.assertEqual(rec["entry"], "0x41000000")
        self.assertEqual(image, self.facts["gzip"])

    def test_an_image_run_as_a_command_boots(self):
        out, rec, image, _ = self.boot_one(BOOT + "uImage-kernel")
        self.assertEqual(rec["entry"], "0x40008000")
        out, rec, image, tree = self.boot_one(BOOT + "zImage-vkr20410 -o " + BOOT + "oftree-vkr20414")
        self.assertEqual(rec["entry"], "0x40800000")
        self.assertEqual(tree, "Tarnwell VKR-20414")

    def test_os_0_runs_the_payload_not_the_header(self):
        out, rec, image, _ = self.boot_one("bootm " + BOOT + "uImage-os0")
        self.assertEqual(rec["kind"], "application")
        self.assertEqual(image[:len(self.facts["kernel"])], self.facts["kernel"])

    def test_raw_image_with_force(self):
        """A raw file is read in steps of 128 KiB into a claim that ends
        with exactly the file."""
        for name, size in (("raw", 3000), ("raw-big", 300000)):
            out, rec, image, _ = self.boot_one("bootm -f " + BOOT + name)
            self.assertEqual(rec["entry"], "0x40008000")
            self.assertIn("0x40008000 0x%08x image" % (0x40008000 + size - 1), rec["region"])
            self.assertEqual(len(image), size)

    def test_appended_tree_wins(self):
        out, rec, image, tree = self.boot_one("bootm -o " + BOOT + "oftree-vkr20410 " + BOOT + "zImage-appended")
        self.assertIn("zImage: concatenated oftree detected\n", out)
        self.assertEqual(tree, "Tarnwell VKR-20416")
        self.assertEqual(image, self.facts["kernel"])

    def test_trailing_bytes_are_no_tree(self):
        out, rec, image, tree = self.boot_one("bootm -o " + BOOT + "oftree-vkr20412 " + BOOT + "zImage-trailing")
        self.assertNotIn("concatenated", out)
        self.assertEqual(tree, "Tarnwell VKR-20412")

    def test_big_endian_zimage_swaps_whole_words(self):
        out, rec, image, _ = self.boot_one("bootm " + BOOT + "zImage-be")
        self.assertEqual(rec["endian"], "big")
        self.assertEqual(image, self.facts["be_loaded"])

    def test_go_records_its_arguments(self):
        out, rec, image, _ = self.boot_one("go 40800000 one two")
        self.assertIn("## Starting application at 0x40800000 ...\n", out)
        self.assertEqual(rec["kind"], "application")
        self.assertEqual(rec["entry"], "0x40800000")
        self.assertEqual(rec["r0"], "0x00000002")
        self.assertEqual(rec["arg"], ["one", "two"])

    def test_largest_numbers_are_taken(self):
        """The largest address and machine numbers the board's words hold are
        handed over as they are (the first past them is refused, see the
        numbers-too-large console case)."""
        out, rec, _, _ = self.boot_one("go 0xffffffff")
        self.assertIn("## Starting application at 0xffffffff ...\n", out)
        self.assertEqual(rec["entry"], "0xffffffff")
        with tempfile.TemporaryDirectory() as work:
            status, out, ho = self.play(work, "type armlinux_architecture=0xffffffff; armlinux_system_rev=4294967295; "
                                        "armlinux_system_serial=18446744073709551615; bootu 0xffffffff\n"
                                        "wait vexmoor-sim: kernel starts\n")
            self.assertEqual(status, 0, out)
            self.assertIn("arch_number: -1\n", out)
            rec = parse_record(ho)
            self.assertEqual((rec["entry"], rec["r1"], rec["r2"]), ("0xffffffff", "0xffffffff", "0x40000100"))
            with open(os.path.join(ho, "atags.bin"), "rb") as f:
                atags = f.read()
            self.assertTrue(atags.endswith(atag(0x54410007, [0xffffffff]) +
                                           atag(0x54410006, [0xffffffff, 0xffffffff]) + struct.pack("<II", 0, 0)),
                            atags.hex())

    def test_go_without_address_is_a_usage_error(self):
        with tempfile.TemporaryDirectory() as work:
            status, out, _ = self.play(work, console_play.typed("go") + console_play.typed("echo $?"))
            self.assertEqual(status, 0, out)
            self.assertIn("Usage: go addr [arg ...]\n", out)
            self.assertIn("\n1\n", out)

    def test_every_failure_text_and_the_shell_after_it(self):
        steps = ""
        for i, (command, _) in enumerate(FAILURES):
            steps += console_play.typed(command) + console_play.typed("echo alive-%d" % i)
        with tempfile.TemporaryDirectory() as work:
            status, out, _ = self.play(work, steps)
            self.assertEqual(status, 0, out)
            pos = 0
            for i, (command, lines) in enumerate(FAILURES):
                start = out.index(PROMPT + command + "\n", pos)
                end = out.index("\nalive-%d\n" % i, start)
                part = out[start:end]
                at = 0
                for line in lines:
                    line = line % self.facts
                    found = part.find(line, at)
                    self.assertGreaterEqual(found, 0, "%r: %r missing in\n%s" % (command, line, part))
                    at = found + len(line)
                self.assertNotIn("vexmoor-sim:", part)
                pos = end

    def test_failed_boots_leave_nothing_claimed(self):
        """Every failing attempt once, or five times, before a good boot:
        the SDRAM regions at the hand-off are those of a board that never
        failed, and the heap in use does not grow with the attempts. The
        file system and block caches keep a few blocks of the last files
        read, which moves the figure by some tens of bytes; one block kept
        per failed attempt would add at least 16 bytes for each of the 120 more
        attempts."""
        records = {}
        for script in ("pass.sh", "once.sh", "often.sh"):
            with tempfile.TemporaryDirectory() as work:
                steps = (console_play.typed(". " + BOOT + script) +
                         "type bootm -o " + BOOT + "oftree-vkr20410 " + BOOT + "zImage-vkr20410\n"
                         "wait vexmoor-sim: kernel starts\n")
                status, out, ho = self.play(work, steps)
                self.assertEqual(status, 0, out)
                self.assertEqual(out.count("handler failed with"), 0 if script == "pass.sh" else
                                 (1 if script == "once.sh" else 5) * (len(FAILURES) - 4), out)
                records[script] = parse_record(ho)
        clean, once, often = records["pass.sh"], records["once.sh"], records["often.sh"]
        for rec in records.values():
            self.assertEqual(rec["heap-check"], "ok")
        self.assertEqual(once["region"], clean["region"])
        self.assertEqual(often["region"], clean["region"])
        self.assertLess(abs(int(often["heap-in-use"]) - int(once["heap-in-use"])), 256)


def main():
    global SIM, KERNEL, DTBS
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    SIM, KERNEL, DTBS = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
