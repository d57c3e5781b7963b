#!/bin/sh
# `make run` builds the simulated board only, not every test and benchmark:
# its commands (make -n) name the board's target and no whole-tree build.
# Usage: make_run_test.sh SOURCE_DIR
set -eu
src=$1
out=$(make -n -C "$src" run 2>/dev/null)
echo "$out" | grep -q -- "cmake --build build/sim --target vexmoor" || {
	echo "make run does not build the board's target alone:"; echo "$out"; exit 1; }
if echo "$out" | grep -E -q -- "cmake --build build/(sim|arm|sim-san)\$"; then
	echo "make run builds a whole tree:"; echo "$out"; exit 1
fi
echo "make run builds only the simulated board"
