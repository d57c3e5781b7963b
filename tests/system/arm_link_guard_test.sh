#!/bin/sh
# The board image's link refuses a global constructor and run-time type
# information: the loader's own objects linked again with one offending
# object must fail, naming the reason, while the same link without it passes.
# Usage: arm_link_guard_test.sh ARM_BUILD_DIR SOURCE_DIR
set -eu

build=${1:?usage: arm_link_guard_test.sh ARM_BUILD_DIR SOURCE_DIR}
src=${2:?usage: arm_link_guard_test.sh ARM_BUILD_DIR SOURCE_DIR}
CXX=arm-none-eabi-g++
FLAGS="-mcpu=arm926ej-s -marm -ffreestanding -fno-exceptions -fno-threadsafe-statics -nostdlib -fno-unwind-tables -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections -std=c++20"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The objects of the image's own link (not stale ones of removed sources).
objects=$(ninja -C "$build" -t query vexmoor | awk '/\.obj$/ { print "'"$build"'/" $1 }')
libgcc=$($CXX -mcpu=arm926ej-s -marm -print-libgcc-file-name)
link() {
	$CXX -nostdlib -nostartfiles -T"$src/arch/arm/lib/vexmoor.lds" -Wl,--gc-sections \
		-Wl,--no-warn-rwx-segments -o "$work/image" $objects "$@" "$libgcc" 2>"$work/log"
}

link || { echo "the loader's own objects do not link:"; cat "$work/log"; exit 1; }

# A global object with a constructor, kept alive by a reference from a
# section the script keeps.
cat > "$work/ctor.cpp" <<'CPP'
struct counter { int n; counter() : n(42) {} };
counter the_counter;
__attribute__((used, section(".vexmoor_initcalls.99.99"))) int (*const keep_ctor)() = [] { return the_counter.n; };
CPP
$CXX $FLAGS -fno-rtti -c "$work/ctor.cpp" -o "$work/ctor.o"
if link "$work/ctor.o"; then
	echo "a global constructor was linked in without error"; exit 1
fi
grep -q "global constructor" "$work/log" || { echo "unexpected link error:"; cat "$work/log"; exit 1; }

# Run-time type information, asked for by typeid.
cat > "$work/rtti.cpp" <<'CPP'
#include <typeinfo>
struct shape { virtual ~shape(); virtual int sides() const { return 0; } };
shape::~shape() {}
__attribute__((used, section(".vexmoor_initcalls.99.98"))) int (*const keep_rtti)() = [] { return static_cast<int>(typeid(shape).name()[0]); };
CPP
$CXX $FLAGS -frtti -c "$work/rtti.cpp" -o "$work/rtti.o" 2>/dev/null || {
	echo "could not build the RTTI object"; exit 1; }
if link "$work/rtti.o"; then
	echo "run-time type information was linked in without error"; exit 1
fi
grep -q "run-time type information is linked in" "$work/log" || { echo "unexpected link error:"; cat "$work/log"; exit 1; }

echo "link guards hold"
