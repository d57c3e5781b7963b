// The ARM926EJ-S's MMU: the early flat mapping the start code switches on,
// and the final one of start-up level 6 (SDRAM cached in small pages,
// everything else uncached, the vector page, an invalid first page that
// catches null pointers). Built the same way in the simulation, whose
// coprocessor keeps the state (so the tables lie in its SDRAM too).

#include "cache.h"
#include "common.h"
#include "cp15.h"
#include "init.h"
#include "malloc.h"
#include "memory.h"

namespace vexmoor {

namespace {

constexpr unsigned long SZ_4K = 0x1000;
constexpr unsigned long SZ_16K = 0x4000;
constexpr unsigned long SZ_64K = 0x10000;
constexpr unsigned long SZ_1M = 0x100000;

// First-level descriptors: full access, section or second-level table.
constexpr u32 PMD_SECT_UNCACHED = 0xc02;
constexpr u32 PMD_SECT_CACHED = 0xc0e;
constexpr u32 PMD_TYPE_TABLE = 1;
constexpr unsigned PTRS_PER_PGD = 4096;
// Second-level (coarse) tables: 256 small pages of 4 KiB.
constexpr u32 PTE_TYPE_SMALL = 2;
constexpr unsigned PTRS_PER_PTE = 256;
constexpr unsigned long PTE_TABLE_SIZE = PTRS_PER_PTE * sizeof(u32);

// Domain 0 as manager: no permission checks.
constexpr u32 DOMAIN_MANAGER = 3;

constexpr unsigned long HIGH_VECTORS = 0xffff0000;

constinit u32 *ttb = nullptr;
constinit u32 pte_flags_cached = 0;
constinit u32 pte_flags_uncached = 0;

u32 *table_at(unsigned long addr)
{
	return reinterpret_cast<u32 *>(addr);
}

void create_sections(u32 *table, unsigned long first_mib, unsigned long mibs, u32 flags)
{
	for (unsigned long i = first_mib; i < first_mib + mibs && i < PTRS_PER_PGD; i++)
		table[i] = static_cast<u32>(i << 20) | flags;
}

// Replaces the section of the MiB holding virt by a second-level table of
// small pages with the same addresses and flags.
u32 *arm_create_pte(unsigned long virt, u32 flags)
{
	virt &= ~(SZ_1M - 1);
	auto *table = static_cast<u32 *>(xmemalign(PTE_TABLE_SIZE, PTE_TABLE_SIZE));
	for (unsigned i = 0; i < PTRS_PER_PTE; i++)
		table[i] = static_cast<u32>(virt + i * SZ_4K) | flags | PTE_TYPE_SMALL;
	ttb[virt >> 20] = static_cast<u32>(reinterpret_cast<unsigned long>(table)) | PMD_TYPE_TABLE;
	return table;
}

// The second-level entry of a page whose MiB has a table.
u32 *find_pte(unsigned long virt)
{
	u32 pmd = ttb[virt >> 20];
	if ((pmd & 3) != PMD_TYPE_TABLE)
		return nullptr;
	return table_at(pmd & ~(PTE_TABLE_SIZE - 1)) + ((virt >> 12) & (PTRS_PER_PTE - 1));
}

void flush_tables(unsigned long start, unsigned long size)
{
	cache_fns->dma_flush_range(start, start + size);
}

// A zeroed page with the vector block at its start, mapped cached at addr.
void create_vector_page(unsigned long addr)
{
	auto *page = static_cast<u8 *>(xmemalign(SZ_4K, SZ_4K));
	std::span<const u8> block = exception_vector_block();
	memset(page, 0, SZ_4K);
	memcpy(page, block.data(), block.size());
	if (u32 *pte = find_pte(addr))
		*pte = static_cast<u32>(reinterpret_cast<unsigned long>(page)) | pte_flags_cached | PTE_TYPE_SMALL;
}

// SDRAM in small pages, so that single pages can be remapped later: one
// 1 KiB table per MiB of the bank, all in one block.
void remap_bank_in_pages(const memory_bank &bank)
{
	unsigned long mibs = bank.size / SZ_1M;
	unsigned long size = mibs * PTE_TABLE_SIZE;
	auto *tables = static_cast<u32 *>(xmemalign(SZ_4K, size));

	for (unsigned long m = 0; m < mibs; m++) {
		unsigned long base = bank.start + m * SZ_1M;
		u32 *table = tables + m * PTRS_PER_PTE;
		for (unsigned i = 0; i < PTRS_PER_PTE; i++)
			table[i] = static_cast<u32>(base + i * SZ_4K) | pte_flags_cached | PTE_TYPE_SMALL;
	}
	for (unsigned long m = 0; m < mibs; m++)
		ttb[(bank.start >> 20) + m] =
			static_cast<u32>(reinterpret_cast<unsigned long>(tables + m * PTRS_PER_PTE)) | PMD_TYPE_TABLE;

	flush_tables(reinterpret_cast<unsigned long>(ttb), SZ_16K);
	flush_tables(reinterpret_cast<unsigned long>(tables), size);
	drain_write_buffer();
	tlb_invalidate();
}

} // namespace

void mmu_early_enable(u32 membase, u32 memsize, u32 table_addr)
{
	arm_set_cache_functions();
	set_ttbr(table_addr);
	set_domain(DOMAIN_MANAGER);

	u32 *table = table_at(table_addr);
	unsigned long mibs = (static_cast<unsigned long>(memsize) + SZ_1M - 1) / SZ_1M;
	create_sections(table, 0, PTRS_PER_PGD, PMD_SECT_UNCACHED);
	create_sections(table, membase >> 20, mibs, PMD_SECT_CACHED);
	cache_fns->mmu_cache_on();
}

int mmu_init()
{
	arm_set_cache_functions();
	pte_flags_cached = 0x55c;
	pte_flags_uncached = 0x550;

	if (get_cr() & CR_M) {
		ttb = table_at(get_ttbr() & ~(SZ_16K - 1));
		if (!request_sdram_region("ttb", reinterpret_cast<unsigned long>(ttb), SZ_16K))
			printf("mmu: Error: Can't request SDRAM region for ttb\n");
	} else {
		ttb = static_cast<u32 *>(xmemalign(SZ_64K, SZ_16K));
	}

	set_ttbr(static_cast<u32>(reinterpret_cast<unsigned long>(ttb)));
	set_domain(DOMAIN_MANAGER);
	create_sections(ttb, 0, PTRS_PER_PGD, PMD_SECT_UNCACHED);
	cache_fns->mmu_cache_flush();

	set_cr(get_cr() | CR_V);
	const bool high_vectors = get_cr() & CR_V;
	if (high_vectors) {
		arm_create_pte(HIGH_VECTORS, pte_flags_uncached);
		// The first page stays invalid: a null pointer access faults.
		u32 *first = arm_create_pte(0, pte_flags_uncached);
		first[0] = 0;
	} else {
		arm_create_pte(0, pte_flags_uncached);
	}
	create_vector_page(high_vectors ? HIGH_VECTORS : 0);

	for (memory_bank &bank : memory_banks) {
		create_sections(ttb, bank.start >> 20, bank.size >> 20, PMD_SECT_CACHED);
		cache_fns->mmu_cache_flush();
	}
	cache_fns->mmu_cache_on();

	for (memory_bank &bank : memory_banks)
		if (!(bank.start & (SZ_1M - 1)) && !(bank.size & (SZ_1M - 1)))
			remap_bank_in_pages(bank);
	return 0;
}
mmu_initcall(mmu_init);

} // namespace vexmoor
