#!/bin/sh
# Makes the contents of a VKR-20410 identification EEPROM (a 24C02, 256
# bytes): the board identifier in the first byte, the rest erased (0xff).
#
# Usage: mkeeprom.sh BOARD_ID OUTPUT
#   BOARD_ID  0 to 255 (0 to 6 name the variants vkr20410 to vkr20416)
set -eu
[ $# -eq 2 ] || { echo "usage: $0 BOARD_ID OUTPUT" >&2; exit 2; }
id=$1
case $id in
''|*[!0-9]*) echo "$0: board id '$id' is not a number" >&2; exit 2 ;;
esac
[ "$id" -le 255 ] || { echo "$0: board id $id does not fit in a byte" >&2; exit 2; }
tmp="$2.tmp.$$"
trap 'rm -f "$tmp"' EXIT
{
	printf "\\$(printf %03o "$id")"
	head -c 255 /dev/zero | tr '\0' '\377'
} > "$tmp"
mv "$tmp" "$2"
