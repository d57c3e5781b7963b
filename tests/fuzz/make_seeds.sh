#!/bin/sh
# Makes the seed inputs of the fuzz targets with the host tools, one
# directory per subject: make_seeds.sh SEEDS_DIR [ENVTOOL]
#   fat/        FAT12, FAT16 and FAT32 volumes (their first MiB), and a disk
#               whose first partition holds one
#   partition/  the first sectors of disks partitioned by sfdisk
#   ext4/       small ext2 and ext4 volumes
#   envfs/      environment images packed by the environment tool: the
#               default environment, a tree with links, an empty one
#   shell/      the default environment's scripts, the console cases' lines
#   filetype/   the first bytes of what gzip, bzip2, dtc, mkimage, mkfs.vfat,
#               sfdisk, mke2fs make, a PNG, a BMP, a script, a zImage head
#   wildcard/   patterns and names (two flag bytes and gl_offs first)
#   addpart/    partition descriptions (four bytes of device size first)
#   strtox/     numbers in every base and with suffixes (a base byte first)
#   printf/     formats (32 bytes of argument choices first)
# The inputs kept from fixed findings, tests/fuzz/regressions/<subject>/,
# are copied in as well.
# A script tests/fuzz/seeds-<subject>.sh, if there is one, is run as well
# with the subject's directory as its argument.
set -e
out=$1
envtool=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../..
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d /tmp/vexmoor-seeds-XXXXXX)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out/fat" "$out/partition" "$out/ext4" "$out/envfs" "$out/shell" "$out/filetype" \
	"$out/wildcard" "$out/addpart" "$out/strtox" "$out/printf"

# A small tree: short and long names, a subdirectory, files of one byte,
# of several clusters, and empty.
tree=$work/tree
mkdir -p "$tree/sub/deeper"
printf 'x' > "$tree/ONE.TXT"
head -c 3000 /dev/urandom > "$tree/a long file name.bin"
head -c 512 /dev/urandom > "$tree/sub/exactly-one-sector"
: > "$tree/sub/empty"
head -c 700 /dev/urandom > "$tree/sub/deeper/zImage"

# The volume targets take at most 128 KiB (the device reads zeros after the
# input): a seed is a volume's first bytes up to its last non-zero one.
# Inputs of a MiB cost the fuzzer more in copying them than the mount.
trim() { # image seed
	python3 -c 'import sys
d = open(sys.argv[1], "rb").read()[:131072]
open(sys.argv[2], "wb").write(d.rstrip(b"\0"))' "$1" "$2"
}

fat() { # name fat sectors cluster
	img=$work/$1.img
	python3 "$here/../fixtures/make_fat_image.py" --tree "$tree" --volume "$img" \
		--fat "$2" --sectors "$3" --cluster "$4" >/dev/null
	trim "$img" "$out/fat/$1"
}
fat fat12 12 2048 1
fat fat12-4k 12 8000 8
fat fat16 16 8400 1
# A FAT32 volume's tables alone are larger than an input: its seed holds the
# boot sectors, the information sector and the tables' first entries.
fat fat32 32 70000 1

python3 "$here/../fixtures/make_fat_image.py" --tree "$tree" --volume "$work/p.img" \
	--fat 12 --sectors 2048 --cluster 1 --disk "$work/disk.img" --start 63 >/dev/null
trim "$work/disk.img" "$out/fat/mbr-fat12"

table() { # name script
	rm -f "$work/t.img"
	truncate -s 64M "$work/t.img"
	printf "$2" | sfdisk -q --no-reread --no-tell-kernel "$work/t.img" >/dev/null
	head -c 2048 "$work/t.img" > "$out/partition/$1"
}
table primaries 'label: dos\nstart=2048, size=2048, type=c\nstart=4096, size=4096, type=83\nstart=8192, type=83\n'
table four 'label: dos\nstart=63, size=100, type=1\nstart=200, size=100, type=6\nstart=400, size=100, type=b\nstart=600, type=83\n'
table logical 'label: dos\nstart=2048, size=2048, type=c\nstart=4096, size=8192, type=5\nstart=6144, size=1024, type=83\nstart=12288, type=83\n'
table empty 'label: dos\n'
table gpt 'label: gpt\nstart=2048, size=2048\n'

