#!/bin/sh
# Fails when the linked board image carries what the loader must not need:
# run-time type information, tables of global constructors or destructors,
# and exception or unwind tables. The linker script refuses these as well;
# this looks at the finished ELF, symbols and sections alike.
# Usage: check-image-symbols.sh ELF
set -eu

elf=${1:?usage: check-image-symbols.sh ELF}
CROSS=${CROSS_COMPILE:-arm-none-eabi-}
status=0

symbols=$("${CROSS}nm" "$elf")
sections=$("${CROSS}readelf" -S -W "$elf")

typeinfo=$(printf '%s\n' "$symbols" | awk '$NF ~ /^_ZT[IS]/ { print $NF }')
if [ -n "$typeinfo" ]; then
	echo "$elf: type information linked in:" >&2
	printf '%s\n' "$typeinfo" | "${CROSS}c++filt" | sed 's/^/  /' >&2
	status=1
fi

# Functions the compiler writes to run global constructors and destructors.
ctors=$(printf '%s\n' "$symbols" | awk '$NF ~ /^_GLOBAL__sub_[ID]_/ { print $NF }')
if [ -n "$ctors" ]; then
	echo "$elf: global constructors or destructors linked in:" >&2
	printf '%s\n' "$ctors" | sed 's/^/  /' >&2
	status=1
fi

bad_sections=$(printf '%s\n' "$sections" | awk '
	{
		for (i = 1; i <= NF; i++)
			if ($i ~ /^\.(preinit_array|init_array|fini_array|ctors|dtors|ARM\.exidx|ARM\.extab|eh_frame|eh_frame_hdr|gcc_except_table)/) {
				print $i
				break
			}
	}')
if [ -n "$bad_sections" ]; then
	echo "$elf: constructor, exception or unwind tables linked in:" >&2
	printf '%s\n' "$bad_sections" | sed 's/^/  /' >&2
	status=1
fi

exit $status
