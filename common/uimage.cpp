// uImage files: opening and checking the header and the multi-file table,
// verifying the data checksum, printing the header, and streaming an image
// of the file into a claimed SDRAM region. Owns the handles it opens.

#include "unaligned.h"
#include "uimage.h"
#include "crc32.h"
#include "errno.h"
#include "fcntl.h"
#include "filetype.h"
#include "fs.h"
#include "libfile.h"
#include "malloc.h"
#include "scope_exit.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

namespace {

// Verification and loading pass image data through a buffer of this size, so memory use stays the
// same however large the image is.
constexpr size_t UIMAGE_CHUNK = 4096;
// A multi-file table: one size word per image and the closing zero word.
constexpr size_t MULTI_TABLE_MAX = (MAX_MULTI_IMAGE_COUNT + 1) * sizeof(u32);

} // namespace

// The header is judged on a local copy, and out is written only after both the magic number and
// the checksum have passed. On failure out keeps what it held before.
int uimage_check_header(const void *hdr, size_t len, image_header *out)
{
	if (len < sizeof(image_header)) {
		printf("could not read: %s\n", strerror(EIO));
		return -EIO;
	}
	u8 raw[sizeof(image_header)];
	memcpy(raw, hdr, sizeof(raw));
	if (get_be32(raw) != IH_MAGIC) {
		printf("Bad Magic Number\n");
		return -EINVAL;
	}
	// The checksum is computed with its own field set to zero, so the stored value has to be saved
	// before those four bytes are cleared. It runs over the big-endian bytes as read, hence before
	// any conversion.
	u32 stored = get_be32(raw + 4);
	memset(raw + 4, 0, 4);
	if (crc32(0, raw, sizeof(raw)) != stored) {
		printf("Bad Header Checksum\n");
		return -EINVAL;
	}

	memcpy(out, raw, sizeof(*out));
	// These seven words stand first in the header in this order, so word i is found at raw + 4 *
	// i. The one-byte fields and the name have no byte order and keep what memcpy put there.
	u32 *words[] = {&out->ih_magic, &out->ih_hcrc, &out->ih_time, &out->ih_size,
			&out->ih_load, &out->ih_ep, &out->ih_dcrc};
	for (size_t i = 0; i < sizeof(words) / sizeof(words[0]); i++)
		*words[i] = get_be32(raw + 4 * i);
	return 0;
}

// Fills ihd with the length and offset of each image and returns their count, or -EINVAL. Offsets
// count from the start of the table, which is also the start of the data. Entries may already be
// partly written when it fails.
int uimage_parse_multi(const u8 *table, size_t table_len, u32 data_size, uimage_handle_data *ihd)
{
	int count = 0;
	for (;; count++) {
		size_t at = static_cast<size_t>(count) * sizeof(u32);
		// A table that ends without its zero word is refused here, before a read beyond table_len.
		if (at + sizeof(u32) > table_len)
			return -EINVAL;
		u32 len = get_be32(table + at);
		if (!len)
			break;
		// The check comes after the one for the zero word, so exactly MAX_MULTI_IMAGE_COUNT images
		// are accepted and one more is refused before it is written past the end of ihd.
		if (count == MAX_MULTI_IMAGE_COUNT)
			return -EINVAL;
		ihd[count].len = len;
	}
	if (!count)
		return -EINVAL;

	// The images follow the table, each padded to a word.
	u64 offset = static_cast<u64>(count + 1) * sizeof(u32);
	// Sizes 5 and 8 make a table of 12 bytes: the first image is at 12 and ends at 17, which is
	// rounded up to 20, and the second runs from 20 to 28. The end is compared with data_size
	// before the rounding, so the last image may lack its padding. The 64-bit sum keeps large
	// lengths from wrapping past that check.
	for (int i = 0; i < count; i++) {
		ihd[i].offset = static_cast<size_t>(offset);
		offset += ihd[i].len;
		if (offset > data_size)
			return -EINVAL;
		offset = (offset + 3) & ~static_cast<u64>(3);
	}
	return count;
}

