// The environment image format over buffers: the layout of each entry, the
// checksums against zlib, round trips, every fault on a crafted image, and
// mutated images walked under the sanitizers without a read past the data
// area or a name that leaves the target directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "envfs.h"

namespace {

using bytes = std::vector<unsigned char>;

// One entry in the tests' own terms, used both as input to the builder and as the result of a
// walk, so that the two can be compared field by field.
struct file {
	std::string name;
	std::string data;  // a link's target, without its NUL
	bool link = false;
};

// Packs the files in order with the code under test. The buffer starts as 0xa5 rather than zero,
// so padding that the builder failed to clear would show up in a comparison. A refused entry fails
// the test but does not stop the packing.
bytes build(const std::vector<file> &files, size_t capacity = 1 << 16)
{
	bytes buf(capacity, 0xa5);
	vexmoor::envfs_builder b;
	vexmoor::envfs_begin(b, buf.data(), buf.size());
	for (const auto &f : files) {
		int ret = f.link ? vexmoor::envfs_add_link(b, f.name.c_str(), f.data.c_str())
				 : vexmoor::envfs_add_file(b, f.name.c_str(), f.data.data(), f.data.size());
		EXPECT_EQ(ret, 0) << f.name;
	}
	buf.resize(vexmoor::envfs_finish(b));
	return buf;
}

unsigned le32(const bytes &b, size_t off)
{
	// The top byte is made unsigned before the shift: an unsigned char promotes to int, and a
	// value of 0x80 or more shifted by 24 would not fit there.
	return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | unsigned(b[off + 3]) << 24;
}

void put_le32(bytes &b, size_t off, unsigned v)
{
	for (int i = 0; i < 4; i++)
		b[off + i] = (v >> (8 * i)) & 0xff;
}

size_t pad4(size_t n)
{
	// Rounds up to a multiple of 4: 5 gives 8, while 8 stays 8 and 0 stays 0.
	return (n + 3) & ~size_t(3);
}

// The checksums as zlib computes them, written over a crafted image.
void reseal(bytes &img)
{
	// The order matters: the length at 12 and the data checksum at 8 both lie in the first 24
	// bytes, which the superblock checksum at 24 covers, so that one is written last. The image
	// must hold at least 28 bytes, or the subtraction wraps.
	put_le32(img, 12, unsigned(img.size() - 28));
	put_le32(img, 8, unsigned(::crc32(0, img.data() + 28, unsigned(img.size() - 28))));
	put_le32(img, 24, unsigned(::crc32(0, img.data(), 24)));
}

// An entry as the format describes it, encoded independently of the
// builder, so that names and lengths the builder refuses can be crafted.
bytes raw_entry(const std::string &name, const std::string &data, unsigned mode = 0777,
		long size_override = -1, long headerlen_override = -1)
{
	// Head of 12 bytes (magic, size, headerlen), padded name, end of 8 bytes (magic, mode), padded
	// data. A negative override means the true value is written. An override changes only the
	// field and never the bytes that follow, which is how an entry comes to lie about its length.
	bytes e(12, 0);
	put_le32(e, 0, 0x67a8c78d);
	put_le32(e, 4, size_override >= 0 ? unsigned(size_override) : unsigned(data.size()));
	size_t namepad = pad4(name.size() + 1);
	// Adding 8 does not disturb the rounding, so this equals namepad + 8. For "/ab" it is pad4(4 +
	// 8) = 12: 4 bytes of name and 8 of end.
	put_le32(e, 8, headerlen_override >= 0 ? unsigned(headerlen_override) : unsigned(pad4(name.size() + 1 + 8)));
	e.insert(e.end(), name.begin(), name.end());
	e.resize(12 + namepad, 0);
	bytes end(8);
	put_le32(end, 0, 0x68a8c78d);
	put_le32(end, 4, mode);
	e.insert(e.end(), end.begin(), end.end());
	e.insert(e.end(), data.begin(), data.end());
	e.resize(pad4(e.size()), 0);
	return e;
}

// Joins the entries behind a superblock with valid checksums, so a fault found in such an image
// comes from the entries themselves.
bytes raw_image(const std::vector<bytes> &entries, unsigned major = 1)
{
	bytes img(28, 0);
	put_le32(img, 0, 0x798fba79);
	img[16] = static_cast<unsigned char>(major);
	for (const auto &e : entries)
		img.insert(img.end(), e.begin(), e.end());
	reseal(img);
	return img;
}

// What a walk gave: the first fault, or envfs_ok, and the entries returned before it. Entries
// ahead of a bad one are kept.
struct walked {
	vexmoor::envfs_fault fault = vexmoor::envfs_ok;
	std::vector<file> files;
};

// Checks and walks an image held in a heap block of exactly its size.
walked walk(const bytes &img)
{
	walked w;
	// With the block no larger than the image, the address sanitizer reports a read even one byte
	// past the end, which spare vector capacity could hide. An empty image still gets one byte.
	std::unique_ptr<unsigned char[]> copy(new unsigned char[img.size() + !img.size()]);
	std::memcpy(copy.get(), img.data(), img.size());
	vexmoor::envfs_super sb;
	// The superblock check comes first because it fills sb for the later calls and rejects
	// anything under 28 bytes, so that the subtraction for the data area cannot wrap.
	w.fault = vexmoor::envfs_check_super(copy.get(), img.size(), sb);
	if (w.fault)
		return w;
	w.fault = vexmoor::envfs_check_data(sb, copy.get() + 28, img.size() - 28);
	if (w.fault)
		return w;
	vexmoor::envfs_cursor c;
	vexmoor::envfs_cursor_init(c, sb, copy.get() + 28);
	vexmoor::envfs_entry e;
	int ret;
	// envfs_next returns 1 for an entry, 0 at the end and -EIO on a fault, with the reason put in
	// w.fault.
	while ((ret = vexmoor::envfs_next(c, e, w.fault)) == 1) {
		file f{e.name, {}, e.is_link};
		// Copied by length, not as a C string, since file data may contain NULs; "/data/blob" even
		// starts with one.
		f.data.assign(reinterpret_cast<const char *>(e.data), e.size);
		if (f.link)
			f.data = f.data.c_str();  // the stored NUL ends the target
		w.files.push_back(f);
	}
	EXPECT_TRUE(ret == 0 || ret == -EIO) << ret;
	// The return value and the fault must agree: a reason is set exactly when the walk ends in
	// -EIO.
	EXPECT_EQ(ret == -EIO, w.fault != vexmoor::envfs_ok);
	return w;
}

// The name lengths exercise the padding: "/config" and its NUL fill 8 bytes exactly, while "/abc"
// needs 5 and is padded to 8. The blob's length is given explicitly because its literal begins
// with a NUL.
const std::vector<file> sample = {
	{"/bin/init", "#!/bin/sh\necho hello\n"},
	{"/abc", "x"},
	{"/config", ""},
	{"/bin/sh-link", "init", true},
	{"/data/blob", std::string("\0\1\2\3\4\5\6", 7)},
};

TEST(envfs_format, layout_of_entries_and_superblock)
{
	bytes img = build({{"/ab", "hello"}, {"/l", "/ab", true}});
	// Each entry is head, then padded name plus end, then padded data: "hello" takes 8 bytes, and
	// the target "/ab" with its NUL takes 4. That makes 28 + 32 + 28 = 88.
	ASSERT_EQ(img.size(), 28u + (12 + 12 + 8) + (12 + 12 + 4));
	EXPECT_EQ(le32(img, 0), 0x798fba79u);
	EXPECT_EQ(le32(img, 4), 0u) << "priority";
	EXPECT_EQ(le32(img, 12), img.size() - 28);
	EXPECT_EQ(img[16], 1);
	EXPECT_EQ(img[17], 0);
	EXPECT_EQ(le32(img, 20), 0u) << "flags";
	EXPECT_EQ(le32(img, 8), ::crc32(0, img.data() + 28, unsigned(img.size() - 28)));
	EXPECT_EQ(le32(img, 24), ::crc32(0, img.data(), 24));

	// A three-character name takes 12 + 4 + 8 bytes of header.
	size_t e = 28;
	EXPECT_EQ(le32(img, e), 0x67a8c78du);
	EXPECT_EQ(le32(img, e + 4), 5u);
	EXPECT_EQ(le32(img, e + 8), 12u);
	EXPECT_EQ(std::memcmp(&img[e + 12], "/ab", 4), 0) << "name and NUL, no padding needed";
	EXPECT_EQ(le32(img, e + 16), 0x68a8c78du);
	EXPECT_EQ(le32(img, e + 20), 0777u);
	EXPECT_EQ(std::memcmp(&img[e + 24], "hello\0\0\0", 8), 0) << "data zero-padded";

	// The link: target with its NUL, type bits in the mode.
	e += 32;
	EXPECT_EQ(le32(img, e + 4), 4u) << "target length plus 1";
	EXPECT_EQ(le32(img, e + 8), 12u);
	EXPECT_EQ(le32(img, e + 16), 0x68a8c78du);
	// The same value as the 0xa1ff that other tests write directly, as 0777 is 0x1ff.
	EXPECT_EQ(le32(img, e + 20), 0xa000u | 0777u);
	EXPECT_EQ(std::memcmp(&img[e + 24], "/ab", 4), 0);

	// The name length is passed without its NUL. Four characters need 5 bytes, padded to 8, so the
	// second call expects 12 + 8 + 8 = 28.
	EXPECT_EQ(vexmoor::envfs_entry_size(3, 5), 32u);
	EXPECT_EQ(vexmoor::envfs_entry_size(4, 0), 12u + 8 + 8);
}

TEST(envfs_format, builder_matches_the_independent_encoder)
{
	std::vector<bytes> raw;
	for (const auto &f : sample)
		raw.push_back(f.link ? raw_entry(f.name, f.data + '\0', 0xa1ff) : raw_entry(f.name, f.data));
	// Every byte is compared, padding included. The link's data gets an explicit NUL above because
	// the format counts it in the size.
	EXPECT_EQ(build(sample), raw_image(raw));
}

TEST(envfs_format, round_trip_and_identical_images)
{
	walked w = walk(build(sample));
	ASSERT_EQ(w.fault, vexmoor::envfs_ok);
	ASSERT_EQ(w.files.size(), sample.size());
	for (size_t i = 0; i < sample.size(); i++) {
		EXPECT_EQ(w.files[i].name, sample[i].name);
		EXPECT_EQ(w.files[i].data, sample[i].data) << sample[i].name;
		EXPECT_EQ(w.files[i].link, sample[i].link) << sample[i].name;
	}
	EXPECT_EQ(build(sample), build(sample));
	EXPECT_EQ(walk(build({})).files.size(), 0u) << "an empty tree is a valid image";
}

TEST(envfs_format, builder_refuses_what_does_not_fit_or_would_not_load)
{
	// One byte less than "/ab" with "hello" needs. With "hell" the entry takes 28 bytes and leaves
	// 3, too few for even an empty file. The refused calls must leave the builder usable, as the
	// final size of 56 shows.
	bytes buf(28 + 31);
	vexmoor::envfs_builder b;
	vexmoor::envfs_begin(b, buf.data(), buf.size());
	EXPECT_EQ(vexmoor::envfs_add_file(b, "/ab", "hello", 5), -ENOSPC) << "needs 32 bytes";
	EXPECT_EQ(vexmoor::envfs_add_file(b, "/ab", "hell", 4), 0);
	EXPECT_EQ(vexmoor::envfs_add_file(b, "/x", "", 0), -ENOSPC);
	EXPECT_EQ(vexmoor::envfs_finish(b), 28u + 28);
	for (const char *bad : {"/", "", "/a/../b", "/..", "//etc"}) {
		// Started afresh for each name, so that there is room for it and -EINVAL cannot be
		// confused with a lack of space.
		vexmoor::envfs_begin(b, buf.data(), buf.size());
		EXPECT_EQ(vexmoor::envfs_add_file(b, bad, "", 0), -EINVAL) << bad;
	}
}

TEST(envfs_format, faults_of_crafted_images)
{
	using vexmoor::envfs_fault;
	const bytes good = build(sample);
	// Leaves the old checksums in place, so the change must be caught by a checksum; resealed
	// below recomputes them, so the same kind of change gets through to the entry checks. In the
	// first entry, "/bin/init" pads to 12 bytes, which puts its end magic at 28 + 12 + 12 and its
	// data 8 bytes later.
	auto with = [&](auto change) {
		bytes b = good;
		change(b);
		return b;
	};
	auto resealed = [&](auto change) {
		bytes b = good;
		change(b);
		reseal(b);
		return b;
	};
	const std::string big(40, 'x');
	struct crafted {
		const char *what;
		bytes img;
		envfs_fault want;
		// How many entries the walk must return before it stops. It is nonzero for a fault only
		// where valid entries come first.
		size_t entries_before;
	} cases[] = {
		{"zeros", bytes(512, 0), vexmoor::envfs_bad_magic, 0},
		{"erased flash", bytes(512, 0xff), vexmoor::envfs_bad_magic, 0},
		{"shorter than a superblock", bytes(good.begin(), good.begin() + 27), vexmoor::envfs_truncated, 0},
		{"data area cut", bytes(good.begin(), good.end() - 1), vexmoor::envfs_truncated, 0},
		{"superblock byte changed", with([](bytes &b) { b[20] ^= 1; }), vexmoor::envfs_bad_super_crc, 0},
		{"priority changed", with([](bytes &b) { b[4] ^= 1; }), vexmoor::envfs_bad_super_crc, 0},
		{"a data byte changed", with([](bytes &b) { b[28 + 12 + 12 + 8] ^= 0x20; }), vexmoor::envfs_bad_data_crc, 0},
		{"inode magic", resealed([](bytes &b) { b[28] ^= 1; }), vexmoor::envfs_bad_inode_magic, 0},
		{"inode end magic", resealed([](bytes &b) { b[28 + 12 + 12] ^= 1; }), vexmoor::envfs_bad_inode_end, 0},
		{"size past the data area", raw_image({raw_entry("/a", "x", 0777, 0x7fffffff)}), vexmoor::envfs_bad_bounds, 0},
		{"size of 2^32-1", raw_image({raw_entry("/a", "x", 0777, 0xffffffff)}), vexmoor::envfs_bad_bounds, 0},
		{"size one byte past", raw_image({raw_entry("/a", "abcd", 0777, 5)}), vexmoor::envfs_bad_bounds, 0},
		{"headerlen past the data area", raw_image({raw_entry("/a", "x", 0777, -1, 0xfffffffc)}), vexmoor::envfs_bad_bounds, 0},
		{"headerlen shorter than the name", raw_image({raw_entry("/abcdefgh", "x", 0777, -1, 8)}), vexmoor::envfs_bad_bounds, 0},
		{"headerlen without room for the end", raw_image({raw_entry("/a", "x", 0777, -1, 4)}), vexmoor::envfs_bad_bounds, 0},
		{"half an inode at the end", [&] {
			 bytes b = good;
			 // The inode magic in little-endian order and a zero size: 8 bytes where a head needs
			 // 12. All sample entries are returned before the walk reaches it.
			 b.insert(b.end(), {0x8d, 0xc7, 0xa8, 0x67, 0, 0, 0, 0});
			 reseal(b);
			 return b;
		 }(),
		 vexmoor::envfs_bad_bounds, sample.size()},
		{"link target without its NUL", raw_image({raw_entry("/l", "abcd", 0xa1ff)}), vexmoor::envfs_bad_bounds, 0},
		{"empty link", raw_image({raw_entry("/l", "", 0xa1ff)}), vexmoor::envfs_bad_bounds, 0},
		{"empty name", raw_image({raw_entry("", "x")}), vexmoor::envfs_bad_name, 0},
		{"name /", raw_image({raw_entry("/", "x")}), vexmoor::envfs_bad_name, 0},
		{"absolute after the join", raw_image({raw_entry("//etc/passwd", "x")}), vexmoor::envfs_bad_name, 0},
		{"parent component", raw_image({raw_entry("/../x", "x")}), vexmoor::envfs_bad_name, 0},
		{"parent deeper down", raw_image({raw_entry("/ok", "1"), raw_entry("/a/b/../../../x", "x")}), vexmoor::envfs_bad_name, 1},
		{"name ..", raw_image({raw_entry("..", "x")}), vexmoor::envfs_bad_name, 0},
		{"trailing slash", raw_image({raw_entry("/dir/", "x")}), vexmoor::envfs_bad_name, 0},
		{"empty component", raw_image({raw_entry("/a//b", "x")}), vexmoor::envfs_bad_name, 0},
		{"dot component", raw_image({raw_entry("/.", "x")}), vexmoor::envfs_bad_name, 0},
		{"long name fits", raw_image({raw_entry("/" + big, "x")}), vexmoor::envfs_ok, 1},
		{"name without a leading slash", raw_image({raw_entry("bin/init", "x")}), vexmoor::envfs_ok, 1},
		{"a name of dots is a name", raw_image({raw_entry("/...", "x"), raw_entry("/.a/..b", "y")}), vexmoor::envfs_ok, 2},
	};
	for (const auto &c : cases) {
		walked w = walk(c.img);
		EXPECT_EQ(w.fault, c.want) << c.what;
		EXPECT_EQ(w.files.size(), c.entries_before) << c.what;
	}
}

TEST(envfs_format, messages)
{
	// The texts are compared exactly, newline included. Both magic faults share one text, and the
	// two checksum messages have no %s for a device name.
	EXPECT_STREQ(vexmoor::envfs_fault_message(vexmoor::envfs_bad_magic), "envfs: wrong magic on %s\n");
	EXPECT_STREQ(vexmoor::envfs_fault_message(vexmoor::envfs_bad_inode_magic), "envfs: wrong magic on %s\n");
	EXPECT_STREQ(vexmoor::envfs_fault_message(vexmoor::envfs_bad_super_crc), "wrong crc on env superblock\n");
	EXPECT_STREQ(vexmoor::envfs_fault_message(vexmoor::envfs_bad_data_crc), "wrong crc on env\n");
	EXPECT_STREQ(vexmoor::envfs_fault_message(vexmoor::envfs_bad_inode_end), "envfs: wrong inode_end_magic on %s\n");
}

TEST(envfs_format, version_0_images_have_no_inode_end)
{
	// headerlen covers only the name; every entry is a regular file.
	bytes e(12, 0);
	put_le32(e, 0, 0x67a8c78d);
	put_le32(e, 4, 3);
	// The name's 8 bytes alone; a version 1 entry would add 8 for the end.
	put_le32(e, 8, 8);
	const char name[8] = "/old";
	e.insert(e.end(), name, name + 8);
	e.insert(e.end(), {'a', 'b', 'c', 0});
	// The entry is used twice so that the walk must also step correctly over the first: 12 + 8 + 4
	// = 24 bytes.
	walked w = walk(raw_image({e, e}, 0));
	ASSERT_EQ(w.fault, vexmoor::envfs_ok);
	ASSERT_EQ(w.files.size(), 2u);
	EXPECT_EQ(w.files[0].name, "/old");
	EXPECT_EQ(w.files[0].data, "abc");
	EXPECT_FALSE(w.files[1].link);
}

// The path a loader would write: the directory, "/", the name without its
// leading "/" characters, then normalised as the file layer does.
std::string normalised_join(const std::string &dir, const std::string &name)
{
	size_t skip = name.find_first_not_of('/');
	std::string path = dir + "/" + (skip == std::string::npos ? "" : name.substr(skip));
	std::vector<std::string> parts;
	size_t i = 0;
	// Runs up to and including path.size(), so the last component is handled even without a slash
	// behind it; i then becomes size + 1 and ends the loop.
	while (i <= path.size()) {
		size_t j = path.find('/', i);
		if (j == std::string::npos)
			j = path.size();
		std::string c = path.substr(i, j - i);
		if (c == "..") {
			// A ".." at the root is dropped. For "/env" and "/../x" the parts go from env to none
			// to x, giving "/x", which is outside the directory.
			if (!parts.empty())
				parts.pop_back();
		} else if (!c.empty() && c != ".") {
			parts.push_back(c);
		}
		i = j + 1;
	}
	std::string out;
	for (const auto &c : parts)
		out += "/" + c;
	return out.empty() ? "/" : out;
}

TEST(envfs_format, mutated_images_never_leave_the_target)
{
	// The link's target climbs on purpose: only entry names are held to the target directory here.
	const bytes good = build({{"/bin/init", "script"}, {"/a/b/c", "xyz"}, {"/l", "../../x", true},
				  {"/data", std::string(100, 'd')}});
	const char *hostile[] = {"/..", "/../", "/a/..", "//x", "/./x", "/x/./..", "/"};
	// A fixed seed makes every run try the same images, so a failure can be repeated.
	std::mt19937 rng(4);
	size_t entries = 0;
	for (int round = 0; round < 4000; round++) {
		bytes img = good;
		int changes = 1 + rng() % 4;
		for (int k = 0; k < changes; k++) {
			// Never inside the superblock, so all changes land in the entries.
			size_t at = 28 + rng() % (img.size() - 28);
			switch (rng() % 4) {
			case 0:
				img[at] = static_cast<unsigned char>(rng());
				break;
			case 1:
				img[at] = rng() % 2 ? '/' : '.';
				break;
			case 2: {
				// A length field set to something near a boundary.
				size_t field = 28 + (rng() % ((img.size() - 28) / 4)) * 4;
				// Half the time the value is the number of bytes from this field to the end, give
				// or take 4, to probe off-by-one bounds. The field starts at least 4 bytes before
				// the end, so the result cannot go below zero.
				put_le32(img, field, unsigned(rng() % 2 ? img.size() - field + (rng() % 9) - 4 : rng()));
				break;
			}
			case 3: {
				const char *h = hostile[rng() % std::size(hostile)];
				// The NUL is copied too, so that a name can end right after the fragment; near the
				// end of the image the copy is cut short.
				size_t n = std::min(std::strlen(h) + 1, img.size() - at);
				std::memcpy(&img[at], h, n);
				break;
			}
			}
		}
		// One round in eight also cuts the image, to between 28 bytes and one less than its full
		// size.
		if (rng() % 8 == 0)
			img.resize(28 + rng() % (img.size() - 28));
		// Done after the cut, so that length and checksums match what is left; otherwise the walk
		// would stop at a checksum and never reach the changed entries.
		reseal(img);
		walked w = walk(img);
		for (const auto &f : w.files) {
			std::string path = normalised_join("/env", f.name);
			// rfind from position 0 is a prefix test. Entries returned before a fault are checked
			// as well, since a loader would already have written them.
			ASSERT_EQ(path.rfind("/env/", 0), 0u) << f.name << " -> " << path;
			ASSERT_NE(path, "/env") << f.name;
		}
		entries += w.files.size();
	}
	// Guards against a test that passes only because nearly every image was rejected.
	EXPECT_GT(entries, 1000u) << "the mutations should leave many entries walkable";
}

} // namespace

