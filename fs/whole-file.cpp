// Whole files: read a file into a new buffer, write a buffer as a file.

#include <limits>

#include "fs-private.h"
#include "libfile.h"
#include "malloc.h"
#include "string.h"

namespace vexmoor {

// Where a stream's contents are collected to give them a length.
constexpr char read_file_tmp[] = "/.read_file_tmp";

bool fs_size_fits_heap(u64 size)
{
	u64 area = mem_malloc_end() - mem_malloc_start();
	return size < std::numeric_limits<size_t>::max() && size < area;
}

// Copies the stream src into the file dst. A stream never needs to end (the
// zero device does not), so the copy stops with -ENOMEM once it holds more
// than the heap could ever take as one buffer.
static int copy_stream(const char *src, const char *dst)
{
	int in = open(src, O_RDONLY);
	if (in < 0)
		return in;
	scope_exit close_in([&] { (void)close(in); }); // read only: nothing to write back
	int out = open(dst, O_WRONLY | O_CREAT | O_TRUNC);
	if (out < 0)
		return out;
	// The copy has failed on the ways out that take this one.
	scope_exit close_out([&] { (void)close(out); });

	constexpr size_t chunk = 4096;
	char *buf = static_cast<char *>(xmalloc(chunk));
	scope_exit free_buf([&] { free(buf); });

	u64 total = 0;
	for (;;) {
		ssize_t n = read(in, buf, chunk);
		if (n < 0)
			return static_cast<int>(n);
		if (n == 0) {
			close_out.release();
			return close(out);
		}
		total += static_cast<u64>(n);
		if (!fs_size_fits_heap(total))
			return -ENOMEM;
		for (ssize_t done = 0; done < n;) {
			ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
			if (w <= 0)
				return w ? static_cast<int>(w) : -ENOSPC;
			done += w;
		}
	}
}

static void *read_whole(const char *filename, size_t *size)
{
	struct stat s;
	if (stat(filename, &s))
		return nullptr;
	// The length comes from the file system: refuse one that cannot be a
	// buffer rather than wrap the extra byte's sum or panic on allocation.
	if (s.st_size < 0 || !fs_size_fits_heap(static_cast<u64>(s.st_size)))
		return nullptr;
	size_t len = static_cast<size_t>(s.st_size);

	char *buf = static_cast<char *>(malloc(len + 1));
	if (!buf)
		return nullptr;
	memset(buf, 0, len + 1);

	int fd = open(filename, O_RDONLY);
	if (fd < 0) {
		free(buf);
		return nullptr;
	}
	ssize_t n = read(fd, buf, len);
	(void)close(fd); // read only: nothing to write back
	if (n < 0 || static_cast<size_t>(n) != len) {
		free(buf);
		return nullptr;
	}
	if (size)
		*size = len;
	return buf;
}

void *read_file(const char *filename, size_t *size)
{
	struct stat s;
	if (stat(filename, &s))
		return nullptr;
	if (s.st_size != STREAM_SIZE)
		return read_whole(filename, size);

	void *buf = nullptr;
	if (!copy_stream(filename, read_file_tmp))
		buf = read_whole(read_file_tmp, size);
	// One left behind is written over by the next (O_TRUNC).
	(void)unlink(read_file_tmp);
	return buf;
}

int write_file(const char *filename, void *buf, size_t size)
{
	int fd = open(filename, O_WRONLY | O_CREAT | O_TRUNC);
	if (fd < 0)
		return fd;
	int ret = write_full(fd, buf, size);
	// A device may hold what was written until the close.
	int closed = close(fd);
	if (ret < 0)
		return ret;
	return closed < 0 ? closed : 0;
}

} // namespace vexmoor
