#!/bin/sh
# Line and branch coverage of the loader by the test suite: builds the
# simulated board and its tests with gcov counters in build/coverage, runs
# CTest there and reports with gcovr, per folder of the loader (the tests,
# tools and the simulator's own process are not counted):
#   build/coverage/coverage.txt     the table printed at the end
#   build/coverage/files.txt        every file, with its lines not run
#   build/coverage/html/index.html  every file, line by line
# Usage: tools/coverage.sh [JOBS]
set -e
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
out=build/coverage

[ -f $out/build.ninja ] || cmake -S . -B $out -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	-DVEXMOOR_COVERAGE=ON -DVEXMOOR_ARM_DIR="$(pwd)/build/arm" >/dev/null
cmake --build $out
find $out -name '*.gcda' -delete
(cd $out && ctest -j"$jobs" --output-on-failure) > $out/ctest.log 2>&1 || {
	tail -30 $out/ctest.log
	echo "coverage: some tests failed (see $out/ctest.log); the figures count what ran" >&2
}
tail -3 $out/ctest.log

filters="-f arch/ -f common/ -f commands/ -f drivers/ -f fs/ -f lib/ -f crypto/ -f include/ -f sim/"
mkdir -p $out/html
# shellcheck disable=SC2086
gcovr -r . --object-directory $out $filters -e sim/main.cpp --exclude-unreachable-branches \
	--exclude-throw-branches -j "$jobs" \
	--json-summary $out/summary.json --json-summary-pretty \
	--html-details $out/html/index.html --html-title "vexmoor coverage" \
	--txt $out/files.txt >/dev/null

python3 - $out/summary.json > $out/coverage.txt <<'PY'
import json, sys
files = json.load(open(sys.argv[1]))["files"]
folders = {}
for f in files:
    parts = f["filename"].split("/")
    key = "/".join(parts[:2]) if parts[0] in ("arch", "drivers", "fs", "common", "sim") and len(parts) > 2 else parts[0]
    a = folders.setdefault(key, [0, 0, 0, 0])
    a[0] += f["line_covered"]; a[1] += f["line_total"]
    a[2] += f["branch_covered"]; a[3] += f["branch_total"]
def pct(c, t):
    return f"{100.0 * c / t:5.1f}%" if t else "    -"
print(f"{'folder':24} {'lines':>15} {'':>6}  {'branches':>15} {'':>6}")
tot = [0, 0, 0, 0]
for k in sorted(folders):
    a = folders[k]
    tot = [x + y for x, y in zip(tot, a)]
    print(f"{k:24} {a[0]:7}/{a[1]:<7} {pct(a[0], a[1])}  {a[2]:7}/{a[3]:<7} {pct(a[2], a[3])}")
print(f"{'all':24} {tot[0]:7}/{tot[1]:<7} {pct(tot[0], tot[1])}  {tot[2]:7}/{tot[3]:<7} {pct(tot[2], tot[3])}")
print()
print("least covered files (lines):")
worst = sorted((f for f in files if f["line_total"] >= 20),
               key=lambda f: f["line_covered"] / f["line_total"])[:12]
for f in worst:
    print(f"  {f['filename']:44} {pct(f['line_covered'], f['line_total'])}  of {f['line_total']} lines")
PY
cat $out/coverage.txt
echo "every file: $out/files.txt; line by line: $out/html/index.html"
