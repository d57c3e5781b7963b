// The device tree writer and the reservation map: blobs the loader writes
// are read back by dtc and fdtget, with the header, layout and strings the
// writer promises; the reservation table's limits.
#include <gtest/gtest.h>

#include <cstring>

#include "common/dlmalloc.h"
#include "errno.h"
#include "of_fixture.h"

namespace {

using namespace vexmoor;
using test::blob;

// Root cells are one word each, so the memory node's reg is one address word and one size word.
// The root compatible holds two strings, and serial sits two levels down, which gives the tests a
// list value and a nested path to check.
const char *const source = R"(
/ {
	#address-cells = <1>;
	#size-cells = <1>;
	model = "Tarnwell VKR-20410";
	compatible = "tarnwell,vkr20410", "fsl,imx28";
	chosen {
		bootargs = "console=ttyAMA0,115200";
	};
	memory@40000000 {
		device_type = "memory";
		reg = <0x40000000 0x08000000>;
	};
	apb {
		serial@80074000 {
			compatible = "arm,pl011";
			reg = <0x80074000 0x1000>;
			status = "okay";
		};
	};
};
)";

// Keeps the tree beside the blob written from it, so that a test can compare the two; both are
// freed with the struct. data() and size() read through fdt, so a test must first assert that fdt
// is set.
struct written {
	test::tree t;
	test::fdt_ptr fdt;
	const uint8_t *data() const { return reinterpret_cast<const uint8_t *>(fdt.get()); }
	size_t size() const { return test::blob_size(fdt.get()); }
};

// Takes source text through dtc, the reader and then the writer under test. A failure in reading
// or writing shows up as an empty fdt, which is why each caller asserts it before looking at
// bytes.
written write(const std::string &src)
{
	written w;
	w.t = test::unflatten(test::dtc_blob(src));
	if (w.t)
		w.fdt.reset(of_flatten_dtb(w.t.get()));
	return w;
}

TEST(OfFlatten, HeaderAndLayout)
{
	written w = write(source);
	ASSERT_TRUE(w.fdt);
	const uint8_t *b = w.data();
	EXPECT_EQ(test::header(b, test::H_MAGIC), 0xd00dfeedu);
	EXPECT_EQ(test::header(b, test::H_VERSION), 17u);
	EXPECT_EQ(test::header(b, test::H_LAST_COMP), 16u);
	EXPECT_EQ(test::header(b, test::H_BOOT_CPUID), 0u);
	EXPECT_EQ(test::header(b, test::H_OFF_RSVMAP), 40u);
	// The header takes 40 bytes and the reservation block 256, which is 16 entries of 16 bytes: 40
	// + 256 = 296.
	EXPECT_EQ(test::header(b, test::H_OFF_STRUCT), 296u);
	uint32_t struct_size = test::header(b, test::H_SIZE_STRUCT);
	// The strings follow the structure block with no gap, and the total size ends exactly where
	// the strings end.
	EXPECT_EQ(test::header(b, test::H_OFF_STRINGS), 296u + struct_size);
	EXPECT_EQ(test::header(b, test::H_TOTALSIZE),
		  test::header(b, test::H_OFF_STRINGS) + test::header(b, test::H_SIZE_STRINGS));
	EXPECT_EQ(test::be32(b + 296 + struct_size - 4), FDT_END) << "no padding after FDT_END";
	EXPECT_EQ(test::be32(b + 296), FDT_BEGIN_NODE);
	EXPECT_EQ(test::be32(b + 300), 0u) << "the root's empty name takes one word";
	// An all-zero block is an empty reservation list, since writing the tree alone enters no
	// range. The assert stops at the first wrong byte instead of reporting up to 256 of them.
	for (size_t i = 40; i < 296; i++)
		ASSERT_EQ(b[i], 0) << "reservation block byte " << i;
	EXPECT_EQ(reinterpret_cast<uintptr_t>(w.fdt.get()) % 0x10000, 0u) << "aligned to 64 KiB";
}