namespace {

// The default environment the build packed with the host tool: it checks and
// walks with the loader's code, and every entry is the file of defaultenv/.
TEST(envfs_default_environment, loads_with_the_loaders_code)
{
	bytes img(vexmoor::default_environment, vexmoor::default_environment + vexmoor::default_environment_size);
	ASSERT_GT(img.size(), 28u);
	EXPECT_EQ(le32(img, 24), ::crc32(0, img.data(), 24));
	EXPECT_EQ(le32(img, 8), ::crc32(0, img.data() + 28, unsigned(img.size() - 28)));
	walked w = walk(img);
	ASSERT_EQ(w.fault, vexmoor::envfs_ok);
	// The loop below looks only at entries in the image, so this count is what notices a file that
	// was not packed. It must change along with the number of files in defaultenv/.
	EXPECT_EQ(w.files.size(), 18u);
	for (const auto &f : w.files) {
		EXPECT_FALSE(f.link) << f.name;
		// The name is appended without a separator, so it has to begin with a slash.
		std::string path = std::string(VEXMOOR_SOURCE_DIR "/defaultenv") + f.name;
		FILE *in = std::fopen(path.c_str(), "rb");
		ASSERT_NE(in, nullptr) << path;
		std::string body;
		char buf[4096];
		size_t n;
		while ((n = std::fread(buf, 1, sizeof(buf), in)) > 0)
			body.append(buf, n);
		std::fclose(in);
		EXPECT_EQ(f.data, body) << f.name;
	}
}

} // namespace
