// uImage files of arbitrary bytes: the input is the file. Opening checks
// the header (and a multi-file table); what opens is printed, verified and
// streamed image by image, and every image streamed must stay inside the
// file's data and give exactly its length.
#include "fuzz_support.h"
#include "uimage.h"

namespace {

struct sink {
	unsigned long got;
	unsigned long want;
};

long to_sink(void *buf, unsigned long len, void *ctx)
{
	auto *s = static_cast<sink *>(ctx);
	s->got += len;
	if (s->got > s->want)
		abort();
	return static_cast<long>(len);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::start_loader();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	vexmoor::image_header hdr;
	(void)vexmoor::uimage_check_header(data, size, &hdr);

	if (vexmoor::write_file("/uImage", const_cast<uint8_t *>(data), size))
		abort();
	vexmoor::uimage_handle *h = vexmoor::uimage_open("/uImage");
	if (h) {
		if (h->nb_data_entries < 1 || h->nb_data_entries > vexmoor::MAX_MULTI_IMAGE_COUNT)
			abort();
		vexmoor::uimage_print_contents(h);
		(void)vexmoor::uimage_verify(h);
		for (int i = 0; i < h->nb_data_entries; i++) {
			const vexmoor::uimage_handle_data &d = h->ihd[i];
			if (d.offset + d.len > h->header.ih_size)
				abort();
			sink s = {0, d.len};
			int r = vexmoor::uimage_load(h, static_cast<unsigned>(i), to_sink, &s);
			if (!r && s.got != d.len)
				abort();
		}
		if (vexmoor::uimage_load(h, static_cast<unsigned>(h->nb_data_entries), to_sink, nullptr) !=
		    -EINVAL)
			abort();
		vexmoor::uimage_close(h);
	}
	vexmoor::unlink("/uImage");
	return 0;
}
