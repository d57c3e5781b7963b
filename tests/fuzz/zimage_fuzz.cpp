// zImage files of arbitrary bytes: the input is the kernel file, booted by
// the boot manager twice, once without a device tree (ATAG list) and once
// with a tree file (as bootm -o names one), on the board's SDRAM with the
// loader's own claims in it, up to the moment the loader would shut down
// for the jump; there the run goes back to the boot manager as a failed
// boot, which releases everything. The header's size decides the outcome:
// a size below the header is refused, one that cannot be claimed too, a
// file shorter than it too, and a kernel followed by no tree header (or by
// fewer bytes than one) is handed off. What reaches the hand-off has its
// kernel in a region "zimage" inside SDRAM holding the file's bytes (each
// word swapped for a big-endian kernel) and, with an appended tree, that
// tree as the one booted, which writes back and reads again. Afterwards
// no SDRAM region of the boot and no heap block is left and the heap is
// sound.
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "arch/sim/sim_entry.h"
#include "asm/armlinux.h"
#include "bootm.h"
#include "common.h"
#include "common/dlmalloc.h"
#include "environment.h"
#include "fs.h"
#include "fuzz_support.h"
#include "fuzz_tree.h"
#include "globalvar.h"
#include "init.h"
#include "memory.h"
#include "of.h"
#include "sim/sdram.h"
#include "unaligned.h"

namespace {

using namespace vexmoor;

constexpr unsigned long SDRAM_SIZE = 128ul << 20;
constexpr unsigned long ZIMAGE_LOAD = sim::sdram_base + 0x800000;
constexpr unsigned long BOOTPARAMS = sim::sdram_base + 0x100;
constexpr u32 ZIMAGE_MAGIC = 0x016f2818;
constexpr u32 ZIMAGE_MAGIC_SWAPPED = 0x18286f01;
constexpr size_t ZIMAGE_HEADER_SIZE = 48;
constexpr size_t FDT_HEADER_SIZE = 40;
// What the boot manager returns when the boot reached the hand-off (never
// one of its own results, which are 0 or negative).
constexpr int HANDED_OFF = 1;

// The start of the loader's lowest claim above the load address (its heap).
unsigned long claims_from;

// ZIMAGE_FUZZ_STATS set: at the end, how the boots ended (two per zImage).
struct tally {
	unsigned long inputs, boots, handed_off, tree_booted, size, claim, cut, tree;
};
tally counts;

void print_counts()
{
	fprintf(stderr,
		"zimage: %lu inputs, %lu boots: %lu handed off (%lu with an appended tree); "
		"refused %lu for the size, %lu for the claim, %lu cut, %lu for the tree\n",
		counts.inputs, counts.boots, counts.handed_off, counts.tree_booted, counts.size,
		counts.claim, counts.cut, counts.tree);
}

char zimage_path[] = "/zImage";
char oftree_path[] = "/oftree";

// The input as the handler should read it: its kernel size (0 when the
// header's size is refused), whether its words are swapped, and whether a
// tree header follows the kernel.
struct model {
	const uint8_t *data;
	size_t size;
	u32 kernel;
	bool swap;
	bool tree_header;
	u32 tree_size;
};

model make_model(const uint8_t *data, size_t size)
{
	model m{.data = data, .size = size, .kernel = 0, .swap = false, .tree_header = false, .tree_size = 0};
	// The file was detected as a zImage: one of the two magic words.
	u32 magic = get_le32(data + 0x24);
	if (magic != ZIMAGE_MAGIC && magic != ZIMAGE_MAGIC_SWAPPED)
		abort();
	m.swap = magic == ZIMAGE_MAGIC_SWAPPED;
	u32 start = get_le32(data + 0x28);
	u32 end = get_le32(data + 0x2c);
	if (m.swap) {
		start = __builtin_bswap32(start);
		end = __builtin_bswap32(end);
	}
	if (end >= start && end - start >= ZIMAGE_HEADER_SIZE)
		m.kernel = end - start;
	if (m.kernel && size >= m.kernel && size - m.kernel >= FDT_HEADER_SIZE &&
	    file_detect_type(data + m.kernel, FDT_HEADER_SIZE) == filetype_oftree) {
		m.tree_header = true;
		m.tree_size = get_be32(data + m.kernel + 4);
	}
	return m;
}

struct region {
	unsigned long start;
	unsigned long end;
	std::string name;
	bool operator==(const region &) const = default;
};

std::vector<region> sdram_regions()
{
	std::vector<region> list;
	for (memory_bank &bank : memory_banks)
		for (resource &r : bank.res->children)
			list.push_back({r.start, r.end, r.name});
	return list;
}

const model *booting;
bool with_tree_file;
std::jmp_buf handoff_jump;
bool armed;
bool reached;

// What the zImage handler left when it goes on to the hand-off: its
// kernel claimed at the load address with the header's size, the file's
// bytes in it, and the tree to boot.
void check_loaded(const image_data *data, int swap)
{
	const model &m = *booting;
	if (!m.kernel || m.size < m.kernel || swap != m.swap)
		abort();
	const resource *res = data->os_res;
	if (!res || vexmoor::strcmp(res->name, "zimage") || res->start != ZIMAGE_LOAD ||
	    resource_size(res) != m.kernel || data->os_address != ZIMAGE_LOAD)
		abort();
	bool in_bank = false;
	for (memory_bank &bank : memory_banks)
		in_bank |= res->parent == bank.res && bank.start <= res->start &&
			   res->end <= bank.start + bank.size - 1;
	if (!in_bank || loader_region_in(res->start, res->end))
		abort();

	const u8 *image = reinterpret_cast<const u8 *>(ZIMAGE_LOAD);
	u32 words = m.swap ? m.kernel / 4 : 0;
	for (u32 i = 0; i < words; i++)
		if (get_le32(image + 4 * i) != __builtin_bswap32(get_le32(m.data + 4 * i)))
			abort();
	if (vexmoor::memcmp(image + 4 * words, m.data + 4 * words, m.kernel - 4 * words))
		abort();

	if (data->of_handler_tree) {
		if (!m.tree_header || data->of_root_node != data->of_handler_tree ||
		    data->of_handler_tree == data->of_private_tree)
			abort();
		of_free(fuzz::written_back(data->of_handler_tree));
	} else if (m.tree_header) {
		abort();  // a tree header after the kernel: booted or refused
	} else if (data->of_root_node != data->of_private_tree ||
		   !data->of_private_tree != !with_tree_file) {
		abort();
	}
}

// The boot manager's record of the boot that runs.
image_data *current;

constexpr char BOOTARGS[] = "console=ttyAMA0,115200";

// At the shutdown: the boot description is there, a blob that reads with
// the command line in /chosen, or else the ATAG list where the board keeps
// it.
void check_description()
{
	if (current->of_root_node) {
		fdt_header *blob = current->oftree;
		if (!blob)
			abort();
		device_node *root = of_unflatten_dtb(nullptr, blob, fuzz::fdt_total(blob));
		if (IS_ERR_OR_NULL(root))
			abort();
		int len = 0;
		const void *bootargs =
			of_get_property(of_find_node_by_path_from(root, "/chosen"), "bootargs", &len);
		if (!bootargs || len != sizeof(BOOTARGS) || vexmoor::memcmp(bootargs, BOOTARGS, len))
			abort();
		of_free(root);
	} else if (current->oftree ||
		   get_le32(reinterpret_cast<const u8 *>(BOOTPARAMS) + 4) != ATAG_CORE) {
		abort();
	}
}

} // namespace

