// ext2/3/4: the text of a symbolic link, in the inode for a short one and in
// the file's blocks for a long one.

#include "ext4.h"
#include "malloc.h"
#include "string.h"

namespace vexmoor {

char *ext4fs_read_symlink(ext2fs_node *node)
{
	if (ext4fs_node_inode(node))
		return nullptr;
	const u32 size = node->inode.size;
	// Linux keeps a link's text, its terminator with it, in one block: a
	// longer one is corrupt, and reading it would only fill the heap.
	if (size >= node->data->fs->blksz || !fs_size_fits_heap(size))
		return nullptr;
	char *text = static_cast<char *>(malloc(size_t{size} + 1));
	if (!text)
		return nullptr;
	memset(text, 0, size_t{size} + 1);

	// As Linux stores them: a link shorter than the block area lives in it.
	if (size <= EXT2_FAST_SYMLINK_MAX) {
		memcpy(text, node->inode.block, size);
	} else if (ext4fs_read_file(node, 0, size, text) <= 0) {
		free(text);
		return nullptr;
	}
	return text;
}

} // namespace vexmoor
