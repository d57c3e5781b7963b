// The flattened device tree reader (blob to live tree, also merging into a
// tree) and writer (live tree to a version 17 blob with room for the
// memory reservation entries).

#include "errno.h"
#include "malloc.h"
#include "of.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

namespace {

constexpr u64 align4(u64 v)
{
	return (v + 3) & ~u64{3};
}

// The header's numbers, checked against each other and against the bytes
// that were really read.
struct blob_view {
	const u8 *base;
	u64 struct_start;
	u64 struct_end;
	const char *strings;
	u32 strings_size;
};

long check_header(const void *infdt, size_t size, blob_view *view)
{
	const u8 *base = static_cast<const u8 *>(infdt);
	if (base && size >= 4 && fdt_read32(base) != FDT_MAGIC) {
		printf("bad magic: 0x%08x\n", fdt_read32(base));
		return -EINVAL;
	}
	if (!base || size < sizeof(fdt_header)) {
		printf("unflatten: blob of %zu bytes is shorter than its header\n", base ? size : 0);
		return -EINVAL;
	}
	auto field = [base](size_t off) { return fdt_read32(base + off); };
	u32 magic = field(0);
	u32 totalsize = field(4);
	u32 off_dt_struct = field(8);
	u32 off_dt_strings = field(12);
	u32 version = field(20);
	u32 size_dt_strings = field(32);
	u32 size_dt_struct = field(36);

	if (magic != FDT_MAGIC) {
		printf("bad magic: 0x%08x\n", magic);
		return -EINVAL;
	}
	if (version != FDT_VERSION) {
		printf("bad dt version: 0x%08x\n", version);
		return -EINVAL;
	}
	if (totalsize > size || totalsize < sizeof(fdt_header)) {
		printf("unflatten: total size 0x%08x does not fit the %zu bytes read\n", totalsize,
		       size);
		return -ESPIPE;
	}
	// In 64 bits, so that no sum wraps.
	if (u64{off_dt_struct} + size_dt_struct > totalsize) {
		printf("unflatten: dt size exceeds total size\n");
		return -ESPIPE;
	}
	if (u64{off_dt_strings} + size_dt_strings > totalsize) {
		printf("unflatten: string size exceeds total size\n");
		return -ESPIPE;
	}
	// Tokens are 32-bit words: the board traps a misaligned load.
	if (off_dt_struct % 4) {
		printf("unflatten: structure block at 0x%08x is not 4-byte aligned\n", off_dt_struct);
		return -EINVAL;
	}
	view->base = base;
	view->struct_start = off_dt_struct;
	view->struct_end = u64{off_dt_struct} + size_dt_struct;
	view->strings = reinterpret_cast<const char *>(base + off_dt_strings);
	view->strings_size = size_dt_strings;
	return 0;
}

// The walk of the structure block; 0 or a negative error.
long unflatten_walk(const blob_view &v, device_node *root, bool merge)
{
	device_node *node = nullptr;
	int depth = 0;
	u64 off = v.struct_start;

	for (;;) {
		if (off + 4 > v.struct_end)
			return -ESPIPE;
		u32 tag = fdt_read32(v.base + off);

		switch (tag) {
		case FDT_BEGIN_NODE: {
			const char *name = reinterpret_cast<const char *>(v.base + off + 4);
			u64 room = v.struct_end - (off + 4);
			size_t len = strnlen(name, static_cast<size_t>(room));
			if (len == room)
				return -ESPIPE;
			u64 next = align4(off + 4 + len + 1);
			if (next > v.struct_end)
				return -ESPIPE;
			if (!node) {
				node = root;
				depth = 0;
			} else {
				if (depth >= OF_MAX_DEPTH) {
					printf("unflatten: nodes nested deeper than %d\n", OF_MAX_DEPTH);
					return -EINVAL;
				}
				device_node *child = merge ? of_get_child_by_name(node, name) : nullptr;
				if (!child)
					child = of_new_node(node, name);
				if (!child)
					return -ENOMEM;
				node = child;
				depth++;
			}
			off = next;
			break;
		}
		case FDT_END_NODE:
			if (!node) {
				printf("unflatten: too many end nodes\n");
				return -EINVAL;
			}
			node = node->parent;
			depth--;
			off += 4;
			break;
		case FDT_PROP: {
			if (off + sizeof(fdt_property) > v.struct_end)
				return -ESPIPE;
			u32 len = fdt_read32(v.base + off + 4);
			u32 nameoff = fdt_read32(v.base + off + 8);
			u64 next = align4(off + sizeof(fdt_property) + len);
			if (next > v.struct_end || len > 0x7fffffff)
				return -ESPIPE;
			// The name must end inside the strings block.
			if (nameoff >= v.strings_size ||
			    strnlen(v.strings + nameoff, v.strings_size - nameoff) == v.strings_size - nameoff)
				return -ESPIPE;
			// A property with no node open has nowhere to go.
			if (!node)
				return -ESPIPE;
			const char *name = v.strings + nameoff;
			const u8 *data = v.base + off + sizeof(fdt_property);
			int ilen = static_cast<int>(len);
			if (merge) {
				if (int err = of_merge_property(node, name, data, ilen))
					return err;
			} else if (!of_new_property(node, name, data, ilen)) {
				return -ENOMEM;
			}
			off = next;
			break;
		}
		case FDT_NOP:
			off += 4;
			break;
		case FDT_END:
			if (node) {
				printf("unflatten: end of the tree with nodes still open\n");
				return -EINVAL;
			}
			return 0;
		default:
			printf("unflatten: Unknown tag 0x%08X\n", tag);
			return -EINVAL;
		}
	}
}

} // namespace