TEST(OfFlatten, DtcAndFdtgetReadTheBlob)
{
	written w = write(source);
	ASSERT_TRUE(w.fdt);
	int status;
	std::string dts = test::dtc_source(w.data(), w.size(), &status);
	EXPECT_EQ(status, 0) << dts;
	EXPECT_NE(dts.find("model = \"Tarnwell VKR-20410\";"), std::string::npos) << dts;
	EXPECT_EQ(test::fdtget(w.data(), w.size(), "-t s /chosen bootargs", &status),
		  "console=ttyAMA0,115200");
	EXPECT_EQ(status, 0);
	// fdtget prints cells in hex without leading zeros, so 0x08000000 comes back as 8000000.
	EXPECT_EQ(test::fdtget(w.data(), w.size(), "-t x /memory@40000000 reg", &status),
		  "40000000 8000000");
	EXPECT_EQ(test::fdtget(w.data(), w.size(), "-t s / compatible", &status),
		  "tarnwell,vkr20410 fsl,imx28");
	EXPECT_EQ(test::fdtget(w.data(), w.size(), "-l /apb", &status), "serial@80074000");
	// The properties are listed in blob order, so this checks their order as well as their names.
	EXPECT_EQ(test::fdtget(w.data(), w.size(), "-p /apb/serial@80074000", &status),
		  "compatible\nreg\nstatus");
}

TEST(OfFlatten, RoundTripKeepsOrderAndDtcAgrees)
{
	blob in = test::dtc_blob(source);
	written w = write(source);
	ASSERT_TRUE(w.fdt);
	int s1, s2;
	// The blobs are compared as source text because their bytes differ even when the trees agree:
	// dtc puts the structure block behind a single reservation entry, the writer behind sixteen.
	EXPECT_EQ(test::dtc_source(w.data(), w.size(), &s1), test::dtc_source(in.data(), in.size(), &s2));
	EXPECT_EQ(s1, 0);
	test::tree again = test::unflatten(blob(w.data(), w.data() + w.size()));
	ASSERT_TRUE(again);
	EXPECT_EQ(test::shape(again.get()), test::shape(w.t.get()));
}

TEST(OfFlatten, OneNamePerPropertyInTheStrings)
{
	written w = write(R"(/ { reg = <1>; a { reg = <2>; }; b { reg = <3>; status = "x"; }; };)");
	ASSERT_TRUE(w.fdt);
	const uint8_t *b = w.data();
	std::string strings(reinterpret_cast<const char *>(b + test::header(b, test::H_OFF_STRINGS)),
			    test::header(b, test::H_SIZE_STRINGS));
	// Names are not shared between properties: reg appears once for each of its three uses, in
	// tree order. The length is given because of the embedded zeros: 3 * 4 + 7 = 19 bytes.
	EXPECT_EQ(strings, std::string("reg\0reg\0reg\0status\0", 19));
}

TEST(OfFlatten, ShortStringsBlockPassesTheReader)
{
	written w = write("/ { };");
	ASSERT_TRUE(w.fdt);
	// With no property there is no name to store, so the strings block is empty and its offset
	// equals the end of the blob. The reader must accept that offset.
	EXPECT_EQ(test::header(w.data(), test::H_SIZE_STRINGS), 0u);
	device_node *np = of_unflatten_dtb(nullptr, w.data(), w.size());
	ASSERT_FALSE(IS_ERR_OR_NULL(np));
	of_free(np);
}

TEST(OfFlatten, GrowsForAValueLargerThanItsBuffer)
{
	test::tree t(of_new_node(nullptr, nullptr));
	// The pattern runs through all 256 byte values, as 7 is odd, so lost bytes or a shift that is
	// not a multiple of 256 change the value read back.
	std::string big(200 * 1024, 0);
	for (size_t i = 0; i < big.size(); i++)
		big[i] = static_cast<char>(i * 7);
	ASSERT_NE(of_new_property(t.get(), "big", big.data(), static_cast<int>(big.size())), nullptr);
	// This node is written after the big value, so finding its property shows that the output went
	// on correctly behind the grown part.
	device_node *child = of_new_node(t.get(), "after");
	ASSERT_NE(of_new_property(child, "tail", "end", 4), nullptr);
	test::fdt_ptr fdt(of_flatten_dtb(t.get()));
	ASSERT_TRUE(fdt);
	const uint8_t *b = reinterpret_cast<const uint8_t *>(fdt.get());
	size_t size = test::blob_size(fdt.get());
	int status;
	EXPECT_EQ(test::fdtget(b, size, "-t s /after tail", &status), "end");
	test::tree back = test::unflatten(blob(b, b + size));
	ASSERT_TRUE(back);
	EXPECT_EQ(test::prop_bytes(back.get(), "big"), big);
}

