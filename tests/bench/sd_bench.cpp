// Reads 64 MiB from a simulated SD card (SD 2.0 high capacity, behind the
// simulated SSP port and the "mxs_mci" driver, controller clock 96 MHz)
// through /dev/disk0 and through its partition /dev/disk0.0, and prints
// for each: the simulated bus time against the limit of a 4-bit bus at the
// card clock in force, the card commands issued against the minimum, and
// the wall-clock throughput. Figures only.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "clk.h"
#include "clock.h"
#include "driver.h"
#include "fcntl.h"
#include "fs-driver.h"
#include "globalvar.h"
#include "mach/mci.h"
#include "malloc.h"
#include "mci.h"
#include "partition.h"
#include "sim/bus.h"
#include "sim/options.h"
#include "sim/sdcard.h"
#include "sim/ssp.h"

namespace vexmoor {
int mxs_mci_driver_register();
}

namespace {

constexpr uint64_t MiB = 1024 * 1024;
constexpr uint64_t amount = 64 * MiB;
// Room for both passes: the partition ends at sector 2048 + 131072 = 133120, which is 65 MiB into
// the image, and the whole-disk pass stops at 64 MiB.
constexpr uint64_t image_size = 80 * MiB;
constexpr uint32_t part_first = 2048;          // sectors
// 131072 sectors of 512 bytes, exactly the amount read, so the second pass ends on the partition's
// last byte. A smaller value would make run() report a failed read.
constexpr uint32_t part_sectors = 64 * 2048;   // 64 MiB
constexpr uint64_t controller_rate = 96000000;
constexpr size_t chunk_bytes = 65536;

uint64_t counter;
uint64_t read_counter()
{
	// Time moves by one tick per call and not with the host, so waits in the driver depend on how
	// often the clock is polled. With the usual clocksource arithmetic a tick is 1024000 >> 10 =
	// 1000 ns.
	return ++counter;
}

vexmoor::clocksource bench_clock = {
	.shift = 10,
	.mult = 1024000,
	.read = read_counter,
	.cycle_last = 0,
	.mask = ~0ull,
};

uint64_t rate()
{
	// Must agree with the rate given to clk_fixed() in setup(), or the model and the driver would
	// derive different card clocks.
	return controller_rate;
}

// The port stays in port for the bench run.
bool setup(sim::sdcard *card, sim::model_ptr &port)
{
	constexpr size_t malloc_size = 64u << 20;
	void *area = mmap(nullptr, malloc_size, PROT_READ | PROT_WRITE,
			  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
	if (area == MAP_FAILED)
		return false;
	// The end argument is the last byte of the area, hence the - 1.
	vexmoor::mem_malloc_init(area, static_cast<char *>(area) + malloc_size - 1);
	if (vexmoor::init_clock(&bench_clock) != 0)
		std::abort(); // the set-up every use relies on
	sim::set_board_options(sim::options{});
	if (vexmoor::platform_init() || vexmoor::fs_bus_init() ||
	    vexmoor::init_fs() || vexmoor::ramfs_init() || vexmoor::devfs_init() ||
	    vexmoor::dos_partition_init())
		return false;
	// The order matters: /dev can be made only once a root is mounted, and devfs needs that
	// directory as its mount point.
	if (vexmoor::mount("none", "ramfs", "/") || vexmoor::mkdir("/dev", 0) ||
	    vexmoor::mount("none", "devfs", "/dev"))
		return false;

	port = sim::make_ssp_model(sim::ssp0_base, card, rate);
	// Static, like pdata below, so that the pointers handed over stay valid after setup() returns.
	static struct vexmoor::clk_lookup lookup = {};
	lookup.physbase = sim::ssp0_base;
	lookup.clk = vexmoor::clk_fixed("ssp0", static_cast<int>(controller_rate));
	vexmoor::clkdev_add(&lookup);
	static vexmoor::mxs_mci_platform_data pdata = {6, 0x300000, 400000, 25000000};
	// The driver is registered before the device is added, so the device can be bound at once; the
	// return below treats a device left without a driver as a failed set-up.
	if (vexmoor::mci_init() || vexmoor::mxs_mci_driver_register())
		return false;
	vexmoor::device_d *dev = vexmoor::add_generic_device("mxs_mci", 0, nullptr, sim::ssp0_base, 0x2000,
							     vexmoor::IORESOURCE_MEM, &pdata);
	return dev && dev->driver;
}

void run(const char *path, sim::sdcard *card)
{
	int fd = vexmoor::open(path, O_RDONLY);
	if (fd < 0) {
		std::printf("%s: cannot open (%d)\n", path, fd);
		return;
	}
	std::vector<uint8_t> buf(1 << 20);
	// A copy, because the counters run on over the card's whole life: each figure below is the
	// difference across this pass.
	sim::sd_stats before = card->stats();
	auto t0 = std::chrono::steady_clock::now();
	uint64_t done = 0;
	while (done < amount) {
		ssize_t n = vexmoor::read(fd, buf.data(), buf.size());
		// End of file counts as a failure too. The figures are then still printed, for the bytes
		// read so far.
		if (n <= 0) {
			std::printf("%s: read failed at %llu (%zd)\n", path, static_cast<unsigned long long>(done), n);
			break;
		}
		done += static_cast<uint64_t>(n);
	}
	auto t1 = std::chrono::steady_clock::now();
	(void)vexmoor::close(fd); // read only: nothing to write back
	const sim::sd_stats &after = card->stats();

	double wall = std::chrono::duration<double>(t1 - t0).count();
	double bus_s = static_cast<double>(after.bus_ns - before.bus_ns) / 1e9;
	// The last clock set stands for the whole pass. At 25000000 Hz, 64 MiB take 134217728 clocks,
	// a limit of 5.369 s.
	uint64_t clock = after.last_clock_hz;
	// Four data lines at the card clock: two clocks a byte, nothing else.
	double limit_s = static_cast<double>(done) * 2 / static_cast<double>(clock);
	uint64_t commands = after.commands - before.commands;
	// Rounded up, so a partial chunk counts as one. The full 64 MiB give 1024 chunks, a minimum of
	// 2048 commands.
	uint64_t chunks = (done + chunk_bytes - 1) / chunk_bytes;
	std::printf("%s: %llu MiB read\n", path, static_cast<unsigned long long>(done / MiB));
	std::printf("  simulated bus time %.3f s; 4-bit limit at %llu Hz %.3f s: %.1f %% of the bus limit\n",
		    bus_s, static_cast<unsigned long long>(clock), limit_s, 100 * limit_s / bus_s);
	std::printf("  card commands %llu (read %llu, stop %llu); minimum %llu for 64 KiB chunks "
		    "(read and stop each), 2 for one transfer\n",
		    static_cast<unsigned long long>(commands),
		    static_cast<unsigned long long>(after.per_command[18] - before.per_command[18]),
		    static_cast<unsigned long long>(after.per_command[12] - before.per_command[12]),
		    static_cast<unsigned long long>(2 * chunks));
	std::printf("  blocks read %llu; protocol errors %llu\n",
		    static_cast<unsigned long long>(after.blocks_read - before.blocks_read),
		    static_cast<unsigned long long>(after.protocol_errors - before.protocol_errors));
	std::printf("  wall clock %.3f s: %.1f MiB/s\n", wall, static_cast<double>(done) / MiB / wall);
}

} // namespace

int main()
{
	char name[] = "/tmp/vexmoor-sd-bench-XXXXXX";
	int fd = mkstemp(name);
	if (fd < 0 || ftruncate(fd, static_cast<off_t>(image_size)) != 0)
		return 1;
	// The open descriptor keeps the image alive; the file vanishes when the process ends.
	unlink(name);
	uint8_t mbr[512] = {};
	// The first entry of the partition table starts at byte 446, and its type is at offset 4.
	mbr[446 + 4] = 0x83;
	for (int i = 0; i < 4; i++) {
		// Both fields are little-endian: 2048 is stored as 00 08 00 00, and 131072 as 00 00 02 00.
		mbr[446 + 8 + i] = static_cast<uint8_t>(part_first >> (8 * i));
		mbr[446 + 12 + i] = static_cast<uint8_t>(part_sectors >> (8 * i));
	}
	mbr[510] = 0x55;
	mbr[511] = 0xaa;
	if (pwrite(fd, mbr, sizeof(mbr), 0) != sizeof(mbr))
		return 1;
	// Declared before port, so it is destroyed after it: the port model was given a pointer to
	// this card.
	std::unique_ptr<sim::sdcard> card_owner = sim::make_sdcard(sim::sd_kind::sdhc, fd, image_size);
	sim::sdcard &card = *card_owner;
	sim::model_ptr port;
	if (!setup(&card, port)) {
		std::printf("set-up failed\n");
		return 1;
	}
	std::printf("card: %s, %llu MiB, identified with %llu commands\n", sim::sd_kind_name(card.kind()),
		    static_cast<unsigned long long>(card.capacity() / MiB),
		    static_cast<unsigned long long>(card.stats().commands));
	run("/dev/disk0", &card);
	run("/dev/disk0.0", &card);
	std::fputs(sim::sd_stats_text(card.stats()).c_str(), stdout);
	return 0;
}
