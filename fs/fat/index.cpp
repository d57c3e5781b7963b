// Directory indexes: where each name of a directory starts, by the hash of
// its upper-case form, made by one walk of the directory the first time a
// name is searched for in it, so that lookups in any order (the sorted
// names of a glob) do not search the directory again for each name. An
// index only finds candidates: each is checked against the entries.

#include "ff.h"
#include "malloc.h"
#include "scope_exit.h"
#include "string.h"

namespace vexmoor {

// The hash of a name as lookups compare it: case folded by ff_wtoupper.
u32 name_hash(const u16 *name, size_t len)
{
	u32 h = 2166136261u;
	for (size_t i = 0; i < len; i++) {
		const u16 c = ff_wtoupper(name[i]);
		h = (h ^ (c & 0xFF)) * 16777619u;
		h = (h ^ (c >> 8)) * 16777619u;
	}
	return h;
}

namespace {

int key_order(const void *a, const void *b)
{
	const auto *x = static_cast<const dir_index_key *>(a);
	const auto *y = static_cast<const dir_index_key *>(b);
	if (x->hash != y->hash)
		return x->hash < y->hash ? -1 : 1;
	return x->index < y->index ? -1 : x->index > y->index;
}

void release(FATFS *fs, dir_index &ix)
{
	fs->index_keys -= ix.count;
	free(ix.keys);
	ix = {};
}

// The slot for a new index: a free one, or the one used longest ago.
dir_index &free_slot(FATFS *fs)
{
	dir_index *oldest = &fs->indexes[0];
	for (dir_index &ix : fs->indexes) {
		if (ix.state == dir_index::UNUSED)
			return ix;
		if (ix.used < oldest->used)
			oldest = &ix;
	}
	release(fs, *oldest);
	return *oldest;
}

// Makes room for one more key among all indexes by dropping those of other
// directories, oldest first; false when even that is not enough.
bool room_for_key(FATFS *fs, const dir_index &building)
{
	while (fs->index_keys >= DIR_INDEX_KEYS_MAX) {
		dir_index *oldest = nullptr;
		for (dir_index &ix : fs->indexes)
			if (&ix != &building && ix.count && (!oldest || ix.used < oldest->used))
				oldest = &ix;
		if (!oldest)
			return false;
		release(fs, *oldest);
	}
	return true;
}

struct key_list {
	dir_index_key *keys = nullptr;
	u32 count = 0;
	u32 cap = 0;
};

bool add_key(FATFS *fs, const dir_index &building, key_list &l, u32 hash, u32 clust, u16 index)
{
	if (!room_for_key(fs, building))
		return false;
	if (l.count == l.cap) {
		const u32 cap = l.cap ? l.cap * 2 : 64;
		size_t bytes;
		if (__builtin_mul_overflow(static_cast<size_t>(cap), sizeof(dir_index_key), &bytes))
			return false;
		auto *grown = static_cast<dir_index_key *>(realloc(l.keys, bytes));
		if (!grown)
			return false;
		l.keys = grown;
		l.cap = cap;
	}
	l.keys[l.count++] = {.hash = hash, .clust = clust, .index = index};
	fs->index_keys++;
	return true;
}

// Walks the directory dj names from its start and keys every name a
// search could match there: the complete long name of a short entry (at
// the first entry of its sequence) and the name a listing shows for the
// short entry (at the short entry). false when the walk fails or the keys
// do not fit; then nothing is kept.
bool build(FF_DIR *dj, dir_index &ix)
{
	FATFS *fs = dj->fs;
	FF_DIR w = *dj;
	if (dir_sdi(&w) != FR_OK)
		return false;

	key_list l;
	// What was counted belongs to this index until it is dropped.
	scope_exit undo([&] {
		fs->index_keys -= l.count;
		free(l.keys);
	});
	u16 lfn[LFN_BUF_UNITS];
	u8 ord = 0xFF, sum = 0xFF;
	u32 seq_clust = 0;
	u16 seq_index = 0;
	for (;;) {
		const u32 clust = w.clust;
		const u16 index = w.index;
		bool has_lfn = false;
		dir_step kind;
		FRESULT res = dir_step_name(&w, &ord, &sum, lfn, &has_lfn, &kind);
		if (res == FR_NO_FILE)
			break;
		if (res != FR_OK)
			return false;
		if (kind == dir_step::STEP_LFN_START) {
			seq_clust = clust;
			seq_index = index;
		} else if (kind == dir_step::STEP_SHORT) {
			if (has_lfn) {
				size_t len = 0;
				while (len < LFN_MAX && lfn[len])
					len++;
				if (!add_key(fs, ix, l, name_hash(lfn, len), seq_clust, seq_index))
					return false;
			}
			char shown[13];
			const size_t n = shown_name(w.dir, shown);
			u16 wide[13];
			for (size_t i = 0; i < n; i++)
				wide[i] = static_cast<u8>(shown[i]);
			if (!add_key(fs, ix, l, name_hash(wide, n), clust, index))
				return false;
		}
		res = dir_next(&w);
		if (res == FR_NO_FILE)
			break;
		if (res != FR_OK)
			return false;
	}
	qsort(l.keys, l.count, sizeof(*l.keys), key_order);
	undo.release();
	ix.keys = l.keys;
	ix.count = l.count;
	return true;
}

dir_index *index_of(FATFS *fs, u32 sclust)
{
	for (dir_index &ix : fs->indexes)
		if (ix.state != dir_index::UNUSED && ix.sclust == sclust)
			return &ix;
	return nullptr;
}

} // namespace

bool dir_index_find(FF_DIR *dj, size_t seg_len, u32 h)
{
	FATFS *fs = dj->fs;
	dir_index *ix = index_of(fs, dj->sclust);
	if (!ix) {
		// The segment is in LfnBuf, which the walk does not touch.
		// An index that could not be made (too many names for the keys
		// left, or a walk that failed) leaves the directory to searches.
		ix = &free_slot(fs);
		ix->sclust = dj->sclust;
		ix->state = build(dj, *ix) ? dir_index::INDEXED : dir_index::NOT_INDEXED;
	}
	ix->used = ++fs->index_clock;
	if (ix->state != dir_index::INDEXED)
		return false;

	// The first key of the hash, then the others in the directory's order.
	u32 lo = 0, hi = ix->count;
	while (lo < hi) {
		const u32 mid = lo + (hi - lo) / 2;
		if (ix->keys[mid].hash < h)
			lo = mid + 1;
		else
			hi = mid;
	}
	for (u32 i = lo; i < ix->count && ix->keys[i].hash == h; i++) {
		const dir_index_key &k = ix->keys[i];
		if (dir_seek(dj, k.clust, k.index) && dir_match_one(dj, seg_len) == FR_OK)
			return true;
	}
	return false;
}

void dir_index_drop(FATFS *fs)
{
	for (dir_index &ix : fs->indexes)
		release(fs, ix);
	fs->index_keys = 0;
}

} // namespace vexmoor
