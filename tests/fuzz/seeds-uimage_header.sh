#!/bin/sh
# Seeds of the uImage target, made by mkimage: kernels, a RAM disk, a
# multi-file image, each compression mark, a 32-character name, and a
# header with one byte of data.
set -e
out=$1
work=$(mktemp -d /tmp/vexmoor-useeds-XXXXXX)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1767225600
head -c 3000 /dev/urandom > "$work/k"
printf 'AAAA' > "$work/a"
printf 'BBBBBBB' > "$work/b"
mk() { # name type comp name-text data
	mkimage -A arm -O linux -T "$2" -C "$3" -a 0x40008000 -e 0x40008000 -n "$4" -d "$5" "$out/$1" >/dev/null
}
mk kernel kernel none demo "$work/k"
mk name32 kernel none 0123456789abcdef0123456789ABCDEF "$work/k"
mk ramdisk ramdisk gzip rd "$work/k"
mk multi multi none multi "$work/k:$work/a:$work/b"
for c in gzip bzip2 lzma lzo lz4 zstd; do
	mk "comp-$c" kernel "$c" "$c" "$work/a"
done
printf 'x' > "$work/one"
mk one kernel none one "$work/one"
