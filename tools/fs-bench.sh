#!/bin/sh
# Loads a 16 MiB file into SDRAM on the simulated board, from an ext4 and
# from a FAT32 partition of one card (memcpy from the file to 0x41000000),
# and prints for each: the simulated time of the load and the card's bus
# time against the limit of a 4-bit bus at the card clock in force, the
# card commands issued, and the wall-clock time of the simulated load next
# to that of debugfs -R dump and mcopy reading the same file from the same
# image. The cost of the load is the difference between a run that loads
# and one that types the same keys but only mounts.
set -eu
cd "$(dirname "$0")/.."
. tools/bench-console.sh

size=$((16 * 1024 * 1024))
head -c $size /dev/urandom > "$work/big"
mkfs.vfat -F 32 -n BENCH -C "$work/fat.img" $((40 * 1024)) >/dev/null
MTOOLS_SKIP_CHECK=1 mcopy -i "$work/fat.img" "$work/big" ::big
mkdir "$work/tree" && cp "$work/big" "$work/tree/big"
mke2fs -q -F -t ext4 -d "$work/tree" "$work/ext.img" 24M >/dev/null
truncate -s 72M "$work/card.img"
sfdisk --quiet "$work/card.img" <<TABLE
label: dos
start=1MiB, size=40MiB, type=c
size=1MiB, type=da
size=24MiB, type=83
TABLE
dd if="$work/fat.img" of="$work/card.img" bs=1M seek=1 conv=notrunc status=none
dd if="$work/ext.img" of="$work/card.img" bs=1M seek=42 conv=notrunc status=none

# run NAME DEVICE COMMAND: plays the console, prints "simtime bus commands wall"
run() {
	bench_console "$work/card.img" > "$work/$1.script"
	cat >> "$work/$1.script" <<SCRIPT
type mkdir -p /mnt/b && mount $2 /mnt/b && ls /mnt/b
wait \\nbench:/ 
type $3
wait \\nbench:/ 
SCRIPT
	start=$(date +%s.%N)
	"$SIM" --script "$work/$1.script" --transcript "$work/$1.out" 2> "$work/$1.err" >/dev/null
	end=$(date +%s.%N)
	grep -q "could not\|differ\|error" "$work/$1.out" && { echo "fs-bench: $1 failed:"; cat "$work/$1.out"; exit 1; }
	sim=$(sed -n 's/^sim: simulated time \([0-9.]*\) s/\1/p' "$work/$1.err")
	bus=$(sed -n 's/^sd: bus time \([0-9.]*\) s.*/\1/p' "$work/$1.err")
	cmds=$(sed -n 's/^sd: \([0-9]*\) commands.*/\1/p' "$work/$1.err")
	clock=$(sed -n 's/.*last clock \([0-9]*\) Hz.*/\1/p' "$work/$1.err")
	echo "$sim $bus $cmds $(echo "$end - $start" | bc -l) $clock"
}


host_time() {
	start=$(date +%s.%N)
	"$@" >/dev/null 2>&1
	end=$(date +%s.%N)
	echo "$end - $start" | bc -l
}

for fs in ext4 fat; do
	if [ $fs = ext4 ]; then dev=/dev/disk0.2; else dev=/dev/disk0.0; fi
	# the same number of keys typed in both runs (typing takes simulated time)
	load_cmd="memcpy -s /mnt/b/big 0 0x41000000 $size && memcmp -s /mnt/b/big 0 0x41000000 16"
	base=$(run ${fs}-base $dev "false && $load_cmd")
	load=$(run ${fs}-load $dev " true && $load_cmd")
	if [ $fs = ext4 ]; then
		host=$(host_time debugfs -R "dump /big $work/out" "$work/ext.img"); tool="debugfs -R dump"
	else
		host=$(host_time env MTOOLS_SKIP_CHECK=1 mcopy -n -i "$work/fat.img" ::big "$work/out"); tool=mcopy
	fi
	cmp -s "$work/out" "$work/big" || { echo "fs-bench: $tool read other bytes"; exit 1; }
	set -- $base $load
	sim=$(echo "$6 - $1" | bc -l); bus=$(echo "$7 - $2" | bc -l)
	cmds=$(($8 - $3)); wall=$(echo "$9 - $4" | bc -l); clock=${10}
	limit=$(echo "$size * 8 / 4 / $clock" | bc -l)
	echo "$fs: 16 MiB file into SDRAM (memcpy from the file)"
	printf '  simulated time %.3f s (bus %.3f s); 4-bit bus limit at %d Hz: %.3f s, %.1f %% of it reached\n' \
		"$sim" "$bus" "$clock" "$limit" "$(echo "100 * $limit / $sim" | bc -l)"
	printf '  card commands %d (%d at one read and one stop per 64 KiB chunk)\n' "$cmds" $((size / 65536 * 2))
	printf '  wall clock: simulated board %.3f s, %s %.3f s\n' "$wall" "$tool" "$host"
	share=$(echo "100 * $limit / $sim" | bc -l)
	"$(dirname "$0")/bench-row.sh" "16 MiB file from $fs: share of the bus limit" \
		"$(printf '%.1f %%, %d commands' "$share" "$cmds")" ">= 90 %" \
		"$(awk -v a="$share" 'BEGIN { print (a >= 90 ? "met" : "missed") }')"
	"$(dirname "$0")/bench-row.sh" "16 MiB file from $fs: wall clock against $tool" \
		"$(printf '%.3f s against %.3f s' "$wall" "$host")" "- (simulated card)" "-"
done
