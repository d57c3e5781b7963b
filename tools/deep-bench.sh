#!/bin/sh
# The deep-path workload on the simulated board: a tree of 2,000 files in
# directories 8 levels deep over many block groups (mke2fs -d, made by
# tests/fixtures/make_deep_tree.py) on an ext4 partition, and every file
# read (cp to /dev/null). Prints the card's bytes read against the bytes of
# the files and of the metadata a reader must read (superblock, group
# descriptors, inode table blocks, directory blocks), and the card's
# counters, for two orders: each file's path typed on its own, and one glob
# loop over the whole tree (which reads every directory before any file).
set -eu
cd "$(dirname "$0")/.."
. tools/bench-console.sh

python3 tests/fixtures/make_deep_tree.py --out "$work/deep"
files=$(sed -n 's/^files //p' "$work/deep/report")
meta=$(sed -n 's/^metadata //p' "$work/deep/report")
groups=$(sed -n 's/^groups //p' "$work/deep/report")
truncate -s 64M "$work/card.img"
printf 'label: dos\nstart=1MiB, size=48MiB, type=83\n' | sfdisk --quiet "$work/card.img"
dd if="$work/deep/image" of="$work/card.img" bs=1M seek=1 conv=notrunc status=none

# run NAME: plays $work/NAME.steps after mounting; prints "blocks commands"
run() {
	cp "$work/card.img" "$work/run.img"
	{
		bench_console "$work/run.img"
		cat <<SCRIPT
type mkdir -p /mnt/b && mount /dev/disk0.0 /mnt/b
wait \\nbench:/ 
SCRIPT
		cat "$work/$1.steps"
	} > "$work/$1.script"
	"$SIM" --script "$work/$1.script" --transcript "$work/$1.out" 2> "$work/$1.err" >/dev/null
	if grep -v "^bench:/ " "$work/$1.out" | grep -q "could not\|failed\|error"; then
		echo "deep-bench: $1 failed:"; grep "could not\|failed\|error" "$work/$1.out" | head; exit 1
	fi
	blocks=$(sed -n 's/^sd: [0-9]* commands .*, \([0-9]*\) blocks read.*/\1/p' "$work/$1.err")
	cmds=$(sed -n 's/^sd: \([0-9]*\) commands.*/\1/p' "$work/$1.err")
	echo "$blocks $cmds"
}

sed 's|.*|type cp /mnt/b& /dev/null\nwait \\nbench:/ |' "$work/deep/paths" > "$work/typed.steps"
printf 'type for f in /mnt/b/*/*/*/*/*/*/*/*/*; do cp $f /dev/null || echo failed $f; done\nwait \\nbench:/ \n' \
	> "$work/glob.steps"
: > "$work/none.steps"

set -- $(run none)
base=$1
need=$((files + meta))
echo "deep paths: 2000 files, 8 levels, $groups block groups in use; files $files bytes, metadata $meta bytes"
for order in typed glob; do
	set -- $(run $order)
	bytes=$((($1 - base) * 512))
	if [ $order = typed ]; then what="each path typed"; else what="one glob loop"; fi
	ratio=$(echo "$bytes / $need" | bc -l)
	printf '  %-16s card %d bytes (%d blocks, %d commands): %.2f times the files and metadata (goal: 2)\n' \
		"$what:" "$bytes" "$(($1 - base))" "$2" "$ratio"
	"$(dirname "$0")/bench-row.sh" "deep ext4 tree, $what: card bytes against files and metadata" \
		"$(printf '%.2f times' "$ratio")" "<= 2 times" \
		"$(awk -v r="$ratio" 'BEGIN { print (r <= 2 ? "met" : "missed") }')"
done
