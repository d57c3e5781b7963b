// The read and write operations of character devices that stand for a
// memory-mapped range: the first resource of the device that owns them.

#include "cdev.h"
#include "driver.h"
#include "errno.h"
#include "fcntl.h"
#include "heap_poison.h"
#include "io.h"
#include "memory.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// Device registers may accept one access width only, so a width asked for
// is kept: every unit is one load and one store of exactly that width,
// through the register accessors (in the simulation they reach the SoC's
// register models). A remainder smaller than one unit is not copied.
template <typename T, T (*load)(const volatile void *), void (*store)(T, volatile void *)>
static void copy_units(void *dst, const void *src, size_t count)
{
	auto *d = static_cast<volatile T *>(dst);
	auto *s = static_cast<const volatile T *>(src);
	for (size_t i = 0; i < count / sizeof(T); i++)
		store(load(s + i), d + i);
}

// Memory as the bus sees it: in the sanitizer build the heap's unused bytes
// are marked, but a memory device reads and writes any of them.
[[gnu::no_sanitize_address]] static void copy_raw(void *dst, const void *src, size_t count)
{
	auto *d = static_cast<volatile u8 *>(dst);
	auto *s = static_cast<const volatile u8 *>(src);
	for (size_t i = 0; i < count; i++)
		d[i] = s[i];
}

void memcpy_sz(void *dst, const void *src, size_t count, int rwsize)
{
	switch (rwsize) {
	case O_WIDTH_8:
		copy_units<u8, readb, writeb>(dst, src, count);
		break;
	case O_WIDTH_16:
		copy_units<u16, readw, writew>(dst, src, count);
		break;
	case O_WIDTH_32:
		copy_units<u32, readl, writel>(dst, src, count);
		break;
	default:
		if (heap_poisoning)
			copy_raw(dst, src, count);
		else
			memcpy(dst, src, count);
		break;
	}
}

// The address of offset in the device's first resource, with count cut to
// what remains of it; false when there is no such range. (Address 0 is an
// address like any other: /dev/mem starts there.)
static bool region_at(cdev *c, size_t *count, loff_t offset, char **addr)
{
	if (!c->dev || c->dev->num_resources < 1 || offset < 0)
		return false;
	const resource *res = &c->dev->resource[0];
	u64 size = static_cast<u64>(res->end - res->start) + 1;
	u64 off = static_cast<u64>(offset);
	if (off > size)
		off = size;
	if (size - off < *count)
		*count = static_cast<size_t>(size - off);
	*addr = reinterpret_cast<char *>(res->start + off);
	return true;
}

ssize_t mem_read(cdev *c, void *buf, size_t count, loff_t offset, unsigned long flags)
{
	char *addr;
	if (!region_at(c, &count, offset, &addr))
		return -1;
	memcpy_sz(buf, addr, count, static_cast<int>(flags & O_WIDTH_MASK));
	return static_cast<ssize_t>(count);
}

// A write through a memory device must not land on what the loader runs
// on: its heap, image, stack. What lies before such a region is written;
// a write that starts in one is refused, naming it.
static int cut_to_loader_regions(const char *addr, size_t *count)
{
	if (!*count)
		return 0;
	unsigned long start = reinterpret_cast<unsigned long>(addr);
	unsigned long end = start + (*count - 1);
	if (end < start)
		end = ~0ul;
	const resource *res = loader_region_in(start, end);
	if (!res)
		return 0;
	if (res->start > start) {
		*count = res->start - start;
		return 0;
	}
	printf("0x%08lx: in use by the loader (%s, 0x%08lx-0x%08lx)\n", start, res->name,
	       static_cast<unsigned long>(res->start), static_cast<unsigned long>(res->end));
	return -EBUSY;
}

ssize_t mem_write(cdev *c, const void *buf, size_t count, loff_t offset, unsigned long flags)
{
	char *addr;
	if (!region_at(c, &count, offset, &addr))
		return -1;
	if (int ret = cut_to_loader_regions(addr, &count))
		return ret;
	memcpy_sz(addr, buf, count, static_cast<int>(flags & O_WIDTH_MASK));
	return static_cast<ssize_t>(count);
}

} // namespace vexmoor
