#!/bin/sh
# Prints the benchmark table (see bench-row.sh): figure, value, goal and
# whether the goal is met, in aligned columns.
set -eu
table=${BENCH_TABLE:-build/bench/table.tsv}
[ -f "$table" ] || { echo "bench-table: no table at $table" >&2; exit 1; }
awk -F '\t' '
	{ for (i = 1; i <= 4; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
	END {
		h[1] = "figure"; h[2] = "value"; h[3] = "goal"; h[4] = "goal met"
		for (i = 1; i <= 4; i++) if (length(h[i]) > w[i]) w[i] = length(h[i])
		fmt = "%-" w[1] "s  %-" w[2] "s  %-" w[3] "s  %s\n"
		printf fmt, h[1], h[2], h[3], h[4]
		line = ""; for (i = 1; i <= w[1] + w[2] + w[3] + w[4] + 6; i++) line = line "-"
		print line
		for (r = 1; r <= NR; r++) printf fmt, cell[r, 1], cell[r, 2], cell[r, 3], cell[r, 4]
	}' "$table"
