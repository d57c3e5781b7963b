#!/bin/sh
# ls -l of large directories on the simulated board: an ext4 directory of
# 50,000 entries (mke2fs -d) and a FAT32 directory of long names (mcopy),
# made by tests/fixtures/make_large_dirs.py. For each: the simulated time,
# the card's blocks and the wall-clock time of ls -l against those of
# reading the directory once (ls in columns: every entry, no lookups), both
# less a run that only mounts.
set -eu
cd "$(dirname "$0")/.."
. tools/bench-console.sh
EXT=${EXT:-50000}
# One mcopy -s of a host directory of 10,000 long names (numbered at their
# start, so that mtools finds a free short name at once: a few seconds).
FAT=${FAT:-10000}

python3 tests/fixtures/make_large_dirs.py --out "$work/large" --ext "$EXT" --fat "$FAT"
ext_mib=$((($(stat -c %s "$work/large/ext.img") >> 20) + 1))
truncate -s $((ext_mib + 80))M "$work/card.img"
printf 'label: dos\nstart=1MiB, size=64MiB, type=c\nsize=%dMiB, type=83\n' "$ext_mib" | sfdisk --quiet "$work/card.img"
dd if="$work/large/fat.img" of="$work/card.img" bs=1M seek=1 conv=notrunc status=none
dd if="$work/large/ext.img" of="$work/card.img" bs=1M seek=65 conv=notrunc status=none

# run DEVICE COMMAND: prints "simtime blocks wall"
run() {
	cp "$work/card.img" "$work/run.img"
	{
		bench_console "$work/run.img"
		printf 'type mkdir -p /mnt/b && mount %s /mnt/b\nwait \\nbench:/ \ntype %s\nwait \\nbench:/ \n' "$1" "$2"
	} > "$work/run.script"
	start=$(date +%s.%N)
	"$SIM" --script "$work/run.script" --transcript "$work/run.out" 2> "$work/run.err" >/dev/null
	end=$(date +%s.%N)
	sim=$(sed -n 's/^sim: simulated time \([0-9.]*\) s/\1/p' "$work/run.err")
	blocks=$(sed -n 's/^sd: [0-9]* commands .*, \([0-9]*\) blocks read.*/\1/p' "$work/run.err")
	echo "$sim $blocks $(echo "$end - $start" | bc -l)"
}

for fs in ext4 fat; do
	if [ $fs = ext4 ]; then dev=/dev/disk0.1; dir=/mnt/b/big; n=$EXT; else dev=/dev/disk0.0; dir=/mnt/b/BIG; n=$FAT; fi
	set -- $(run $dev "true") $(run $dev "ls $dir") $(run $dev "ls -l $dir")
	once_sim=$(echo "$4 - $1" | bc -l); long_sim=$(echo "$7 - $1" | bc -l)
	once_blk=$(($5 - $2)); long_blk=$(($8 - $2))
	once_wall=$(echo "$6 - $3" | bc -l); long_wall=$(echo "$9 - $3" | bc -l)
	echo "$fs: ls -l of a directory of $n entries against reading it once (ls)"
	ratio=$(echo "$long_sim / $once_sim" | bc -l)
	printf '  simulated time %.3f s against %.3f s: %.2f times (goal: 2)\n' "$long_sim" "$once_sim" "$ratio"
	"$(dirname "$0")/bench-row.sh" "ls -l of a $fs directory of $n entries against reading it once" \
		"$(printf '%.2f times' "$ratio")" "<= 2 times" \
		"$(awk -v r="$ratio" 'BEGIN { print (r <= 2 ? "met" : "missed") }')"
	if [ $fs = ext4 ]; then why=" (ls -l reads every entry's inode too)"; else why=; fi
	printf '  card blocks %d against %d%s\n' "$long_blk" "$once_blk" "$why"
	printf '  wall clock %.2f s against %.2f s\n' "$long_wall" "$once_wall"
done
