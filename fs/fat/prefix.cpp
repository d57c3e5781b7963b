// The directories of the last path a FAT lookup followed, and the entry
// it found: a lookup whose path starts like the last one goes on from the
// deepest directory they share. Compares path texts only, never the volume.

#include "ff.h"
#include "string.h"

namespace vexmoor {

// How many levels of the last lookup's path this path starts with: a
// level's text starts with those of the levels above it, so they match from
// the top down to some level. strncmp stops at the end of the path (the text
// holds no 0).
unsigned prefix_levels(const path_prefix &pp, const char *path)
{
	unsigned lo = 0, hi = pp.levels;
	// Most often the path is in the same directory as the last one.
	if (hi && !strncmp(path, pp.text, pp.ends[hi - 1]))
		lo = hi;
	while (lo < hi) {
		const unsigned mid = (lo + hi + 1) / 2;
		if (strncmp(path, pp.text, pp.ends[mid - 1]))
			hi = mid - 1;
		else
			lo = mid;
	}
	return lo;
}

// The deepest of the first `levels` directories of the last lookup's path
// (those this path starts with, prefix_levels) where a segment follows:
// dj->sclust becomes that directory (the root without one) and the bytes of
// the path it covers are returned (0: none). The volume is read only, so
// what a path names does not change while it is mounted.
size_t prefix_resume(FATFS *fs, const char *path, unsigned levels, FF_DIR *dj)
{
	path_prefix &pp = fs->prefix;
	for (unsigned k = levels; k > 0; k--) {
		const size_t end = pp.ends[k - 1];
		const unsigned char next = static_cast<unsigned char>(path[end]);
		if (next < 0x20 || is_separator(next))
			continue;
		pp.levels = static_cast<u8>(k);
		pp.found = false;
		dj->sclust = pp.sclust[k - 1];
		return end;
	}
	pp.levels = 0;
	pp.found = false;
	dj->sclust = 0;
	return 0;
}

// Records that the first `end` bytes of path (up to and with a segment's
// separators) name the directory sclust; the levels before it are those of
// the same path.
void prefix_push(FATFS *fs, const char *path, size_t end, u32 sclust)
{
	path_prefix &pp = fs->prefix;
	pp.found = false;
	if (pp.levels >= PREFIX_LEVELS || end > PREFIX_TEXT)
		return;
	const size_t from = pp.levels ? pp.ends[pp.levels - 1] : 0;
	memcpy(pp.text + from, path + from, end - from);
	pp.ends[pp.levels] = static_cast<u16>(end);
	pp.sclust[pp.levels] = sclust;
	pp.levels++;
}

// The entry found for the same path last time, when it still reads. The
// path starts with the text of `levels` levels (prefix_levels); the found
// path's text starts with that of all levels (remember_found), so only
// what follows them is compared.
bool last_found(FATFS *fs, const char *path, unsigned levels, FF_DIR *dj)
{
	path_prefix &pp = fs->prefix;
	if (!pp.found || levels != pp.levels)
		return false;
	const size_t from = levels ? pp.ends[levels - 1] : 0;
	if (strncmp(path + from, pp.text + from, pp.found_len - from) || path[pp.found_len])
		return false;
	dj->sclust = pp.found_sclust;
	if (!dir_seek(dj, pp.found_clust, pp.found_index) || move_window(fs, dj->sect) != FR_OK)
		return false;
	return true;
}

void remember_found(FATFS *fs, const char *path, const FF_DIR *dj)
{
	path_prefix &pp = fs->prefix;
	const size_t len = strlen(path);
	pp.found = false;
	// The text before the levels' end is theirs and stays as it is.
	const size_t from = pp.levels ? pp.ends[pp.levels - 1] : 0;
	if (len > PREFIX_TEXT || len < from)
		return;
	memcpy(pp.text + from, path + from, len - from);
	pp.found = true;
	pp.found_len = static_cast<u16>(len);
	pp.found_index = dj->index;
	pp.found_clust = dj->clust;
	pp.found_sclust = dj->sclust;
}

} // namespace vexmoor