device_node *of_unflatten_dtb(device_node *root, const void *infdt, size_t size)
{
	// Any failure frees the tree merged into, as one that fails later
	// in the walk would be.
	blob_view view;
	long ret = check_header(infdt, size, &view);
	if (ret) {
		of_free(root);
		return ERR_PTR<device_node>(ret);
	}

	bool merge = root != nullptr;
	if (!root)
		root = of_new_node(nullptr, nullptr);
	if (!root)
		return ERR_PTR<device_node>(-ENOMEM);

	ret = unflatten_walk(view, root, merge);
	if (ret) {
		of_free(root);
		return ERR_PTR<device_node>(ret);
	}
	return root;
}

namespace {

// Slack kept beyond every request in both buffers.
constexpr u32 FDT_SLACK = 1024;
constexpr u32 FDT_INITIAL_SIZE = 0x10000;

// The writer's working record.
struct fdt {
	u8 *dt;
	u32 dt_nextofs;
	u32 dt_size;
	char *strings;
	u32 str_nextofs;
	u32 str_size;
};

size_t next_power_of_two(size_t v)
{
	size_t p = 1;
	while (p < v && p)
		p <<= 1;
	return p;
}

// A new buffer of new_size bytes aligned to its size rounded up to a power
// of two, holding the old contents and zeros after them. The old buffer is
// freed in either case; nullptr when the allocation fails.
u8 *memalign_realloc(u8 *old, size_t old_size, size_t new_size)
{
	size_t align = next_power_of_two(new_size);
	u8 *buf = align ? static_cast<u8 *>(memalign(align, new_size)) : nullptr;
	if (!buf) {
		free(old);
		return nullptr;
	}
	memcpy(buf, old, old_size);
	memset(buf + old_size, 0, new_size - old_size);
	free(old);
	return buf;
}

// Room for dt_need more bytes of structure and str_need of strings, each
// with the slack. A failed grow has freed the buffer it grew (and cleared
// its pointer), so that nothing is freed twice.
int ensure_space(fdt &f, u64 dt_need, u64 str_need)
{
	while (u64{f.str_size} - f.str_nextofs < str_need + FDT_SLACK) {
		u32 new_size;
		if (__builtin_mul_overflow(f.str_size, 2u, &new_size))
			return -ENOMEM;
		char *s = static_cast<char *>(realloc(f.strings, new_size));
		if (!s)
			return -ENOMEM;
		memset(s + f.str_size, 0, new_size - f.str_size);
		f.strings = s;
		f.str_size = new_size;
	}
	while (u64{f.dt_size} - f.dt_nextofs < dt_need + FDT_SLACK) {
		u32 new_size;
		if (__builtin_mul_overflow(f.dt_size, 2u, &new_size))
			return -ENOMEM;
		f.dt = memalign_realloc(f.dt, f.dt_size, new_size);
		if (!f.dt)
			return -ENOMEM;
		f.dt_size = new_size;
	}
	return 0;
}

void put32(fdt &f, u32 v)
{
	fdt_write32(f.dt + f.dt_nextofs, v);
	f.dt_nextofs += 4;
}

int flatten_node(fdt &f, const device_node *node, int depth)
{
	if (depth > OF_MAX_DEPTH)
		return -EINVAL;

	size_t name_len = strlen(node->name);
	if (int ret = ensure_space(f, u64{name_len} + 8, 0))
		return ret;
	put32(f, FDT_BEGIN_NODE);
	memcpy(f.dt + f.dt_nextofs, node->name, name_len + 1);
	f.dt_nextofs = static_cast<u32>(align4(u64{f.dt_nextofs} + name_len + 1));

	for (const property &pp : node->properties) {
		size_t plen = strlen(pp.name);
		u64 len = static_cast<u32>(pp.length);
		if (int ret = ensure_space(f, sizeof(fdt_property) + len + 4, u64{plen} + 1))
			return ret;
		put32(f, FDT_PROP);
		put32(f, static_cast<u32>(pp.length));
		put32(f, f.str_nextofs);
		memcpy(f.dt + f.dt_nextofs, pp.value, static_cast<size_t>(len));
		f.dt_nextofs = static_cast<u32>(align4(f.dt_nextofs + len));
		// Every property gets its own copy of its name.
		memcpy(f.strings + f.str_nextofs, pp.name, plen + 1);
		f.str_nextofs += static_cast<u32>(plen + 1);
	}

	for (const device_node &child : node->children)
		if (int ret = flatten_node(f, &child, depth + 1))
			return ret;

	if (int ret = ensure_space(f, 4, 0))
		return ret;
	put32(f, FDT_END_NODE);
	return ensure_space(f, 0, 0);
}

} // namespace