// Returns a handle that owns the descriptor and the name, to be given back with uimage_close, or
// null. Only the header and a multi-file table are checked here; the data checksum is left to
// uimage_verify.
uimage_handle *uimage_open(const char *filename)
{
	int fd = open(filename, O_RDONLY);
	if (fd < 0) {
		printf("could not open: %s\n", errno_str());
		return nullptr;
	}
	scope_exit close_fd([&] { (void)close(fd); }); // read only: nothing to write back

	u8 raw[sizeof(image_header) + MULTI_TABLE_MAX];
	int r = read_full(fd, raw, sizeof(image_header));
	if (r < 0) {
		printf("could not read: %s\n", strerror(-r));
		return nullptr;
	}

	auto *handle = static_cast<uimage_handle *>(calloc(1, sizeof(uimage_handle)));
	if (!handle)
		return nullptr;
	// The guard frees the structure alone. That is enough because the name is the last thing
	// allocated, and no failure can follow it.
	scope_exit free_handle([&] { free(handle); });

	if (uimage_check_header(raw, static_cast<size_t>(r), &handle->header))
		return nullptr;
	image_header &hdr = handle->header;
	hdr.ih_hcrc = 0;

	handle->data_offset = sizeof(image_header);
	if (hdr.ih_type == IH_TYPE_MULTI) {
		// The table is part of the data, so no more than ih_size bytes are read for it. If the
		// file ends sooner, the parser gets the shorter length and must find the zero word within
		// it.
		size_t want = hdr.ih_size < MULTI_TABLE_MAX ? hdr.ih_size : MULTI_TABLE_MAX;
		int got = read_full(fd, raw + sizeof(image_header), want);
		int n = got < 0 ? got
				: uimage_parse_multi(raw + sizeof(image_header), static_cast<size_t>(got),
						     hdr.ih_size, handle->ihd);
		if (n < 0) {
			printf("Bad Multi-File Image table\n");
			return nullptr;
		}
		handle->nb_data_entries = n;
	} else {
		// A file with a single image is described like a table of one entry, so that loading needs
		// no separate case.
		handle->ihd[0].offset = 0;
		handle->ihd[0].len = hdr.ih_size;
		handle->nb_data_entries = 1;
	}

	// A name that fills all IH_NMLEN bytes has no closing zero, so the copy has room for one. An
	// empty name is replaced by the file name.
	char name[IH_NMLEN + 1];
	memcpy(name, hdr.ih_name, IH_NMLEN);
	name[IH_NMLEN] = 0;
	handle->name = strdup(*name ? name : filename);
	if (!handle->name)
		return nullptr;

	// From here the handle owns the descriptor. Both guards must be released, or the return would
	// close the file and free the handle being returned.
	handle->fd = fd;
	close_fd.release();
	free_handle.release();
	return handle;
}

void uimage_close(uimage_handle *handle)
{
	if (!handle)
		return;
	(void)close(handle->fd); // read only: nothing to write back
	free(handle->name);
	free(handle);
}

// Checks the whole data part, including a multi-file table, since data_offset points right behind
// the header. The file position is moved, so later readers have to seek for themselves.
int uimage_verify(uimage_handle *handle)
{
	loff_t pos = lseek(handle->fd, static_cast<loff_t>(handle->data_offset), SEEK_SET);
	if (pos < 0)
		return -errno;

	void *buf = malloc(UIMAGE_CHUNK);
	if (!buf)
		return -ENOMEM;
	scope_exit free_buf([&] { free(buf); });

	u32 crc = 0;
	for (u32 left = handle->header.ih_size; left;) {
		size_t now = left < UIMAGE_CHUNK ? left : UIMAGE_CHUNK;
		int r = read_full(handle->fd, buf, now);
		if (r < 0)
			return r;
		// A file that ends before its header's size is broken, not
		// shorter data.
		if (static_cast<size_t>(r) != now)
			return -EIO;
		// Passing the previous result back in continues the checksum, so the pieces give the same
		// value as one pass over all the data.
		crc = crc32(crc, buf, now);
		left -= static_cast<u32>(now);
	}
	if (crc != handle->header.ih_dcrc) {
		printf("Bad Data CRC: 0x%08x != 0x%08x\n", crc, handle->header.ih_dcrc);
		return -EINVAL;
	}
	return 0;
}

