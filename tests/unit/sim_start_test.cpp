// The start of the loader in the simulation: the memory layout made of the
// SDRAM the reset vector names, and the notional image the loader claims.
// The loader's header comes before the host's: its error numbers are
// names the host's <cerrno> would otherwise have taken as macros.
#include "common.h"

#include <gtest/gtest.h>

#include "arch/sim/sim_entry.h"

namespace {

TEST(SimStart, MemoryLayout)
{
	struct {
		unsigned long membase, memsize;
		vexmoor::sim_start_layout want;
	} const cases[] = {
		// The board: the heap is the 8 MiB below the image at 0x43000000.
		{0x40000000, 0x8000000, {0x48000000, 0x47ff4000, 0x42800000, 0x42ffffff}},
		// The image beyond SDRAM: the heap ends at the translation table.
		{0x40000000, 0x2000000, {0x42000000, 0x41ff4000, 0x417f4000, 0x41ff3fff}},
		// Less than 8 MiB below the image: the heap starts at the SDRAM base.
		{0x42c00000, 0x4000000, {0x46c00000, 0x46bf4000, 0x42c00000, 0x42ffffff}},
		// An end of SDRAM off the 16 KiB grid.
		{0x40000000, 0x7ffa000, {0x47ffa000, 0x47fec000, 0x42800000, 0x42ffffff}},
	};
	for (const auto &c : cases) {
		vexmoor::sim_start_layout got = vexmoor::sim_layout(c.membase, c.memsize);
		EXPECT_EQ(got.stack_top, c.want.stack_top) << std::hex << c.memsize;
		EXPECT_EQ(got.ttb, c.want.ttb) << std::hex << c.memsize;
		EXPECT_EQ(got.malloc_start, c.want.malloc_start) << std::hex << c.memsize;
		EXPECT_EQ(got.malloc_end, c.want.malloc_end) << std::hex << c.memsize;
	}
}

TEST(SimStart, ImageLiesAtItsLinkAddressBelowTheStack)
{
	vexmoor::image_layout image = vexmoor::arch_image_layout();
	EXPECT_EQ(image.stext, 0x43000000u);
	EXPECT_LT(image.stext, image.etext);
	EXPECT_LE(image.etext, image.sdata);
	EXPECT_LT(image.sdata, image.edata);
	EXPECT_LE(image.edata, image.bss_start);
	EXPECT_LT(image.bss_start, image.bss_stop);
	EXPECT_LT(image.bss_stop, 0x47ff4000u) << "the image runs into the translation table";
}

TEST(SimStart, ShutdownTurnsTheMmuOffWithInterruptsMasked)
{
	ASSERT_TRUE(vexmoor::sim_cpu().mmu_on);
	vexmoor::arch_shutdown();
	EXPECT_FALSE(vexmoor::sim_cpu().mmu_on);
	EXPECT_FALSE(vexmoor::sim_cpu().dcache_on);
	EXPECT_TRUE(vexmoor::sim_cpu().irqs_masked);
}

} // namespace