# Volumes of 128 KiB without a journal (one takes 1 MiB at least), with
# 1 KiB and 2 KiB blocks, block maps, extents and 64-bit group descriptors.
ln -s ONE.TXT "$tree/link"
ln -s "sub/deeper/a target name longer than the sixty bytes of an inode's own block map" "$tree/long-link"
ext() { # name type block-size features
	mke2fs -q -F -t "$2" -b "$3" -N 32 -O "^has_journal,^resize_inode$4" -d "$tree" \
		"$work/$1.img" 128k >/dev/null 2>&1 && trim "$work/$1.img" "$out/ext4/$1" || true
}
if command -v mke2fs >/dev/null; then
	ext ext2 ext2 1024 ""
	ext ext4 ext4 1024 ""
	ext ext4-64bit ext4 1024 ",64bit"
	ext ext4-2k ext4 2048 ""
	ext ext4-inline ext4 1024 ",inline_data"
fi

# Environment images.
if [ -n "$envtool" ]; then
	"$envtool" pack "$root/defaultenv" "$out/envfs/defaultenv"
	env=$work/env
	mkdir -p "$env/bin" "$env/a/b/c"
	printf 'echo hi\n' > "$env/bin/init"
	printf 'x' > "$env/a/b/c/one"
	: > "$env/empty"
	ln -s /env/bin/init "$env/bin/link"
	ln -s ../../x "$env/a/up"
	"$envtool" pack "$env" "$out/envfs/links"
	mkdir -p "$work/none"
	"$envtool" pack "$work/none" "$out/envfs/empty"
fi

# Shell lines: each script of the default environment whole, and each line
# typed in the console cases.
i=0
for f in $(find "$root/defaultenv" -type f | sort); do
	i=$((i + 1))
	cp "$f" "$out/shell/env-$i"
done
i=0
sed -n 's/^> //p' "$root"/tests/system/cases/*.case | sort -u | while IFS= read -r line; do
	i=$((i + 1))
	printf '%s' "$line" > "$out/shell/case-$i"
done
printf 'for i in a b c; do if [ $i = b ]; then echo -n $i; else echo x; fi; done' > "$out/shell/loops"
printf 'a=1; while [ $a != 111 ]; do a=${a}1; done; echo $a && false || echo $?' > "$out/shell/while"
printf 'mkdir -p /x/y; echo -o /x/y/f "echo hi; exit 4"; sh /x/y/f; cd /x; ls -l; cp y/f g; cat g; rm -r y' > "$out/shell/files"
printf 'getopt "ab:" o; echo $o $OPTARG; source /env/bin/hello 1 2; sh' > "$out/shell/scripts"
printf 'mount none ramfs /mnt; cd /mnt; mkdir d; automount -d /m "echo am"; ls /m; umount /mnt' > "$out/shell/mounts"
printf 'test -e /tmp/data -a ! -d /tmp/data && echo yes; [ 1 -lt 2 ] ; timeout -s 1; readline ">" v; echo $v' > "$out/shell/tests"

# File types: the first 4 KiB of what the tools make.
head -c 20000 /dev/urandom > "$work/blob"
gzip -c "$work/blob" | head -c 4096 > "$out/filetype/gzip"
bzip2 -c "$work/blob" | head -c 4096 > "$out/filetype/bzip2"
if command -v dtc >/dev/null; then
	printf '/dts-v1/;\n/ { model = "vkr"; node { reg = <1 2>; }; };\n' |
		dtc -q -I dts -O dtb -o "$out/filetype/dtb" -
fi
if command -v mkimage >/dev/null; then
	mkimage -q -A arm -O linux -T kernel -C none -a 0x40008000 -e 0x40008000 -n vkr \
		-d "$work/blob" "$work/uimage" >/dev/null && head -c 4096 "$work/uimage" > "$out/filetype/uimage"
fi
cp "$out/fat/fat16" "$work/fat16" && head -c 4096 "$work/fat16" > "$out/filetype/fat16"
head -c 2048 "$out/partition/primaries" > "$out/filetype/mbr"
head -c 2048 "$out/partition/gpt" > "$out/filetype/gpt"
[ -f "$out/ext4/ext2" ] && head -c 4096 "$out/ext4/ext2" > "$out/filetype/ext2"
printf '#!/bin/sh\necho hi\n' > "$out/filetype/script"
python3 - "$out/filetype" <<'PY'
import struct, sys, zlib
d = sys.argv[1]
raw = b"".join(b"\0" + bytes(range(12)) for _ in range(4))
def chunk(t, b):
    return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 0, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(d + "/png", "wb").write(png)
bmp = b"BM" + struct.pack("<IHHI", 70, 0, 0, 54) + struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0) + bytes(16)
open(d + "/bmp", "wb").write(bmp)
# The head of an ARM zImage: the magic word at 0x24, start and end after it.
z = bytearray(2048)
struct.pack_into("<III", z, 0x24, 0x016f2818, 0, 2048)
open(d + "/zimage", "wb").write(bytes(z))
PY

# Wildcards: fnmatch flags, glob flags, gl_offs, then pattern NUL name.
wild() { printf "$1" > "$out/wildcard/$2"; }
wild '\000\000\000*\000ab' star
wild '\001\002\001sub/*\000sub/x' pathname-mark
wild '\004\200\000.*\000.hidden' period
wild '\000\020\000[a-c]?\000bx' nocheck
wild '\020\004\002*/x\000SUB/X' casefold
wild '\010\000\000s*\000sub/deep/x' leading
wild '\000\100\000\\[x\\]\000[x]' escapes
wild '\000\000\000[!a]*b\000cab' negate
wild '\000\000\000sub/\000' dirslash
wild '\000\010\003/w/s*/*\000' rooted

