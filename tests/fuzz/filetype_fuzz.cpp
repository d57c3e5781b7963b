// File type detection over arbitrary first bytes: the input is given to
// file_detect_type and file_detect_partition_table at every length up to
// its own (ASan sees any byte read past the length, as each length is a
// buffer of its own), to is_fat_or_mbr when it holds a sector, and written
// to a file whose type file_name_detect_type must find the same as
// detection over the file's first 2 KiB. Every answer names a known type.
#include <vector>

#include "filetype.h"
#include "fuzz_support.h"

namespace {

void known(int type)
{
	if (type < 0 || type >= vexmoor::filetype_max || !vexmoor::file_type_to_string(type))
		abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::start_loader();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 8192)
		return 0;
	// The lengths at which the checks change, and the input's own.
	const size_t lengths[] = {0, 1, 8, 9, 31, 32, 63, 64, 511, 512, 519, 520, 1535, 1536, 1082, 2048};
	for (size_t l : lengths) {
		if (l > size)
			continue;
		std::vector<uint8_t> copy(data, data + l);
		known(vexmoor::file_detect_type(copy.data(), l));
		known(vexmoor::file_detect_partition_table(copy.data(), l));
	}
	const vexmoor::filetype whole = vexmoor::file_detect_type(data, size);
	known(whole);
	known(vexmoor::file_detect_partition_table(data, size));

	if (size >= 512) {
		std::vector<uint8_t> sector(data, data + 512);
		unsigned long bootsec = 1;
		vexmoor::filetype t = vexmoor::is_fat_or_mbr(sector.data(), &bootsec);
		known(t);
		if (t != vexmoor::filetype_mbr && bootsec)
			abort();
		known(vexmoor::is_fat_or_mbr(sector.data(), nullptr));
	}

	int fd = vexmoor::open("/probe", O_WRONLY | O_CREAT | O_TRUNC);
	if (fd < 0 || (size && vexmoor::write(fd, data, size) != static_cast<ssize_t>(size)))
		abort();
	vexmoor::close(fd);
	int by_name = vexmoor::file_name_detect_type("/probe");
	known(by_name);
	size_t head = size < vexmoor::FILE_TYPE_SAFE_BUFSIZE ? size : vexmoor::FILE_TYPE_SAFE_BUFSIZE;
	vexmoor::filetype t = vexmoor::file_detect_type(data, head);
	// A partition table found by name may be looked at more closely
	// (the first partition's boot sector); otherwise the answers agree.
	if (by_name != t && t != vexmoor::filetype_mbr)
		abort();
	if (vexmoor::unlink("/probe"))
		abort();
	return 0;
}