// Days since 1970-01-01 to a Gregorian date: years of 400 years ("eras")
// of 146097 days each, counted from 0000-03-01 so that a leap day ends its
// year; 2100 is no leap year, every 32-bit time lies before 2106.
void uimage_format_time(u32 seconds, char *buf, size_t len)
{
	u32 days = seconds / 86400;
	u32 rem = seconds % 86400;
	// 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2000-02-29, days is 11016
	// and z is 730484, which gives era 4 and doe 146096, the last day of that era.
	u32 z = days + 719468;
	u32 era = z / 146097;
	u32 doe = z - era * 146097;
	// The leap days are taken out before dividing by 365. In the example, (146096 - 100 + 4 - 1) /
	// 365 is 399; a plain division would give 400, a year outside the era.
	u32 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
	u32 year = yoe + era * 400;
	u32 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
	// Months are counted from March as 0, and five of them in a row from March have 153 days. In
	// the example doy is 365, so mp is 11 and day is 365 - 337 + 1 = 29.
	u32 mp = (5 * doy + 2) / 153;
	u32 day = doy - (153 * mp + 2) / 5 + 1;
	u32 month = mp < 10 ? mp + 3 : mp - 9;
	// January and February belong to the counted year that began the March before, so the calendar
	// year is one higher: 1999 becomes 2000 in the example.
	if (month <= 2)
		year++;
	snprintf(buf, len, "%4u-%02u-%02u  %2u:%02u:%02u UTC", year, month, day, rem / 3600,
		 rem / 60 % 60, rem % 60);
}

void uimage_print_contents(uimage_handle *handle)
{
	const image_header &hdr = handle->header;
	char date[40];

	uimage_format_time(hdr.ih_time, date, sizeof(date));
	// The precision bounds the print, because the name field need not end in a zero.
	printf("   Image Name:   %.*s\n", static_cast<int>(IH_NMLEN),
	       reinterpret_cast<const char *>(hdr.ih_name));
	printf("   Created:      %s\n", date);
	printf("   OS:           %s\n", image_get_os_name(hdr.ih_os));
	printf("   Architecture: %s\n", image_get_arch_name(hdr.ih_arch));
	printf("   Type:         %s\n", image_get_type_name(hdr.ih_type));
	printf("   Compression:  %s\n", image_get_comp_name(hdr.ih_comp));
	printf("   Data Size:    %u Bytes = %s\n", hdr.ih_size, size_human_readable(hdr.ih_size));
	printf("   Load Address: %08x\n", hdr.ih_load);
	printf("   Entry Point:  %08x\n", hdr.ih_ep);
	if (hdr.ih_type == IH_TYPE_MULTI) {
		printf("   Contents:\n");
		for (int i = 0; i < handle->nb_data_entries; i++) {
			auto len = static_cast<u32>(handle->ihd[i].len);
			printf("      Image %d: %u Bytes = %s\n", i, len, size_human_readable(len));
		}
	}
}

namespace {

// The descriptor the fill operation reads from: one load at a time.
constinit int uimage_fd = -1;

// Returns len or a negative error, never a short count, so callers need not handle partial reads.
long uimage_fill(void *buf, unsigned long len)
{
	int r = read_full(uimage_fd, buf, len);
	// Bytes that are not there are an error, not the end of the data.
	if (r >= 0 && static_cast<unsigned long>(r) != len)
		return -EIO;
	return r;
}

void uimage_error(const char *msg)
{
	printf("%s\n", msg);
}

} // namespace

int uncompress(const unsigned char *inbuf, long len, uncompress_fill_fn fill,
	       uncompress_flush_fn flush, unsigned char *output, long *pos,
	       void (*error)(const char *msg))
{
	filetype type;
	if (inbuf) {
		// A negative len counts as zero; converted directly to size_t it would become a huge
		// length.
		type = file_detect_type(inbuf, len > 0 ? static_cast<size_t>(len) : 0);
	} else {
		if (!fill)
			return -EINVAL;
		unsigned char head[32];
		long r = fill(head, sizeof(head));
		if (r < 0)
			return static_cast<int>(r);
		type = file_detect_type(head, sizeof(head));
	}
	char *msg = asprintf("cannot handle filetype %s", file_type_to_string(type));
	if (error && msg)
		error(msg);
	free(msg);
	return -ENOSYS;
}

