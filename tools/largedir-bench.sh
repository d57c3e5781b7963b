#!/bin/sh
# ls -l of large directories on the simulated board: an ext4 directory of
# 50,000 entries (mke2fs -d) and a FAT32 directory of long names (mcopy),
# made by tests/fixtures/make_large_dirs.py. For each: the simulated time,
# the card's blocks and the wall-clock time of ls -l against those of
# reading the directory once (ls in columns: every entry, no lookups), both
# less a run that only mounts. A FAT entry holds what ls -l prints, so
# reading the directory once is all a listing needs. An ext4 entry holds
# only the name and the inode number: ls -l must also read each entry's
# inode, so for ext4 the goal is measured against reading the directory
# and those inodes once (every byte of the directory and of the inode table
# blocks that hold the inodes, at the card's 4-bit bus limit); the figure
# against ls alone is printed for information.
# LARGEDIR_CARD=FILE keeps the card made in FILE and takes it from there
# the next time (making it takes minutes), so that two builds (SIM=...)
# can be measured on the same card.
set -eu
cd "$(dirname "$0")/.."
. tools/bench-console.sh
EXT=${EXT:-50000}
# One mcopy -s of a host directory of 10,000 long names (numbered at their
# start, so that mtools finds a free short name at once: a few seconds).
FAT=${FAT:-10000}

card=${LARGEDIR_CARD:-$work/card.img}
if [ ! -f "$card" ] || [ ! -f "$card.bound" ]; then
	python3 tests/fixtures/make_large_dirs.py --out "$work/large" --ext "$EXT" --fat "$FAT"
	ext_mib=$((($(stat -c %s "$work/large/ext.img") >> 20) + 1))
	rm -f "$card"
	truncate -s $((ext_mib + 80))M "$card"
	printf 'label: dos\nstart=1MiB, size=64MiB, type=c\nsize=%dMiB, type=83\n' "$ext_mib" | sfdisk --quiet "$card"
	dd if="$work/large/fat.img" of="$card" bs=1M seek=1 conv=notrunc status=none
	dd if="$work/large/ext.img" of="$card" bs=1M seek=65 conv=notrunc status=none
	python3 tests/fixtures/ext_listing_bytes.py "$work/large/ext.img" /big > "$card.bound"
fi
[ "$card" = "$work/card.img" ] || cp "$card" "$work/card.img"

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

# verdict FIGURE RATIO: a row of the table against the goal of 2 times.
verdict() {
	"$(dirname "$0")/bench-row.sh" "$1" "$(printf '%.2f times' "$2")" "<= 2 times" \
		"$(awk -v r="$2" 'BEGIN { print (r <= 2 ? "met" : "missed") }')"
}

for fs in ext4 fat; do
	if [ $fs = ext4 ]; then dev=/dev/disk0.1; dir=/mnt/b/big; n=$EXT; else dev=/dev/disk0.0; dir=/mnt/b/BIG; n=$FAT; fi
	set -- $(run $dev "true") $(run $dev "ls $dir") $(run $dev "ls -l $dir")
	once_sim=$(echo "$4 - $1" | bc -l); long_sim=$(echo "$7 - $1" | bc -l)
	once_blk=$(($5 - $2)); long_blk=$(($8 - $2))
	once_wall=$(echo "$6 - $3" | bc -l); long_wall=$(echo "$9 - $3" | bc -l)
	echo "$fs: ls -l of a directory of $n entries against reading it once (ls)"
	ratio=$(echo "$long_sim / $once_sim" | bc -l)
	if [ $fs = fat ]; then
		printf '  simulated time %.3f s against %.3f s: %.2f times (goal: 2)\n' "$long_sim" "$once_sim" "$ratio"
		verdict "ls -l of a fat directory of $n entries against reading it once" "$ratio"
	else
		printf '  simulated time %.3f s against %.3f s: %.2f times\n' "$long_sim" "$once_sim" "$ratio"
		"$(dirname "$0")/bench-row.sh" "ls -l of an ext4 directory of $n entries against ls of it (names only, no inode read)" \
			"$(printf '%.2f times' "$ratio")" "-" "-"
	fi
	if [ $fs = ext4 ]; then why=" (ls -l reads every entry's inode too)"; else why=; fi
	printf '  card blocks %d against %d%s\n' "$long_blk" "$once_blk" "$why"
	printf '  wall clock %.2f s against %.2f s\n' "$long_wall" "$once_wall"
	if [ $fs = ext4 ]; then
		# What ls -l cannot do with less: read every byte of the inode
		# table blocks holding the entries' inodes and of the directory
		# once, at the 4-bit bus limit of the card's clock.
		bytes=$(sed -n 's/^bytes //p' "$card.bound")
		clock=$(sed -n 's/.*last clock \([0-9]*\) Hz.*/\1/p' "$work/run.err")
		bound=$(echo "$bytes * 8 / 4 / $clock" | bc -l)
		once_all=$(echo "$long_sim / $bound" | bc -l)
		printf '  reading the directory and the inodes once: %d bytes (%s) at the bus limit (%d Hz): %.3f s; ls -l takes %.2f times it (goal: 2)\n' \
			"$bytes" "$(sed -n 's/^what //p' "$card.bound")" "$clock" "$bound" "$once_all"
		verdict "ls -l of an ext4 directory of $n entries against reading it and its entries' inodes once ($(printf '%.3f' "$bound") s at the bus limit)" "$once_all"
		printf '  reading the directory and the inodes once is itself %.2f times ls of it\n' \
			"$(echo "$bound / $once_sim" | bc -l)"
	fi
done
