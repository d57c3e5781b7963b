// The multi-file table of a uImage over arbitrary bytes: the first four
// bytes give the data area's size, the rest is the start of the data area.
// Every entry found must lie inside the data area, one after the other,
// and there are at most MAX_MULTI_IMAGE_COUNT of them.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "errno.h"
#include "uimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 4)
		return 0;
	uint32_t data_size;
	memcpy(&data_size, data, 4);
	vexmoor::uimage_handle_data ihd[vexmoor::MAX_MULTI_IMAGE_COUNT];
	memset(ihd, 0xa5, sizeof(ihd));
	int n = vexmoor::uimage_parse_multi(data + 4, size - 4, data_size, ihd);
	if (n == -EINVAL)
		return 0;
	if (n < 1 || n > vexmoor::MAX_MULTI_IMAGE_COUNT)
		abort();
	uint64_t end = static_cast<uint64_t>(n + 1) * 4;
	for (int i = 0; i < n; i++) {
		if (ihd[i].offset < end || ihd[i].offset + static_cast<uint64_t>(ihd[i].len) > data_size)
			abort();
		end = ihd[i].offset + ihd[i].len;
	}
	return 0;
}
