// cpuinfo: the processor's implementer, architecture, caches and control
// register, decoded from its identification registers.

#include "command.h"
#include "complete.h"
#include "cp15.h"
#include "stdio.h"

namespace vexmoor {

namespace {

// Decodes three processor registers into text. do_cpuinfo reads the main ID, cache type and
// control registers once, then hands fields of them to the helpers: implementer and architecture
// look at the main ID, and decode_cache takes one 12-bit cache description at a time. Values the
// helpers do not recognise come out as "Unknown".
struct implementer_name {
	u32 id;
	const char *name;
};

constexpr implementer_name implementers[] = {
	{0x41, "ARM"},
	{0x44, "Digital Equipment Corp."},
	{0x4d, "Motorola - Freescale Semiconductor Inc."},
	{0x56, "Marvell Semiconductor Inc."},
	{0x69, "Intel Corp."},
};

// Indexed by the architecture number; 0 is unknown.
constexpr const char *architectures[] = {
	"Unknown", "v3", "v4", "v4T", "v5", "v5T", "v5TE", "v5TEJ", "v6", "v7",
};

// The control register's bits from bit 0 up.
constexpr const char *cr_bit_names[] = {
	"M", "A", "C", "W", "P", "D", "L", "B", "S", "R", "F", "Z", "I", "V", "RR", "L4",
	"DT", "", "IT", "ST", "", "FI", "U", "XP", "VE", "EE", "L2", "", "TRE", "AFE", "TE",
};
// The loop in do_cpuinfo indexes this table with bits 0 to 30, so its limit and this count must
// change together.
static_assert(sizeof(cr_bit_names) / sizeof(cr_bit_names[0]) == 31);

const char *implementer(u32 mainid)
{
	for (const implementer_name &i : implementers)
		if (i.id == mainid >> 24)
			return i.name;
	return "Unknown";
}

unsigned architecture(u32 mainid)
{
	const u32 part = (mainid >> 12) & 0xf;
	const bool bit19 = mainid & (1 << 19);

	if (!part && !bit19)
		return 0;
	if (part == 7 && !bit19)
		return mainid & (1 << 23) ? 3 : 1;
	// The field counts from v4, hence the step of one into the table: 0x41129200 has field 2,
	// which gives index 3, "v4T".
	if (!bit19) {
		u32 field = (mainid >> 16) & 7;
		return field ? field + 1 : 0;
	}
	if (((mainid >> 16) & 0xf) == 0xf) {
		u32 mmfr0 = read_cpuid_mmfr0();
		u32 vmsa = mmfr0 & 0xf, pmsa = (mmfr0 >> 4) & 0xf;
		if (vmsa > 2 || pmsa > 2)
			return 9;
		if (vmsa == 2 || pmsa == 2)
			return 8;
	}
	return 0;
}

// For a field of 0x172 the line length is 1 << 5 = 32 bytes, and the size is 2 << 13 = 16384
// bytes. With bit 2 set the base is 3 instead of 2.
void decode_cache(u32 field)
{
	const int linelen = 1 << ((field & 3) + 3);
	const int mult = (field >> 2) & 1;
	const int size = (2 + mult) << (((field >> 6) & 7) + 8);

	if (((field >> 2) & 0xf) == 1)
		printf("no cache\n");
	else
		printf("%d bytes (linelen = %d)\n", size, linelen);
}

int do_cpuinfo(int argc, char *argv[])
{
	const u32 mainid = read_cpuid_id();
	const u32 cache = read_cpuid_cachetype();
	const u32 cr = get_cr();

	printf("implementer: %s\narchitecture: %s\n", implementer(mainid), architectures[architecture(mainid)]);

	if (cache & (1 << 24)) {
		printf("I-cache: ");
		decode_cache(cache & 0xfff);
		printf("D-cache: ");
		decode_cache((cache >> 12) & 0xfff);
	} else {
		printf("cache: ");
		decode_cache(cache & 0xfff);
	}

	printf("Control register: ");
	for (unsigned bit = 0; bit < 31; bit++)
		if (cr & (1u << bit))
			printf("%s ", cr_bit_names[bit]);
	printf("\n");
	return COMMAND_SUCCESS;
}

} // namespace

VEXMOOR_COMMAND(cpuinfo) = {
	.name = "cpuinfo",
	.cmd = do_cpuinfo,
	.complete = empty_complete,
	.usage = "Show info about CPU",
};

} // namespace vexmoor
