// Whole transfers on descriptors and the file copy of `cp`.

#include "fs.h"
#include "libfile.h"
#include "malloc.h"
#include "progress.h"
#include "scope_exit.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

int write_full(int fd, const void *buf, size_t size)
{
	const char *p = static_cast<const char *>(buf);
	size_t left = size;

	while (left) {
		ssize_t now = write(fd, p, left);
		if (now <= 0)
			return static_cast<int>(now);
		p += now;
		left -= now;
	}
	return static_cast<int>(size);
}

int read_full(int fd, void *buf, size_t size)
{
	char *p = static_cast<char *>(buf);
	size_t total = 0;

	while (total < size) {
		ssize_t now = read(fd, p + total, size - total);
		if (now < 0)
			return static_cast<int>(now);
		if (now == 0)
			break;
		total += now;
	}
	return static_cast<int>(total);
}

constexpr size_t COPY_CHUNK = 4096;

int copy_file(const char *src, const char *dst, int verbose)
{
	char *buf = static_cast<char *>(xmalloc(COPY_CHUNK));
	scope_exit free_buf([&] { free(buf); });

	// Opening the target would shorten the file before a byte is read.
	if (same_file(src, dst)) {
		printf("cp: `%s' and `%s' are the same file\n", src, dst);
		return 1;
	}

	int srcfd = open(src, O_RDONLY);
	if (srcfd < 0) {
		printf("could not open %s: %s\n", src, errno_str());
		return 1;
	}
	scope_exit close_src([&] { (void)close(srcfd); }); // read only: nothing to write back

	// A regular file that is longer than the source would keep its old
	// tail behind the copy; devices and partitions have no length to
	// shorten and are written over in place.
	int flags = O_WRONLY | O_CREAT;
	struct stat s;
	if (!stat(dst, &s) && S_ISREG(s.st_mode))
		flags |= O_TRUNC;
	int dstfd = open(dst, flags);
	if (dstfd < 0) {
		printf("could not open %s: %s\n", dst, errno_str());
		return 1;
	}
	// The copy has failed on the ways out that take this one.
	scope_exit close_dst([&] { (void)close(dstfd); });

	loff_t size = 0;
	if (verbose) {
		if (stat(src, &s) || s.st_size == STREAM_SIZE)
			size = 0;
		else
			size = s.st_size;
		init_progression_bar(size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size));
	}
	scope_exit end_line([&] {
		if (verbose)
			printf("\n");
	});

	u64 total = 0;
	for (;;) {
		ssize_t r = read(srcfd, buf, COPY_CHUNK);
		if (r < 0) {
			perror("read");
			return 1;
		}
		if (r == 0) {
			// A device may hold what was written until the close.
			close_dst.release();
			if (close(dstfd) < 0) {
				perror("close");
				return 1;
			}
			return 0;
		}
		if (write_full(dstfd, buf, r) <= 0) {
			perror("write");
			return 1;
		}
		total += r;
		// A source without an end (/dev/zero) is stopped here.
		if (ctrlc())
			return 1;
		if (verbose)
			show_progress(size ? static_cast<int>(total > 0x7fffffff ? 0x7fffffff : total)
					   : static_cast<int>((total / 16384) & 0x7fffffff));
	}
}

} // namespace vexmoor
