// The heap: boundary-tagged chunks, size-indexed bins with a bit map of the
// groups of bins that may hold chunks, a last-remainder chunk and a top chunk
// grown with sbrk over the malloc area. Memory is never given back.

#include <bit>

#include "common/dlmalloc.h"
#include "heap_poison.h"
#include "scope_exit.h"
#include "malloc.h"

namespace vexmoor {
namespace dlmalloc {
namespace {

constexpr size_t SIZE_SZ = layout::size_sz;
constexpr size_t MALLOC_ALIGNMENT = layout::alignment;
constexpr size_t MALLOC_ALIGN_MASK = layout::align_mask;
constexpr size_t MINSIZE = layout::minsize;

// Bit 0 of a size word: the previous chunk is in use. Bit 1 would mark a
// mapped chunk; there are none here, but it stays out of the size.
constexpr size_t PREV_INUSE = 1;
constexpr size_t SIZE_BITS = 3;

// Later growths of the top come in whole pages, so the break stays on a page
// boundary after the first one.
constexpr size_t PAGE_SIZE = 4096;

// Where chunks are aligned wider than the small bins are spaced, only every
// second small bin is used: the next possible chunk size is this many bins on.
constexpr unsigned SMALLBIN_STEP = MALLOC_ALIGNMENT / SMALLBIN_WIDTH;

constexpr unsigned NBLOCKS = NBINS / BINBLOCKWIDTH;
static_assert(NBLOCKS <= 32, "the bit map of bin groups is one 32-bit word");

constexpr unsigned LAST_REMAINDER_BIN = 1;

struct free_links {
	free_links *fd;
	free_links *bk;
};

// The words at the start of a chunk. prev_size belongs to the previous chunk
// while that one is in use (it is the end of its memory) and holds its size
// once it is free; links exist only while this chunk is free.
struct malloc_chunk {
	size_t prev_size;
	size_t size;
	free_links links;
};
static_assert(offsetof(malloc_chunk, links) == 2 * SIZE_SZ && 2 * SIZE_SZ == MALLOC_ALIGNMENT);
static_assert(sizeof(malloc_chunk) == MINSIZE);

constexpr uintptr_t NO_SBRK_BASE = ~uintptr_t(0);

struct heap_state {
	// Bin 0 is not a list (the top and the bit map are kept below), bin 1
	// holds the last remainder, the others hold free chunks by size.
	free_links bins[NBINS];
	// Size 0: the first request finds no room and grows the heap.
	malloc_chunk initial_top;
	malloc_chunk *top;
	u32 binblocks;
	uintptr_t sbrk_base;
	malloc_chunk *first_chunk;
	// False once the break was moved by someone else and the heap has a gap.
	bool contiguous;

	constexpr heap_state() : bins{}, initial_top{}, top(nullptr), binblocks(0), sbrk_base(0),
				 first_chunk(nullptr), contiguous(true)
	{
		init();
	}

