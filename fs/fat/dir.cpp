// FAT directories: walking the entries of the static root and of cluster
// chains, long-name sequences, short-name forms of path segments, path
// lookup, listing and the information of an entry.

#include <array>
#include <bit>

#include "ff.h"
#include "string.h"

namespace vexmoor {

constinit u16 LfnBuf[LFN_BUF_UNITS];
constexpr u8 LfnOfs[LFN_CHARS_PER_ENTRY] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// The short-name form of the segment being looked up: 11 name bytes and a
// flag byte. Shared like LfnBuf; valid within one operation.
constinit static u8 short_name_buf[12];
// Flag byte bits: the form lost characters and cannot be matched; the
// segment is the path's last.
constexpr u8 NS_LOSS = 0x01;
constexpr u8 NS_LAST = 0x04;

// Upper case of code page 437 characters 0x80 to 0xFF: the lower-case
// letters that have an upper-case letter in the page map to it, all other
// characters to themselves.
static constexpr std::array<u8, 128> cp437_upper = [] {
	std::array<u8, 128> t{};
	for (unsigned i = 0; i < t.size(); i++)
		t[i] = static_cast<u8>(0x80 + i);
	constexpr u8 pairs[][2] = {
		{0x81, 0x9A}, // u with diaeresis
		{0x82, 0x90}, // e with acute
		{0x84, 0x8E}, // a with diaeresis
		{0x86, 0x8F}, // a with ring
		{0x87, 0x80}, // c with cedilla
		{0x91, 0x92}, // ae
		{0x94, 0x99}, // o with diaeresis
		{0xA4, 0xA5}, // n with tilde
	};
	for (const auto &p : pairs)
		t[p[0] - 0x80] = p[1];
	return t;
}();

// What each ASCII character is in a name: one look-up a character instead
// of a test for each class (lookups run for every name listed).
constexpr u8 CH_FORBIDDEN = 0x01;	// "*:<>?|, 0x7F: no long name holds it
constexpr u8 CH_REPLACED = 0x02;	// +,;=[]: "_" in a short name
static constexpr std::array<u8, 128> char_class = [] {
	std::array<u8, 128> t{};
	constexpr char forbidden[] = "\"*:<>?|\x7f";
	constexpr char replaced[] = "+,;=[]";
	for (size_t i = 0; i + 1 < sizeof(forbidden); i++)
		t[static_cast<u8>(forbidden[i])] = CH_FORBIDDEN;
	for (size_t i = 0; i + 1 < sizeof(replaced); i++)
		t[static_cast<u8>(replaced[i])] = CH_REPLACED;
	return t;
}();

constexpr u32 ENTRIES_PER_SECTOR = FAT_SECTOR_SIZE / DIR_ENTRY_SIZE;
constexpr u16 NO_LFN = 0xFFFF;

u32 ld_clust(const FATFS *fs, const u8 *dir)
{
	u32 cl = ld_word(dir + DIR_CLUST_LO);
	if (fs->fs_type == FS_FAT32)
		cl |= static_cast<u32>(ld_word(dir + DIR_CLUST_HI)) << 16;
	return cl;
}

static u8 sum_sfn(const u8 *dir)
{
	u8 sum = 0;
	for (int i = 0; i < 11; i++)
		sum = static_cast<u8>((sum >> 1) + (sum << 7) + dir[i]);
	return sum;
}

// Positions at entry 0 of the directory starting at dj->sclust.
FRESULT dir_sdi(FF_DIR *dj)
{
	FATFS *fs = dj->fs;
	u32 clst = dj->sclust;

	dj->index = 0;
	if (clst == 1 || clst >= fs->n_fatent)
		return FR_INT_ERR;
	if (!clst && fs->fs_type == FS_FAT32) {
		clst = fs->dirbase;
		if (clst < 2 || clst >= fs->n_fatent)
			return FR_INT_ERR;
	}
	if (!clst) {
		// The static root area of FAT12/16.
		dj->clust = 0;
		dj->sect = fs->dirbase;
	} else {
		// A directory has no length of its own: its chain must end.
		if (FRESULT res = check_chain(fs, clst, 0); res != FR_OK)
			return res;
		dj->clust = clst;
		dj->sect = clust2sect(fs, clst);
	}
	dj->dir = fs->win;
	return FR_OK;
}

bool dir_seek(FF_DIR *dj, u32 clust, u16 index)
{
	FATFS *fs = dj->fs;
	u32 sect;
	if (!clust) {
		if (fs->fs_type == FS_FAT32 || index >= fs->n_rootdir)
			return false;
		sect = fs->dirbase + index / ENTRIES_PER_SECTOR;
	} else {
		sect = clust2sect(fs, clust);
		if (!sect)
			return false;
		sect += (index / ENTRIES_PER_SECTOR) & (fs->csize - 1u);
	}
	dj->clust = clust;
	dj->index = index;
	dj->sect = sect;
	dj->dir = fs->win + (index % ENTRIES_PER_SECTOR) * DIR_ENTRY_SIZE;
	return true;
}

// Moves to the next entry: FR_NO_FILE at the end of the directory.
FRESULT dir_next(FF_DIR *dj)
{
	FATFS *fs = dj->fs;
	const u32 i = dj->index + 1u;

	if (i > 0xFFFF || !dj->sect)
		return FR_NO_FILE;
	if (!(i % ENTRIES_PER_SECTOR)) {
		dj->sect++;
		if (!dj->clust) {
			if (i >= fs->n_rootdir)
				return FR_NO_FILE;
		} else if (!((i / ENTRIES_PER_SECTOR) & (fs->csize - 1u))) {
			const u32 clst = get_fat(fs, dj->clust);
			if (clst <= 1)
				return FR_INT_ERR;
			if (clst == 0xFFFFFFFF)
				return FR_DISK_ERR;
			if (clst >= fs->n_fatent)
				return FR_NO_FILE;
			dj->clust = clst;
			dj->sect = clust2sect(fs, clst);
		}
	}
	dj->index = static_cast<u16>(i);
	dj->dir = fs->win + (i % ENTRIES_PER_SECTOR) * DIR_ENTRY_SIZE;
	return FR_OK;
}

// The order number of a long-name entry, 0 when it is outside 1 to
// LFN_MAX_ORDER: a higher number would place characters beyond the longest
// name and the name buffer.
static u8 lfn_order(const u8 *dir)
{
	const u8 ord = dir[0] & static_cast<u8>(~LLE);
	return ord >= 1 && ord <= LFN_MAX_ORDER ? ord : 0;
}

// Walks the long-name entry's characters at their place in the name:
// take(i, wc) for each, which may stop the walk with false, and end(i) where
// the name ends (a zero character or the end of the entry marked last). A
// name that ends inside an entry that is not the last is false, as is a bad
// order number.
template <typename Take, typename End>
static bool lfn_chars(const u8 *dir, Take take, End end)
{
	const u8 ord = lfn_order(dir);
	if (!ord)
		return false;
	const bool last = dir[0] & LLE;
	size_t i = (ord - 1u) * LFN_CHARS_PER_ENTRY;
	for (size_t k = 0; k < LFN_CHARS_PER_ENTRY; k++) {
		const u16 wc = ld_word(dir + LfnOfs[k]);
		if (!wc)
			return last && end(i);
		if (!take(i, wc))
			return false;
		i++;
	}
	return !last || end(i);
}

// Whether the long-name entry's characters equal the segment in LfnBuf (of
// seg_len characters) at their place, ignoring case; the name must end
// exactly where the last entry ends.
static bool cmp_lfn(const u8 *dir, size_t seg_len)
{
	return lfn_chars(
		dir,
		[seg_len](size_t i, u16 wc) {
			return i < seg_len && ff_wtoupper(wc) == ff_wtoupper(LfnBuf[i]);
		},
		[seg_len](size_t i) { return i == seg_len; });
}

// Copies the long-name entry's characters into lfn (LFN_BUF_UNITS units)
// at their place; false when the name would pass the longest name or ends
// inside an entry that is not the last.
static bool pick_lfn(const u8 *dir, u16 *lfn)
{
	return lfn_chars(
		dir,
		[lfn](size_t i, u16 wc) {
			if (i >= LFN_MAX)
				return false;
			lfn[i] = wc;
			return true;
		},
		[lfn](size_t i) {
			lfn[i] = 0;
			return true;
		});
}

static bool is_lfn_entry(const u8 *dir)
{
	return (dir[DIR_ATTR] & AM_MASK) == AM_LFN;
}

static bool is_volume_label(const u8 *dir)
{
	return (dir[DIR_ATTR] & AM_VOL) && !is_lfn_entry(dir);
}

// One entry of a long-name sequence, which runs from the entry marked
// last (LLE, highest order number) down to order 1 before its short entry.
// Returns the order number the next entry must have, or 0xFF when the
// sequence is broken; take() compares or collects the entry's characters.
template <typename Take>
static u8 lfn_step(FF_DIR *dj, const u8 *dir, u8 ord, u8 *sum, Take take)
{
	u8 c = dir[0];
	if (c & LLE) {
		*sum = dir[LDIR_CHKSUM];
		c &= static_cast<u8>(~LLE);
		ord = c;
		dj->lfn_idx = dj->index;
	}
	return (c == ord && *sum == dir[LDIR_CHKSUM] && take()) ? static_cast<u8>(ord - 1) : 0xFF;
}

constexpr u64 EVERY_BYTE = 0x0101010101010101ull;

// Eight bytes as one word, the first in its low byte, and back.
static u64 load_bytes(const u8 *p)
{
	u64 w;
	__builtin_memcpy(&w, p, sizeof(w));
	if constexpr (std::endian::native == std::endian::big)
		w = __builtin_bswap64(w);
	return w;
}

static void store_bytes(u8 *p, u64 w)
{
	if constexpr (std::endian::native == std::endian::big)
		w = __builtin_bswap64(w);
	__builtin_memcpy(p, &w, sizeof(w));
}

// Bit 7 of each byte of w that is an ASCII capital, all bytes at once.
static u64 ascii_capitals(u64 w)
{
	const u64 low7 = w & (0x7F * EVERY_BYTE);
	const u64 from_a = low7 + (0x80 - 'A') * EVERY_BYTE;	// bit 7: at least 'A'
	const u64 past_z = low7 + (0x7F - 'Z') * EVERY_BYTE;	// bit 7: above 'Z'
	return from_a & ~past_z & ~w & (0x80 * EVERY_BYTE);
}

// Bit 0 of each byte of w from the first up to the last that is not zero.
static u64 bytes_to_last(u64 w)
{
	// Each byte's bits into its bit 0 (what moves in from the byte above
	// lands in bits that are dropped), then down into every byte below.
	w |= w >> 4;
	w |= w >> 2;
	w |= w >> 1;
	w &= EVERY_BYTE;
	w |= w >> 8;
	w |= w >> 16;
	w |= w >> 32;
	return w;
}

// The 8.3 name of a short entry as a listing shows it: body, "." and
// extension without their blanks, 0x05 as 0xE5, parts in lower case as
// their case flags say. Returns its length (at most 12). Every listed and
// looked-up entry comes here, most of them several times: the name is
// worked on as words, with no test of a byte (each would be a branch and,
// in the fuzz build, a call).
size_t shown_name(const u8 *dir, char *out)
{
	constexpr u64 BLANKS = 0x2020202020202020ull;
	u8 e[DIR_NTRES + 1];
	__builtin_memcpy(e, dir, sizeof(e));
	u64 body_bytes = load_bytes(e);
	u64 ext_bytes = e[8] | e[9] << 8 | e[10] << 16;
	// Each part is kept up to its last byte that is no blank.
	const u64 body_kept = bytes_to_last(body_bytes ^ BLANKS);
	const u64 ext_kept = bytes_to_last(ext_bytes ^ (BLANKS >> 40));
	const size_t body = static_cast<size_t>((body_kept * EVERY_BYTE) >> 56);
	const size_t ext = static_cast<size_t>((ext_kept * EVERY_BYTE) >> 56);
	// Lower case (a capital's bit 7 moved to bit 5), where the flags ask.
	const u64 body_lower = 0 - static_cast<u64>((e[DIR_NTRES] / NS_BODY_LOWER) & 1);
	const u64 ext_lower = 0 - static_cast<u64>((e[DIR_NTRES] / NS_EXT_LOWER) & 1);
	body_bytes |= (ascii_capitals(body_bytes) >> 2) & body_lower;
	ext_bytes |= (ascii_capitals(ext_bytes) >> 2) & ext_lower;
	// 0x05 stands for a first byte 0xE5 (0x05 is no blank: body >= 1).
	body_bytes ^= static_cast<u64>((((e[0] ^ 0x05u) - 1) >> 8) & 1) * (0x05 ^ DDE);
	body_bytes &= body_kept * 0xFF;
	ext_bytes &= ext_kept * 0xFF;

	// The body, then "." and the extension (zeros without one), then zeros.
	u8 text[16] = {};
	store_bytes(text, body_bytes);
	const size_t has_ext = (ext + 3) / 4;
	const u8 tail[4] = {static_cast<u8>('.' * has_ext), static_cast<u8>(ext_bytes),
			    static_cast<u8>(ext_bytes >> 8), static_cast<u8>(ext_bytes >> 16)};
	__builtin_memcpy(text + body, tail, sizeof(tail));
	__builtin_memcpy(out, text, 13);
	return body + ext + has_ext;
}

// Whether the segment in LfnBuf is, ignoring case, the name a listing shows
// for the short entry: a damaged short name (a leading or inner blank,
// lower-case bytes) that has no short form of its own is found by the
// name it is listed under.
static bool is_shown_name(const u8 *dir, size_t seg_len)
{
	// A shown name has at most 12 characters: a longer segment is none.
	char shown[13];
	if (seg_len > 12 || shown_name(dir, shown) != seg_len)
		return false;
	for (size_t i = 0; i < seg_len; i++)
		if (ff_wtoupper(static_cast<u8>(shown[i])) != ff_wtoupper(LfnBuf[i]))
			return false;
	return true;
}

// dir_find from the entry dj is at to the directory's end, or with `one` to
// the first short entry (the one name that starts there); FR_NO_FILE when
// the segment is not there.
static FRESULT dir_find_from(FF_DIR *dj, size_t seg_len, bool one)
{
	FATFS *fs = dj->fs;
	FRESULT res;
	u8 ord = 0xFF, sum = 0xFF;
	dj->lfn_idx = NO_LFN;
	do {
		if (move_window(fs, dj->sect) != FR_OK)
			return FR_DISK_ERR;
		fs->lookup_entries++;
		const u8 *dir = dj->dir;
		u8 c = dir[0];
		if (!c)
			return FR_NO_FILE;
		if (c == DDE || is_volume_label(dir)) {
			ord = 0xFF;
			dj->lfn_idx = NO_LFN;
		} else if (is_lfn_entry(dir)) {
			ord = lfn_step(dj, dir, ord, &sum, [&] { return cmp_lfn(dir, seg_len); });
		} else {
			if (!ord && sum == sum_sfn(dir))
				return FR_OK;
			if (!(dj->fn[11] & NS_LOSS) && !memcmp(dir, dj->fn, 11))
				return FR_OK;
			if (is_shown_name(dir, seg_len))
				return FR_OK;
			if (one)
				return FR_NO_FILE;
			ord = 0xFF;
			dj->lfn_idx = NO_LFN;
		}
		res = dir_next(dj);
	} while (res == FR_OK);
	return res;
}

FRESULT dir_match_one(FF_DIR *dj, size_t seg_len)
{
	return dir_find_from(dj, seg_len, true);
}

FRESULT dir_step_name(FF_DIR *dj, u8 *ord, u8 *sum, u16 *lfn, bool *has_lfn, dir_step *kind)
{
	FATFS *fs = dj->fs;
	if (move_window(fs, dj->sect) != FR_OK)
		return FR_DISK_ERR;
	fs->lookup_entries++;
	const u8 *dir = dj->dir;
	if (!dir[0])
		return FR_NO_FILE;
	// The rules of dir_find_from, so that an index has what a search finds.
	*kind = dir_step::STEP_OTHER;
	if (dir[0] == DDE || is_volume_label(dir)) {
		*ord = 0xFF;
		dj->lfn_idx = NO_LFN;
		return FR_OK;
	}
	if (is_lfn_entry(dir)) {
		*ord = lfn_step(dj, dir, *ord, sum, [&] { return pick_lfn(dir, lfn); });
		if (dir[0] & LLE)
			*kind = dir_step::STEP_LFN_START;
		return FR_OK;
	}
	*has_lfn = !*ord && *sum == sum_sfn(dir);
	*ord = 0xFF;
	dj->lfn_idx = NO_LFN;
	*kind = dir_step::STEP_SHORT;
	return FR_OK;
}

// Searches the directory for the segment in LfnBuf (seg_len characters)
// and its short form in dj->fn; dj->dir is the entry found. The first
// match in the directory's order, as a search from its start finds it,
// except that the name the listing of the directory has just reported is
// taken as it is (ls -l looks up each name it lists).
static FRESULT dir_find(FF_DIR *dj, size_t seg_len)
{
	FATFS *fs = dj->fs;
	// The name the listing is at (its chain was checked when it was opened).
	if (fs->hint.valid && fs->hint.sclust == dj->sclust) {
		dj->index = fs->hint.index;
		dj->clust = fs->hint.clust;
		dj->sect = fs->hint.sect;
		dj->dir = fs->win + (dj->index % ENTRIES_PER_SECTOR) * DIR_ENTRY_SIZE;
		if (FRESULT res = dir_find_from(dj, seg_len, true); res != FR_NO_FILE)
			return res;
	}
	// The directory's index: names looked up in any order (those of a
	// glob, sorted) cost one search of the directory, not one each.
	if (dir_index_find(dj, seg_len, name_hash(LfnBuf, seg_len)))
		return FR_OK;
	// The index only ever speeds up a match: what it does not have (or a
	// directory it could not index) is searched for from the start.
	if (FRESULT res = dir_sdi(dj); res != FR_OK)
		return res;
	return dir_find_from(dj, seg_len, false);
}

// What each byte of a path is to a segment: a name character (ff_convert
// makes it one), the end of the path (a control character), a separator, or
// a byte that no name holds. One look-up a byte (every lookup takes its
// last segment apart).
enum : u8 { SEG_NAME, SEG_END, SEG_SEPARATOR, SEG_BAD };
static_assert([] {
	for (unsigned b = 0; b < 256; b++)
		if (ff_convert(static_cast<u16>(b), 1) > 0xFF)
			return false;
	return true;
}(), "the short-name tables take the name characters of path bytes as bytes");
static constexpr std::array<u8, 256> seg_class = [] {
	std::array<u8, 256> t{};
	for (unsigned b = 0; b < 256; b++) {
		const u16 wc = ff_convert(static_cast<u16>(b), 1);
		if (b < 0x20)
			t[b] = SEG_END;
		else if (b == '/' || b == '\\')
			t[b] = SEG_SEPARATOR;
		else if (!wc || (wc < 0x80 && (char_class[wc] & CH_FORBIDDEN)))
			t[b] = SEG_BAD;
	}
	return t;
}();

// A name character's byte in the short form (0: none, as for blanks and
// dots, which are dropped), and whether the short form loses it.
struct short_byte {
	u8 c;
	u8 loss;
};
static constexpr std::array<short_byte, 256> short_form = [] {
	std::array<short_byte, 256> t{};
	for (unsigned c = 0; c < 256; c++) {
		if (c == ' ' || c == '.')
			t[c] = {0, NS_LOSS};
		else if (c >= 0x80)
			t[c] = {cp437_upper[(c - 0x80) & 0x7F], 0};
		else if (char_class[c] & CH_REPLACED)
			t[c] = {'_', NS_LOSS};
		else
			t[c] = {static_cast<u8>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c), 0};
	}
	return t;
}();

