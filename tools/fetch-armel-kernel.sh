#!/bin/sh
# Fetches Debian's armel kernel for the ARMv5 boards (linux-image-*-marvell:
# multi-platform, appended-tree, ATAG and 8250 early-console support) with
# apt-get download, through an apt configuration of its own under DIR for
# the armel architecture (the archives are the host's: its Debian sources,
# with armel asked for), and unpacks its zImage to DIR/vmlinuz. Kept
# between runs; prints the package's name.
#   fetch-armel-kernel.sh DIR
set -e
dir=$(realpath -m "$1")
if [ -s "$dir/vmlinuz" ] && [ -s "$dir/package" ]; then
	cat "$dir/package"
	exit 0
fi
mkdir -p "$dir/sources" "$dir/state/lists/partial" "$dir/cache/archives/partial" "$dir/deb"
: > "$dir/status"

# The host's Debian sources, each stanza for armel.
found=
for f in /etc/apt/sources.list.d/*.sources; do
	[ -f "$f" ] || continue
	grep -qi '^URIs:.*debian' "$f" || continue
	awk '/^[Tt]ypes:/ { print; print "Architectures: armel"; next } { print }' "$f" \
		> "$dir/sources/$(basename "$f")"
	found=1
done
if [ -z "$found" ] && [ -f /etc/apt/sources.list ]; then
	grep '^deb ' /etc/apt/sources.list | sed 's/^deb \(\[[^]]*\] \)\{0,1\}/deb [arch=armel] /' \
		> "$dir/sources/host.list"
	found=1
fi
[ -n "$found" ] || { echo "no Debian sources on this host" >&2; exit 1; }

apt_opts="-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=$dir/sources \
	-o Dir::State=$dir/state -o Dir::State::status=$dir/status -o Dir::Cache=$dir/cache \
	-o APT::Architecture=armel -o APT::Architectures::=armel -o Debug::NoLocking=1 \
	-o APT::Sandbox::User=root"
# shellcheck disable=SC2086
apt-get -q $apt_opts update >"$dir/update.log" 2>&1
# shellcheck disable=SC2086
package=$(apt-cache $apt_opts depends linux-image-marvell 2>/dev/null |
	sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-marvell\).*/\1/p' | head -1)
[ -n "$package" ] || { echo "no linux-image-*-marvell for armel" >&2; exit 1; }
# shellcheck disable=SC2086
(cd "$dir/deb" && apt-get -q $apt_opts download "$package" >"$dir/download.log" 2>&1)
rm -rf "$dir/unpacked"
dpkg-deb -x "$dir"/deb/"$package"_*.deb "$dir/unpacked"
cp "$dir"/unpacked/boot/vmlinuz-* "$dir/vmlinuz"
echo "$package" > "$dir/package"
cat "$dir/package"
