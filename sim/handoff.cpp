// The hand-off record: one console line, and with --handoff DIR a text
// record with the boot description and the image at the entry, read from
// the board's memory through the reader the simulator gives.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "sim/handoff.h"

namespace sim {

namespace {

// Matched against the first word at r2 read big-endian, whatever the board's byte order: the bytes
// d0 0d fe ed.
constexpr uint32_t fdt_magic = 0xd00dfeed;
// Matched against the second word at r2; the first is the tag's size.
constexpr uint32_t atag_core = 0x54410001;

std::string hex32(uint32_t v)
{
	char text[16];
	std::snprintf(text, sizeof(text), "0x%08x", v);
	return text;
}

// Eight digits are the minimum, not the limit: 0x100000000 comes out with nine. The longest
// result, 18 characters and the terminator, fits the buffer.
std::string hex64(uint64_t v)
{
	char text[24];
	std::snprintf(text, sizeof(text), "0x%08llx", static_cast<unsigned long long>(v));
	return text;
}

// Built byte by byte, so the host's byte order and the pointer's alignment do not matter: 00 00 01
// 2c gives 300.
uint32_t be32(const uint8_t *p)
{
	return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t le32(const uint8_t *p)
{
	return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool write_bytes(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error)
{
	FILE *f = std::fopen(path.c_str(), "wb");
	if (!f) {
		error = path + ": " + std::strerror(errno);
		return false;
	}
	bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
	// The close comes first in the test so that the file is closed after a short write too;
	// buffered bytes may fail to reach the disk only here.
	ok = std::fclose(f) == 0 && ok;
	if (!ok)
		error = path + ": cannot write";
	return ok;
}

// The blob at r2, up to its totalsize; empty when r2 holds no blob.
std::vector<uint8_t> read_blob(uint32_t at, const memory_reader &read)
{
	uint8_t head[8];
	if (!read(at, head, sizeof(head)) || be32(head) != fdt_magic)
		return {};
	uint32_t size = be32(head + 4);
	// The size comes from the board's memory and can be anything, so it is bounded before the
	// buffer is allocated. A blob over the limit is dropped whole, not cut.
	if (size < 40 || size > handoff_max_blob)
		return {};
	std::vector<uint8_t> blob(size);
	if (!read(at, blob.data(), size))
		return {};
	return blob;
}

// The ATAG list at r2, tag by tag up to and with ATAG_NONE (a size word of
// 0); empty when it does not start with ATAG_CORE. *closed tells whether
// ATAG_NONE came within the bound.
std::vector<uint8_t> read_atags(uint32_t at, const memory_reader &read, bool *closed)
{
	*closed = false;
	std::vector<uint8_t> list;
	uint8_t head[8];
	if (!read(at, head, sizeof(head)) || le32(head + 4) != atag_core)
		return {};
	uint32_t pos = 0;
	while (pos + 8 <= handoff_max_atags) {
		if (!read(at + pos, head, sizeof(head)))
			break;
		uint32_t words = le32(head);
		if (words == 0) {
			list.insert(list.end(), head, head + 8);
			*closed = true;
			break;
		}
		// The size counts 4-byte words, the two header words included, so less than 2 cannot be a
		// whole tag. Dividing the room left keeps words * 4 from wrapping: 0x40000001 words would
		// give 4 bytes. At pos 65528 a tag of 2 words still fits.
		if (words < 2 || words > (handoff_max_atags - pos) / 4)
			break;
		std::vector<uint8_t> tag(words * 4);
		if (!read(at + pos, tag.data(), tag.size()))
			break;
		// Only tags read whole are added, so a break above leaves the complete ones before it to
		// be returned.
		list.insert(list.end(), tag.begin(), tag.end());
		pos += words * 4;
	}
	return list;
}

} // namespace

std::string handoff_line(const handoff_state &s)
{
	return std::string("vexmoor-sim: ") + (s.application ? "application" : "kernel") + " starts at " +
	       hex32(s.entry) + " with r0=" + hex32(s.r0) + " r1=" + hex32(s.r1) + " r2=" + hex32(s.r2);
}

// The text is gathered in memory and written last, after the files it names; a failed write
// returns before the record is touched.
bool handoff_write(const std::string &dir, const handoff_state &s, const memory_reader &read,
		   std::string &error)
{
	if (mkdir(dir.c_str(), 0777) < 0 && errno != EEXIST) {
		error = dir + ": " + std::strerror(errno);
		return false;
	}

	std::string text;
	text += std::string("kind ") + (s.application ? "application" : "kernel") + "\n";
	text += "entry " + hex32(s.entry) + "\n";
	text += "r0 " + hex32(s.r0) + "\nr1 " + hex32(s.r1) + "\nr2 " + hex32(s.r2) + "\n";
	text += std::string("mmu ") + (s.mmu_on ? "on" : "off") + "\n";
	text += std::string("icache ") + (s.icache_on ? "on" : "off") + "\n";
	text += std::string("dcache ") + (s.dcache_on ? "on" : "off") + "\n";
	text += std::string("interrupts ") + (s.irqs_masked ? "masked" : "enabled") + "\n";
	text += "mode " + s.mode + "\n";
	text += std::string("endian ") + (s.big_endian ? "big" : "little") + "\n";

	// The blob is tried first, the ATAG list only when there is none. For an application r2 is not
	// followed.
	if (!s.application) {
		std::vector<uint8_t> blob = read_blob(s.r2, read);
		bool closed = false;
		if (!blob.empty()) {
			if (!write_bytes(dir + "/oftree.dtb", blob, error))
				return false;
			text += "oftree oftree.dtb " + std::to_string(blob.size()) + "\n";
		} else if (std::vector<uint8_t> atags = read_atags(s.r2, read, &closed); !atags.empty()) {
			if (!write_bytes(dir + "/atags.bin", atags, error))
				return false;
			text += "atags atags.bin " + std::to_string(atags.size()) +
				(closed ? "" : " unterminated") + "\n";
		} else {
			text += "bootdata none\n";
		}
	}
	for (const std::string &a : s.args)
		text += "arg " + a + "\n";

	if (s.image_size) {
		std::vector<uint8_t> image(s.image_size);
		// An image that cannot be read just leaves its line out; one that cannot be written fails
		// the call.
		if (read(s.entry, image.data(), image.size())) {
			if (!write_bytes(dir + "/image.bin", image, error))
				return false;
			text += "image image.bin " + std::to_string(image.size()) + "\n";
		}
	}
	// Zero bytes in use is a result and gets its line.
	if (s.heap_in_use >= 0)
		text += "heap-in-use " + std::to_string(s.heap_in_use) + "\n";
	if (!s.heap_check.empty())
		text += "heap-check " + s.heap_check + "\n";
	for (const handoff_region &r : s.regions)
		text += "region " + hex64(r.start) + " " + hex64(r.end) + " " + r.name + "\n";

	std::vector<uint8_t> bytes(text.begin(), text.end());
	return write_bytes(dir + "/handoff.txt", bytes, error);
}

} // namespace sim
