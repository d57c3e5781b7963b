#!/bin/sh
# Makes the seed inputs of the fuzz targets with the host tools, one
# directory per subject: make_seeds.sh SEEDS_DIR
#   fat/        FAT12, FAT16 and FAT32 volumes (their first MiB), and a disk
#               whose first partition holds one
#   partition/  the first sectors of disks partitioned by sfdisk
#   ext4/       small ext2 and ext4 volumes
# A script tests/fuzz/seeds-<subject>.sh, if there is one, is run as well
# with the subject's directory as its argument.
set -e
out=$1
here=$(cd "$(dirname "$0")" && pwd)
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d /tmp/vexmoor-seeds-XXXXXX)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out/fat" "$out/partition" "$out/ext4"

# A small tree: short and long names, a subdirectory, files of one byte,
# of several clusters, and empty.
tree=$work/tree
mkdir -p "$tree/sub/deeper"
printf 'x' > "$tree/ONE.TXT"
head -c 3000 /dev/urandom > "$tree/a long file name.bin"
head -c 512 /dev/urandom > "$tree/sub/exactly-one-sector"
: > "$tree/sub/empty"
head -c 700 /dev/urandom > "$tree/sub/deeper/zImage"

fat() { # name fat sectors cluster keep-bytes
	img=$work/$1.img
	python3 "$here/../fixtures/make_fat_image.py" --tree "$tree" --volume "$img" \
		--fat "$2" --sectors "$3" --cluster "$4" >/dev/null
	head -c "$5" "$img" > "$out/fat/$1"
}
fat fat12 12 2048 1 1048576
fat fat12-4k 12 8000 8 1048576
fat fat16 16 8400 1 524288
fat fat32 32 70000 1 1048576

python3 "$here/../fixtures/make_fat_image.py" --tree "$tree" --volume "$work/p.img" \
	--fat 12 --sectors 2048 --cluster 1 --disk "$work/disk.img" --start 63 >/dev/null
head -c 1048576 "$work/disk.img" > "$out/fat/mbr-fat12"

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

if command -v mke2fs >/dev/null; then
	for t in ext2 ext4; do
		mke2fs -q -F -t $t -b 1024 -d "$tree" "$work/$t.img" 1M >/dev/null 2>&1 &&
			cp "$work/$t.img" "$out/ext4/$t" || true
	done
fi

for extra in "$here"/seeds-*.sh; do
	[ -f "$extra" ] || continue
	subject=$(basename "$extra" .sh)
	subject=${subject#seeds-}
	mkdir -p "$out/$subject"
	sh "$extra" "$out/$subject"
done
