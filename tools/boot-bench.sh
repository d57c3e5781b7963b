#!/bin/sh
# From reset to the jump into the kernel on the simulated board: a card
# made by tools/mkcard.sh with a 4 MiB kernel (the demo kernel padded to
# 4 MiB, zImage size word to match), the variants' trees and a saved
# environment whose autoboot timeout is 0. Prints the simulated time of the
# whole run and the card's bus time against the time a 4-bit bus at the
# card clock needs for the bytes that must be read (kernel, tree,
# environment, partition table and the ext3 metadata on the way to the two
# files), and the number of card commands.
set -eu
cd "$(dirname "$0")/.."
SIM=${SIM:-build/sim/vexmoor}
ENVTOOL=${ENVTOOL:-build/sim/vexmoor-envtool}
KERNEL=${KERNEL:-build/arm/demo-kernel/zImage}
DTBS=${DTBS:-build/sim/dts}
PATH=$PATH:/sbin:/usr/sbin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

size=$((4 * 1024 * 1024))
python3 - "$KERNEL" "$work/zImage" $size <<'PY'
import struct, sys
k = bytearray(open(sys.argv[1], "rb").read())
size = int(sys.argv[3])
k[0x2c:0x30] = struct.pack("<I", size)
k += bytes((i * 13) & 0xff for i in range(size - len(k)))
open(sys.argv[2], "wb").write(k)
PY
cp -R defaultenv "$work/env"
# /env/config is where a user sets it; the defaults of init/general yield to it.
echo 'global.autoboot_timeout=0' >> "$work/env/config"
tools/mkcard.sh -k "$work/zImage" -o "$DTBS" -e "$work/env" -t "$ENVTOOL" "$work/card.img"
"$ENVTOOL" pack "$work/env" "$work/env.img"

set +e
"$SIM" --sd "$work/card.img" --sd-stats --handoff "$work/ho" </dev/null >"$work/out" 2>"$work/err"
status=$?
set -e
if [ $status -ne 4 ] || ! grep -q 'kernel starts at' "$work/out"; then
	echo "boot-bench: the board did not reach the kernel (status $status)"
	cat "$work/out" "$work/err"
	exit 1
fi
cmp -s "$work/ho/image.bin" "$work/zImage" || { echo "boot-bench: the kernel in SDRAM differs"; exit 1; }

sim=$(sed -n 's/^sim: simulated time \([0-9.]*\) s/\1/p' "$work/err")
bus=$(sed -n 's/^sd: bus time \([0-9.]*\) s.*/\1/p' "$work/err")
cmds=$(sed -n 's/^sd: \([0-9]*\) commands.*/\1/p' "$work/err")
blocks=$(sed -n 's/.* \([0-9]*\) blocks read.*/\1/p' "$work/err")
clock=$(sed -n 's/.*last clock \([0-9]*\) Hz.*/\1/p' "$work/err")

# The bytes that must be read: the files, the environment image, the
# partition table, and of ext3 the superblock, the group descriptors, the
# inode table block of each inode on the way (/, /boot, the two files) and
# the directory blocks of / and /boot.
dtb=$(stat -c %s "$DTBS/oftree-vkr20410.dtb")
env=$(stat -c %s "$work/env.img")
root_start=$(sfdisk -d "$work/card.img" | sed -n 's/.*card.img3 : start= *\([0-9]*\),.*/\1/p')
dd if="$work/card.img" of="$work/root.img" bs=512 skip="$root_start" status=none
blksz=$(debugfs -R stats "$work/root.img" 2>/dev/null | sed -n 's/^Block size: *//p')
dirblocks=$(( $(debugfs -R "blocks /" "$work/root.img" 2>/dev/null | wc -w) + \
	$(debugfs -R "blocks /boot" "$work/root.img" 2>/dev/null | wc -w) ))
meta=$(( 1024 + blksz + 4 * blksz + dirblocks * blksz ))
need=$(( size + dtb + env + 512 + meta ))
limit=$(echo "$need * 8 / 4 / $clock" | bc -l)

echo "reset to kernel hand-off, 4 MiB zImage and its tree, autoboot timeout 0"
printf '  bytes that must be read: %d (kernel %d, tree %d, environment %d, partition table 512, ext3 metadata %d)\n' \
	"$need" "$size" "$dtb" "$env" "$meta"
printf '  4-bit bus limit at %d Hz: %.3f s\n' "$clock" "$limit"
printf '  card bus time %.3f s (%.3f of the limit), %d blocks of 512 read (%d bytes)\n' \
	"$bus" "$(echo "$bus / $limit" | bc -l)" "$blocks" $((blocks * 512))
printf '  simulated time from reset %.3f s (%.3f of the limit)\n' "$sim" "$(echo "$sim / $limit" | bc -l)"
printf '  card commands %d\n' "$cmds"
share=$(echo "$sim / $limit" | bc -l)
"$(dirname "$0")/bench-row.sh" "boot time: reset to hand-off, 4 MiB kernel, timeout 0" \
	"$(printf '%.3f s, %.3f of the bus-limit time, %d commands' "$sim" "$share" "$cmds")" \
	"within 1.05 of the bus limit" "$(awk -v a="$share" 'BEGIN { print (a <= 1.05 ? "met" : "missed") }')"
