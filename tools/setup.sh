#!/bin/sh
# Installs what building and testing vexmoor needs on a Debian 12 machine.
# Idempotent: when every package is present it only runs dpkg-query and exits.
set -e

PACKAGES="cmake ninja-build make g++ gcc binutils gcc-arm-none-eabi binutils-arm-none-eabi \
libstdc++-arm-none-eabi-dev libnewlib-dev libnewlib-arm-none-eabi libgtest-dev zlib1g-dev \
python3 tmux dash dosfstools mtools e2fsprogs fdisk bzip2 gzip bc clang libclang-rt-14-dev \
device-tree-compiler u-boot-tools libunicorn-dev pkg-config gcovr"

missing=""
for p in $PACKAGES; do
	if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
		missing="$missing $p"
	fi
done

[ -z "$missing" ] && exit 0

echo "setup: installing$missing"
if [ "$(id -u)" -eq 0 ]; then
	SUDO=""
else
	SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends $missing
