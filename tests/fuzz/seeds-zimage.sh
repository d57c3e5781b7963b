#!/bin/sh
# Seeds of the zImage target: the demo kernel (assembled here as the board
# build makes it), the same with the board's variant trees and small trees
# appended (compiled by dtc), with a few trailing bytes, byte-swapped copies
# (big-endian kernels, with and without a tree), and truncated ones.
# seeds-zimage.sh DIR
set -e
out=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../..
work=$(mktemp -d /tmp/vexmoor-zseeds-XXXXXX)
trap 'rm -rf "$work"' EXIT

arm-none-eabi-gcc -mcpu=arm926ej-s -marm -c "$root/arch/arm/demo-kernel/demo-kernel.S" -o "$work/k.o"
arm-none-eabi-ld -Ttext=0 -e _start "$work/k.o" -o "$work/k.elf"
arm-none-eabi-objcopy -O binary "$work/k.elf" "$work/zImage"

dts=$root/arch/arm/boards/vkr20410/dts
for n in 0 3 6; do
	dtc -q -I dts -O dtb -o "$work/vkr2041$n.dtb" "$dts/vkr2041$n.dts"
done
tree() { # name source
	printf '/dts-v1/;\n%s\n' "$2" > "$work/$1.dts"
	dtc -q -I dts -O dtb -o "$work/$1.dtb" "$work/$1.dts"
}
tree empty '/ { };'
tree chosen '/ { #address-cells = <1>; #size-cells = <1>; model = "z"; chosen { bootargs = "root=/dev/mmcblk0p2"; linux,initrd-start = <0x41000000>; linux,initrd-end = <0x41100000>; }; memory { device_type = "memory"; reg = <0x40000000 0x8000000>; }; };'
tree badcells '/ { #address-cells = <5>; #size-cells = <5>; memory { device_type = "memory"; }; };'
tree reserve '/memreserve/ 0x48000000 0x400000; / { a = [01 02 03]; b = "x", "yz"; };'

python3 - "$work" "$out" <<'PY'
import os, struct, sys
work, out = sys.argv[1], sys.argv[2]
def read(name):
    with open(os.path.join(work, name), "rb") as f:
        return f.read()
def put(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
def sized(kernel, n):
    k = bytearray(kernel[:n])
    k[0x2c:0x30] = struct.pack("<I", n)
    return bytes(k)
def swapped(data):
    whole = len(data) // 4 * 4
    words = struct.unpack("<%dI" % (whole // 4), data[:whole])
    return struct.pack(">%dI" % len(words), *words) + data[whole:]

kernel = read("zImage")
put("kernel", kernel)
for t in ("vkr20410", "vkr20413", "vkr20416", "empty", "chosen", "badcells", "reserve"):
    put("kernel+" + t, kernel + read(t + ".dtb"))
put("kernel+trailing", kernel + b"\x5a" * 20)
put("kernel+39", kernel + read("empty.dtb")[:39])
put("kernel+tree-cut", kernel + read("vkr20410.dtb")[:600])
# Big-endian: 322 whole words swapped and two bytes as they are.
be = swapped(sized(kernel, 1290))
put("be", be)
put("be+vkr20416", be + read("vkr20416.dtb"))
put("be-aligned", swapped(kernel))
# Cut: in the header, in the kernel.
put("cut-64", kernel[:64])
put("cut-800", kernel[:800])
small = bytearray(kernel)
small[0x2c:0x30] = struct.pack("<I", 16)
put("small", bytes(small))
PY
