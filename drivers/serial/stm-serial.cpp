// The i.MX28 debug UART as a console: 115200 8N1, FIFOs on, interrupts
// masked, every transfer polled.

#include "clk.h"
#include "console.h"
#include "driver.h"
#include "errno.h"
#include "init.h"
#include "io.h"
#include "iopoll.h"
#include "malloc.h"
#include "scope_exit.h"

namespace vexmoor {

constexpr unsigned long UARTDBGDR = 0x00;
constexpr unsigned long UARTDBGFR = 0x18;
constexpr unsigned long UARTDBGIBRD = 0x24;
constexpr unsigned long UARTDBGFBRD = 0x28;
constexpr unsigned long UARTDBGLCR_H = 0x2c;
constexpr unsigned long UARTDBGCR = 0x30;
constexpr unsigned long UARTDBGIMSC = 0x38;

constexpr u32 FR_RXFE = 1 << 4;
constexpr u32 FR_TXFF = 1 << 5;
constexpr u32 FR_TXFE = 1 << 7;

constexpr u32 LCR_H_FEN = 1 << 4;
constexpr u32 LCR_H_WLEN8 = 3 << 5;

constexpr u32 CR_UARTEN = 1 << 0;
constexpr u32 CR_TXE = 1 << 8;
constexpr u32 CR_RXE = 1 << 9;

constexpr int STM_DEFAULT_BAUDRATE = 115200;

// A character leaves the FIFO in well under a millisecond at any rate the
// console uses; a transmitter that does not move for this long is off, and
// what is written to it is dropped instead of hanging the loader.
constexpr u64 STM_TX_TIMEOUT_NS = 10 * MSECOND;

struct stm_priv {
	console_device cdev;
	int baudrate;
	notifier_block notify;
	void *base;
	struct clk *clk;
};

// The console's device carries the port (set by the probe).
static stm_priv *to_stm_priv(console_device *cdev)
{
	return static_cast<stm_priv *>(cdev->dev->priv);
}

static void stm_serial_putc(console_device *cdev, char c)
{
	stm_priv *priv = to_stm_priv(cdev);

	u32 fr;
	if (readl_poll_timeout(io_offset(priv->base, UARTDBGFR), fr, [](u32 v) { return !(v & FR_TXFF); },
			       STM_TX_TIMEOUT_NS))
		return;
	writel_off(static_cast<unsigned char>(c), priv->base, UARTDBGDR);
}

static int stm_serial_tstc(console_device *cdev)
{
	stm_priv *priv = to_stm_priv(cdev);
	return !(readl_off(priv->base, UARTDBGFR) & FR_RXFE);
}

static int stm_serial_getc(console_device *cdev)
{
	stm_priv *priv = to_stm_priv(cdev);

	// A wait for a key, which may come at any time: not a poll with a bound.
	// The console asks for a key only once tstc has seen one.
	while (readl_off(priv->base, UARTDBGFR) & FR_RXFE)
		;
	return readl_off(priv->base, UARTDBGDR) & 0xff;
}

static void stm_serial_flush(console_device *cdev)
{
	stm_priv *priv = to_stm_priv(cdev);

	// The FIFO's 16 characters leave within a few milliseconds; a
	// transmitter that keeps them longer is off.
	u32 fr;
	(void)readl_poll_timeout(io_offset(priv->base, UARTDBGFR), fr, [](u32 v) { return (v & FR_TXFE) != 0; },
				 16 * STM_TX_TIMEOUT_NS);
}

static int stm_serial_setbaudrate(console_device *cdev, int new_baudrate)
{
	stm_priv *priv = to_stm_priv(cdev);

	if (new_baudrate <= 0)
		return -EINVAL;

	u32 cr = readl_off(priv->base, UARTDBGCR);
	writel_off(0, priv->base, UARTDBGCR);

	// The divisor in 1/64 steps: bits 6 and up to the integer register,
	// bits 0-5 to the fractional one.
	u64 divisor = static_cast<u64>(clk_get_rate(priv->clk)) * 4 / static_cast<u32>(new_baudrate);
	writel_off(static_cast<u32>(divisor & 0x3f), priv->base, UARTDBGFBRD);
	writel_off(static_cast<u32>(divisor >> 6), priv->base, UARTDBGIBRD);

	// Writing the line control register makes the port take the divisors.
	writel_off(LCR_H_WLEN8 | LCR_H_FEN, priv->base, UARTDBGLCR_H);

	writel_off(cr, priv->base, UARTDBGCR);
	priv->baudrate = new_baudrate;
	return 0;
}

static int stm_clocksource_clock_change(notifier_block *nb, unsigned long event, void *data)
{
	stm_priv *priv = owner_of<&stm_priv::notify>(nb);
	return stm_serial_setbaudrate(&priv->cdev, priv->baudrate);
}

static int stm_serial_probe(device_d *dev)
{
	stm_priv *priv = static_cast<stm_priv *>(xzalloc(sizeof(*priv)));
	console_device *cdev = &priv->cdev;

	cdev->tstc = stm_serial_tstc;
	cdev->putc = stm_serial_putc;
	cdev->getc = stm_serial_getc;
	cdev->flush = stm_serial_flush;
	cdev->setbrg = stm_serial_setbaudrate;
	cdev->dev = dev;
	cdev->f_caps = CONSOLE_CAP_STDIN | CONSOLE_CAP_STDOUT | CONSOLE_CAP_STDERR;
	dev->priv = priv;
	scope_exit free_priv([&] {
		dev->priv = nullptr;
		free(priv);
	});

	priv->base = dev_request_mem_region(dev, 0);
	if (!priv->base)
		return -EBUSY;

	priv->clk = clk_get(dev, nullptr);
	if (IS_ERR(priv->clk))
		return static_cast<int>(PTR_ERR(priv->clk));

	writel_off(0, priv->base, UARTDBGCR);
	writel_off(0, priv->base, UARTDBGIMSC);

	stm_serial_setbaudrate(cdev, STM_DEFAULT_BAUDRATE);

	writel_off(CR_UARTEN | CR_TXE | CR_RXE, priv->base, UARTDBGCR);

	int ret = console_register(cdev);
	if (ret)
		return ret;

	priv->notify.notifier_call = stm_clocksource_clock_change;
	ret = clock_register_client(&priv->notify);
	if (ret) {
		// Registered just above: taking it off cannot fail.
		(void)console_unregister(cdev);
		return ret;
	}

	free_priv.release();
	return 0;
}

static void stm_serial_remove(device_d *dev)
{
	stm_priv *priv = static_cast<stm_priv *>(dev->priv);

	stm_serial_flush(&priv->cdev);
	clock_unregister_client(&priv->notify);
	// The console goes with the device whatever the call says.
	(void)console_unregister(&priv->cdev);
	free(priv);
}

constinit static driver_d stm_serial_driver = {
	.name = "stm_serial",
	.probe = stm_serial_probe,
	.remove = stm_serial_remove,
};

static int stm_serial_driver_register()
{
	return platform_driver_register(&stm_serial_driver);
}
console_initcall(stm_serial_driver_register);

} // namespace vexmoor
