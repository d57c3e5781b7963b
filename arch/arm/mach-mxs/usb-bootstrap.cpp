// The request to boot from USB next time, which the ROM leaves in a
// persistent register of the real-time clock block: cleared once this
// loader runs, so that the next reset boots from the card again.

#include "init.h"
#include "io.h"
#include "mach/imx28-regs.h"

namespace vexmoor {

// The clear alias of the persistent register that holds the request.
constexpr unsigned long HW_RTC_PERSISTENT1_CLR = IMX_WDT_BASE + 0x78;
constexpr u32 PERSISTENT1_USB_BOOT_REQUEST = 1 << 1;

static int imx_reset_usb_bootstrap()
{
	writel(PERSISTENT1_USB_BOOT_REQUEST, IOMEM(HW_RTC_PERSISTENT1_CLR));
	return 0;
}
device_initcall(imx_reset_usb_bootstrap);

} // namespace vexmoor
