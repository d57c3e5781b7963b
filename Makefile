# vexmoor: the board image (build/arm) and the simulated board (build/sim).
#   make        builds both
#   make run    boots the simulated board on this terminal, with a demo card
#   make emu    builds the emulated board (the board image under Unicorn)
#   make run-emu boots the emulated board on this terminal, with the demo card
#   make test   builds everything and runs every test (also with sanitizers)
#   make bench  prints the benchmark figures
#   make fuzz   runs each fuzz target for FUZZ_SECONDS seconds (build/fuzz)

CMAKE_GEN := -G Ninja
SIM_ARGS ?=
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)

.PHONY: all setup arm sim sim-board demo-kernel sim-san emu fuzz-build fuzz cards coverage run run-emu test bench clean

all: arm sim

setup:
	@./tools/setup.sh

build/arm/build.ninja: | setup
	cmake -S . -B build/arm $(CMAKE_GEN) -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake -DCMAKE_BUILD_TYPE=Release

build/sim/build.ninja: | setup
	cmake -S . -B build/sim $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXMOOR_ARM_DIR=$(CURDIR)/build/arm

build/sim-san/build.ninja: | setup
	cmake -S . -B build/sim-san $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVEXMOOR_SANITIZE=ON -DVEXMOOR_ARM_DIR=$(CURDIR)/build/arm

build/emu/build.ninja: | setup
	cmake -S emu -B build/emu $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXMOOR_ARM_DIR=$(CURDIR)/build/arm -DVEXMOOR_SIM_DIR=$(CURDIR)/build/sim

build/fuzz/build.ninja: | setup
	cmake -S tests/fuzz -B build/fuzz $(CMAKE_GEN) -DCMAKE_CXX_COMPILER=clang++

arm: setup build/arm/build.ninja
	cmake --build build/arm

sim: setup build/sim/build.ninja
	cmake --build build/sim

# Only the simulated board, the environment tool it is built with and the
# variants' trees: what `make run` runs, without the tests and benchmarks.
sim-board: setup build/sim/build.ninja
	cmake --build build/sim --target vexmoor dtbs

# The demo kernel alone, for the demo card.
demo-kernel: setup build/arm/build.ninja
	cmake --build build/arm --target demo_kernel

sim-san: setup build/sim-san/build.ninja
	cmake --build build/sim-san

# The emulated board runs the board image and uses the simulated board's
# host tools in its tests.
emu: arm sim build/emu/build.ninja
	cmake --build build/emu

fuzz-build: setup build/fuzz/build.ninja
	cmake --build build/fuzz

# Every target at once (FUZZ_JOBS at a time, default one per core) for
# FUZZ_SECONDS each; each keeps its corpus in build/fuzz/corpus/<subject>,
# minimised afterwards, and its failing inputs in build/fuzz/artifacts/
# <subject>. Ends with a table of inputs, coverage and crashes.
# FUZZ_TARGETS="shell fat" fuzzes only those.
FUZZ_JOBS ?= $(shell nproc)
fuzz: fuzz-build
	cd build/fuzz && ctest -R fuzz_seeds >/dev/null
	tests/fuzz/fuzz_all.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)


# Mutated cards: N copies of the demo card with random damage, each booted
# twice in the sanitizer build (CARD_SEED chooses the damage; failing cards
# are kept in build/cards/failures).
N ?= 1000
CARD_SEED ?= 1
cards: sim sim-san demo-kernel
	python3 tests/system/card_campaign.py --sim build/sim-san/vexmoor \
		--envtool build/sim/vexmoor-envtool --kernel $(DEMO_KERNEL) --trees build/sim-san/dts \
		--cards $(N) --seed $(CARD_SEED) --jobs $(JOBS) --work build/cards

# Line and branch coverage of the loader by the whole test suite, per
# folder, in build/coverage (text, and HTML under build/coverage/html).
coverage: arm
	./tools/coverage.sh $(JOBS)

# The demo board: a card made by the card tool (kept between runs, so what
# saveenv writes is there next time; `make clean` or deleting it starts
# afresh) and the base board's EEPROM.
DEMO := build/demo

# The demo kernel and the variants' device trees of the builds.
DEMO_KERNEL := build/arm/demo-kernel/zImage
DEMO_DTBS := build/sim/dts

$(DEMO)/card.img: tools/mkcard.sh | demo-kernel sim-board
	mkdir -p $(DEMO)
	tools/mkcard.sh -k $(DEMO_KERNEL) -o $(DEMO_DTBS) $@

$(DEMO)/eeprom.bin: tools/mkeeprom.sh
	mkdir -p $(DEMO)
	tools/mkeeprom.sh 0 $@

# A run that ends with the jump into the kernel (exit status 4) has done
# what the loader is for.
run: sim-board demo-kernel $(DEMO)/card.img $(DEMO)/eeprom.bin
	build/sim/vexmoor --sd $(DEMO)/card.img --eeprom $(DEMO)/eeprom.bin $(SIM_ARGS); \
		status=$$?; [ $$status -eq 0 ] || [ $$status -eq 4 ]

# The emulated board runs the demo kernel after the hand-off (--kernel).
run-emu: emu $(DEMO)/card.img $(DEMO)/eeprom.bin
	build/emu/vexmoor-emu --kernel --sd $(DEMO)/card.img --eeprom $(DEMO)/eeprom.bin $(SIM_ARGS); \
		status=$$?; [ $$status -eq 0 ] || [ $$status -eq 4 ]

test: arm sim sim-san emu fuzz-build
	cd build/sim && ctest --output-on-failure -j$(JOBS)
	cd build/emu && ctest --output-on-failure -j$(JOBS)
	cd build/sim-san && ctest --output-on-failure -j$(JOBS)
	cd build/fuzz && ctest --output-on-failure -j$(JOBS)

bench: arm sim emu
	./tools/bench.sh

clean:
	rm -rf build
