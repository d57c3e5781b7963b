// The i.MX28's one-time-programmable fuses, read through the fuse
// controller's shadow banks: the "ocotp" driver and its character device
// of 40 fuse words.

#include "cdev.h"
#include "clk.h"
#include "clock.h"
#include "driver.h"
#include "errno.h"
#include "init.h"
#include "io.h"
#include "iopoll.h"
#include "malloc.h"
#include "memory.h"
#include "scope_exit.h"

namespace vexmoor {

// The probe claims the register region, looks up the clock and publishes a character device whose
// private pointer leads back to the driver's state. Reads on that device clear a stale error, open
// the shadow banks, copy the bytes out and close the banks again. The operations table has read
// and seek but no write.
constexpr unsigned long HW_OCOTP_CTRL = 0x0;
constexpr u32 OCOTP_CTRL_BUSY = 1 << 8;
constexpr u32 OCOTP_CTRL_ERROR = 1 << 9;
constexpr u32 OCOTP_CTRL_RD_BANK_OPEN = 1 << 12;

// Fuse word n is at HW_OCOTP_CUST0 + 0x10 * n.
constexpr unsigned long HW_OCOTP_CUST0 = 0x20;
constexpr unsigned long OCOTP_WORD_STRIDE = 0x10;
constexpr unsigned OCOTP_WORDS = 40;
constexpr loff_t OCOTP_SIZE = OCOTP_WORDS * 4;

constexpr u64 OCOTP_TIMEOUT = MSECOND;

struct ocotp_priv {
	struct cdev cdev;
	void *base;
	unsigned write_enable;
	struct clk *clk;
};

// Waits for busy and error to be clear together, so an error that stays set ends in a timeout.
// That is why ocotp_read clears the error bit before its first wait.
static int ocotp_wait_idle(void *base)
{
	u32 ctrl;
	return readl_poll_timeout(io_offset(base, HW_OCOTP_CTRL), ctrl,
				  [](u32 v) { return !(v & (OCOTP_CTRL_BUSY | OCOTP_CTRL_ERROR)); },
				  OCOTP_TIMEOUT);
}

static ssize_t ocotp_read(cdev *cdev, void *buf, size_t count, loff_t offset, unsigned long flags)
{
	auto *priv = static_cast<ocotp_priv *>(cdev->priv);
	void *ctrl = io_offset(priv->base, HW_OCOTP_CTRL);

	// Reading at or past the end gives 0 bytes, as at the end of a file. This check also keeps the
	// subtraction below positive: at offset 150 a request for 20 bytes is cut to 10.
	if (offset < 0 || offset >= OCOTP_SIZE)
		return 0;
	if (count > static_cast<size_t>(OCOTP_SIZE - offset))
		count = static_cast<size_t>(OCOTP_SIZE - offset);

	stmp_clr(OCOTP_CTRL_ERROR, ctrl);
	if (int ret = ocotp_wait_idle(priv->base))
		return ret;

	// The shadow banks are readable only while open; opening them takes
	// the controller a moment.
	stmp_set(OCOTP_CTRL_RD_BANK_OPEN, ctrl);
	udelay(1);
	if (int ret = ocotp_wait_idle(priv->base)) {
		// The failure path closes the banks too, so they are not left open after a timeout.
		stmp_clr(OCOTP_CTRL_RD_BANK_OPEN, ctrl);
		return ret;
	}

	u8 *out = static_cast<u8 *>(buf);
	for (size_t i = 0; i < count; i++) {
		unsigned long pos = static_cast<unsigned long>(offset) + i;
		// Four fuse bytes sit at the start of each 0x10 stride. Byte 6 is word 1, byte 2, at 0x20
		// + 0x10 + 2 = 0x32.
		unsigned long reg = HW_OCOTP_CUST0 + OCOTP_WORD_STRIDE * (pos / 4) + pos % 4;
		out[i] = readb(io_offset(priv->base, reg));
	}

	stmp_clr(OCOTP_CTRL_RD_BANK_OPEN, ctrl);
	return static_cast<ssize_t>(count);
}

constexpr file_operations ocotp_ops = {
	.read = ocotp_read,
	.lseek = dev_lseek_default,
};

static int ocotp_probe(device_d *dev)
{
	resource *region;
	if (int ret = dev_claim_mem_region(dev, 0, &region))
		return ret;
	// Claimed just above, holding no other region: the release cannot fail.
	scope_exit release([&] { (void)release_region(region); });

	struct clk *clk = clk_get(dev, nullptr);
	if (IS_ERR(clk))
		return static_cast<int>(PTR_ERR(clk));

	auto *priv = static_cast<ocotp_priv *>(xzalloc(sizeof(ocotp_priv)));
	priv->base = reinterpret_cast<void *>(region->start);
	priv->clk = clk;
	priv->cdev.name = "ocotp";
	priv->cdev.size = OCOTP_SIZE;
	priv->cdev.ops = &ocotp_ops;
	priv->cdev.priv = priv;
	priv->cdev.dev = dev;

	// The cdev is embedded in priv, so priv has to outlive the device and is freed here only
	// because creation failed.
	if (int ret = devfs_create(&priv->cdev)) {
		free(priv);
		return ret;
	}

	// Disarms the scope guard: the region stays claimed after success, while the earlier error
	// returns give it back.
	release.release();
	dev->priv = priv;
	return 0;
}

constinit static driver_d ocotp_driver = {
	.name = "ocotp",
	.probe = ocotp_probe,
};

static int mxs_ocotp_init()
{
	return platform_driver_register(&ocotp_driver);
}
coredevice_initcall(mxs_ocotp_init);

} // namespace vexmoor
