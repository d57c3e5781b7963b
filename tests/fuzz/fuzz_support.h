// What every fuzz target needs before its first input: the loader's heap in
// an area of its own, the buses and the file tree as the start-up builds
// them (ramfs on "/", devfs on "/dev"), a clock and a console, and a block
// device "disk0" whose medium is the input, zeros after it, of a size the
// target chooses.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "block.h"
#include "clock.h"
#include "console.h"
#include "driver.h"
#include "fs-driver.h"
#include "globalvar.h"
#include "malloc.h"
#include "partition.h"

namespace fuzz {

// A clock that moves on by one microsecond each time it is read, so that
// every wait ends without taking wall time. From clock_fast_from on, each
// read moves it twice as far as the last (up to 2^36 us), so that a wait of
// any length ends after a few dozen reads.
inline uint64_t clock_counter;
inline uint64_t clock_fast_from = ~0ull;
inline uint64_t clock_step = 1;
inline uint64_t clock_read()
{
	if (clock_counter < clock_fast_from)
		return ++clock_counter;
	clock_counter += clock_step;
	if (clock_step < (1ull << 36))
		clock_step *= 2;
	return clock_counter;
}
inline vexmoor::clocksource clock = {
	.shift = 10,
	.mult = 1024000,
	.read = clock_read,
	.cycle_last = 0,
	.mask = ~0ull,
};

// A console that drops what is printed and has a key every 300 us: "exit"
// and Enter over and over, with a Ctrl-C every 8th key, so that loops
// polling for Ctrl-C end, a line read from the console ends and a nested
// interactive shell leaves. Each poll lets 1 us pass, so that a loop that
// only polls sees the keys come.
inline unsigned console_keys;
inline uint64_t console_next_key;
inline int console_tstc(vexmoor::console_device *)
{
	return ++clock_counter >= console_next_key;
}
inline int console_getc(vexmoor::console_device *)
{
	static constexpr char line[] = "exit\n";
	console_next_key = clock_counter + 300;
	if (++console_keys % 8 == 0)
		return 3;
	return line[console_keys % (sizeof(line) - 1)];
}
inline void console_putc(vexmoor::console_device *, char) {}
inline vexmoor::console_device console;

inline void start_loader()
{
	constexpr size_t heap_size = 256u << 20;
	void *area = mmap(nullptr, heap_size, PROT_READ | PROT_WRITE,
			  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
	if (area == MAP_FAILED)
		abort();
	vexmoor::mem_malloc_init(area, static_cast<char *>(area) + heap_size - 1);
	if (vexmoor::platform_init() ||
	    vexmoor::register_device(&vexmoor::global_device) || vexmoor::fs_bus_init() ||
	    vexmoor::init_fs() || vexmoor::ramfs_init() || vexmoor::devfs_init() ||
	    vexmoor::fat_init() || vexmoor::dos_partition_init() ||
	    vexmoor::mount("none", "ramfs", "/") || vexmoor::mkdir("/dev", 0) ||
	    vexmoor::mount("none", "devfs", "/dev") || vexmoor::mkdir("/mnt", 0))
		abort();
	if (vexmoor::init_clock(&clock))
		abort();
	console.tstc = console_tstc;
	console.getc = console_getc;
	console.putc = console_putc;
	console.f_caps = vexmoor::CONSOLE_CAP_STDIN | vexmoor::CONSOLE_CAP_STDOUT |
			 vexmoor::CONSOLE_CAP_STDERR;
	if (vexmoor::console_register(&console))
		abort();
}

struct disk {
	vexmoor::device_d dev{};
	vexmoor::block_device blk{};
	const uint8_t *data = nullptr;
	size_t size = 0;
};

inline int disk_read(vexmoor::block_device *blk, void *buf, int block, int num)
{
	disk *d = static_cast<disk *>(blk->dev->priv);
	// The block layer must stay inside the device.
	if (block < 0 || num <= 0 || static_cast<int64_t>(block) + num > blk->num_blocks)
		abort();
	const size_t bs = size_t{1} << blk->blockbits;
	const uint64_t start = static_cast<uint64_t>(block) * bs;
	const uint64_t len = static_cast<uint64_t>(num) * bs;
	// Each byte is written once: what the input holds, then zeros.
	const uint64_t have = start < d->size ? (len < d->size - start ? len : d->size - start) : 0;
	if (have)
		memcpy(buf, d->data + start, static_cast<size_t>(have));
	memset(static_cast<uint8_t *>(buf) + have, 0, static_cast<size_t>(len - have));
	return 0;
}

inline int disk_write(vexmoor::block_device *, const void *, int, int)
{
	return -EROFS;
}

constexpr vexmoor::block_device_ops disk_ops = {
	.read = disk_read,
	.write = disk_write,
};

// Registers disk0 over the input; false when that fails.
inline bool add_disk(disk &d, const uint8_t *data, size_t size, int num_blocks)
{
	strcpy(d.dev.name, "fuzzdisk");
	d.dev.id = vexmoor::DEVICE_ID_SOLE;
	d.dev.priv = &d;
	d.data = data;
	d.size = size;
	if (vexmoor::register_device(&d.dev))
		return false;
	d.blk.dev = &d.dev;
	d.blk.ops = &disk_ops;
	d.blk.blockbits = 9;
	d.blk.num_blocks = num_blocks;
	d.blk.cdev.name = "disk0";
	if (vexmoor::blockdevice_register(&d.blk)) {
		(void)vexmoor::unregister_device(&d.dev); // registered: cannot fail
		return false;
	}
	return true;
}

// Points the registered disk d at the next input, of the same size on the
// device: the block cache forgets what it read from the last one (aborts
// when anything is still open on the device). A target that keeps one disk
// for every input saves its registration and the allocation of its cache.
inline void set_medium(disk &d, const uint8_t *data, size_t size)
{
	if (vexmoor::blockdevice_forget(&d.blk))
		abort();
	d.data = data;
	d.size = size;
}

inline void remove_disk(disk &d)
{
	if (vexmoor::blockdevice_unregister(&d.blk))
		abort();
	(void)vexmoor::unregister_device(&d.dev); // registered: cannot fail
}

} // namespace fuzz
