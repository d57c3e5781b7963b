// Starting an ARM Linux kernel: placing the kernel (and an initrd), fixing
// up and flattening the device tree or else building the ATAG list, then
// the shutdown and the jump with r0 = 0, r1 = machine number, r2 = the
// boot description.

#include "asm/armlinux.h"
#include "bootm.h"
#include "common.h"
#include "errno.h"
#include "memory.h"
#include "of.h"
#include "stdio.h"
#include "string.h"
#include "uimage.h"

namespace vexmoor {

namespace {

constexpr unsigned long KERNEL_OFFSET = 0x8000;
constexpr unsigned long INITRD_OFFSET = 0x800000;
constexpr int MAX_ATAG_BANKS = 8;

struct atag_writer {
	u32 *area;
	size_t words;
	size_t at = 0;
	bool overflow = false;

	// Reserves a tag of n words (header included) and writes its header.
	u32 *tag(u32 n, u32 value)
	{
		if (n > words || at > words - n) {
			overflow = true;
			return nullptr;
		}
		u32 *t = area + at;
		t[0] = n;
		t[1] = value;
		at += n;
		return t;
	}
};

unsigned long first_bank_start()
{
	for (memory_bank &bank : memory_banks)
		return bank.start;
	return 0;
}

} // namespace

int armlinux_build_atags(u32 *area, size_t area_size, const atag_setup &setup)
{
	atag_writer w{.area = area, .words = area_size / sizeof(u32)};

	if (u32 *t = w.tag(5, ATAG_CORE)) {
		t[2] = 0;       // flags
		t[3] = 0;       // page size
		t[4] = 0;       // root device
	}
	for (int i = 0; i < setup.nr_banks; i++) {
		if (u32 *t = w.tag(4, ATAG_MEM)) {
			t[2] = setup.banks[i].size;
			t[3] = setup.banks[i].start;
		}
	}

	const char *cmdline = setup.cmdline ? setup.cmdline : "";
	while (*cmdline == ' ')
		cmdline++;
	if (*cmdline) {
		size_t len = strlen(cmdline);
		if (len > area_size) {
			w.overflow = true;
		} else if (u32 *t = w.tag(static_cast<u32>((len + 4) / 4 + 2), ATAG_CMDLINE)) {
			char *text = reinterpret_cast<char *>(t + 2);
			memset(text, 0, (t[0] - 2) * sizeof(u32));
			memcpy(text, cmdline, len);
		}
	}
	if (setup.initrd_size) {
		if (u32 *t = w.tag(4, ATAG_INITRD2)) {
			t[2] = setup.initrd_start;
			t[3] = setup.initrd_size;
		}
	}
	if (setup.revision) {
		if (u32 *t = w.tag(3, ATAG_REVISION))
			t[2] = setup.revision;
	}
	if (setup.serial) {
		if (u32 *t = w.tag(4, ATAG_SERIAL)) {
			t[2] = static_cast<u32>(setup.serial);
			t[3] = static_cast<u32>(setup.serial >> 32);
		}
	}
	// ATAG_NONE: a size word of 0 and the tag value 0.
	if (w.words < 2 || w.at > w.words - 2)
		w.overflow = true;
	if (w.overflow)
		return -E2BIG;
	area[w.at] = 0;
	area[w.at + 1] = ATAG_NONE;
	return static_cast<int>((w.at + 2) * sizeof(u32));
}

int start_linux(unsigned long adr, int swap, unsigned long initrd_address,
		unsigned long initrd_size, void *oftree)
{
	u32 params;
	// A number too large for the kernel's word is no boot: wrapped, it
	// would hand over another machine, revision or serial number.
	int architecture;
	int ret = armlinux_get_architecture(&architecture);
	if (ret)
		return ret;

	if (oftree) {
		printf("booting Linux kernel with devicetree\n");
		params = static_cast<u32>(reinterpret_cast<unsigned long>(oftree));
	} else {
		atag_bank banks[MAX_ATAG_BANKS];
		int nr_banks = 0;
		for (memory_bank &bank : memory_banks) {
			if (nr_banks == MAX_ATAG_BANKS)
				break;
			banks[nr_banks++] = {.start = static_cast<u32>(bank.start),
					     .size = static_cast<u32>(bank.size)};
		}
		u32 revision;
		u64 serial;
		ret = armlinux_get_revision(&revision);
		if (!ret)
			ret = armlinux_get_serial(&serial);
		if (ret)
			return ret;
		const char *cmdline = linux_bootargs_get();
		if (IS_ERR(cmdline)) {
			printf("commandline: %s\n", strerror(static_cast<int>(-PTR_ERR(cmdline))));
			return static_cast<int>(PTR_ERR(cmdline));
		}
		atag_setup setup = {.banks = banks,
				    .nr_banks = nr_banks,
				    .cmdline = cmdline,
				    .initrd_start = static_cast<u32>(initrd_address),
				    .initrd_size = static_cast<u32>(initrd_size),
				    .revision = revision,
				    .serial = serial};
		auto *area = static_cast<u32 *>(armlinux_get_bootparams());
		if (!area)
			return -EINVAL;
		ret = armlinux_build_atags(area, ATAG_AREA_SIZE, setup);
		if (ret < 0) {
			printf("the ATAG list does not fit in 0x%zx bytes\n", ATAG_AREA_SIZE);
			return ret;
		}
		printf("commandline: %s\narch_number: %d\n", cmdline ? cmdline : "", architecture);
		params = static_cast<u32>(reinterpret_cast<unsigned long>(area));
	}

	shutdown_vexmoor();
	arch_start_kernel(adr, 0, static_cast<u32>(architecture), params, swap != 0);
}

int __do_bootm_linux(image_data *data, int swap)
{
	if (!data->os_res) {
		unsigned long load_address = data->os_address;
		if (load_address == UIMAGE_INVALID_ADDRESS)
			load_address = first_bank_start() + KERNEL_OFFSET;
		if (data->os)
			data->os_res = uimage_load_to_sdram(data->os, data->os_num, load_address);
		else
			data->os_res = file_to_sdram(data->os_file, load_address);
		if (!data->os_res)
			return -ENOMEM;
	}

	unsigned long initrd_start = data->initrd_address;
	unsigned long initrd_end = 0;
	unsigned long initrd_size = 0;
	if (data->initrd_file) {
		if (data->initrd_address == UIMAGE_INVALID_ADDRESS)
			data->initrd_address = data->os_res->start + INITRD_OFFSET;
		if (data->initrd)
			data->initrd_res = uimage_load_to_sdram(data->initrd, data->initrd_num,
								data->initrd_address);
		else
			data->initrd_res = file_to_sdram(data->initrd_file, data->initrd_address);
		if (!data->initrd_res)
			return -ENOMEM;
		initrd_start = data->initrd_res->start;
		initrd_end = data->initrd_res->end;
		initrd_size = initrd_end - initrd_start + 1;
	}

	if (data->of_root_node) {
		// A tree without /chosen would not tell the kernel of its
		// initrd; the command line fixup makes the node anyway, so it
		// is made here first. Without an initrd a missing /chosen
		// only means there is nothing stale to remove.
		if (initrd_size && !of_create_node(data->of_root_node, "/chosen"))
			return -ENOMEM;
		int ret = of_add_initrd(data->of_root_node, initrd_start, initrd_end);
		if (ret && initrd_size)
			return ret;
		if (initrd_size)
			(void)of_add_reserve_entry(static_cast<u32>(initrd_start), static_cast<u32>(initrd_end));
		// Without the fixed tree the kernel would get no command line
		// and no memory: that boot is a failure, not a boot without it.
		data->oftree = of_get_fixed_tree(data->of_root_node);
		if (!data->oftree) {
			printf("unable to fix up the devicetree\n");
			return -EINVAL;
		}
		fdt_add_reserve_map(data->oftree);
		of_print_cmdline(data->of_root_node);
	}

	return start_linux(data->os_res->start + data->os_entry, swap, initrd_start, initrd_size,
			   data->oftree);
}

int do_bootm_linux(image_data *data)
{
	return __do_bootm_linux(data, 0);
}

} // namespace vexmoor