// Puts the short form of name characters from..to-1 of LfnBuf into out, at
// most room bytes; returns how many it put there, *flags gets NS_LOSS when
// a character was dropped or replaced.
static size_t short_part(size_t from, size_t to, u8 *out, size_t room, u8 *flags)
{
	size_t n = 0;
	u8 loss = 0;
	for (size_t i = from; i < to; i++) {
		const short_byte s = short_form[static_cast<u8>(LfnBuf[i])];
		loss |= s.loss;
		if (!s.c || n == room) {
			loss = NS_LOSS;
			continue;
		}
		out[n++] = s.c;
	}
	*flags |= loss;
	return n;
}

// Takes the next segment of *path into LfnBuf and its short form into
// dj->fn; *path moves past it and its separators. *seg_len receives its
// length.
static FRESULT create_name(FF_DIR *dj, const char **path, size_t *seg_len)
{
	const unsigned char *p = reinterpret_cast<const unsigned char *>(*path);
	size_t si = 0, di = 0;
	u8 cls;
	while ((cls = seg_class[p[si]]) == SEG_NAME) {
		if (di >= LFN_MAX)
			return FR_INVALID_NAME;
		LfnBuf[di++] = ff_convert(p[si++], 1);
	}
	if (cls == SEG_BAD)
		return FR_INVALID_NAME;
	u8 flags = 0;
	if (cls == SEG_SEPARATOR) {
		do
			si++;
		while (seg_class[p[si]] == SEG_SEPARATOR);
	}
	if (seg_class[p[si]] == SEG_END)
		flags |= NS_LAST;
	*path = reinterpret_cast<const char *>(p + si);

	while (di && (LfnBuf[di - 1] == ' ' || LfnBuf[di - 1] == '.'))
		di--;
	if (!di)
		return FR_EMPTY_NAME;
	LfnBuf[di] = 0;
	*seg_len = di;

	u8 *fn = dj->fn;
	memset(fn, ' ', 11);
	size_t start = 0;
	while (LfnBuf[start] == ' ' || LfnBuf[start] == '.')
		start++;
	if (start)
		flags |= NS_LOSS;
	size_t dot = di;
	for (size_t i = di; i > start; i--)
		if (LfnBuf[i - 1] == '.') {
			dot = i - 1;
			break;
		}

	if (!short_part(start, dot, fn, 8, &flags))
		flags |= NS_LOSS;
	if (dot < di)
		short_part(dot + 1, di, fn + 8, 3, &flags);
	if (fn[0] == DDE)
		fn[0] = 0x05;
	fn[11] = flags;
	return FR_OK;
}