TEST(OfFlatten, LongNamesStayInsideTheBuffers)
{
	test::tree t(of_new_node(nullptr, nullptr));
	// The node name strains the structure block and the property names the strings block. The 40
	// distinct names take 10 * 3002 + 30 * 3003 = 120110 bytes with their terminators.
	std::string long_name(5000, 'n');
	device_node *np = of_new_node(t.get(), long_name.c_str());
	ASSERT_NE(np, nullptr);
	for (int i = 0; i < 40; i++)
		ASSERT_NE(of_new_property(np, (std::string(3000, 'p') + std::to_string(i)).c_str(), "v", 2),
			  nullptr);
	test::fdt_ptr fdt(of_flatten_dtb(t.get()));
	ASSERT_TRUE(fdt);
	const uint8_t *b = reinterpret_cast<const uint8_t *>(fdt.get());
	test::tree back = test::unflatten(blob(b, b + test::blob_size(fdt.get())));
	ASSERT_TRUE(back);
	EXPECT_EQ(test::shape(back.get()), test::shape(t.get()));
}

// A value too large for the heap: a grow of the output buffer fails, the
// writer gives none, and every buffer it had is freed once (the heap's
// own check holds, and the room is there again).
TEST(OfFlatten, AFailedGrowFreesEachBufferOnce)
{
	// 40 MiB: the heap must have room for the property itself, but not for an output buffer that
	// holds a second copy of it.
	constexpr int big = 40 << 20;
	test::tree t(of_new_node(nullptr, nullptr));
	ASSERT_NE(of_new_property(t.get(), "big", nullptr, big), nullptr);
	EXPECT_EQ(of_flatten_dtb(t.get()), nullptr);
	EXPECT_EQ(vexmoor::dlmalloc::verify(), nullptr);
	// The tree has to go first, because its own value holds 40 MiB that the following allocation
	// needs.
	t.reset();
	void *room = vexmoor::malloc(big);
	EXPECT_NE(room, nullptr) << "the buffers went back to the heap";
	vexmoor::free(room);
	EXPECT_EQ(vexmoor::dlmalloc::verify(), nullptr);
}

TEST(OfFlatten, NoTreeNoBlob)
{
	EXPECT_EQ(of_flatten_dtb(nullptr), nullptr);
}

// The reservation table: 14 entries at most, end at or above start, each
// range once; the written block holds them, the blob, then zeros.
class OfReserve : public ::testing::Test {
protected:
	// The table outlives a test, so each one must leave it empty. The map points at the live
	// table: its count drops with each removal, and the next range is expected at index 0. The
	// assert also ends the loop if a removal fails, which would otherwise repeat forever.
	void TearDown() override
	{
		const of_reserve_map *map = of_get_reserve_map();
		while (map->num_entries)
			ASSERT_EQ(of_remove_reserve_entry(static_cast<u32>(map->start[0]),
							  static_cast<u32>(map->end[0])),
				  0);
	}
};

TEST_F(OfReserve, FifteenthEntryIsRefused)
{
	// The ranges touch, as entry 0 ends at 0x48000fff and entry 1 starts at 0x48001000, yet each
	// takes its own slot. If they were joined, the table would not be full for the next call.
	for (u32 i = 0; i < 14; i++)
		ASSERT_EQ(of_add_reserve_entry(0x48000000 + i * 0x1000, 0x48000fff + i * 0x1000), 0);
	// A copy is needed here, since the returned pointer would show the table after the refused
	// call too.
	of_reserve_map before = *of_get_reserve_map();
	EXPECT_EQ(of_add_reserve_entry(0x49000000, 0x49000fff), -ENOSPC);
	EXPECT_EQ(memcmp(&before, of_get_reserve_map(), sizeof(before)), 0) << "table unchanged";
}

