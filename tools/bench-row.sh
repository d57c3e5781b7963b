#!/bin/sh
# Adds one row to the benchmark table that `make bench` prints at its end:
#   bench-row.sh FIGURE VALUE GOAL VERDICT
# VERDICT is "met", "missed", "-" (a figure for information) or "pending"
# (measured on a branch that has not landed). The table is the file
# $BENCH_TABLE (default build/bench/table.tsv), one tab-separated row a
# line, in the order the rows were added; tools/bench-table.sh prints it.
set -eu
table=${BENCH_TABLE:-build/bench/table.tsv}
mkdir -p "$(dirname "$table")"
printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" >> "$table"
