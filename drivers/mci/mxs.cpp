// The i.MX28 SSP port as SD/MMC host: the "mxs_mci" platform driver, which
// runs each command by programmed I/O through the port's registers and
// FIFO, polled, without DMA or interrupts.
#include "clk.h"
#include "driver.h"
#include "errno.h"
#include "init.h"
#include "io.h"
#include "iopoll.h"
#include "mach/mci.h"
#include "mach/reset-block.h"
#include "malloc.h"
#include "mci.h"
#include "memory.h"
#include "scope_exit.h"
#include "stdio.h"

namespace vexmoor {

namespace {

constexpr unsigned long HW_SSP_CTRL0 = 0x000;
constexpr unsigned long HW_SSP_CMD0 = 0x010;
constexpr unsigned long HW_SSP_CMD1 = 0x020;
constexpr unsigned long HW_SSP_XFER_SIZE = 0x030;
constexpr unsigned long HW_SSP_BLOCK_SIZE = 0x040;
constexpr unsigned long HW_SSP_TIMING = 0x070;
constexpr unsigned long HW_SSP_CTRL1 = 0x080;
constexpr unsigned long HW_SSP_DATA = 0x090;
constexpr unsigned long HW_SSP_SDRESP0 = 0x0a0;
constexpr unsigned long HW_SSP_RESP_STRIDE = 0x010;
constexpr unsigned long HW_SSP_STATUS = 0x100;

constexpr u32 SSP_CTRL0_CLKGATE = 1u << 30;
constexpr u32 SSP_CTRL0_RUN = 1u << 29;
constexpr u32 SSP_CTRL0_IGNORE_CRC = 1u << 26;
constexpr u32 SSP_CTRL0_READ = 1u << 25;
constexpr u32 SSP_CTRL0_DATA_XFER = 1u << 24;
constexpr unsigned SSP_CTRL0_BUS_WIDTH_SHIFT = 22;
constexpr u32 SSP_CTRL0_WAIT_FOR_IRQ = 1u << 21;
constexpr u32 SSP_CTRL0_LONG_RESP = 1u << 19;
constexpr u32 SSP_CTRL0_GET_RESP = 1u << 17;
constexpr u32 SSP_CTRL0_ENABLE = 1u << 16;

constexpr u32 SSP_CMD0_APPEND_8CYC = 1u << 20;

constexpr unsigned SSP_BLOCK_SIZE_COUNT_SHIFT = 4;
constexpr u32 SSP_BLOCK_COUNT_MAX = 1u << 24;

constexpr unsigned SSP_TIMING_TIMEOUT_SHIFT = 16;
constexpr u32 SSP_TIMING_TIMEOUT_MASK = 0xffffu << SSP_TIMING_TIMEOUT_SHIFT;
constexpr u32 SSP_TIMING_TIMEOUT_MAX = 0xffffu << SSP_TIMING_TIMEOUT_SHIFT;
constexpr unsigned SSP_TIMING_DIVIDE_SHIFT = 8;

// SD/MMC mode, eight-bit words, and bit 9.
constexpr u32 SSP_CTRL1_SD_MMC = 0x273;

constexpr u32 SSP_STATUS_FIFO_EMPTY = 1u << 5;
constexpr u32 SSP_STATUS_FIFO_FULL = 1u << 8;
constexpr u32 SSP_STATUS_TIMEOUT = 1u << 12;
constexpr u32 SSP_STATUS_RESP_TIMEOUT = 1u << 14;
constexpr u32 SSP_STATUS_RESP_ERR = 1u << 15;
constexpr u32 SSP_STATUS_RESP_CRC_ERR = 1u << 16;
constexpr u32 SSP_STATUS_ERRORS = 0x1f210;

constexpr unsigned SSP_CLOCK_DIVIDE_MIN = 2;
constexpr unsigned SSP_CLOCK_DIVIDE_MAX = 254;
constexpr unsigned SSP_CLOCK_RATE_MAX = 256;

constexpr unsigned bus_width_bits[] = {1, 4, 8};

// The port raises an error bit itself when the card does not answer within
// its own timeout; these bound the waits when the port does not answer.
// They are above the card's longest legitimate waits: the busy time of a
// write (500 ms for high-capacity SD cards) before the FIFO moves again,
// and the busy time of an MMC switch (up to 2.55 s) before a command ends.
constexpr u64 SSP_FIFO_TIMEOUT_NS = 1 * SECOND;
constexpr u64 SSP_RUN_TIMEOUT_NS = 3 * SECOND;

struct mxs_mci_host {
	mci_host host;
	void *regs;
	struct clk *clk;
	unsigned clock;
	unsigned f_min;
	unsigned f_max;
	unsigned bus_width : 2;
};

// The host's device carries the port (set by the probe before the core
// calls any operation).
mxs_mci_host *to_mxs(mci_host *host)
{
	return static_cast<mxs_mci_host *>(host->hw_dev->priv);
}

u32 reg_read(mxs_mci_host *mxs, unsigned long off)
{
	return readl_off(mxs->regs, off);
}

void reg_write(mxs_mci_host *mxs, u32 value, unsigned long off)
{
	writel_off(value, mxs->regs, off);
}

void *ctrl0(mxs_mci_host *mxs)
{
	return io_offset(mxs->regs, HW_SSP_CTRL0);
}

void set_timeout_max(mxs_mci_host *mxs)
{
	u32 timing = reg_read(mxs, HW_SSP_TIMING);
	reg_write(mxs, (timing & ~SSP_TIMING_TIMEOUT_MASK) | SSP_TIMING_TIMEOUT_MAX, HW_SSP_TIMING);
}

u32 ctrl0_for(const mci_cmd *cmd)
{
	u32 value = SSP_CTRL0_ENABLE;
	if (cmd->resp_type & MMC_RSP_PRESENT)
		value |= SSP_CTRL0_GET_RESP;
	if (cmd->resp_type & MMC_RSP_136)
		value |= SSP_CTRL0_LONG_RESP;
	if (cmd->resp_type & MMC_RSP_BUSY)
		value |= SSP_CTRL0_WAIT_FOR_IRQ;
	if (!(cmd->resp_type & MMC_RSP_CRC))
		value |= SSP_CTRL0_IGNORE_CRC;
	return value;
}

// The controller finishes every command or raises an error bit within
// its own timeout, which is programmed to the maximum; a port that does
// neither is given up on.
int wait_run_clear(mxs_mci_host *mxs)
{
	u32 ctrl;
	return readl_poll_timeout(ctrl0(mxs), ctrl, [](u32 v) { return !(v & SSP_CTRL0_RUN); },
				  SSP_RUN_TIMEOUT_NS);
}

void read_response(mxs_mci_host *mxs, mci_cmd *cmd)
{
	if (!(cmd->resp_type & MMC_RSP_PRESENT))
		return;
	if (cmd->resp_type & MMC_RSP_136) {
		for (unsigned i = 0; i < 4; i++)
			cmd->response[3 - i] = reg_read(mxs, HW_SSP_SDRESP0 + i * HW_SSP_RESP_STRIDE);
	} else {
		cmd->response[0] = reg_read(mxs, HW_SSP_SDRESP0);
	}
}

int request_no_data(mxs_mci_host *mxs, mci_cmd *cmd)
{
	reg_write(mxs, ctrl0_for(cmd), HW_SSP_CTRL0);
	u32 cmd0 = cmd->cmdidx;
	if (!(cmd->resp_type & MMC_RSP_PRESENT))
		cmd0 |= SSP_CMD0_APPEND_8CYC;
	reg_write(mxs, cmd0, HW_SSP_CMD0);
	reg_write(mxs, cmd->cmdarg, HW_SSP_CMD1);
	set_timeout_max(mxs);
	stmp_set(SSP_CTRL0_RUN, ctrl0(mxs));

	if (int ret = wait_run_clear(mxs)) {
		stmp_clr(SSP_CTRL0_RUN, ctrl0(mxs));
		return ret;
	}
	read_response(mxs, cmd);

	u32 status = reg_read(mxs, HW_SSP_STATUS);
	int ret = 0;
	if (status & (SSP_STATUS_TIMEOUT | SSP_STATUS_RESP_TIMEOUT))
		ret = -ETIMEDOUT;
	else if (status & SSP_STATUS_RESP_CRC_ERR)
		ret = -EILSEQ;
	else if (status & SSP_STATUS_RESP_ERR)
		ret = -EIO;
	stmp_clr(SSP_CTRL0_RUN, ctrl0(mxs));
	return ret;
}

// Until the FIFO has a word (reading) or room for one (writing), or the
// port reports an error.
int wait_fifo(mxs_mci_host *mxs, u32 busy_bit)
{
	u32 status;
	int ret = readl_poll_timeout(
		io_offset(mxs->regs, HW_SSP_STATUS), status,
		[busy_bit](u32 v) { return (v & SSP_STATUS_ERRORS) || !(v & busy_bit); },
		SSP_FIFO_TIMEOUT_NS);
	if (ret)
		return ret;
	return status & SSP_STATUS_ERRORS ? -EIO : 0;
}

int transfer_words(mxs_mci_host *mxs, mci_data *data, u32 length)
{
	const bool reading = data->flags & MMC_DATA_READ;
	for (u32 off = 0; off < length; off += 4) {
		if (int ret = wait_fifo(mxs, reading ? SSP_STATUS_FIFO_EMPTY : SSP_STATUS_FIFO_FULL))
			return ret;
		if (reading)
			*reinterpret_cast<u32 *>(data->dest + off) = reg_read(mxs, HW_SSP_DATA);
		else
			reg_write(mxs, *reinterpret_cast<const u32 *>(data->src + off), HW_SSP_DATA);
	}
	return 0;
}

int request_data(mxs_mci_host *mxs, mci_cmd *cmd, mci_data *data)
{
	// The transfer size register and the block count field bound what one
	// command can move.
	u64 length64 = static_cast<u64>(data->blocks) * data->blocksize;
	if (!data->blocks || !data->blocksize || length64 > 0xffffffffu ||
	    data->blocks > SSP_BLOCK_COUNT_MAX)
		return -EINVAL;
	u32 length = static_cast<u32>(length64);
	unsigned block_shift = static_cast<unsigned>(__builtin_ctz(data->blocksize));

	u32 ctrl = ctrl0_for(cmd) | static_cast<u32>(mxs->bus_width) << SSP_CTRL0_BUS_WIDTH_SHIFT;
	if (data->flags & MMC_DATA_READ)
		ctrl |= SSP_CTRL0_READ;
	if (length)
		ctrl |= SSP_CTRL0_DATA_XFER;
	reg_write(mxs, ctrl, HW_SSP_CTRL0);

	reg_write(mxs, length, HW_SSP_XFER_SIZE);
	u32 cmd0 = cmd->cmdidx;
	if (cmd->cmdidx == MMC_CMD_STOP_TRANSMISSION)
		cmd0 |= SSP_CMD0_APPEND_8CYC;
	reg_write(mxs, cmd0, HW_SSP_CMD0);
	reg_write(mxs, (data->blocks - 1) << SSP_BLOCK_SIZE_COUNT_SHIFT | block_shift,
		  HW_SSP_BLOCK_SIZE);
	reg_write(mxs, cmd->cmdarg, HW_SSP_CMD1);
	set_timeout_max(mxs);
	stmp_set(SSP_CTRL0_RUN, ctrl0(mxs));

	int ret = 0;
	if (length % 4)
		ret = -EINVAL;
	else
		ret = transfer_words(mxs, data, length);
	if (!ret)
		ret = wait_run_clear(mxs);
	if (!ret)
		read_response(mxs, cmd);
	stmp_clr(SSP_CTRL0_RUN, ctrl0(mxs));
	return ret;
}

int mxs_mci_request(mci_host *host, mci_cmd *cmd, mci_data *data)
{
	mxs_mci_host *mxs = to_mxs(host);
	if (cmd->resp_type == MMC_RSP_NONE || !data)
		return request_no_data(mxs, cmd);
	return request_data(mxs, cmd, data);
}

int mxs_mci_initialize(mci_host *host, device_d *)
{
	mxs_mci_host *mxs = to_mxs(host);
	stmp_clr(SSP_CTRL0_CLKGATE, ctrl0(mxs));
	(void)mxs_reset_block(ctrl0(mxs), 0);
	set_timeout_max(mxs);
	reg_write(mxs, static_cast<u32>(mxs->bus_width) << SSP_CTRL0_BUS_WIDTH_SHIFT | SSP_CTRL0_IGNORE_CRC,
		  HW_SSP_CTRL0);
	reg_write(mxs, SSP_CTRL1_SD_MMC, HW_SSP_CTRL1);
	return 0;
}

// The card clock is the controller clock divided by an even clock divide
// value d and by rate + 1; the first d whose rate fits wins.
unsigned mxs_mci_setup_clock(mxs_mci_host *mxs, unsigned wanted)
{
	unsigned long rate = clk_get_rate(mxs->clk);
	unsigned long total = (rate + wanted / 2) / wanted;
	for (unsigned d = SSP_CLOCK_DIVIDE_MIN; d <= SSP_CLOCK_DIVIDE_MAX; d += 2) {
		unsigned long r = (total + d / 2) / d;
		if (r > SSP_CLOCK_RATE_MAX)
			continue;
		// A divider below one is not possible: the core never asks for more
		// than half the controller clock, but a rate of 0 would program 255.
		if (r == 0)
			r = 1;
		u32 timing = reg_read(mxs, HW_SSP_TIMING) & SSP_TIMING_TIMEOUT_MASK;
		timing |= d << SSP_TIMING_DIVIDE_SHIFT | static_cast<u32>(r - 1);
		reg_write(mxs, timing, HW_SSP_TIMING);
		return static_cast<unsigned>(rate / d / r);
	}
	dev_printf(mxs->host.hw_dev, "Cannot set clock to %d Hz\n", wanted);
	return 0;
}

void mxs_mci_set_ios(mci_host *host, mci_ios *ios)
{
	mxs_mci_host *mxs = to_mxs(host);
	switch (ios->bus_width) {
	case MMC_BUS_WIDTH_1:
		mxs->bus_width = 0;
		break;
	case MMC_BUS_WIDTH_4:
		mxs->bus_width = 1;
		break;
	case MMC_BUS_WIDTH_8:
		mxs->bus_width = 2;
		break;
	default:
		return;
	}
	if (!ios->clock) {
		mxs->clock = 0;
		return;
	}
	mxs->clock = mxs_mci_setup_clock(mxs, ios->clock);
}

void mxs_mci_info(device_d *dev)
{
	auto *mxs = static_cast<mxs_mci_host *>(dev->priv);
	printf(" Interface\n");
	printf("  Min. bus clock: %u Hz\n", mxs->f_min);
	printf("  Max. bus clock: %u Hz\n", mxs->f_max);
	printf("  Current bus clock: %u Hz\n", mxs->clock);
	printf("  Bus width: %u bit\n", bus_width_bits[mxs->bus_width < 3 ? mxs->bus_width : 0]);
	printf("\n");
}

int mxs_mci_probe(device_d *dev)
{
	auto *pd = static_cast<mxs_mci_platform_data *>(dev->platform_data);
	if (!pd) {
		dev_printf(dev, "Missing platform data\n");
		return -EINVAL;
	}

	resource *region;
	if (int ret = dev_claim_mem_region(dev, 0, &region))
		return ret;
	// Claimed just above, holding no other region: the release cannot fail.
	scope_exit release([&] { (void)release_region(region); });
	void *regs = reinterpret_cast<void *>(region->start);
	struct clk *clk = clk_get(dev, nullptr);
	if (IS_ERR(clk))
		return static_cast<int>(PTR_ERR(clk));

	auto *mxs = static_cast<mxs_mci_host *>(xzalloc(sizeof(mxs_mci_host)));
	scope_exit free_mxs([&] {
		dev->priv = nullptr;
		dev->info = nullptr;
		free(mxs);
	});
	mxs->host.init = mxs_mci_initialize;
	mxs->host.set_ios = mxs_mci_set_ios;
	mxs->host.send_cmd = mxs_mci_request;
	mxs->host.hw_dev = dev;
	mxs->regs = regs;
	mxs->host.voltages = pd->voltages;
	mxs->host.host_caps = pd->caps;
	mxs->clk = clk;
	const bool clk_on = clk_enable(clk) == 0;
	scope_exit disable_clk([&] {
		if (clk_on)
			clk_disable(clk);
	});
	unsigned long rate = clk_get_rate(clk);

	mxs->host.f_min = pd->f_min ? pd->f_min : static_cast<unsigned>(rate / (254 * 256));
	mxs->host.f_max = pd->f_max ? pd->f_max : static_cast<unsigned>(rate / 2);
	mxs->f_min = mxs->host.f_min;
	mxs->f_max = mxs->host.f_max;

	dev->priv = mxs;
	dev->info = mxs_mci_info;
	if (int ret = mci_register(&mxs->host))
		return ret;
	disable_clk.release();
	free_mxs.release();
	release.release();
	return 0;
}

constinit driver_d mxs_mci_driver = {
	.name = "mxs_mci",
	.probe = mxs_mci_probe,
};

} // namespace

int mxs_mci_driver_register()
{
	return platform_driver_register(&mxs_mci_driver);
}
device_initcall(mxs_mci_driver_register);

} // namespace vexmoor
