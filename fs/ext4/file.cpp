// ext2/3/4: reading a file's contents, merging reads of blocks that lie one
// after the other on disk into one device read.

#include "ext4.h"
#include "string.h"

namespace vexmoor {

namespace {

// A device read not issued yet: len bytes from byte offset of block on.
struct pending_read {
	u64 block;
	u64 offset;
	size_t len;
	char *dst;

	int issue(ext_filesystem *fs)
	{
		size_t n = len;
		len = 0;
		return n ? ext4fs_read_block(fs, block, offset, n, dst) : 0;
	}
};

} // namespace

int ext4fs_read_file(ext2fs_node *node, u64 pos, size_t len, char *buf)
{
	ext_filesystem *fs = node->data->fs;
	const u64 size = node->inode.size;
	const u64 blksz = fs->blksz;
	if (pos >= size || !len)
		return 0;
	if (len > size - pos)
		len = static_cast<size_t>(size - pos);

	const u64 first = pos / blksz;
	const u64 last = (pos + len - 1) / blksz;
	pending_read pending{};
	char *dst = buf;
	// One run of blocks at a time: a hole is filled in one go, and blocks
	// that follow each other on disk join the pending read.
	for (u64 i = first; i <= last;) {
		ext4_block_run run;
		int ret = read_allocated_block(node, static_cast<u32>(i), &run);
		if (ret)
			return static_cast<s16>(ret);
		const u64 blocks = run.count < last - i + 1 ? run.count : last - i + 1;
		const u64 skip = i == first ? pos % blksz : 0;
		u64 end = blksz;
		if (i + blocks - 1 == last && (pos + len) % blksz)
			end = (pos + len) % blksz;
		const size_t n = static_cast<size_t>((blocks - 1) * blksz + end - skip);

		if (!run.block) {
			ret = pending.issue(fs);
			if (ret)
				return static_cast<s16>(ret);
			memset(dst, 0, n);
		} else if (pending.len &&
			   pending.block * blksz + pending.offset + pending.len == run.block * blksz + skip) {
			pending.len += n;
		} else {
			ret = pending.issue(fs);
			if (ret)
				return static_cast<s16>(ret);
			pending = {.block = run.block, .offset = skip, .len = n, .dst = dst};
		}
		dst += n;
		i += blocks;
	}
	int ret = pending.issue(fs);
	if (ret)
		return static_cast<s16>(ret);
	return static_cast<int>(len);
}

} // namespace vexmoor