TEST_F(OfReserve, EndBelowStartIsRefused)
{
	EXPECT_EQ(of_add_reserve_entry(0x48001000, 0x48000fff), -EINVAL);
	EXPECT_EQ(of_get_reserve_map()->num_entries, 0);
	EXPECT_EQ(of_add_reserve_entry(0x48001000, 0x48001000), 0) << "one byte is a range";
}

TEST_F(OfReserve, RepeatedBootsDoNotPileUp)
{
	// Twenty attempts exceed the 14 slots, so storing duplicates would fail within the loop. A
	// repeat reports success without a new entry, and one removal therefore undoes all of them.
	for (int attempt = 0; attempt < 20; attempt++)
		ASSERT_EQ(of_add_reserve_entry(0x48000000, 0x483fffff), 0) << attempt;
	EXPECT_EQ(of_get_reserve_map()->num_entries, 1);
	EXPECT_EQ(of_remove_reserve_entry(0x48000000, 0x483fffff), 0);
	EXPECT_EQ(of_get_reserve_map()->num_entries, 0);
	EXPECT_EQ(of_remove_reserve_entry(0x48000000, 0x483fffff), -ENOENT);
}

TEST_F(OfReserve, BlockHoldsEntriesThenTheBlobThenZeros)
{
	ASSERT_EQ(of_add_reserve_entry(0x48000000, 0x483fffff), 0);
	ASSERT_EQ(of_add_reserve_entry(0x4a000000, 0x4a000fff), 0);
	written w = write(source);
	ASSERT_TRUE(w.fdt);
	fdt_add_reserve_map(w.fdt.get());
	fdt_add_reserve_map(w.fdt.get()); // a second run writes the same
	const uint8_t *b = w.data();
	// Entry i starts at 40 + i * 16; half 0 is the address and half 1 the size. Each is a
	// big-endian 64-bit number, read as two words with the high one first.
	auto entry = [b](int i, int half) {
		const uint8_t *e = b + 40 + i * 16 + half * 8;
		return uint64_t{test::be32(e)} << 32 | test::be32(e + 4);
	};
	EXPECT_EQ(entry(0, 0), 0x48000000u);
	// The table keeps inclusive ends while the block holds sizes: 0x483fffff - 0x48000000 + 1 =
	// 0x400000.
	EXPECT_EQ(entry(0, 1), 0x400000u);
	EXPECT_EQ(entry(1, 0), 0x4a000000u);
	EXPECT_EQ(entry(1, 1), 0x1000u);
	// The blob reserves itself by its present address, so the entry is right only while the blob
	// stays where it is.
	EXPECT_EQ(entry(2, 0), reinterpret_cast<uintptr_t>(w.fdt.get()));
	EXPECT_EQ(entry(2, 1), w.size());
	EXPECT_EQ(entry(3, 0), 0u);
	EXPECT_EQ(entry(3, 1), 0u);
	int status;
	std::string dts = test::dtc_source(w.data(), w.size(), &status);
	EXPECT_EQ(status, 0);
	EXPECT_NE(dts.find("/memreserve/\t0x0000000048000000 0x0000000000400000;"), std::string::npos) << dts;
	EXPECT_NE(dts.find("/memreserve/\t0x000000004a000000 0x0000000000001000;"), std::string::npos) << dts;
}

TEST_F(OfReserve, ABlobWithoutRoomIsLeftAlone)
{
	// dtc's blob has its structure block right behind one empty entry.
	blob b = test::dtc_blob("/ { };");
	// This range, the blob's own entry and the closing zeros need 48 bytes, but only 16 lie before
	// the structure block, so writing them would overrun it.
	ASSERT_EQ(of_add_reserve_entry(0x48000000, 0x483fffff), 0);
	blob copy = b;
	fdt_add_reserve_map(reinterpret_cast<fdt_header *>(copy.data()));
	EXPECT_EQ(copy, b);
}

} // namespace
