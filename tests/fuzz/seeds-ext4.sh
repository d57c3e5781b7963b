#!/bin/sh
# More seeds of the ext driver: a 128 KiB ext4 volume whose directory of
# 120 names is hash indexed by e2fsck -D (its root block, index entries
# and leaves), with the default half MD4 hash and with TEA over unsigned
# bytes. seeds-ext4.sh DIR
set -e
out=$1
command -v mke2fs >/dev/null || exit 0
work=$(mktemp -d /tmp/vexmoor-ext4-seeds-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/many"
i=1
while [ $i -le 120 ]; do
	: > "$work/tree/many/n$i-x"
	i=$((i + 1))
done
echo text > "$work/tree/many/file"
seed() { # name hash superblock-flags
	rm -f "$work/v.img"
	mke2fs -q -F -t ext4 -b 1024 -N 160 -I 128 -O "^has_journal,^resize_inode" \
		-d "$work/tree" "$work/v.img" 128k >/dev/null 2>&1 || return 0
	# The index gets the default hash; the flags say signed or unsigned.
	debugfs -w -R "ssv def_hash_version $2" "$work/v.img" >/dev/null 2>&1
	debugfs -w -R "ssv flags $3" "$work/v.img" >/dev/null 2>&1
	e2fsck -fyD "$work/v.img" >/dev/null 2>&1 || [ $? -le 1 ] || return 0
	cp "$work/v.img" "$out/$1"
}
seed htree-md4 half_md4 1
seed htree-tea-unsigned tea 2