// Hands the image to flush in order, in pieces of at most UIMAGE_CHUNK bytes. A negative result
// from flush ends the load and is returned; any other result counts as the whole piece taken.
int uimage_load(uimage_handle *handle, unsigned int image_no, uimage_flush_fn flush, void *ctx)
{
	if (image_no >= static_cast<unsigned int>(handle->nb_data_entries))
		return -EINVAL;
	const uimage_handle_data &d = handle->ihd[image_no];
	// The seek is needed each time, since opening, verifying and earlier loads leave the position
	// elsewhere.
	loff_t pos = lseek(handle->fd, static_cast<loff_t>(handle->data_offset + d.offset), SEEK_SET);
	if (pos < 0)
		return -errno;

	uimage_fd = handle->fd;
	const image_header &hdr = handle->header;
	// RAM disks go to the kernel as they are, whatever their compression.
	if (hdr.ih_comp != IH_COMP_NONE && hdr.ih_type != IH_TYPE_RAMDISK) {
		long ignored = 0;
		return uncompress(nullptr, static_cast<long>(d.len), uimage_fill, nullptr, nullptr,
				  &ignored, uimage_error);
	}

	void *buf = malloc(UIMAGE_CHUNK);
	if (!buf)
		return -ENOMEM;
	scope_exit free_buf([&] { free(buf); });
	for (unsigned long left = d.len; left;) {
		unsigned long now = left < UIMAGE_CHUNK ? left : UIMAGE_CHUNK;
		long r = uimage_fill(buf, now);
		if (r < 0)
			return static_cast<int>(r);
		r = flush(buf, now, ctx);
		if (r < 0)
			return static_cast<int>(r);
		left -= now;
	}
	return 0;
}

namespace {

// State kept between calls of sdram_flush. The next piece goes to start + size, and res is null
// once the claim has been lost.
struct sdram_load {
	resource *res;
	unsigned long start;
	unsigned long size;     // bytes stored so far
};

long sdram_flush(void *buf, unsigned long len, void *ctx)
{
	auto *load = static_cast<sdram_load *>(ctx);
	unsigned long want;
	if (__builtin_add_overflow(load->size, len, &want))
		return -ENOMEM;
	// A claim cannot be extended in place, and a larger one at the same start would overlap it and
	// be refused, so the old one goes first. Releasing only drops the record of the claim; the
	// bytes already stored stay where they are.
	if (want > resource_size(load->res)) {
		unsigned long grown = resource_size(load->res) + len;
		(void)release_sdram_region(load->res); // holds no other region
		// Released: the caller must not release it a second time.
		load->res = request_sdram_region("uimage", load->start, grown);
		if (!load->res) {
			printf("unable to request SDRAM 0x%08lx-0x%08lx\n", load->start,
			       load->start + grown - 1);
			return -ENOMEM;
		}
	}
	memcpy(reinterpret_cast<void *>(load->start + load->size), buf, len);
	load->size = want;
	return static_cast<long>(len);
}

} // namespace

// Returns the claim that holds the image, which the caller must release, or null with nothing left
// claimed. An image of length zero is refused, because request_sdram_region grants no empty range.
resource *uimage_load_to_sdram(uimage_handle *handle, int image_no, unsigned long load_address)
{
	if (image_no < 0 || image_no >= handle->nb_data_entries)
		return nullptr;
	unsigned long len = handle->ihd[image_no].len;

	sdram_load load = {.res = request_sdram_region("uimage", load_address, len),
			   .start = load_address,
			   .size = 0};
	if (!load.res) {
		printf("unable to request SDRAM 0x%08llx-0x%08llx\n",
		       static_cast<unsigned long long>(load_address),
		       static_cast<unsigned long long>(load_address) + len - 1);
		return nullptr;
	}
	if (uimage_load(handle, static_cast<unsigned int>(image_no), sdram_flush, &load) < 0) {
		// sdram_flush may have lost the claim while trying to grow it, and then there is nothing
		// to release.
		if (load.res)
			(void)release_sdram_region(load.res); // holds no other region
		return nullptr;
	}
	return load.res;
}