	constexpr void init()
	{
		for (free_links &bin : bins) {
			bin.fd = &bin;
			bin.bk = &bin;
		}
		initial_top.prev_size = 0;
		initial_top.size = 0;
		top = &initial_top;
		binblocks = 0;
		sbrk_base = NO_SBRK_BASE;
		first_chunk = nullptr;
		contiguous = true;
	}
};

constinit heap_state av;

// The redzone behind every block, and the poisoning of the heap's memory:
// in the sanitizer build only the bytes a caller asked for are usable, the
// rest (chunk headers, the slack up to the chunk's end, the redzone, free
// chunks and the top) is poisoned. The allocator itself is built without
// the checker: it reads and writes its headers in poisoned memory.
constexpr size_t DEFAULT_REDZONE = heap_poisoning ? 2 * MALLOC_ALIGNMENT : 0;
constinit size_t redzone = DEFAULT_REDZONE;

void *chunk_malloc(size_t bytes);
void chunk_free(void *mem);

inline malloc_chunk *chunk_at(malloc_chunk *p, size_t offset)
{
	return reinterpret_cast<malloc_chunk *>(reinterpret_cast<char *>(p) + offset);
}

inline malloc_chunk *chunk_before(malloc_chunk *p, size_t offset)
{
	return reinterpret_cast<malloc_chunk *>(reinterpret_cast<char *>(p) - offset);
}

inline malloc_chunk *mem2chunk(void *mem)
{
	return reinterpret_cast<malloc_chunk *>(static_cast<char *>(mem) - 2 * SIZE_SZ);
}

inline void *chunk2mem(malloc_chunk *p)
{
	return &p->links;
}

inline malloc_chunk *links2chunk(free_links *l)
{
	// The links are where the chunk's memory starts (pinned above).
	return mem2chunk(l);
}

inline size_t chunksize(const malloc_chunk *p)
{
	return p->size & ~SIZE_BITS;
}

inline bool prev_inuse(const malloc_chunk *p)
{
	return p->size & PREV_INUSE;
}

// A chunk's in-use bit lives in the size word of the chunk after it.
inline bool inuse_at(malloc_chunk *p, size_t offset)
{
	return chunk_at(p, offset)->size & PREV_INUSE;
}

inline void set_inuse_at(malloc_chunk *p, size_t offset)
{
	chunk_at(p, offset)->size |= PREV_INUSE;
}

inline void set_head(malloc_chunk *p, size_t size)
{
	p->size = size;
}

inline void set_head_size(malloc_chunk *p, size_t size)
{
	p->size = (p->size & PREV_INUSE) | size;
}

inline void set_foot(malloc_chunk *p, size_t size)
{
	chunk_at(p, size)->prev_size = size;
}

inline free_links *bin_at(unsigned idx)
{
	return &av.bins[idx];
}

inline bool bin_empty(const free_links *bin)
{
	return bin->fd == bin;
}

inline void link_between(free_links *l, free_links *prev, free_links *next)
{
	l->bk = prev;
	l->fd = next;
	prev->fd = l;
	next->bk = l;
}

inline void unlink(malloc_chunk *p)
{
	free_links *fd = p->links.fd;
	free_links *bk = p->links.bk;
	fd->bk = bk;
	bk->fd = fd;
}

// The last-remainder bin never holds more than one chunk, so a chunk is the
// last remainder exactly when its forward link is that bin.
inline bool is_last_remainder(malloc_chunk *p)
{
	return p->links.fd == bin_at(LAST_REMAINDER_BIN);
}

inline void clear_last_remainder()
{
	free_links *lr = bin_at(LAST_REMAINDER_BIN);
	lr->fd = lr;
	lr->bk = lr;
}

inline void set_last_remainder(malloc_chunk *p)
{
	free_links *lr = bin_at(LAST_REMAINDER_BIN);
	link_between(&p->links, lr, lr);
}

// Puts a free chunk into the bin for its size: at the front of a small bin,
// in order of size (largest first) in a large one.
void frontlink(malloc_chunk *p, size_t size)
{
	unsigned idx = bin_index(size);
	free_links *bin = bin_at(idx);

	av.binblocks |= 1u << (idx / BINBLOCKWIDTH);
	if (size < MAX_SMALLBIN_SIZE) {
		link_between(&p->links, bin, bin->fd);
		return;
	}

	free_links *next = bin->fd;
	while (next != bin && chunksize(links2chunk(next)) > size)
		next = next->fd;
	link_between(&p->links, next->bk, next);
}

// Chunk bodies are whole words, aligned: copies and clears go by words. A
// copy runs upwards, so it may move a block down over itself.
void zero_words(void *mem, size_t bytes)
{
	size_t *w = static_cast<size_t *>(mem);
	for (size_t i = 0; i < bytes / sizeof(size_t); i++)
		w[i] = 0;
}

void copy_words(void *dest, const void *src, size_t bytes)
{
	size_t *d = static_cast<size_t *>(dest);
	const size_t *s = static_cast<const size_t *>(src);
	for (size_t i = 0; i < bytes / sizeof(size_t); i++)
		d[i] = s[i];
}

// Cuts nb bytes off the front of the chunk p of the given size, which is no
// longer in any bin; the rest becomes the last remainder.
void *split_to_last_remainder(malloc_chunk *p, size_t size, size_t nb)
{
	malloc_chunk *rest = chunk_at(p, nb);
	size_t rest_size = size - nb;

	set_head(p, nb | PREV_INUSE);
	set_last_remainder(rest);
	set_head(rest, rest_size | PREV_INUSE);
	set_foot(rest, rest_size);
	return chunk2mem(p);
}

void *take_whole(malloc_chunk *p, size_t size)
{
	set_inuse_at(p, size);
	return chunk2mem(p);
}

bool block_is_empty(unsigned block)
{
	for (unsigned i = block * BINBLOCKWIDTH; i < (block + 1) * BINBLOCKWIDTH; i++)
		if (i > LAST_REMAINDER_BIN && !bin_empty(bin_at(i)))
			return false;
	return true;
}

// The smallest chunk of the bins from idx upwards that holds nb bytes,
// skipping the groups of bins that the bit map shows empty.
void *search_bins(unsigned idx, size_t nb)
{
	unsigned block = idx / BINBLOCKWIDTH;

	while (block < NBLOCKS) {
		u32 marked = av.binblocks & (~0u << block);
		if (!marked)
			return nullptr;
		unsigned next_block = static_cast<unsigned>(std::countr_zero(marked));
		if (next_block != block) {
			block = next_block;
			idx = block * BINBLOCKWIDTH;
		}

		for (; idx < (block + 1) * BINBLOCKWIDTH; idx++) {
			free_links *bin = bin_at(idx);
			for (free_links *l = bin->bk; l != bin; l = l->bk) {
				malloc_chunk *victim = links2chunk(l);
				size_t victim_size = chunksize(victim);
				if (victim_size < nb)
					continue;
				unlink(victim);
				if (victim_size - nb >= MINSIZE)
					return split_to_last_remainder(victim, victim_size, nb);
				return take_whole(victim, victim_size);
			}
		}

		// The bit is cleared only here, when a search finds the group empty.
		if (block_is_empty(block))
			av.binblocks &= ~(1u << block);
		block++;
	}
	return nullptr;
}

// Grows the top so that it holds nb bytes and a minimum chunk beyond them.
// Leaves the heap as it is when the malloc area cannot give the memory; the
// caller sees that from the size of the top.
void malloc_extend_top(size_t nb)
{
	malloc_chunk *old_top = av.top;
	size_t old_top_size = chunksize(old_top);
	char *old_end = reinterpret_cast<char *>(old_top) + old_top_size;

	// nb is at most a little above max_request: these sums do not wrap,
	// but the result may be too large to pass to sbrk.
	size_t sbrk_size = nb + MINSIZE;
	if (av.sbrk_base != NO_SBRK_BASE)
		sbrk_size = (sbrk_size + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1);
	if (sbrk_size > max_request)
		return;

	char *brk = static_cast<char *>(sbrk(static_cast<ptrdiff_t>(sbrk_size)));
	if (!brk)
		return;
	// Whatever this growth brings is the heap's: unusable until handed out.
	scope_exit poison_growth([&] {
		heap_poison(brk, static_cast<size_t>(static_cast<char *>(sbrk(0)) - brk));
	});

	if (old_top != &av.initial_top && brk == old_end) {
		set_head(old_top, (old_top_size + sbrk_size) | PREV_INUSE);
		return;
	}

	// A new stretch (the first growth, or the break was moved by someone
	// else): its first chunk is aligned (the two words in front of the
	// memory are one alignment, so the chunk and its memory align alike),
	// its end is brought to a page boundary with a second, small sbrk.
	size_t front = (0 - reinterpret_cast<uintptr_t>(brk)) & MALLOC_ALIGN_MASK;
	char *start = brk + front;
	size_t end_pad = (0 - reinterpret_cast<uintptr_t>(start + sbrk_size)) & (PAGE_SIZE - 1);
	size_t top_size;
	if (sbrk(static_cast<ptrdiff_t>(front + end_pad)))
		top_size = sbrk_size + end_pad;
	else
		// The area ends within that page: use what came.
		top_size = (sbrk_size - front) & ~MALLOC_ALIGN_MASK;

	malloc_chunk *new_top = reinterpret_cast<malloc_chunk *>(start);
	av.top = new_top;
	set_head(new_top, top_size | PREV_INUSE);

	if (old_top == &av.initial_top) {
		av.sbrk_base = reinterpret_cast<uintptr_t>(brk);
		av.first_chunk = new_top;
		return;
	}

	// Fence the old top off with two in-use words at its end, so that its
	// neighbours never look past it, and free the rest of it.
	av.contiguous = false;
	size_t keep = (old_top_size - 3 * SIZE_SZ) & ~MALLOC_ALIGN_MASK;
	set_head_size(old_top, keep);
	chunk_at(old_top, keep)->size = SIZE_SZ | PREV_INUSE;
	chunk_at(old_top, keep + SIZE_SZ)->size = SIZE_SZ | PREV_INUSE;
	if (keep >= MINSIZE)
		chunk_free(chunk2mem(old_top));
}

// Gives p the size nb out of the given size (p is no longer in any bin) and
// frees the rest when it makes a chunk of its own.
void *trim_chunk(malloc_chunk *p, size_t size, size_t nb)
{
	if (size - nb >= MINSIZE) {
		malloc_chunk *rest = chunk_at(p, nb);
		set_head_size(p, nb);
		set_head(rest, (size - nb) | PREV_INUSE);
		set_inuse_at(rest, size - nb);
		chunk_free(chunk2mem(rest));
	} else {
		set_head_size(p, size);
		set_inuse_at(p, size);
	}
	return chunk2mem(p);
}


void *chunk_malloc(size_t bytes)
{
	if (bytes > max_request)
		return nullptr;

	size_t nb = layout::request2size(bytes);
	unsigned idx = bin_index(nb);

	if (nb < MAX_SMALLBIN_SIZE) {
		// The exact bin, then the next size, which leaves too little to
		// split off.
		const unsigned candidates[] = { idx, idx + SMALLBIN_STEP };
		for (unsigned i : candidates) {
			free_links *bin = bin_at(i);
			if (bin_empty(bin))
				continue;
			malloc_chunk *victim = links2chunk(bin->bk);
			size_t victim_size = chunksize(victim);
			// On a wide layout the next bin of the largest small size is
			// a large one; its chunks are split further on.
			if (victim_size - nb >= MINSIZE)
				continue;
			unlink(victim);
			return take_whole(victim, victim_size);
		}
		idx += SMALLBIN_STEP;
	} else {
		// nb's own bin from its smallest chunk up: a close fit is taken
		// whole; a chunk that would leave a remainder ends the scan, and
		// the search of the bins goes on from this bin.
		free_links *bin = bin_at(idx);
		bool larger_here = false;
		for (free_links *l = bin->bk; l != bin; l = l->bk) {
			malloc_chunk *victim = links2chunk(l);
			size_t victim_size = chunksize(victim);
			if (victim_size < nb)
				continue;
			if (victim_size - nb >= MINSIZE) {
				larger_here = true;
				break;
			}
			unlink(victim);
			return take_whole(victim, victim_size);
		}
		if (!larger_here)
			idx++;
	}

	free_links *lr = bin_at(LAST_REMAINDER_BIN);
	if (!bin_empty(lr)) {
		malloc_chunk *victim = links2chunk(lr->fd);
		size_t victim_size = chunksize(victim);
		clear_last_remainder();
		if (victim_size >= nb && victim_size - nb >= MINSIZE)
			return split_to_last_remainder(victim, victim_size, nb);
		if (victim_size >= nb)
			return take_whole(victim, victim_size);
		frontlink(victim, victim_size);
	}

	if (void *mem = search_bins(idx, nb))
		return mem;

	if (chunksize(av.top) < nb + MINSIZE) {
		malloc_extend_top(nb);
		if (chunksize(av.top) < nb + MINSIZE)
			return nullptr;
	}

	malloc_chunk *victim = av.top;
	size_t rest = chunksize(victim) - nb;
	set_head(victim, nb | PREV_INUSE);
	av.top = chunk_at(victim, nb);
	set_head(av.top, rest | PREV_INUSE);
	return chunk2mem(victim);
}

void chunk_free(void *mem)
{
	if (!mem)
		return;

	malloc_chunk *p = mem2chunk(mem);
	heap_poison(&p->size, chunksize(p));
	size_t head = p->size;
	size_t size = head & ~SIZE_BITS;
	malloc_chunk *next = chunk_at(p, size);
	size_t next_size = chunksize(next);

	if (next == av.top) {
		size += next_size;
		if (!(head & PREV_INUSE)) {
			size_t prev_size = p->prev_size;
			p = chunk_before(p, prev_size);
			size += prev_size;
			unlink(p);
		}
		set_head(p, size | PREV_INUSE);
		av.top = p;
		return;
	}

	set_head(next, next_size);

	bool in_last_remainder = false;
	if (!(head & PREV_INUSE)) {
		size_t prev_size = p->prev_size;
		p = chunk_before(p, prev_size);
		size += prev_size;
		if (is_last_remainder(p))
			in_last_remainder = true;
		else
			unlink(p);
	}

	if (!inuse_at(next, next_size)) {
		size += next_size;
		bool next_is_lr = is_last_remainder(next);
		unlink(next);
		if (next_is_lr && !in_last_remainder) {
			set_last_remainder(p);
			in_last_remainder = true;
		}
	}

	set_head(p, size | PREV_INUSE);
	set_foot(p, size);
	if (!in_last_remainder)
		frontlink(p, size);
}

void *chunk_realloc(void *oldmem, size_t bytes)
{
	if (bytes > max_request)
		return nullptr;
	if (!oldmem)
		return chunk_malloc(bytes);

	size_t nb = layout::request2size(bytes);
	malloc_chunk *oldp = mem2chunk(oldmem);
	size_t oldsize = chunksize(oldp);

	if (oldsize >= nb)
		return trim_chunk(oldp, oldsize, nb);

	malloc_chunk *next = chunk_at(oldp, oldsize);
	bool next_is_top = next == av.top;
	size_t next_size = 0;
	if (next_is_top || !inuse_at(next, chunksize(next)))
		next_size = chunksize(next);

	// Forwards, into the following free chunk or the top.
	if (next_is_top) {
		if (oldsize + next_size >= nb + MINSIZE) {
			size_t total = oldsize + next_size;
			set_head_size(oldp, nb);
			av.top = chunk_at(oldp, nb);
			set_head(av.top, (total - nb) | PREV_INUSE);
			return oldmem;
		}
	} else if (next_size && oldsize + next_size >= nb) {
		unlink(next);
		return trim_chunk(oldp, oldsize + next_size, nb);
	}

	// Backwards, into a preceding free chunk, with the following one if
	// that is needed too; the data moves down.
	if (!prev_inuse(oldp)) {
		malloc_chunk *prev = chunk_before(oldp, oldp->prev_size);
		size_t prev_size = chunksize(prev);
		void *newmem = chunk2mem(prev);
		size_t total = prev_size + oldsize + next_size;

		if (next_is_top && total >= nb + MINSIZE) {
			unlink(prev);
			copy_words(newmem, oldmem, oldsize - SIZE_SZ);
			set_head_size(prev, nb);
			av.top = chunk_at(prev, nb);
			set_head(av.top, (total - nb) | PREV_INUSE);
			return newmem;
		}
		if (!next_is_top && next_size && total >= nb) {
			unlink(next);
			unlink(prev);
			copy_words(newmem, oldmem, oldsize - SIZE_SZ);
			return trim_chunk(prev, total, nb);
		}
		if (prev_size + oldsize >= nb) {
			unlink(prev);
			copy_words(newmem, oldmem, oldsize - SIZE_SZ);
			return trim_chunk(prev, prev_size + oldsize, nb);
		}
	}

	void *newmem = chunk_malloc(bytes);
	if (!newmem)
		return nullptr;

	// The new chunk may be the one right after the old (the top grew into
	// place): then the two are one block and nothing is copied.
	malloc_chunk *newp = mem2chunk(newmem);
	if (newp == chunk_at(oldp, oldsize))
		return trim_chunk(oldp, oldsize + chunksize(newp), nb);

	copy_words(newmem, oldmem, oldsize - SIZE_SZ);
	chunk_free(oldmem);
	return newmem;
}

void *chunk_memalign(size_t alignment, size_t bytes)
{
	if (bytes > max_request || !alignment || (alignment & (alignment - 1)))
		return nullptr;
	if (alignment <= MALLOC_ALIGNMENT)
		return chunk_malloc(bytes);
	if (alignment < MINSIZE)
		alignment = MINSIZE;

	size_t nb = layout::request2size(bytes);
	size_t request;
	if (__builtin_add_overflow(nb, alignment, &request) ||
	    __builtin_add_overflow(request, MINSIZE, &request))
		return nullptr;

	void *mem = chunk_malloc(request);
	if (!mem)
		return nullptr;

	malloc_chunk *p = mem2chunk(mem);
	uintptr_t addr = reinterpret_cast<uintptr_t>(mem);
	if (addr & (alignment - 1)) {
		// Move the start up to the next aligned place, one alignment
		// further if the gap left behind could not be a chunk, and free
		// the gap.
		void *aligned = reinterpret_cast<void *>((addr + alignment - 1) & ~(alignment - 1));
		malloc_chunk *q = mem2chunk(aligned);
		size_t lead = static_cast<size_t>(reinterpret_cast<char *>(q) - reinterpret_cast<char *>(p));
		if (lead < MINSIZE) {
			q = chunk_at(q, alignment);
			lead += alignment;
		}
		size_t size = chunksize(p) - lead;
		set_head(q, size | PREV_INUSE);
		set_inuse_at(q, size);
		set_head_size(p, lead);
		chunk_free(chunk2mem(p));
		p = q;
	}

	size_t size = chunksize(p);
	if (size - nb >= MINSIZE) {
		malloc_chunk *rest = chunk_at(p, nb);
		set_head(rest, (size - nb) | PREV_INUSE);
		set_head_size(p, nb);
		chunk_free(chunk2mem(rest));
	}
	return chunk2mem(p);
}

void *chunk_calloc(size_t bytes)
{
	malloc_chunk *old_top = av.top;
	size_t old_top_size = chunksize(old_top);

	void *mem = chunk_malloc(bytes);
	if (!mem)
		return nullptr;

	// Memory the top gained from sbrk came zero-filled; only what was in
	// the top before needs clearing.
	malloc_chunk *p = mem2chunk(mem);
	size_t csize = chunksize(p);
	if (p == old_top && csize > old_top_size)
		csize = old_top_size;
	zero_words(mem, csize - SIZE_SZ);
	return mem;
}

// The chunk's own size word up to the next chunk's: all of it poisoned, and
// then the bytes asked for made usable again.
void mark_in_use(void *mem, size_t bytes)
{
	if (!mem)
		return;
	malloc_chunk *p = mem2chunk(mem);
	heap_poison(&p->size, chunksize(p));
	heap_unpoison(mem, bytes);
}

// Asks alloc for the request with the redzone behind it (none when that
// passes the largest request) and marks what the caller may use.
template <typename Alloc>
void *allocate(size_t bytes, Alloc alloc)
{
	size_t total;
	if (bytes > max_request || __builtin_add_overflow(bytes, redzone, &total) || total > max_request)
		return nullptr;
	void *mem = alloc(total);
	mark_in_use(mem, bytes);
	return mem;
}

} // namespace

size_t chunk_size_of(const void *mem)
{
	return chunksize(mem2chunk(const_cast<void *>(mem)));
}

void reset()
{
	av.init();
}

#ifdef VEXMOOR_SIM
const char *verify()
{
	malloc_chunk *top = av.top;
	uintptr_t lo = reinterpret_cast<uintptr_t>(av.first_chunk);
	uintptr_t hi = reinterpret_cast<uintptr_t>(top);
	size_t limit = (hi - lo) / MINSIZE + 1;
	size_t binned = 0;

	if (!bin_empty(bin_at(0)))
		return "bin 0 holds chunks";

	for (unsigned i = LAST_REMAINDER_BIN; i < NBINS; i++) {
		free_links *bin = bin_at(i);
		size_t before = ~size_t(0);
		size_t count = 0;
		for (free_links *l = bin->fd; l != bin; l = l->fd) {
			if (++count > limit)
				return "a bin's list does not close";
			if (l->fd->bk != l || l->bk->fd != l)
				return "broken free-list links";
			malloc_chunk *p = links2chunk(l);
			uintptr_t addr = reinterpret_cast<uintptr_t>(p);
			size_t size = chunksize(p);
			if (top == &av.initial_top || (av.contiguous && (addr < lo || addr >= hi)))
				return "free chunk outside the heap";
			if (size < MINSIZE || (size & MALLOC_ALIGN_MASK))
				return "free chunk of a bad size";
			if (chunk_at(p, size) != top && inuse_at(p, size))
				return "chunk in a bin is marked in use";
			if (chunk_at(p, size) == top)
				return "free chunk next to the top";
			if (chunk_at(p, size)->prev_size != size)
				return "free chunk's end does not repeat its size";
			if (!prev_inuse(p))
				return "two free chunks side by side";
			if (i == LAST_REMAINDER_BIN) {
				if (count > 1)
					return "more than one last remainder";
			} else {
				if (bin_index(size) != i)
					return "free chunk in the wrong bin";
				if (!(av.binblocks & (1u << (i / BINBLOCKWIDTH))))
					return "bin with chunks not marked in the bit map";
				if (size > before)
					return "large bin out of order";
			}
			before = size;
			binned++;
		}
	}

	if (top == &av.initial_top)
		return chunksize(top) ? "initial top has a size" : nullptr;
	if (!prev_inuse(top))
		return "chunk before the top is free";
	if (chunksize(top) < MINSIZE || (chunksize(top) & MALLOC_ALIGN_MASK))
		return "top of a bad size";
	if (reinterpret_cast<char *>(chunk_at(top, chunksize(top))) > static_cast<char *>(sbrk(0)))
		return "top runs past the break";
	if (!av.contiguous)
		return nullptr;

	size_t walked_free = 0;
	for (malloc_chunk *p = av.first_chunk; p != top;) {
		size_t size = chunksize(p);
		if (size < MINSIZE || (size & MALLOC_ALIGN_MASK))
			return "chunk of a bad size";
		malloc_chunk *next = chunk_at(p, size);
		if (reinterpret_cast<uintptr_t>(next) > hi)
			return "chunk runs past the top";
		if (!inuse_at(p, size))
			walked_free++;
		p = next;
	}
	if (walked_free != binned)
		return "free chunks missing from the bins";
	return nullptr;
}

size_t in_use()
{
	if (av.top == &av.initial_top || !av.contiguous)
		return 0;
	size_t total = 0;
	for (malloc_chunk *p = av.first_chunk; p != av.top;) {
		size_t size = chunksize(p);
		if (inuse_at(p, size))
			total += size;
		p = chunk_at(p, size);
	}
	return total;
}
#endif


size_t set_redzone(size_t bytes)
{
	size_t old = redzone;
	if (heap_poisoning)
		redzone = (bytes + MALLOC_ALIGN_MASK) & ~MALLOC_ALIGN_MASK;
	return old;
}

#ifdef VEXMOOR_HEAP_POISON
bool find_chunk(const void *addr, heap_place *place)
{
	const uintptr_t a = reinterpret_cast<uintptr_t>(addr);
	malloc_chunk *top = av.top;
	if (top == &av.initial_top || a < reinterpret_cast<uintptr_t>(av.first_chunk))
		return false;
	for (malloc_chunk *p = av.first_chunk;;) {
		size_t size = chunksize(p);
		uintptr_t start = reinterpret_cast<uintptr_t>(p);
		if (size < MINSIZE || (size & MALLOC_ALIGN_MASK))
			return false;
		// The chunk's memory runs from its own size word to the next one.
		if (a < start + SIZE_SZ + size) {
			place->mem = static_cast<const char *>(chunk2mem(p));
			place->usable = size - SIZE_SZ;
			place->in_use = p != top && inuse_at(p, size);
			return true;
		}
		if (p == top || !av.contiguous)
			return false;
		p = chunk_at(p, size);
	}
}
#endif

} // namespace dlmalloc

using namespace dlmalloc;

void *malloc(size_t bytes)
{
	return allocate(bytes, [](size_t n) { return chunk_malloc(n); });
}

void free(void *mem)
{
	chunk_free(mem);
}

void *realloc(void *oldmem, size_t bytes)
{
	return allocate(bytes, [=](size_t n) { return chunk_realloc(oldmem, n); });
}

void *memalign(size_t alignment, size_t bytes)
{
	return allocate(bytes, [=](size_t n) { return chunk_memalign(alignment, n); });
}

void *calloc(size_t n, size_t size)
{
	size_t bytes;
	if (n > max_request || __builtin_mul_overflow(n, size, &bytes))
		return nullptr;
	return allocate(bytes, [](size_t total) { return chunk_calloc(total); });
}

} // namespace vexmoor