# addpart: four bytes of device size (in blocks, shifted by one) and -n.
part() { printf "$1$2" > "$out/addpart/$3"; }
part '\000\000\002\000' '1M(boot),2M@4M(env)ro,-(root)' three
part '\001\000\001\000' '512k@1K(a),64KiB(b),1G(big)' noprefix
part '\000\200\000\000' '0x100000(x)' hex
part '\000\000\040\000' '-@8M(rest)' rest

# Numbers: a base byte, then the text.
num() { printf "$1$2" > "$out/strtox/$3"; }
num '\000' '0x1f' hex
num '\000' '017' octal
num '\003' '4096' ten
num '\004' 'DEADbeef' sixteen
num '\001' '1011' two
num '\000' '64KiB' kib
num '\000' '2G' giga
num '\000' '-123' minus
num '\000' '18446744073709551615' max
num '\000' '0x' halfhex
# The edges of the bounds of the numbers users type: 32 bits, signed and
# unsigned, and 64 bits.
num '\000' '4294967296' past32
num '\001' '-2147483648' minus31
num '\000' '-2147483649' pastminus31
num '\001' '-0x80000001' pastminus31hex
num '\000' '18446744073709551616' past64

# Formats: 32 bytes choosing the arguments, then the format.
fmt() { { head -c 32 /dev/zero | tr '\0' '\100'; printf '%s' "$1"; } > "$out/printf/$2"; }
fmt '%s %d %u %x %X %o %c %%' plain
fmt '%-8s|%08d|%+d|% d|%#x|%#o|%.3s|%*d|%-*.*s' flags
fmt '%hd %hu %ld %lu %lld %llx %zu %Zd %td %Lu' qualifiers
fmt '%p %pS %pF %8p %-12p %n%s %q %' pointers
fmt '%5.2d|%05.3d|%.0d|%.d|%#.8x|%-#10o' precision

for extra in "$here"/seeds-*.sh; do
	[ -f "$extra" ] || continue
	subject=$(basename "$extra" .sh)
	subject=${subject#seeds-}
	mkdir -p "$out/$subject"
	sh "$extra" "$out/$subject"
done

for dir in "$here"/regressions/*/; do
	[ -d "$dir" ] || continue
	subject=$(basename "$dir")
	mkdir -p "$out/$subject"
	for f in "$dir"*; do
		[ -f "$f" ] && cp "$f" "$out/$subject/regression-$(basename "$f")"
	done
done