FRESULT follow_path(FF_DIR *dj, const char *path)
{
	if (is_separator(static_cast<unsigned char>(*path)))
		path++;
	dj->sclust = 0;
	dj->fn = short_name_buf;
	dj->lfn = LfnBuf;
	dj->lfn_idx = NO_LFN;

	if (static_cast<unsigned char>(*path) < 0x20) {
		// The root directory itself, which has no entry.
		FRESULT res = dir_sdi(dj);
		dj->dir = nullptr;
		return res;
	}
	FATFS *fs = dj->fs;
	const unsigned levels = prefix_levels(fs->prefix, path);
	if (last_found(fs, path, levels, dj))
		return FR_OK;
	const char *const start = path;
	path += prefix_resume(fs, path, levels, dj);
	for (;;) {
		size_t seg_len;
		if (FRESULT res = create_name(dj, &path, &seg_len); res != FR_OK)
			return res;
		if (FRESULT res = dir_find(dj, seg_len); res != FR_OK)
			return res;
		if (dj->fn[11] & NS_LAST) {
			remember_found(fs, start, dj);
			return FR_OK;
		}
		if (!(dj->dir[DIR_ATTR] & AM_DIR))
			return FR_NOT_DIR;
		dj->sclust = ld_clust(fs, dj->dir);
		prefix_push(fs, start, static_cast<size_t>(path - start), dj->sclust);
	}
}

