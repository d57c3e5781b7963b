#!/bin/sh
# The line editor (lib/) stands below the shell: of the code in common/ it
# uses the console layer only. Completion reaches it through the hook the
# shell sets, so its object refers to no other symbol defined in common/.
# Usage: readline_layer_test.sh ARM_BUILD_DIR
set -eu

build=${1:?usage: readline_layer_test.sh ARM_BUILD_DIR}
objs="$build/CMakeFiles/vexmoor.dir"
readline="$objs/lib/readline.cpp.obj"
[ -f "$readline" ] || { echo "no $readline"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for f in "$objs"/common/*.obj; do
	[ "$(basename "$f")" = console.cpp.obj ] && continue
	arm-none-eabi-nm --defined-only "$f" | awk 'NF == 3 && $2 ~ /[TDBRW]/ { print $3 }'
done | sort -u > "$work/common"
arm-none-eabi-nm -u "$readline" | awk '{ print $2 }' | sort -u > "$work/used"
comm -12 "$work/used" "$work/common" > "$work/upward"
if [ -s "$work/upward" ]; then
	echo "the line editor calls into common/ beyond the console:"
	c++filt < "$work/upward"
	exit 1
fi
# The check sees the symbols at all: the console is used.
grep -q getc "$work/used" || { echo "no console symbol seen in $readline"; exit 1; }
echo "the line editor uses the console only"
