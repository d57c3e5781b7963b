// ramfs: the file system of the root, a tree of nodes in the heap whose file
// contents are lists of 8192-byte chunks, grown and shrunk with the file.

#include "fs-driver.h"
#include "init.h"
#include "malloc.h"
#include "string.h"

namespace vexmoor {

// Serves files, directories and symbolic links from nodes linked by pointers. Calls that take a
// path resolve it with rlookup or rlookup_parent; ramfs_open stores the node found in the FILE,
// and read, write and truncate then work on that node without a lookup. Reads and writes never
// change a file's length, so ramfs_truncate has to grow a file before data can be written past its
// end. Length and recent-chunk position belong to the node and are shared by the descriptors open
// on it. ramfs_probe builds the root before any other operation, and ramfs_remove releases the
// whole tree.
constexpr size_t CHUNK_SIZE = 8192;

// One link of a file's contents. The position in the list gives the file offset: the third chunk
// holds bytes 16384 to 24575.
struct ramfs_chunk {
	char *data;
	ramfs_chunk *next;
};

struct ramfs_inode {
	char *name;
	ramfs_inode *parent;
	// Next entry of the same directory; null ends the list.
	ramfs_inode *next;
	// For a directory, its first entry, which is the "." node. The "." and ".." nodes borrow this
	// pointer to refer to a list they do not own.
	ramfs_inode *child;
	// Target text of a symbolic link, owned by the node; null for other nodes.
	char *symlink;
	unsigned long mode;
	void *handle;
	// Length in bytes. After a failed growth the list can hold more chunks than this length needs.
	unsigned long size;
	ramfs_chunk *data;
	// Index of the chunk that recent_chunkp points to, meaningful only while that pointer is not
	// null.
	int recent_chunk;
	ramfs_chunk *recent_chunkp;
};

struct ramfs_priv {
	ramfs_inode root;
};

// Chunks held by every RAM file system together.
constinit static int chunks;

int ramfs_chunks()
{
	return chunks;
}

constexpr unsigned long MODE_DIR = S_IFDIR | 0777;
constexpr unsigned long MODE_FILE = S_IFREG | 0777;
constexpr unsigned long MODE_LINK = S_IFLNK | 0777;

static ramfs_priv *priv_of(device_d *dev)
{
	return static_cast<ramfs_priv *>(dev->priv);
}

static ramfs_inode *node_of(FILE *f)
{
	return static_cast<ramfs_inode *>(f->inode);
}

static ramfs_inode *new_node(const char *name, unsigned long mode)
{
	// The zeroed memory makes a valid empty node: no contents, no entries, no link text and no
	// remembered chunk.
	ramfs_inode *node = static_cast<ramfs_inode *>(xzalloc(sizeof(*node)));
	node->name = xstrdup(name);
	node->mode = mode;
	return node;
}

// Gives directory dir its "." and ".." entries; up_first is the first entry
// of the enclosing directory's list.
static void add_dot_entries(ramfs_inode *dir, ramfs_inode *up_first, unsigned long dot_mode)
{
	ramfs_inode *dot = new_node(".", dot_mode);
	ramfs_inode *dotdot = new_node("..", MODE_DIR);
	dot->parent = dir;
	dot->child = dot;
	dotdot->parent = dir;
	// Without an enclosing directory, as for the root, ".." leads back to the directory's own
	// list.
	dotdot->child = up_first ? up_first : dot;
	dot->next = dotdot;
	dir->child = dot;
}

// The name need not end at len, since callers pass a piece of a longer path. The check of
// n->name[len] rejects longer entries: "ab" with len 2 does not match "abc".
static ramfs_inode *find_entry(ramfs_inode *first, const char *name, size_t len)
{
	for (ramfs_inode *n = first; n; n = n->next)
		if (!strncmp(n->name, name, len) && n->name[len] == 0)
			return n;
	return nullptr;
}

// The node at path, walking the pieces between "/" characters.
static ramfs_inode *rlookup(ramfs_priv *priv, const char *path, size_t pathlen)
{
	ramfs_inode *node = &priv->root;
	size_t i = 0;

	// Empty pieces are skipped, so "/a//b/" finds the same node as "a/b", and "" or "/" gives the
	// root. Links are not followed: one in the middle of a path is not a directory and ends the
	// walk with null.
	while (i < pathlen) {
		if (path[i] == '/') {
			i++;
			continue;
		}
		size_t len = 0;
		while (i + len < pathlen && path[i + len] != '/')
			len++;
		if (!S_ISDIR(node->mode))
			return nullptr;
		node = find_entry(node->child, path + i, len);
		if (!node)
			return nullptr;
		i += len;
	}
	return node;
}

static ramfs_inode *rlookup(ramfs_priv *priv, const char *path)
{
	return rlookup(priv, path, strlen(path));
}

// The directory that holds path, and the entry's name within it.
static ramfs_inode *rlookup_parent(ramfs_priv *priv, const char *path, const char **name)
{
	// Dropping the leading slash makes "/a" a plain name in the root. For "/a/b" the walk covers
	// "a" and the name is "b", which points into the caller's string.
	if (*path == '/')
		path++;
	const char *slash = strrchr(path, '/');
	if (!slash) {
		*name = path;
		return &priv->root;
	}
	*name = slash + 1;
	ramfs_inode *parent = rlookup(priv, path, static_cast<size_t>(slash - path));
	if (!parent || !S_ISDIR(parent->mode)) {
		errno = ENOENT;
		return nullptr;
	}
	return parent;
}

static void free_chunks(ramfs_chunk *c)
{
	while (c) {
		// The link has to be read before the chunk that holds it is freed.
		ramfs_chunk *next = c->next;
		free(c->data);
		free(c);
		chunks--;
		c = next;
	}
}

// Frees one node with its contents and strings. It neither unlinks the node nor touches its child
// list, so the caller must have dealt with both.
static void free_node(ramfs_inode *node)
{
	free_chunks(node->data);
	free(node->symlink);
	free(node->name);
	free(node);
}

static int ramfs_do_create(device_d *dev, const char *path, unsigned long mode,
			   const char *symlink)
{
	const char *name;
	ramfs_inode *parent = rlookup_parent(priv_of(dev), path, &name);
	if (!parent)
		return -ENOENT;
	// Listings copy names into a directory entry of 256 characters.
	if (strnlen(name, sizeof(dirent::d_name)) >= sizeof(dirent::d_name))
		return -ENAMETOOLONG;

	// The link text is allocated before the node exists, so running out of memory here leaves the
	// directory unchanged.
	char *text = nullptr;
	if (symlink) {
		text = static_cast<char *>(malloc(strlen(symlink) + 1));
		if (!text)
			return -ENOMEM;
		strcpy(text, symlink);
	}

	ramfs_inode *node = new_node(name, mode);
	node->parent = parent;
	node->symlink = text;
	if (S_ISDIR(mode))
		add_dot_entries(node, parent->child, MODE_DIR);

	// Appending at the tail keeps "." and ".." as the first two entries, which take_entry counts
	// on, and keeps the first entry fixed for the ".." nodes of subdirectories that point to it.
	ramfs_inode **tail = &parent->child;
	while (*tail)
		tail = &(*tail)->next;
	*tail = node;
	return 0;
}

static int ramfs_create(device_d *dev, const char *path, mode_t mode)
{
	return ramfs_do_create(dev, path, mode, nullptr);
}

static int ramfs_mkdir(device_d *dev, const char *path)
{
	return ramfs_do_create(dev, path, MODE_DIR, nullptr);
}

static int ramfs_symlink(device_d *dev, const char *pathname, const char *newpath)
{
	return ramfs_do_create(dev, newpath, MODE_LINK, pathname);
}

// Unlinks the entry of path from its directory; "." and ".." are never
// found.
static ramfs_inode *take_entry(device_d *dev, const char *path)
{
	const char *name;
	ramfs_inode *parent = rlookup_parent(priv_of(dev), path, &name);
	if (!parent)
		return nullptr;
	// The search starts after the second entry, which is how the two dot entries stay out of
	// reach.
	ramfs_inode *dotdot = parent->child->next;
	for (ramfs_inode **link = &dotdot->next; *link; link = &(*link)->next)
		if (!strcmp((*link)->name, name)) {
			ramfs_inode *node = *link;
			*link = node->next;
			return node;
		}
	return nullptr;
}

// Takes the entry at path out of its directory and frees it with
// release; -ENOENT when there is none.
static int remove_entry(device_d *dev, const char *path, void (*release)(ramfs_inode *))
{
	// The entry is out of the list before release runs, so no lookup can meet a freed node.
	ramfs_inode *node = take_entry(dev, path);
	if (!node)
		return -ENOENT;
	release(node);
	return 0;
}

static int ramfs_unlink(device_d *dev, const char *path)
{
	return remove_entry(dev, path, free_node);
}

static void free_tree(ramfs_inode *dir);

// Releases the entries of a directory, subdirectories with theirs.
static void free_entries(ramfs_inode *dir)
{
	ramfs_inode *n = dir->child;
	while (n) {
		ramfs_inode *next = n->next;
		// The dot entries are directories by mode, but their child pointers lead to this list or
		// the enclosing one. Descending into them would free nodes that are still in use, so they
		// are released as single nodes.
		if (S_ISDIR(n->mode) && strcmp(n->name, ".") && strcmp(n->name, ".."))
			free_tree(n);
		else
			free_node(n);
		n = next;
	}
	dir->child = nullptr;
}

static void free_tree(ramfs_inode *dir)
{
	free_entries(dir);
	free_node(dir);
}

static int ramfs_rmdir(device_d *dev, const char *path)
{
	// The core has made sure that only "." and ".." are left.
	return remove_entry(dev, path, free_tree);
}

static int ramfs_open(device_d *dev, FILE *f, const char *path)
{
	ramfs_inode *node = rlookup(priv_of(dev), path);
	if (!node)
		return -ENOENT;
	f->inode = node;
	// A snapshot of the length; later reads and writes check the node's own length instead.
	f->size = static_cast<loff_t>(node->size);
	return 0;
}

static int ramfs_close(device_d *dev, FILE *f)
{
	return 0;
}

static loff_t ramfs_lseek(device_d *dev, FILE *f, loff_t pos)
{
	// Any position is accepted here; ramfs_copy moves 0 bytes when it is negative or at or past
	// the end.
	f->pos = pos;
	return pos;
}

// Finds the chunk with the given index, or null past the end of the list, and remembers the
// result. The list runs forward only, so the remembered chunk helps for later indexes: after chunk
// 3, chunk 5 takes two steps, while chunk 2 is counted from the start.
static ramfs_chunk *ramfs_find_chunk(ramfs_inode *node, int chunk)
{
	if (chunk == node->recent_chunk && node->recent_chunkp)
		return node->recent_chunkp;

	ramfs_chunk *c;
	int steps;
	if (node->recent_chunk && node->recent_chunk < chunk && node->recent_chunkp) {
		c = node->recent_chunkp;
		steps = chunk - node->recent_chunk;
	} else {
		c = node->data;
		steps = chunk;
	}
	while (c && steps--)
		c = c->next;

	node->recent_chunk = chunk;
	node->recent_chunkp = c;
	return c;
}

// Copies between buf and the contents at f->pos, in the direction given.
// Another descriptor may have shortened the file since this one learnt its
// length: the copy stops at the node's own length, so that it never reaches
// a released chunk.
template <bool to_file>
static int ramfs_copy(FILE *f, char *buf, size_t insize)
{
	ramfs_inode *node = node_of(f);
	// This check also keeps the subtraction below from wrapping.
	if (f->pos < 0 || static_cast<u64>(f->pos) >= node->size)
		return 0;
	if (node->size - static_cast<u64>(f->pos) < insize)
		insize = static_cast<size_t>(node->size - static_cast<u64>(f->pos));

	size_t pos = static_cast<size_t>(f->pos);
	ramfs_chunk *c = ramfs_find_chunk(node, static_cast<int>(pos / CHUNK_SIZE));
	size_t ofs = pos % CHUNK_SIZE;
	size_t left = insize;

	while (left && c) {
		// Only the first chunk can start at an offset. Reading 8192 bytes at position 10000 takes
		// 6384 bytes from offset 1808 of chunk 1, then 1808 bytes from the start of chunk 2.
		size_t n = CHUNK_SIZE - ofs < left ? CHUNK_SIZE - ofs : left;
		if (to_file)
			memcpy(c->data + ofs, buf, n);
		else
			memcpy(buf, c->data + ofs, n);
		buf += n;
		left -= n;
		ofs = 0;
		c = c->next;
	}
	return static_cast<int>(insize - left);
}

static int ramfs_read(device_d *dev, FILE *f, void *buf, size_t insize)
{
	return ramfs_copy<false>(f, static_cast<char *>(buf), insize);
}

static int ramfs_write(device_d *dev, FILE *f, const void *buf, size_t insize)
{
	// Dropping const is harmless because the to_file copy only reads from buf.
	return ramfs_copy<true>(f, const_cast<char *>(static_cast<const char *>(buf)), insize);
}

static ramfs_chunk *new_chunk()
{
	ramfs_chunk *c = static_cast<ramfs_chunk *>(malloc(sizeof(*c)));
	if (!c)
		return nullptr;
	c->data = static_cast<char *>(malloc(CHUNK_SIZE));
	if (!c->data) {
		free(c);
		return nullptr;
	}
	c->next = nullptr;
	chunks++;
	return c;
}

static int ramfs_truncate(device_d *dev, FILE *f, unsigned long size)
{
	ramfs_inode *node = node_of(f);
	unsigned long oldchunks = (node->size + CHUNK_SIZE - 1) / CHUNK_SIZE;
	// Rounds up without adding to size first, which could wrap for a huge request: 8193 gives 1 +
	// 1 = 2 chunks.
	unsigned long newchunks = size / CHUNK_SIZE + (size % CHUNK_SIZE ? 1 : 0);

	if (newchunks < oldchunks) {
		if (!newchunks) {
			free_chunks(node->data);
			node->data = nullptr;
		} else {
			ramfs_chunk *last = node->data;
			// Stops at the last chunk to keep; everything behind it is released, including chunks
			// left from a failed growth.
			for (unsigned long i = 1; i < newchunks; i++)
				last = last->next;
			free_chunks(last->next);
			last->next = nullptr;
		}
	} else if (newchunks > oldchunks) {
		if (!node->data) {
			node->data = new_chunk();
			if (!node->data)
				return -ENOMEM;
		}
		// A growth that failed half-way left chunks beyond the length:
		// count what the list holds.
		unsigned long held = 1;
		ramfs_chunk *last = node->data;
		for (; last->next; held++)
			last = last->next;
		for (; held < newchunks; held++) {
			last->next = new_chunk();
			if (!last->next)
				return -ENOMEM;
			last = last->next;
		}
	}
	// The remembered chunk may just have been freed, so the position goes back to the start of the
	// list.
	node->recent_chunk = 0;
	node->recent_chunkp = node->data;
	node->size = size;
	return 0;
}

static int ramfs_stat(device_d *dev, const char *path, struct stat *s)
{
	ramfs_inode *node = rlookup(priv_of(dev), path);
	if (!node)
		return -ENOENT;
	s->st_mode = static_cast<u16>(node->mode);
	// A link reports the length of its target text, without the terminating zero.
	s->st_size = node->symlink ? static_cast<loff_t>(strlen(node->symlink))
				   : static_cast<loff_t>(node->size);
	return 0;
}

static int ramfs_readlink(device_d *dev, const char *path, char *buf, size_t bufsiz)
{
	ramfs_inode *node = rlookup(priv_of(dev), path);
	if (!node || !node->symlink)
		return -ENOENT;
	size_t len = strlen(node->symlink);
	// Copies at most bufsiz bytes and adds no terminating zero; the result is 0, not a length.
	memcpy(buf, node->symlink, len < bufsiz ? len : bufsiz);
	return 0;
}

static DIR *ramfs_opendir(device_d *dev, const char *path)
{
	ramfs_inode *node = rlookup(priv_of(dev), path);
	if (!node || !S_ISDIR(node->mode))
		return nullptr;
	DIR *d = static_cast<DIR *>(xzalloc(sizeof(*d)));
	// The handle's priv is the cursor: the node that the next ramfs_readdir returns, null at the
	// end.
	d->priv = node->child;
	return d;
}

static dirent *ramfs_readdir(device_d *dev, DIR *d)
{
	ramfs_inode *node = static_cast<ramfs_inode *>(d->priv);
	if (!node)
		return nullptr;
	// The copy fits because ramfs_do_create refuses names that would fill d_name. The entry lives
	// in the handle, so the next call overwrites it.
	strcpy(d->d.d_name, node->name);
	d->priv = node->next;
	return &d->d;
}

static int ramfs_closedir(device_d *dev, DIR *d)
{
	free(d);
	return 0;
}

static int ramfs_probe(device_d *dev)
{
	ramfs_priv *priv = static_cast<ramfs_priv *>(xzalloc(sizeof(*priv)));
	ramfs_inode *root = &priv->root;
	root->name = xstrdup("/");
	root->mode = MODE_DIR;
	root->parent = root;
	add_dot_entries(root, nullptr, S_IFDIR);
	dev->priv = priv;
	return 0;
}

// The tree goes with the mount: nothing can reach it afterwards.
static void ramfs_remove(device_d *dev)
{
	ramfs_priv *priv = priv_of(dev);
	free_entries(&priv->root);
	// The root is embedded in priv rather than allocated by itself, so its name is freed here and
	// free_node must not be used on it.
	free(priv->root.name);
	free(priv);
	dev->priv = nullptr;
}

constinit static fs_driver_d ramfs_driver = {
	.mkdir = ramfs_mkdir,
	.rmdir = ramfs_rmdir,
	.create = ramfs_create,
	.unlink = ramfs_unlink,
	.truncate = ramfs_truncate,
	.symlink = ramfs_symlink,
	.readlink = ramfs_readlink,
	.open = ramfs_open,
	.close = ramfs_close,
	.read = ramfs_read,
	.write = ramfs_write,
	.lseek = ramfs_lseek,
	.opendir = ramfs_opendir,
	.readdir = ramfs_readdir,
	.closedir = ramfs_closedir,
	.stat = ramfs_stat,
	.drv = {
		.name = "ramfs",
		.probe = ramfs_probe,
		.remove = ramfs_remove,
	},
	.type = filetype_unknown,
	.flags = FS_NEEDS_NO_DEVICE,
};

int ramfs_init()
{
	return register_fs_driver(&ramfs_driver);
}
coredevice_initcall(ramfs_init);

} // namespace vexmoor
