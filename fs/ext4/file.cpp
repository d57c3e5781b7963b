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
	for (u64 i = first; i <= last; i++) {
		long long blk = read_allocated_block(node, static_cast<u32>(i));
		if (blk < 0)
			return static_cast<s16>(blk);
		const u64 skip = i == first ? pos % blksz : 0;
		u64 end = i == last ? (pos + len) % blksz : blksz;
		if (!end)
			end = blksz;
		const size_t n = static_cast<size_t>(end - skip);

		if (!blk) {
			int ret = pending.issue(fs);
			if (ret)
				return static_cast<s16>(ret);
			memset(dst, 0, n);
		} else if (pending.len &&
			   pending.block * blksz + pending.offset + pending.len ==
				   static_cast<u64>(blk) * blksz + skip) {
			pending.len += n;
		} else {
			int ret = pending.issue(fs);
			if (ret)
				return static_cast<s16>(ret);
			pending = {.block = static_cast<u64>(blk), .offset = skip, .len = n, .dst = dst};
		}
		dst += n;
	}
	int ret = pending.issue(fs);
	if (ret)
		return static_cast<s16>(ret);
	return static_cast<int>(len);
}

} // namespace vexmoor
