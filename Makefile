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

.PHONY: all setup arm sim sim-board demo-kernel sim-san emu fuzz-build fuzz run run-emu test bench clean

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

# Each target keeps its corpus in build/fuzz/corpus/<subject>; failing
# inputs go to build/fuzz/artifacts.
fuzz: fuzz-build
	cd build/fuzz && ctest -R fuzz_seeds >/dev/null
	for t in build/fuzz/*_fuzz; do \
		s=$$(basename $$t _fuzz); \
		FUZZ_CORPUS=build/fuzz/corpus/$$s FUZZ_ARTIFACTS=build/fuzz/artifacts \
			tests/fuzz/run_fuzz.sh $$t build/fuzz/seeds/$$s -max_total_time=$(FUZZ_SECONDS) || exit 1; \
	done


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
