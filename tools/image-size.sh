#!/bin/sh
# Prints the sizes of the board image: code and read-only data, initialised
# data (with the command and start-up tables), zero-initialised data, and
# the image file the boot ROM loads.
# Usage: image-size.sh [ELF [BIN]]   (default build/arm/vexmoor and .bin)
set -eu

elf=${1:-build/arm/vexmoor}
bin=${2:-$elf.bin}
CROSS=${CROSS_COMPILE:-arm-none-eabi-}

for f in "$elf" "$bin"; do
	if [ ! -f "$f" ]; then
		echo "image-size: $f not found" >&2
		exit 1
	fi
done

# Berkeley format: text data bss dec hex filename
"${CROSS}size" -B "$elf" | awk 'NR == 2 { printf "text: %d\ndata: %d\nbss: %d\n", $1, $2, $3 }'
printf 'bin: %d\n' "$(wc -c < "$bin")"
