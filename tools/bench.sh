#!/bin/sh
# Prints the benchmark figures: the board image's size, the heap's speed
# against the host's malloc on the same workload, and the shell's speed
# against dash on the same script, and reads from the simulated SD card
# against its bus limit, a 16 MiB file loaded from ext4 and FAT32, and the
# card bytes that reading a deep ext4 tree costs, ls -l of large
# directories against reading them once, the default boot from reset to
# the kernel's first instruction, and the emulated board's instructions,
# board time and speed (tools/emu-bench.sh).
set -e
cd "$(dirname "$0")/.."

echo "== board image (build/arm/vexmoor) =="
if [ -x tools/image-size.sh ]; then
	tools/image-size.sh build/arm/vexmoor build/arm/vexmoor.bin
else
	arm-none-eabi-size build/arm/vexmoor
	echo "vexmoor.bin: $(stat -c %s build/arm/vexmoor.bin) bytes"
fi

for b in build/sim/heap_bench build/sim/shell_bench build/sim/sd_bench; do
	if [ -x "$b" ]; then
		echo "== $(basename "$b") =="
		"$b"
	fi
done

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