// Loads a whole file to adr and returns a claim of exactly its size, or null if it is empty,
// cannot be read or does not fit. Claims are made in full steps, so up to one step of SDRAM beyond
// the file's end must be free as well.
resource *file_to_sdram(const char *filename, unsigned long adr)
{
	constexpr unsigned long STEP = 0x20000;

	int fd = open(filename, O_RDONLY);
	if (fd < 0)
		return nullptr;
	scope_exit close_fd([&] { (void)close(fd); }); // read only: nothing to write back

	// The claim grows by one step per read, so that the file is read
	// straight into SDRAM that is checked to be free.
	unsigned long size = 0;
	for (;;) {
		unsigned long end;
		// Both the size and the last address are checked, so that a claim cannot wrap around the
		// address space.
		if (__builtin_add_overflow(size, STEP, &size) || __builtin_add_overflow(adr, size - 1, &end)) {
			printf("unable to request SDRAM 0x%08lx-0x%08lx\n", adr, adr + size - 1);
			return nullptr;
		}
		resource *res = request_sdram_region("image", adr, size);
		if (!res) {
			printf("unable to request SDRAM 0x%08lx-0x%08lx\n", adr, end);
			return nullptr;
		}
		int r = read_full(fd, reinterpret_cast<void *>(adr + size - STEP), STEP);
		(void)release_sdram_region(res); // holds no other region
		if (r < 0)
			return nullptr;
		if (static_cast<unsigned long>(r) == STEP)
			continue;
		// Only the last step can be short. A file of 0x25000 bytes fills the first step and gets
		// 0x5000 in the second, so the total is 0x40000 - 0x20000 + 0x5000. A file of exactly
		// 0x20000 bytes needs a second pass that reads nothing.
		unsigned long total = size - STEP + static_cast<unsigned long>(r);
		if (!total)
			return nullptr;
		return request_sdram_region("image", adr, total);
	}
}

namespace {

// A row with a negative id closes a table. Rows need not be sorted by id, since the lookup goes
// through them one by one.
struct table_entry {
	int id;
	const char *sname;
	const char *lname;
};

constexpr table_entry uimage_os[] = {
	{IH_OS_INVALID, nullptr, "Invalid OS"},
	{IH_OS_LINUX, "linux", "Linux"},
	{IH_OS_VEXMOOR, "vexmoor", "vexmoor"},
	{-1, "", ""},
};

constexpr table_entry uimage_arch[] = {
	{0, nullptr, "Invalid CPU"},
	{1, "alpha", "Alpha"},
	{2, "arm", "ARM"},
	{3, "x86", "Intel x86"},
	{4, "ia64", "IA64"},
	{12, "m68k", "MC68000"},
	{14, "microblaze", "MicroBlaze"},
	{5, "mips", "MIPS"},
	{6, "mips64", "MIPS 64 Bit"},
	{13, "nios", "NIOS"},
	{15, "nios2", "NIOS II"},
	{7, "ppc", "PowerPC"},
	{8, "s390", "IBM S390"},
	{9, "sh", "SuperH"},
	{10, "sparc", "SPARC"},
	{11, "sparc64", "SPARC 64 Bit"},
	{16, "blackfin", "Blackfin"},
	{17, "avr32", "AVR32"},
	{20, "nds32", "NDS32"},
	{21, "or1k", "OpenRISC 1000"},
	{-1, "", ""},
};

constexpr table_entry uimage_type[] = {
	{0, nullptr, "Invalid Image"},
	{7, "filesystem", "Filesystem Image"},
	{5, "firmware", "Firmware"},
	{2, "kernel", "Kernel Image"},
	{4, "multi", "Multi-File Image"},
	{3, "ramdisk", "RAMDisk Image"},
	{6, "script", "Script"},
	{1, "standalone", "Standalone Program"},
	{8, "flat_dt", "Flat Device Tree"},
	{-1, "", ""},
};

constexpr table_entry uimage_comp[] = {
	{0, "none", "uncompressed"},
	{2, "bzip2", "bzip2 compressed"},
	{1, "gzip", "gzip compressed"},
	{-1, "", ""},
};

// Returns lname of the row with this id, or msg if there is none. The callers pass a u8, so an id
// can never equal the closing -1. The result is a constant string and must not be freed.
const char *get_table_entry_name(const table_entry *table, const char *msg, int id)
{
	for (; table->id >= 0; table++)
		if (table->id == id)
			return table->lname;
	return msg;
}

} // namespace

const char *image_get_os_name(u8 os)
{
	return get_table_entry_name(uimage_os, "Unknown OS", os);
}

const char *image_get_arch_name(u8 arch)
{
	return get_table_entry_name(uimage_arch, "Unknown Architecture", arch);
}

const char *image_get_type_name(u8 type)
{
	return get_table_entry_name(uimage_type, "Unknown Image", type);
}

const char *image_get_comp_name(u8 comp)
{
	return get_table_entry_name(uimage_comp, "Unknown Compression", comp);
}

} // namespace vexmoor
