#!/bin/sh
# Seeds of the multi-file table target: the data size (little-endian, as
# the target reads it) and the data area of multi-file images by mkimage.
set -e
out=$1
work=$(mktemp -d /tmp/vexmoor-mseeds-XXXXXX)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1767225600
head -c 300 /dev/urandom > "$work/k"
printf 'AAAA' > "$work/a"
printf 'BBBBBBB' > "$work/b"
n=0
for set in "$work/k" "$work/k:$work/a" "$work/a:$work/b:$work/k:$work/a"; do
	mkimage -A arm -O linux -T multi -C none -a 0 -e 0 -n m -d "$set" "$work/m" >/dev/null
	python3 -c "
import struct, sys
d = open(sys.argv[1], 'rb').read()
size = struct.unpack('>I', d[12:16])[0]
open(sys.argv[2], 'wb').write(struct.pack('<I', size) + d[64:])
" "$work/m" "$out/multi-$n"
	n=$((n + 1))
done
