#!/bin/sh
# Prints the benchmark figures: the board image's size, the heap's speed
# against the host's malloc on the same workload, and the shell's speed
# against dash on the same script, and reads from the simulated SD card
# against its bus limit, a 16 MiB file loaded from ext4 and FAT32, and the
# card bytes that reading a deep ext4 tree costs, ls -l of large
# directories against reading them once, the default boot from reset to
# the kernel's first instruction, and the emulated board's instructions,
# board time and speed (tools/emu-bench.sh).
# Each step adds its rows (figure, value, goal, whether it is met) to one
# table, build/bench/table.tsv, with tools/bench-row.sh; the last step
# prints it. A new benchmark adds its rows the same way; the rows of
# figures whose step could not run stand as pending.
set -e
cd "$(dirname "$0")/.."
export BENCH_TABLE=$(pwd)/build/bench/table.tsv
mkdir -p build/bench
rm -f "$BENCH_TABLE"
row=tools/bench-row.sh
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { print (a + 0 <= b + 0 ? "met" : "missed") }'; }

echo "== board image (build/arm/vexmoor) =="
if [ -x tools/image-size.sh ]; then
	tools/image-size.sh build/arm/vexmoor build/arm/vexmoor.bin | tee build/bench/image.txt
	bin=$(sed -n 's/^bin: //p' build/bench/image.txt)
	text=$(sed -n 's/^text: //p' build/bench/image.txt)
	$row "board image vexmoor.bin" "$bin bytes (text $text)" "<= 256 KiB" "$(at_most "$bin" 262144)"
else
	arm-none-eabi-size build/arm/vexmoor
	echo "vexmoor.bin: $(stat -c %s build/arm/vexmoor.bin) bytes"
fi

for b in build/sim/heap_bench build/sim/shell_bench build/sim/sd_bench; do
	if [ -x "$b" ]; then
		name=$(basename "$b")
		echo "== $name =="
		"$b" | tee "build/bench/$name.txt"
	fi
done
if [ -f build/bench/heap_bench.txt ]; then
	r=$(sed -n 's/^ratio loader\/host: //p' build/bench/heap_bench.txt)
	$row "heap: time against the host's malloc" "$r times" "<= 1.5 times" "$(at_most "$r" 1.5)"
fi
if [ -f build/bench/shell_bench.txt ]; then
	r=$(sed -n 's/^ratio loader\/dash: //p' build/bench/shell_bench.txt)
	$row "shell: time against dash" "$r times" "<= 2 times" "$(at_most "$r" 2)"
fi
if [ -f build/bench/sd_bench.txt ]; then
	sed -n 's|^\(/dev/[^:]*\): 64 MiB read|\1|p' build/bench/sd_bench.txt > build/bench/sd_devs.txt
	sed -n 's/.*: \([0-9.]*\) % of the bus limit/\1/p' build/bench/sd_bench.txt > build/bench/sd_share.txt
	sed -n 's/.*card commands \([0-9]*\).*minimum \([0-9]*\).*/\1 \2/p' build/bench/sd_bench.txt \
		> build/bench/sd_cmds.txt
	paste -d ' ' build/bench/sd_devs.txt build/bench/sd_share.txt build/bench/sd_cmds.txt |
	while read -r dev share cmds min; do
		$row "64 MiB read from $dev: share of the bus limit" "$share %, $cmds commands (minimum $min)" \
			">= 95 %, at most the minimum" \
			"$(awk -v a="$share" -v c="$cmds" -v m="$min" 'BEGIN { print (a >= 95 && c <= m ? "met" : "missed") }')"
	done
fi

if [ -x build/sim/vexmoor ]; then
	echo "== fs-bench (a 16 MiB file from ext4 and FAT32 on the simulated card) =="
	tools/fs-bench.sh
	echo "== deep-bench (2,000 files 8 directories deep on ext4: card bytes read) =="
	tools/deep-bench.sh
	echo "== largedir-bench (ls -l of large ext4 and FAT directories) =="
	tools/largedir-bench.sh
fi

if [ -x build/sim/vexmoor ] && [ -e build/arm/demo-kernel/zImage ]; then
	echo "== boot-bench (reset to the kernel hand-off from the simulated card) =="
	tools/boot-bench.sh
fi

if [ -x build/emu/vexmoor-emu ]; then
	tools/emu-bench.sh
fi

# Figures whose step could not run (no demo kernel, no emulator built).
grep -q '^boot time' "$BENCH_TABLE" ||
	$row "boot time: reset to hand-off, 4 MiB kernel, timeout 0" "not measured (no demo kernel in build/arm)" \
		"near the bus-limit time of the bytes read" "pending"
grep -q '^emulated board' "$BENCH_TABLE" ||
	$row "emulated board: reset to kernel's first instruction" "not measured (no build/emu/vexmoor-emu)" \
		"< 0.5 s of board time" "pending"

echo "== all figures =="
tools/bench-table.sh
