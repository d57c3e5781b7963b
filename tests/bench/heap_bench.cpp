// Times one random workload of malloc, free and realloc on the loader's heap
// and on the host's malloc in the same run, and reports the loader heap's
// peak use of its malloc area. Figures only.
#include <sys/mman.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "malloc.h"

namespace {

constexpr size_t area_size = 256u << 20;
constexpr unsigned slots = 4096;
constexpr unsigned operations = 400000;
constexpr unsigned seed = 20410;

enum op_kind { OP_MALLOC, OP_FREE, OP_REALLOC };

struct op {
	unsigned slot;
	op_kind kind;
	size_t size;
};

struct heap {
	const char *name;
	void *(*malloc)(size_t);
	void (*free)(void *);
	void *(*realloc)(void *, size_t);
};

// Sizes spread evenly over the orders of magnitude from 8 bytes to 64 KiB;
// a free slot is filled, a used one is freed or resized, in random order.
std::vector<op> make_workload()
{
	std::mt19937 rng(seed);
	std::uniform_real_distribution<double> magnitude(std::log(8.0), std::log(65536.0));
	std::vector<bool> used(slots);
	std::vector<op> ops;
	ops.reserve(operations);

	for (unsigned i = 0; i < operations; i++) {
		unsigned slot = rng() % slots;
		size_t size = static_cast<size_t>(std::exp(magnitude(rng)));
		op_kind kind = OP_MALLOC;
		if (used[slot])
			kind = rng() % 3 ? OP_FREE : OP_REALLOC;
		used[slot] = kind != OP_FREE;
		ops.push_back({ slot, kind, size });
	}
	return ops;
}

struct result {
	double seconds;
	unsigned refused;
};

result run(const heap &h, const std::vector<op> &ops)
{
	std::vector<char *> slot(slots);
	unsigned refused = 0;

	auto begin = std::chrono::steady_clock::now();
	for (const op &o : ops) {
		char *&p = slot[o.slot];
		char *q = nullptr;
		switch (o.kind) {
		case OP_MALLOC:
			q = static_cast<char *>(h.malloc(o.size));
			break;
		case OP_REALLOC:
			q = static_cast<char *>(h.realloc(p, o.size));
			break;
		case OP_FREE:
			h.free(p);
			p = nullptr;
			continue;
		}
		if (!q) {
			// A refused realloc keeps the old block.
			refused++;
			continue;
		}
		// Touch the block as a user would.
		q[0] = 1;
		q[o.size - 1] = 1;
		p = q;
	}
	for (char *p : slot)
		h.free(p);
	auto end = std::chrono::steady_clock::now();

	return { std::chrono::duration<double>(end - begin).count(), refused };
}

} // namespace

int main()
{
	void *area = mmap(nullptr, area_size, PROT_READ | PROT_WRITE,
			  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
	if (area == MAP_FAILED) {
		perror("mmap");
		return 1;
	}
	vexmoor::mem_malloc_init(area, static_cast<char *>(area) + area_size - 1);

	const std::vector<op> ops = make_workload();
	const heap loader = { "loader heap", vexmoor::malloc, vexmoor::free, vexmoor::realloc };
	const heap host = { "host malloc", std::malloc, std::free, std::realloc };

	result mine = run(loader, ops);
	result theirs = run(host, ops);

	unsigned long peak = reinterpret_cast<unsigned long>(vexmoor::sbrk(0)) - vexmoor::mem_malloc_start();
	printf("workload: %u operations over %u slots, sizes 8 B to 64 KiB, seed %u\n", operations, slots,
	       seed);
	printf("%-12s %9.1f ms  (%u refused)\n", loader.name, mine.seconds * 1e3, mine.refused);
	printf("%-12s %9.1f ms  (%u refused)\n", host.name, theirs.seconds * 1e3, theirs.refused);
	printf("ratio loader/host: %.2f\n", mine.seconds / theirs.seconds);
	printf("loader heap peak use of its area: %lu bytes (%.1f MiB of %.1f MiB)\n", peak,
	       peak / 1048576.0, area_size / 1048576.0);
	return 0;
}
