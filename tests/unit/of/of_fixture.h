// Device tree test helpers: blobs made at test time by dtc from small
// sources, blobs read back by dtc and fdtget, a builder of hand-made blobs
// (for the broken ones no tool writes), and a tree that frees itself.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "malloc.h"
#include "memory.h"
#include "of.h"

namespace test {

using blob = std::vector<uint8_t>;

// A directory of its own for the tools' files, removed at the end.
class tool_dir {
public:
	tool_dir()
	{
		char tmpl[] = "/tmp/vexmoor-of-XXXXXX";
		char *d = mkdtemp(tmpl);
		if (d)
			path = d;
	}
	~tool_dir()
	{
		if (!path.empty())
			std::system(("rm -rf '" + path + "'").c_str());
	}
	std::string file(const std::string &name) const { return path + "/" + name; }
	std::string path;
};

inline void write_host_file(const std::string &path, const void *data, size_t size)
{
	std::ofstream out(path, std::ios::binary);
	out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
}

inline blob read_host_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a shell command line; its standard output, and its exit status in
// *status.
inline std::string run_tool(const std::string &cmd, int *status)
{
	std::string out;
	FILE *p = popen((cmd + " 2>&1").c_str(), "r");
	if (!p) {
		*status = -1;
		return out;
	}
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
		out.append(buf, n);
	int st = pclose(p);
	*status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	return out;
}

#ifndef VEXMOOR_DTC
#define VEXMOOR_DTC "dtc"
#endif

// The blob dtc makes of a source (with "/dts-v1/;" put in front).
inline blob dtc_blob(const std::string &source, const std::string &extra_args = "")
{
	tool_dir dir;
	write_host_file(dir.file("t.dts"), ("/dts-v1/;\n" + source).data(), source.size() + 10);
	int status;
	std::string out = run_tool(std::string(VEXMOOR_DTC) + " -q -I dts -O dtb " + extra_args +
					   " -o " + dir.file("t.dtb") + " " + dir.file("t.dts"),
				   &status);
	EXPECT_EQ(status, 0) << out;
	return read_host_file(dir.file("t.dtb"));
}

// The source dtc reads out of a blob; *status is dtc's exit status.
inline std::string dtc_source(const void *data, size_t size, int *status)
{
	tool_dir dir;
	write_host_file(dir.file("t.dtb"), data, size);
	return run_tool(std::string(VEXMOOR_DTC) + " -I dtb -O dts " + dir.file("t.dtb"), status);
}

// fdtget's answer for a property of a blob (arguments as on its command
// line, e.g. "-t s /chosen bootargs"); *status is its exit status.
inline std::string fdtget(const void *data, size_t size, const std::string &args, int *status)
{
	tool_dir dir;
	write_host_file(dir.file("t.dtb"), data, size);
	std::string out = run_tool("fdtget " + dir.file("t.dtb") + " " + args, status);
	while (!out.empty() && out.back() == '\n')
		out.pop_back();
	return out;
}

inline uint32_t be32(const void *p)
{
	const uint8_t *b = static_cast<const uint8_t *>(p);
	return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

inline void put_be32(blob &b, size_t off, uint32_t v)
{
	b.at(off) = static_cast<uint8_t>(v >> 24);
	b.at(off + 1) = static_cast<uint8_t>(v >> 16);
	b.at(off + 2) = static_cast<uint8_t>(v >> 8);
	b.at(off + 3) = static_cast<uint8_t>(v);
}

// Header fields by their offsets.
enum header_field : size_t {
	H_MAGIC = 0,
	H_TOTALSIZE = 4,
	H_OFF_STRUCT = 8,
	H_OFF_STRINGS = 12,
	H_OFF_RSVMAP = 16,
	H_VERSION = 20,
	H_LAST_COMP = 24,
	H_BOOT_CPUID = 28,
	H_SIZE_STRINGS = 32,
	H_SIZE_STRUCT = 36,
};

inline uint32_t header(const void *blob_data, header_field f)
{
	return be32(static_cast<const uint8_t *>(blob_data) + f);
}

// A blob put together token by token: header, an empty reservation block,
// the structure block as written, the strings block.
class blob_builder {
public:
	blob_builder &word(uint32_t v)
	{
		for (int s = 24; s >= 0; s -= 8)
			structure.push_back(static_cast<uint8_t>(v >> s));
		return *this;
	}
	blob_builder &begin(const std::string &name)
	{
		word(vexmoor::FDT_BEGIN_NODE);
		structure.insert(structure.end(), name.begin(), name.end());
		structure.push_back(0);
		pad();
		return *this;
	}
	blob_builder &end_node() { return word(vexmoor::FDT_END_NODE); }
	blob_builder &nop() { return word(vexmoor::FDT_NOP); }
	blob_builder &end() { return word(vexmoor::FDT_END); }
	// A property whose name is added to the strings block.
	blob_builder &prop(const std::string &name, const std::string &value)
	{
		uint32_t off = static_cast<uint32_t>(strings.size());
		strings.insert(strings.end(), name.begin(), name.end());
		strings.push_back(0);
		return prop_at(off, value);
	}
	blob_builder &prop_at(uint32_t nameoff, const std::string &value,
			      uint32_t len = UINT32_MAX)
	{
		word(vexmoor::FDT_PROP);
		word(len == UINT32_MAX ? static_cast<uint32_t>(value.size()) : len);
		word(nameoff);
		structure.insert(structure.end(), value.begin(), value.end());
		pad();
		return *this;
	}
	blob_builder &raw_strings(const std::string &s)
	{
		strings.insert(strings.end(), s.begin(), s.end());
		return *this;
	}

	blob build() const
	{
		const uint32_t rsv = 40, st = rsv + 16;
		const uint32_t str = st + static_cast<uint32_t>(structure.size());
		blob b(str + strings.size(), 0);
		put_be32(b, H_MAGIC, vexmoor::FDT_MAGIC);
		put_be32(b, H_TOTALSIZE, static_cast<uint32_t>(b.size()));
		put_be32(b, H_OFF_STRUCT, st);
		put_be32(b, H_OFF_STRINGS, str);
		put_be32(b, H_OFF_RSVMAP, rsv);
		put_be32(b, H_VERSION, 17);
		put_be32(b, H_LAST_COMP, 16);
		put_be32(b, H_SIZE_STRINGS, static_cast<uint32_t>(strings.size()));
		put_be32(b, H_SIZE_STRUCT, static_cast<uint32_t>(structure.size()));
		std::copy(structure.begin(), structure.end(), b.begin() + st);
		std::copy(strings.begin(), strings.end(), b.begin() + str);
		return b;
	}

private:
	void pad()
	{
		while (structure.size() % 4)
			structure.push_back(0);
	}
	std::vector<uint8_t> structure;
	std::vector<uint8_t> strings;
};

// Takes the banks other tests of this process added off the list for the
// life of the guard, so that a test sees only its own.
class banks_aside {
public:
	banks_aside() { move(vexmoor::memory_banks, saved); }
	~banks_aside() { move(saved, vexmoor::memory_banks); }
	banks_aside(const banks_aside &) = delete;

private:
	using bank_list = vexmoor::intrusive_list<&vexmoor::memory_bank::list>;
	static void move(bank_list &from, bank_list &to)
	{
		while (vexmoor::memory_bank *b = from.pop_front())
			to.push_back(*b);
	}
	bank_list saved;
};

struct tree_deleter {
	void operator()(vexmoor::device_node *np) const { vexmoor::of_free(np); }
};
using tree = std::unique_ptr<vexmoor::device_node, tree_deleter>;

struct fdt_deleter {
	void operator()(vexmoor::fdt_header *f) const { vexmoor::free(f); }
};
using fdt_ptr = std::unique_ptr<vexmoor::fdt_header, fdt_deleter>;

// The tree of a blob; a failed unflatten fails the test.
inline tree unflatten(const blob &b)
{
	vexmoor::device_node *np = vexmoor::of_unflatten_dtb(nullptr, b.data(), b.size());
	EXPECT_FALSE(vexmoor::IS_ERR_OR_NULL(np)) << "unflatten failed: " << vexmoor::PTR_ERR(np);
	return tree(vexmoor::IS_ERR_OR_NULL(np) ? nullptr : np);
}

inline size_t blob_size(const vexmoor::fdt_header *f)
{
	return be32(&f->totalsize);
}

// The property's value as a string of bytes ("(none)" when missing).
inline std::string prop_bytes(const vexmoor::device_node *np, const char *name)
{
	int len = 0;
	const void *v = vexmoor::of_get_property(np, name, &len);
	return v ? std::string(static_cast<const char *>(v), static_cast<size_t>(len)) : "(none)";
}

inline std::string cells(std::initializer_list<uint32_t> values)
{
	std::string s;
	for (uint32_t v : values)
		for (int sh = 24; sh >= 0; sh -= 8)
			s.push_back(static_cast<char>(v >> sh));
	return s;
}

// "name{prop=len,...}[children]" for comparing a tree's shape and order.
inline std::string shape(const vexmoor::device_node *np)
{
	std::string s = std::string(np->name) + "{";
	for (const vexmoor::property &pp : np->properties)
		s += std::string(pp.name) + "=" + std::to_string(pp.length) + ",";
	s += "}[";
	for (const vexmoor::device_node &c : np->children)
		s += shape(&c);
	return s + "]";
}

} // namespace test
