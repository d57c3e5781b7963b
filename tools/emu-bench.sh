#!/bin/sh
# The emulated board's figures (build/emu/vexmoor-emu --emu-stats): guest
# instructions and board time from reset to the prompt (the countdown
# stopped by a key), without a card and with the demo card; from reset to
# the kernel's first instruction with global.autoboot_timeout=0 and a
# 4 MiB kernel on the card; the emulator's speed in guest instructions per
# second of host time. Board time counts one core cycle (454 MHz) per
# instruction, plus the card's bus time and the waits skipped.
set -e
cd "$(dirname "$0")/.."
EMU=build/emu/vexmoor-emu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

stats() {
	# The last line the emulator prints on standard error.
	grep '^emu: ' "$1" | tail -1 | sed 's/^emu: /  /'
}

cat > "$work/prompt.script" <<'SCRIPT'
wait Hit any key to stop autoboot
key enter
wait \e[0m 
SCRIPT

# The demo kernel made 4 MiB long: its header's end field says so, and
# the rest is seeded random padding (zeros would be holes in the file
# system, never read from the card).
python3 - build/arm/demo-kernel/zImage "$work/zImage-4M" <<'PY'
import random, struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
size = 4 << 20
data[0x2c:0x30] = struct.pack("<I", size)
data += random.Random(1).randbytes(size - len(data))
open(sys.argv[2], "wb").write(data)
PY
cp -r defaultenv "$work/env"
echo 'global.autoboot_timeout=0' >> "$work/env/config"
tools/mkcard.sh -k "$work/zImage-4M" -o build/sim/dts -e "$work/env" -t build/sim/vexmoor-envtool \
	"$work/boot.img" >/dev/null 2>&1
tools/mkcard.sh -k build/arm/demo-kernel/zImage -o build/sim/dts "$work/demo.img" >/dev/null 2>&1

echo "== emulated board (build/emu/vexmoor-emu; 454 MHz, one cycle per instruction) =="
echo "reset to the prompt, no card:"
$EMU --emu-stats --script "$work/prompt.script" >/dev/null 2>"$work/err" || true
stats "$work/err"
echo "reset to the prompt, demo card:"
$EMU --emu-stats --sd "$work/demo.img" --script "$work/prompt.script" >/dev/null 2>"$work/err" || true
stats "$work/err"
echo "reset to the kernel's first instruction (autoboot_timeout=0, 4 MiB zImage on ext3):"
$EMU --emu-stats --sd "$work/boot.img" --sd-stats </dev/null >"$work/out" 2>"$work/err" || true
grep -a 'kernel starts at' "$work/out" | tr -d '\r' | sed 's/^/  /'
grep '^sd: bus time' "$work/err" | sed 's/^/  /' || true
stats "$work/err"
board=$(stats "$work/err" | sed -n 's/.*board time \([0-9.]*\) s.*/\1/p')
if [ -n "$board" ] && grep -aq 'kernel starts at' "$work/out"; then
	"$(dirname "$0")/bench-row.sh" "emulated board: reset to kernel's first instruction" \
		"$board s of board time" "< 0.5 s of board time" \
		"$(awk -v a="$board" 'BEGIN { print (a < 0.5 ? "met" : "missed") }')"
fi

# The emulator's speed on a long run: Debian's armel kernel (when the
# emulated board's tests have fetched it) from reset to its memory report.
if [ -s build/emu/kernel/vmlinuz ]; then
	tools/mkcard.sh -k build/emu/kernel/vmlinuz -o build/sim/dts "$work/linux.img" >/dev/null 2>&1
	cat > "$work/linux.script" <<'SCRIPT'
limit 20
wait Hit any key to stop autoboot
key enter
wait \e[0m 
type global linux.bootargs.earlycon=earlycon=uart8250,mmio32,0x70000000
wait \e[0m 
type boot
wait Memory: 
SCRIPT
	echo "reset to a Linux kernel's memory report ($(cat build/emu/kernel/package)):"
	$EMU --emu-stats --sd "$work/linux.img" --kernel --uart8250 0x70000000 --script "$work/linux.script" \
		>/dev/null 2>"$work/err" || true
	stats "$work/err"
fi