static void get_fileinfo(const FF_DIR *dj, FILINFO *fno)
{
	const u8 *dir = dj->dir;
	shown_name(dir, fno->fname);

	fno->fattrib = dir[DIR_ATTR];
	fno->fsize = ld_dword(dir + DIR_SIZE);
	fno->fclust = ld_clust(dj->fs, dir);
	fno->fdate = ld_word(dir + DIR_DATE);
	fno->ftime = ld_word(dir + DIR_TIME);

	if (!fno->lfname || !fno->lfsize)
		return;
	fno->lfname[0] = 0;
	if (dj->lfn_idx == NO_LFN)
		return;
	size_t len = 0;
	while (len < LFN_MAX && LfnBuf[len])
		len++;
	// A name that does not fit with its terminator is not given at all.
	if (len >= fno->lfsize)
		return;
	char *out = fno->lfname;
	for (size_t i = 0; i < len; i++)
		out[i] = static_cast<char>(ff_convert(LfnBuf[i], 0));
	out[len] = 0;
}

FRESULT f_opendir(FATFS *fs, FF_DIR *dj, const char *path)
{
	dj->fs = fs;
	if (FRESULT res = follow_path(dj, path); res != FR_OK)
		return res;
	if (dj->dir) {
		if (!(dj->dir[DIR_ATTR] & AM_DIR))
			return FR_NOT_DIR;
		dj->sclust = ld_clust(fs, dj->dir);
	}
	return dir_sdi(dj);
}

