#!/bin/bash
# Fuzzes every target of a fuzz build at once, JOBS at a time, for SECONDS
# each: fuzz_all.sh BUILD_DIR SECONDS JOBS [TARGET...] (default: every one)
# Each target keeps its corpus in BUILD_DIR/corpus/<subject> (filled from
# the seeds when empty) and its failing inputs in BUILD_DIR/artifacts/
# <subject>; afterwards the corpus is minimised (libFuzzer's merge keeps the
# smallest set with the same coverage). Then one table: inputs run, inputs
# per second, coverage (edges) and features, the corpus, and the crashes
# (failing inputs of this run: crashes, time-outs, out of memory). The exit
# status is 1 when any target failed.
set -e
build=$1
seconds=$2
jobs=${3:-1}
shift 3 2>/dev/null || shift $#
here=$(cd "$(dirname "$0")" && pwd)
logs=$build/fuzz-logs
mkdir -p "$logs" "$build/corpus" "$build/artifacts"

one() { # target
	t=$1
	s=$(basename "$t" _fuzz)
	corpus=$build/corpus/$s
	artifacts=$build/artifacts/$s
	mkdir -p "$corpus" "$artifacts"
	# Failing inputs only: libFuzzer also keeps slow ones (slow-unit-*).
	before=$(ls "$artifacts" | grep -c -E '^(crash|timeout|oom|leak)-' || true)
	status=0
	ASAN_OPTIONS=detect_leaks=0 FUZZ_CORPUS=$corpus FUZZ_ARTIFACTS=$artifacts \
		"$here/run_fuzz.sh" "$t" "$build/seeds/$s" -max_total_time="$seconds" \
		-timeout=25 -print_final_stats=1 > "$logs/$s.log" 2>&1 || status=$?
	after=$(ls "$artifacts" | grep -c -E '^(crash|timeout|oom|leak)-' || true)
	# Minimise: merge into an empty directory, which then replaces it.
	rm -rf "$corpus.min"
	mkdir -p "$corpus.min"
	if ASAN_OPTIONS=detect_leaks=0 "$t" -merge=1 -timeout=25 -rss_limit_mb=4096 \
		"$corpus.min" "$corpus" > "$logs/$s.merge.log" 2>&1; then
		rm -rf "$corpus"
		mv "$corpus.min" "$corpus"
	else
		rm -rf "$corpus.min"
	fi
	echo "$status $((after - before))" > "$logs/$s.result"
}

if [ $# -gt 0 ]; then
	targets=$(for t in "$@"; do echo "$build/${t}_fuzz"; done)
else
	targets=$(ls "$build"/*_fuzz)
fi
running=0
for t in $targets; do
	one "$t" &
	running=$((running + 1))
	if [ "$running" -ge "$jobs" ]; then
		wait -n 2>/dev/null || wait
		running=$((running - 1))
	fi
done
wait

failed=0
printf '%-10s %8s %12s %10s %8s %9s %7s %8s\n' target seconds inputs inputs/s edges features corpus crashes
for t in $targets; do
	s=$(basename "$t" _fuzz)
	log=$logs/$s.log
	runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
	secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
	line=$(grep -E '^#[0-9]+' "$log" | tail -1)
	edges=$(echo "$line" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
	ft=$(echo "$line" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')
	corpus=$(ls "$build/corpus/$s" | wc -l)
	set -- $(cat "$logs/$s.result")
	crashes=$2
	[ "$1" = 0 ] && [ "$crashes" = 0 ] || failed=1
	# A target that ended without leaving an input (an exit of its own).
	[ "$1" != 0 ] && [ "$crashes" = 0 ] && crashes="0, exit $1"
	rate=-
	[ -n "$runs" ] && [ -n "$secs" ] && [ "$secs" -gt 0 ] && rate=$((runs / secs))
	printf '%-10s %8s %12s %10s %8s %9s %7s %8s\n' "$s" "${secs:--}" "${runs:--}" "$rate" \
		"${edges:--}" "${ft:--}" "$corpus" "$crashes"
done
[ "$failed" = 0 ] || echo "failing inputs are in $build/artifacts/<target>; logs in $logs"
exit $failed
