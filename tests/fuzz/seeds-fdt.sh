#!/bin/sh
# Seeds of the device tree reader: the board's variant trees and a few small
# trees (empty, deep, with reservations, strings and byte values), all
# compiled by dtc. seeds-fdt.sh DIR
set -e
out=$1
here=$(cd "$(dirname "$0")" && pwd)
dts=$here/../../arch/arm/boards/vkr20410/dts
for n in 0 1 2 3 4 5 6; do
	dtc -q -I dts -O dtb -o "$out/vkr2041$n" "$dts/vkr2041$n.dts"
done
work=$(mktemp -d /tmp/vexmoor-fdt-seeds-XXXXXX)
trap 'rm -rf "$work"' EXIT
seed() { # name source
	printf '/dts-v1/;\n%s\n' "$2" > "$work/$1.dts"
	dtc -q -I dts -O dtb -o "$out/$1" "$work/$1.dts"
}
seed empty '/ { };'
seed chosen '/ { #address-cells = <1>; #size-cells = <1>; chosen { bootargs = "console=ttyAMA0,115200"; }; memory { device_type = "memory"; reg = <0x40000000 0x8000000>; }; };'
seed reserve '/memreserve/ 0x48000000 0x400000; / { a = [01 02 03]; b = "x", "yz"; c; };'
seed deep '/ { a { b { c { d { e { f { g { h { p = <1 2 3>; }; }; }; }; }; }; }; }; };'
seed cells '/ { #address-cells = <2>; #size-cells = <2>; memory@0 { reg = <0 0x40000000 0 0x10000000>; }; bus { #address-cells = <5>; dev { }; }; };'
# Padding and room for growth after the structure (dtc -p), and version 16.
printf '/dts-v1/;\n/ { model = "pad"; };\n' > "$work/pad.dts"
dtc -q -I dts -O dtb -p 256 -o "$out/padded" "$work/pad.dts"
dtc -q -I dts -O dtb -V 16 -o "$out/version16" "$work/pad.dts"