fdt_header *of_flatten_dtb(device_node *root)
{
	if (!root)
		return nullptr;

	fdt f{};
	f.dt = static_cast<u8 *>(memalign(FDT_INITIAL_SIZE, FDT_INITIAL_SIZE));
	f.strings = static_cast<char *>(malloc(FDT_INITIAL_SIZE));
	auto fail = [&f]() -> fdt_header * {
		free(f.dt);
		free(f.strings);
		return nullptr;
	};
	if (!f.dt || !f.strings)
		return fail();
	memset(f.dt, 0, FDT_INITIAL_SIZE);
	memset(f.strings, 0, FDT_INITIAL_SIZE);
	f.dt_size = FDT_INITIAL_SIZE;
	f.dt_nextofs = FDT_STRUCT_OFFSET;
	f.str_size = FDT_INITIAL_SIZE;

	if (flatten_node(f, root, 0))
		return fail();
	put32(f, FDT_END);

	u32 strings_off = f.dt_nextofs;
	u32 totalsize;
	if (__builtin_add_overflow(strings_off, f.str_nextofs, &totalsize))
		return fail();
	if (f.dt_size - strings_off < f.str_nextofs) {
		f.dt = memalign_realloc(f.dt, f.dt_size, totalsize);
		if (!f.dt)
			return fail();
		f.dt_size = totalsize;
	}
	memcpy(f.dt + strings_off, f.strings, f.str_nextofs);
	free(f.strings);

	u8 *h = f.dt;
	fdt_write32(h + 0, FDT_MAGIC);
	fdt_write32(h + 4, totalsize);
	fdt_write32(h + 8, FDT_STRUCT_OFFSET);
	fdt_write32(h + 12, strings_off);
	fdt_write32(h + 16, FDT_RSVMAP_OFFSET);
	fdt_write32(h + 20, FDT_VERSION);
	fdt_write32(h + 24, FDT_LAST_COMP_VERSION);
	fdt_write32(h + 28, 0);
	fdt_write32(h + 32, f.str_nextofs);
	fdt_write32(h + 36, strings_off - FDT_STRUCT_OFFSET);
	return reinterpret_cast<fdt_header *>(h);
}

} // namespace vexmoor