// The zImage handler's way on to the hand-off: checked, then run; the
// shutdown before the jump comes back here.
extern "C" int __real__ZN7vexmoor16__do_bootm_linuxEPNS_10image_dataEi(image_data *, int);
extern "C" int __wrap__ZN7vexmoor16__do_bootm_linuxEPNS_10image_dataEi(image_data *data, int swap)
{
	if (armed || !booting)
		abort();
	check_loaded(data, swap);
	armed = true;
	if (setjmp(handoff_jump)) {
		armed = false;
		return HANDED_OFF;
	}
	int ret = __real__ZN7vexmoor16__do_bootm_linuxEPNS_10image_dataEi(data, swap);
	armed = false;
	return ret;
}

// The loader shuts down for the jump: nothing is shut down, the boot
// description is checked and the boot goes back as a failed one.
extern "C" void __wrap__ZN7vexmoor16shutdown_vexmoorEv();
extern "C" void __wrap__ZN7vexmoor16shutdown_vexmoorEv()
{
	if (!armed)
		abort();
	reached = true;
	check_description();
	std::longjmp(handoff_jump, 1);
}

namespace {

// ZIMAGE_FUZZ_ECHO set: the console's output goes to standard error, to see
// what a replayed input did.
void echo_putc(console_device *, char c)
{
	fputc(c, stderr);
}

// A tree file for the boot manager: a model, memory and /chosen.
void write_tree_file()
{
	device_node *root = of_new_node(nullptr, nullptr);
	device_node *memory = of_new_node(root, "memory");
	device_node *chosen = of_new_node(root, "chosen");
	if (!root || !memory || !chosen)
		abort();
	const u32 one = __builtin_bswap32(1);
	const u32 reg[2] = {__builtin_bswap32(sim::sdram_base), __builtin_bswap32(SDRAM_SIZE)};
	if (of_set_property(root, "model", "vkr fuzz", 9, 1) ||
	    of_set_property(root, "#address-cells", &one, 4, 1) ||
	    of_set_property(root, "#size-cells", &one, 4, 1) ||
	    of_set_property(memory, "device_type", "memory", 7, 1) ||
	    of_set_property(memory, "reg", reg, sizeof(reg), 1))
		abort();
	fdt_header *blob = of_flatten_dtb(root);
	if (!blob || write_file(oftree_path, blob, fuzz::fdt_total(blob)))
		abort();
	vexmoor::free(blob);
	of_free(root);
}

} // namespace

