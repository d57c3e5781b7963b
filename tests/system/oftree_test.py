#!/usr/bin/env python3
"""The oftree command at the console with the variants' trees on a card: a
blob dumped, loaded, saved with the fixups and dumped again, and each failure
with its text. The trees are the build's (DTB_DIR/oftree-vkr2041N.dtb), put on
a card made by tools/mkcard.sh under the names the boot script reads; the
console case is played by console_case.py. A tree of 100,100 nodes made by
dtc (/boot/huge.dtb, 1.6 MB) loads but its tree does not fit the heap: it is
refused, as a tree and merged into one, and the shell goes on.

Usage: oftree_test.py SIMULATOR DTB_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# A variant's tree loaded into the internal tree, and its /chosen dumped.
LOAD_VARIANT = """> oftree -l /mnt/disk0.2/boot/oftree-vkr20416
> oftree -d -n /chosen
< vexmoor:/ oftree -d -n /chosen
<| chosen {
<| \tstdout-path = "serial0:115200n8";
<| };
"""

CASE = """> oftree -d /mnt/disk0.2/boot/oftree-vkr20413
< \tmodel = "Tarnwell VKR-20413";
<| \tcompatible = "tarnwell,vkr20413", "fsl,imx28";
> oftree -d
< vexmoor:/ oftree -d
<| oftree: No such file or directory
""" + LOAD_VARIANT + """> global linux.bootargs.root="root=/dev/mmcblk0p3 rootwait"
> oftree -s /fixed.dtb
< vexmoor:/ oftree -s /fixed.dtb
<| vexmoor:/ oftree -d /fixed.dtb
> oftree -d /fixed.dtb
< \tchosen {
<| \t\tstdout-path = "serial0:115200n8";
<~ \\t\\tbootargs = "console=ttyAMA0,115200 +root=/dev/mmcblk0p3 rootwait";
<| \t};
<| \tmemory@40000000 {
<| \t\tdevice_type = "memory";
<| \t\treg = <0x40000000 0x8000000>;
<| \t};
> oftree -d -n /memory@40000000
< vexmoor:/ oftree -d -n /memory@40000000
<| memory@40000000 {
<| \tdevice_type = "memory";
<| \treg = <0x40000000 0x8000000>;
<| };
> oftree -l /env/bin/init
< vexmoor:/ oftree -l /env/bin/init
<| bad magic: 0x23212f62
<| parse oftree: Invalid argument
> oftree -d -n /
< vexmoor:/ oftree -d -n /
<| oftree: No such file or directory
> oftree -d /env/bin/init
< vexmoor:/ oftree -d /env/bin/init
<| bad magic: 0x23212f62
<| parse oftree: Invalid argument
> echo $?
< vexmoor:/ echo $?
<| 1
> oftree -s /x.dtb
< vexmoor:/ oftree -s /x.dtb
<| no devicetree available
> oftree -s
< vexmoor:/ oftree -s
<| no file given
> oftree -l
< vexmoor:/ oftree -l
<| no fdt given
> oftree -d /nothing
< vexmoor:/ oftree -d /nothing
<| unable to read /nothing
> oftree -f
> oftree -f
> echo $?
< vexmoor:/ echo $?
<| 0
> oftree -l /mnt/disk0.2/boot/huge.dtb
< vexmoor:/ oftree -l /mnt/disk0.2/boot/huge.dtb
<| parse oftree: Out of memory
> oftree -d
< vexmoor:/ oftree -d
<| oftree: No such file or directory
> oftree -l /mnt/disk0.2/boot/oftree-vkr20416
> oftree -l /mnt/disk0.2/boot/huge.dtb
< vexmoor:/ oftree -l /mnt/disk0.2/boot/huge.dtb
<| parse oftree: Out of memory
> oftree -d -n /chosen
< vexmoor:/ oftree -d -n /chosen
<| oftree: No such file or directory
""" + LOAD_VARIANT + """> oftree -f
> oftree -p
< vexmoor:/ oftree -p
<| oftree device probe support disabled
<| Usage: oftree [OPTIONS] [DTB]
> oftree /fixed.dtb
< vexmoor:/ oftree /fixed.dtb
<| Usage: oftree [OPTIONS] [DTB]
<| -l\tLoad [DTB] to internal devicetree
<| -p\tprobe devices from stored devicetree
<| -d\tdump oftree from [DTB] or the parsed tree if no dtb is given
<| -f\tfree stored devicetree
<| -n <node>\tspecify root devicenode to dump for -d
! ERROR
"""


def main():
    sim, dtbs = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="vexmoor-oftree-") as work:
        trees = os.path.join(work, "trees")
        os.mkdir(trees)
        for n in range(7):
            shutil.copyfile(os.path.join(dtbs, f"oftree-vkr2041{n}.dtb"),
                            os.path.join(trees, f"oftree-vkr2041{n}"))
        extra = os.path.join(work, "boot")
        os.mkdir(extra)
        source = os.path.join(work, "huge.dts")
        with open(source, "w", encoding="utf-8") as f:
            f.write("/dts-v1/;\n/ {\n")
            # 100 nodes of 1000 children each: dtc's parser takes no
            # list of ten thousand nodes.
            for i in range(100):
                f.write(f"\tm{i:02d} {{\n" + "".join(f"\t\tn{j:03d} {{ }};\n" for j in range(1000))
                        + "\t};\n")
            f.write("};\n")
        subprocess.run(["dtc", "-q", "-I", "dts", "-O", "dtb", "-o", os.path.join(extra, "huge.dtb"),
                        source], check=True)
        case = os.path.join(work, "oftree.case")
        with open(case, "w", encoding="utf-8") as f:
            f.write(f"@card -o {trees} -a {extra}\n" + CASE)
        sys.exit(subprocess.run([sys.executable, os.path.join(HERE, "console_case.py"), sim, case]).returncode)


if __name__ == "__main__":
    main()
