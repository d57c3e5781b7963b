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
# Volumes: their first 128 KiB (every copy of an input costs its length);
# the partition table: its sectors and the device size; text: a page.
case $(basename "$target") in
ext4_fuzz|fat_fuzz) max_len=131072 ;;
partition_fuzz) max_len=1028 ;;
envfs_fuzz|filetype_fuzz) max_len=16384 ;;
*) max_len=4096 ;;
esac
"$target" -max_len=$max_len -rss_limit_mb=4096 -artifact_prefix="$artifacts/" "$@" "$corpus"