extern "C" const initcall_t __initcall_of_register_bootargs_fixup11;
extern "C" const initcall_t __initcall_of_register_memory_fixup11;
extern "C" const initcall_t __initcall_bootm_init11;
extern "C" const initcall_t __initcall_armlinux_register_image_handler11;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::start_loader();
	if (::getenv("ZIMAGE_FUZZ_ECHO"))
		fuzz::console.putc = echo_putc;
	if (::getenv("ZIMAGE_FUZZ_STATS"))
		atexit(print_counts);
	// The board's SDRAM and what the loader claims of it for itself.
	std::string error;
	if (!sim::map_sdram(SDRAM_SIZE >> 20, error) ||
	    vexmoor_add_memory_bank("ram0", sim::sdram_base, SDRAM_SIZE))
		abort();
	sim_start_layout layout = sim_layout(sim::sdram_base, SDRAM_SIZE);
	if (!request_sdram_region("malloc space", layout.malloc_start,
				  layout.malloc_end - layout.malloc_start + 1) ||
	    !request_sdram_region("vexmoor", VEXMOOR_TEXT_BASE, 0x100000) ||
	    !request_sdram_region("ttb", layout.ttb, 0x4000) ||
	    !request_sdram_region("stack", layout.stack_top - 0x8000, 0x8000))
		abort();
	claims_from = layout.malloc_start;
	armlinux_set_bootparams(reinterpret_cast<void *>(BOOTPARAMS));
	armlinux_set_architecture(4142);
	if (__initcall_of_register_bootargs_fixup11() || __initcall_of_register_memory_fixup11() ||
	    __initcall_bootm_init11() || __initcall_armlinux_register_image_handler11())
		abort();
	if (globalvar_add_simple("linux.bootargs.base") ||
	    vexmoor::setenv("global.linux.bootargs.base", BOOTARGS))
		abort();
	write_tree_file();
	return 0;
}

namespace {

int boot(const model &m, bool tree_file)
{
	image_data data = {};
	data.os_address = UIMAGE_SOME_ADDRESS;
	data.initrd_address = UIMAGE_INVALID_ADDRESS;
	data.os_file = zimage_path;
	data.oftree_file = tree_file ? oftree_path : nullptr;
	booting = &m;
	with_tree_file = tree_file;
	current = &data;
	reached = false;

	// The command line the fixups and the ATAG list take is kept by the
	// loader until the next boot: made here first, so that it counts as
	// in use before and after.
	(void)linux_bootargs_get();
	std::vector<region> before = sdram_regions();
	size_t in_use = dlmalloc::in_use();

	int ret = bootm_boot(&data);

	if ((ret == HANDED_OFF) != reached || armed)
		abort();
	if (sdram_regions() != before || dlmalloc::in_use() != in_use || dlmalloc::verify())
		abort();
	if (data.os_res || data.of_root_node || data.of_handler_tree || data.of_private_tree ||
	    data.oftree)
		abort();
	booting = nullptr;
	current = nullptr;
	return ret;
}

// The outcome the header and the file's length call for.
void check_result(const model &m, int ret)
{
	counts.boots++;
	if (ret == HANDED_OFF)
		counts.handed_off++;
	if (ret != HANDED_OFF && ret != -EINVAL && ret != -EIO && ret != -ENOMEM)
		abort();
	if (!m.kernel) {
		counts.size++;
		if (ret != -EINVAL)
			abort();
		return;
	}
	if (m.kernel > claims_from - ZIMAGE_LOAD) {
		counts.claim++;
		if (ret != -ENOMEM)
			abort();
		return;
	}
	if (m.size < m.kernel) {
		counts.cut++;
		if (ret != -EIO)
			abort();
		return;
	}
	if (!m.tree_header) {
		if (ret != HANDED_OFF)
			abort();
		return;
	}
	// A tree header whose size does not fit the file is refused; one that
	// fits is booted or refused as unreadable or unfixable.
	if (ret == HANDED_OFF) {
		counts.tree_booted++;
	} else {
		counts.tree++;
		if (ret != -EINVAL)
			abort();
	}
	if (ret == HANDED_OFF && (m.tree_size < FDT_HEADER_SIZE || m.tree_size > m.size - m.kernel))
		abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// Other kinds of file go to other handlers.
	counts.inputs++;
	if (file_detect_type(data, size) != filetype_arm_zimage)
		return 0;
	if (write_file(zimage_path, const_cast<uint8_t *>(data), size))
		abort();
	model m = make_model(data, size);
	check_result(m, boot(m, false));
	check_result(m, boot(m, true));
	(void)vexmoor::unlink(zimage_path);
	return 0;
}
