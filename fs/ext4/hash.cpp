// ext2/3/4: the hashes of names in indexed directories (the legacy hash,
// half MD4 and TEA, each over signed or unsigned bytes), with the file
// system's seed, as the index was built with them.

#include "ext4.h"

#include <bit>

namespace vexmoor {

namespace {

// The legacy hash, over bytes taken as signed or unsigned chars.
template <typename Char> u32 legacy_hash(const char *name, size_t len)
{
	u32 hash0 = 0x12a3fe2d, hash1 = 0x37abe8f9;
	for (size_t i = 0; i < len; i++) {
		const int c = static_cast<Char>(name[i]);
		u32 hash = hash1 + (hash0 ^ static_cast<u32>(c * 7152373));
		if (hash & 0x80000000u)
			hash -= 0x7fffffff;
		hash1 = hash0;
		hash0 = hash;
	}
	return hash0 << 1;
}

// num words of message from the name's next bytes, padded with its length.
template <typename Char> void name_to_words(const char *msg, size_t len, u32 *buf, int num)
{
	u32 pad = static_cast<u32>(len) | static_cast<u32>(len) << 8;
	pad |= pad << 16;
	u32 val = pad;
	if (len > static_cast<size_t>(num) * 4)
		len = static_cast<size_t>(num) * 4;
	for (size_t i = 0; i < len; i++) {
		val = static_cast<u32>(static_cast<int>(static_cast<Char>(msg[i]))) + (val << 8);
		if (i % 4 == 3) {
			*buf++ = val;
			val = pad;
			num--;
		}
	}
	if (--num >= 0)
		*buf++ = val;
	while (--num >= 0)
		*buf++ = pad;
}

constexpr u32 md4_f(u32 x, u32 y, u32 z)
{
	return z ^ (x & (y ^ z));
}
constexpr u32 md4_g(u32 x, u32 y, u32 z)
{
	return (x & y) + ((x ^ y) & z);
}
constexpr u32 md4_h(u32 x, u32 y, u32 z)
{
	return x ^ y ^ z;
}

constexpr u32 MD4_K2 = 013240474631u;
constexpr u32 MD4_K3 = 015666365641u;

// Half of MD4's rounds over 8 words of message.
void half_md4_transform(u32 *buf, const u32 *in)
{
	u32 a = buf[0], b = buf[1], c = buf[2], d = buf[3];
	auto round = [](auto f, u32 &w, u32 x, u32 y, u32 z, u32 m, int s) {
		w = std::rotl(w + f(x, y, z) + m, s);
	};
	round(md4_f, a, b, c, d, in[0], 3);
	round(md4_f, d, a, b, c, in[1], 7);
	round(md4_f, c, d, a, b, in[2], 11);
	round(md4_f, b, c, d, a, in[3], 19);
	round(md4_f, a, b, c, d, in[4], 3);
	round(md4_f, d, a, b, c, in[5], 7);
	round(md4_f, c, d, a, b, in[6], 11);
	round(md4_f, b, c, d, a, in[7], 19);

	round(md4_g, a, b, c, d, in[1] + MD4_K2, 3);
	round(md4_g, d, a, b, c, in[3] + MD4_K2, 5);
	round(md4_g, c, d, a, b, in[5] + MD4_K2, 9);
	round(md4_g, b, c, d, a, in[7] + MD4_K2, 13);
	round(md4_g, a, b, c, d, in[0] + MD4_K2, 3);
	round(md4_g, d, a, b, c, in[2] + MD4_K2, 5);
	round(md4_g, c, d, a, b, in[4] + MD4_K2, 9);
	round(md4_g, b, c, d, a, in[6] + MD4_K2, 13);

	round(md4_h, a, b, c, d, in[3] + MD4_K3, 3);
	round(md4_h, d, a, b, c, in[7] + MD4_K3, 9);
	round(md4_h, c, d, a, b, in[2] + MD4_K3, 11);
	round(md4_h, b, c, d, a, in[6] + MD4_K3, 15);
	round(md4_h, a, b, c, d, in[1] + MD4_K3, 3);
	round(md4_h, d, a, b, c, in[5] + MD4_K3, 9);
	round(md4_h, c, d, a, b, in[0] + MD4_K3, 11);
	round(md4_h, b, c, d, a, in[4] + MD4_K3, 15);

	buf[0] += a;
	buf[1] += b;
	buf[2] += c;
	buf[3] += d;
}

// The Tiny Encryption Algorithm's 16 rounds over 4 words of message.
void tea_transform(u32 *buf, const u32 *in)
{
	constexpr u32 delta = 0x9e3779b9;
	u32 sum = 0;
	u32 b0 = buf[0], b1 = buf[1];
	const u32 a = in[0], b = in[1], c = in[2], d = in[3];
	for (int n = 0; n < 16; n++) {
		sum += delta;
		b0 += ((b1 << 4) + a) ^ (b1 + sum) ^ ((b1 >> 5) + b);
		b1 += ((b0 << 4) + c) ^ (b0 + sum) ^ ((b0 >> 5) + d);
	}
	buf[0] += b0;
	buf[1] += b1;
}

// The name in pieces of Words words, each mixed into buf by transform.
template <typename Char, int Words>
void hash_pieces(const char *name, size_t len, u32 buf[4], void (*transform)(u32 *, const u32 *))
{
	u32 in[Words];
	for (size_t off = 0; off < len; off += Words * 4) {
		name_to_words<Char>(name + off, len - off, in, Words);
		transform(buf, in);
	}
}

// The hash of one of the three kinds (DX_HASH_LEGACY, DX_HASH_HALF_MD4,
// DX_HASH_TEA) over the name's bytes as Char, from buf. Half MD4 hashes 32
// bytes at a time and gives the second word, TEA 16 bytes and the first.
template <typename Char>
u32 hash_of_kind(unsigned kind, const char *name, size_t len, u32 buf[4])
{
	switch (kind) {
	case DX_HASH_LEGACY:
		return legacy_hash<Char>(name, len);
	case DX_HASH_HALF_MD4:
		hash_pieces<Char, 8>(name, len, buf, half_md4_transform);
		return buf[1];
	default:
		hash_pieces<Char, 4>(name, len, buf, tea_transform);
		return buf[0];
	}
}

// Each unsigned version is its signed kind, three on.
constexpr unsigned DX_HASH_KINDS = 3;
static_assert(DX_HASH_LEGACY_UNSIGNED == DX_HASH_LEGACY + DX_HASH_KINDS &&
	      DX_HASH_HALF_MD4_UNSIGNED == DX_HASH_HALF_MD4 + DX_HASH_KINDS &&
	      DX_HASH_TEA_UNSIGNED == DX_HASH_TEA + DX_HASH_KINDS && DX_HASH_TEA == DX_HASH_KINDS - 1);

} // namespace

int ext4fs_dx_hash(unsigned version, const u32 seed[4], const char *name, size_t len, u32 *hash)
{
	if (version > DX_HASH_TEA_UNSIGNED)
		return -EINVAL;

	// MD4's starting words, unless the file system has a seed of its own.
	u32 buf[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
	if (seed[0] || seed[1] || seed[2] || seed[3])
		for (int i = 0; i < 4; i++)
			buf[i] = seed[i];

	u32 h = version < DX_HASH_KINDS
			? hash_of_kind<signed char>(version, name, len, buf)
			: hash_of_kind<unsigned char>(version - DX_HASH_KINDS, name, len, buf);
	// The lowest bit marks a continued hash in the index; the highest
	// value is kept for the end of a directory.
	h &= ~1u;
	if (h == 0xfffffffeu)
		h = 0xfffffffcu;
	*hash = h;
	return 0;
}

} // namespace vexmoor
