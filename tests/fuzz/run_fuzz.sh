#!/bin/sh
# Runs one fuzz target over its seeds: run_fuzz.sh TARGET SEEDS [libFuzzer options].
# The corpus is a copy of the seeds in a directory that goes afterwards, or
# the directory $FUZZ_CORPUS, kept between runs (filled from the seeds when
# empty). Inputs that fail are written to $FUZZ_ARTIFACTS (default: the
# current directory). A subject without seeds starts from nothing.
set -e
target=$1
seeds=$2
shift 2
if [ -n "$FUZZ_CORPUS" ]; then
	corpus=$FUZZ_CORPUS
	mkdir -p "$corpus"
else
	corpus=$(mktemp -d /tmp/vexmoor-fuzz-XXXXXX)
	trap 'rm -rf "$corpus"' EXIT
fi
if [ -d "$seeds" ] && [ -z "$(ls -A "$corpus")" ]; then
	cp "$seeds"/* "$corpus"/ 2>/dev/null || true
fi
artifacts=${FUZZ_ARTIFACTS:-.}
mkdir -p "$artifacts"
"$target" -max_len=1048576 -rss_limit_mb=4096 -artifact_prefix="$artifacts/" "$@" "$corpus"
