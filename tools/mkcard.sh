#!/bin/sh
# Makes an SD card image for the VKR-20410 the way a board's build pipeline
# would, with sfdisk, mkfs.vfat, mtools and mke2fs:
#   partition 1  FAT boot partition (disk0.0)
#   partition 2  raw environment partition (disk0.1, /dev/env0)
#   partition 3  ext3 root file system (disk0.2) with /boot/zImage-vkr20410
#                and /boot/oftree-vkr20410 .. /boot/oftree-vkr20416
#
# Usage: mkcard.sh [-s CARD_MIB] [-e ENV_DIR -t ENVTOOL] [-k ZIMAGE] [-o OFTREE_DIR] [-a DIR] OUTPUT
#   -s  card size in MiB (default 64)
#   -e  an environment directory packed into partition 2 with ENVTOOL
#       (vexmoor-envtool); without it the partition is left blank, and the
#       loader starts with its built-in environment
#   -k  the kernel image to install (default: a placeholder file)
#   -o  a directory with oftree-vkr2041N (or oftree-vkr2041N.dtb) files to install
#       (default: placeholders)
#   -a  a directory whose files are added to /boot of the root file system
#
# The identifiers and times the tools would pick at random or from the
# clock are fixed, so that two images of the same inputs differ only in the
# inode change times, which mke2fs copies from the files.
set -eu

card_mib=64
env_dir=""
envtool=""
kernel=""
oftree_dir=""
extra_dir=""
while getopts "s:e:t:k:o:a:" opt; do
	case $opt in
	s) card_mib=$OPTARG ;;
	e) env_dir=$OPTARG ;;
	t) envtool=$OPTARG ;;
	k) kernel=$OPTARG ;;
	o) oftree_dir=$OPTARG ;;
	a) extra_dir=$OPTARG ;;
	*) echo "usage: $0 [-s CARD_MIB] [-e ENV_DIR -t ENVTOOL] [-k ZIMAGE] [-o OFTREE_DIR] [-a DIR] OUTPUT" >&2; exit 2 ;;
	esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { echo "usage: $0 [-s CARD_MIB] [-e ENV_DIR -t ENVTOOL] [-k ZIMAGE] [-o OFTREE_DIR] [-a DIR] OUTPUT" >&2; exit 2; }
out=$1

boot_mib=16
env_mib=1
[ "$card_mib" -gt $((boot_mib + env_mib + 8)) ] || { echo "$0: a card of $card_mib MiB is too small" >&2; exit 1; }
root_mib=$((card_mib - boot_mib - env_mib - 1))

PATH=$PATH:/sbin:/usr/sbin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The root file system's tree.
mkdir -p "$work/root/boot" "$work/root/etc"
if [ -n "$kernel" ]; then
	cp "$kernel" "$work/root/boot/zImage-vkr20410"
else
	echo "placeholder kernel image for the VKR-20410" > "$work/root/boot/zImage-vkr20410"
fi
for n in 0 1 2 3 4 5 6; do
	name=oftree-vkr2041$n
	if [ -n "$oftree_dir" ]; then
		# As the build names them (with .dtb) or as the card does.
		if [ -e "$oftree_dir/$name.dtb" ]; then
			cp "$oftree_dir/$name.dtb" "$work/root/boot/$name"
		else
			cp "$oftree_dir/$name" "$work/root/boot/$name"
		fi
	else
		echo "placeholder device tree of the vkr2041$n" > "$work/root/boot/$name"
	fi
done
if [ -n "$extra_dir" ]; then
	cp -R "$extra_dir/." "$work/root/boot/"
fi
echo vkr20410 > "$work/root/etc/hostname"
# 2026-01-01 00:00:00 UTC for every time stamp
epoch=1767225600
find "$work/root" -exec touch -h -d "@$epoch" {} +
export E2FSPROGS_FAKE_TIME=$epoch

# The partition table: 1 MiB aligned, the rest of the card for the root.
truncate -s "${card_mib}M" "$out.tmp"
sfdisk --quiet "$out.tmp" <<TABLE
label: dos
label-id: 0x20410cad
start=1MiB, size=${boot_mib}MiB, type=c, bootable
size=${env_mib}MiB, type=da
size=${root_mib}MiB, type=83
TABLE

# Each file system is made on its own and copied to its place.
mkfs.vfat --invariant -i 20410b00 -n BOOT -C "$work/boot.img" $((boot_mib * 1024)) >/dev/null
MTOOLS_SKIP_CHECK=1 mcopy -m -i "$work/boot.img" "$work/root/boot/zImage-vkr20410" ::zImage-vkr20410
mke2fs -q -F -t ext3 -L root -U 20410000-0000-4000-8000-000000000003 -E hash_seed=20410000-0000-4000-8000-000000000004 -d "$work/root" "$work/root.img" "${root_mib}M" >/dev/null

dd if="$work/boot.img" of="$out.tmp" bs=1M seek=1 conv=notrunc status=none
if [ -n "$env_dir" ]; then
	[ -n "$envtool" ] || { echo "$0: -e needs -t ENVTOOL" >&2; exit 2; }
	"$envtool" pack "$env_dir" "$work/env.img"
	dd if="$work/env.img" of="$out.tmp" bs=1M seek=$((1 + boot_mib)) conv=notrunc status=none
fi
dd if="$work/root.img" of="$out.tmp" bs=1M seek=$((1 + boot_mib + env_mib)) conv=notrunc status=none
mv "$out.tmp" "$out"
