// The address of a symbol in an ELF32 little-endian file: what the emulator
// needs of the image's ELF (the loader's idle hint).

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "emu/emu.h"

namespace emu {

namespace {

// An offset past the end reads as 0, so a truncated section header has type 0 and is skipped as no
// symbol table.
uint32_t u32_at(const std::vector<uint8_t> &f, size_t off)
{
	if (off + 4 > f.size())
		return 0;
	// Widened before the shift: a byte of 0x80 or more shifted by 24 would not fit an int.
	return static_cast<uint32_t>(f[off]) | static_cast<uint32_t>(f[off + 1]) << 8 |
	       static_cast<uint32_t>(f[off + 2]) << 16 | static_cast<uint32_t>(f[off + 3]) << 24;
}

uint16_t u16_at(const std::vector<uint8_t> &f, size_t off)
{
	if (off + 2 > f.size())
		return 0;
	return static_cast<uint16_t>(f[off] | f[off + 1] << 8);
}

constexpr uint32_t SHT_SYMTAB = 2;

} // namespace

// Finds the symbol table by section type, not name, and returns the first match's value. A symbol
// whose value is 0 looks the same as a missing one.
uint32_t elf_symbol(const std::string &path, const char *name)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		return 0;
	std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	// ELF32, little-endian
	if (f.size() < 52 || std::memcmp(f.data(), "\177ELF\001\001", 6) != 0)
		return 0;
	uint32_t shoff = u32_at(f, 32);
	uint16_t shentsize = u16_at(f, 46), shnum = u16_at(f, 48);
	size_t want = std::strlen(name);
	for (uint16_t i = 0; i < shnum; i++) {
		size_t sh = shoff + static_cast<size_t>(i) * shentsize;
		if (u32_at(f, sh + 4) != SHT_SYMTAB)
			continue;
		uint32_t off = u32_at(f, sh + 16), size = u32_at(f, sh + 20), link = u32_at(f, sh + 24);
		uint32_t entsize = u32_at(f, sh + 36);
		// A symbol table's link field is the section index of its string table.
		size_t strsh = shoff + static_cast<size_t>(link) * shentsize;
		uint32_t stroff = u32_at(f, strsh + 16), strsize = u32_at(f, strsh + 20);
		if (!entsize || static_cast<uint64_t>(off) + size > f.size() ||
		    static_cast<uint64_t>(stroff) + strsize > f.size())
			return 0;
		for (uint32_t s = 0; s + entsize <= size; s += entsize) {
			uint32_t nameoff = u32_at(f, off + s);
			// The extra byte is the terminating NUL: with strsize 20, a 4-character name fits at
			// 15 at the latest.
			if (nameoff + want + 1 > strsize)
				continue;
			// Comparing the NUL too keeps a longer name with this prefix from matching.
			if (std::memcmp(&f[stroff + nameoff], name, want + 1) == 0)
				return u32_at(f, off + s + 4);
		}
	}
	return 0;
}

} // namespace emu