// The next entry to report: dj->dir, with dj->lfn_idx telling whether
// LfnBuf holds its long name. FR_NO_FILE at the end.
static FRESULT dir_read(FF_DIR *dj)
{
	FATFS *fs = dj->fs;
	u8 ord = 0xFF, sum = 0xFF;
	FRESULT res = FR_NO_FILE;

	dj->lfn_idx = NO_LFN;
	while (dj->sect) {
		if (move_window(fs, dj->sect) != FR_OK)
			return FR_DISK_ERR;
		const u8 *dir = dj->dir;
		u8 c = dir[0];
		if (!c)
			return FR_NO_FILE;
		if (c == DDE || (!is_lfn_entry(dir) && (c == '.' || is_volume_label(dir)))) {
			ord = 0xFF;
			dj->lfn_idx = NO_LFN;
		} else if (is_lfn_entry(dir)) {
			ord = lfn_step(dj, dir, ord, &sum, [&] { return pick_lfn(dir, LfnBuf); });
		} else {
			if (ord || sum != sum_sfn(dir))
				dj->lfn_idx = NO_LFN;
			return FR_OK;
		}
		res = dir_next(dj);
		if (res != FR_OK)
			return res;
	}
	return res;
}

FRESULT f_readdir(FF_DIR *dj, FILINFO *fno)
{
	dj->fn = short_name_buf;
	dj->lfn = LfnBuf;
	if (!fno)
		return dir_sdi(dj);

	fno->fname[0] = 0;
	const u32 clust = dj->clust, sect = dj->sect;
	const u16 index = dj->index;
	FRESULT res = dir_read(dj);
	if (res == FR_NO_FILE) {
		dj->sect = 0;
		return FR_OK;
	}
	if (res != FR_OK)
		return res;
	get_fileinfo(dj, fno);
	if (sect) {
		FATFS *fs = dj->fs;
		fs->hint.valid = true;
		fs->hint.sclust = dj->sclust;
		fs->hint.clust = clust;
		fs->hint.sect = sect;
		fs->hint.index = index;
	}
	res = dir_next(dj);
	if (res == FR_NO_FILE) {
		dj->sect = 0;
		return FR_OK;
	}
	return res;
}

FRESULT f_stat(FATFS *fs, const char *path, FILINFO *fno)
{
	FF_DIR dj{};
	dj.fs = fs;
	if (FRESULT res = follow_path(&dj, path); res != FR_OK)
		return res;
	if (!dj.dir)
		return FR_NO_FILE;
	get_fileinfo(&dj, fno);
	return FR_OK;
}

} // namespace vexmoor
