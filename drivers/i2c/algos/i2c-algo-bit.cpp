// The bit-banging I2C algorithm: the protocol's conditions and bytes made of
// line changes and microsecond waits, with clock stretching bounded by the
// bus's time-out. Owns the transfer of every bit-banged adapter.

#include "clock.h"
#include "errno.h"
#include "i2c/algo-bit.h"
#include "stdio.h"

namespace vexmoor {

namespace {

// One bit-banged bus during a transfer: its adapter, line operations and
// timing. d is the bus's unit; the bit phases wait d, d/2 and (d+1)/2.
struct bit_bus {
	i2c_adapter *adap;
	i2c_algo_bit_data *bit;

	void setsda(int state) { bit->setsda(bit->data, state); }
	void setscl(int state) { bit->setscl(bit->data, state); }
	int getsda() { return bit->getsda(bit->data); }
	void wait() { udelay(static_cast<unsigned long>(bit->udelay)); }
	void wait_half_down() { udelay(static_cast<unsigned long>(bit->udelay / 2)); }
	void wait_half_up() { udelay(static_cast<unsigned long>((bit->udelay + 1) / 2)); }

	// Releases SCL and waits until the line is high: a slave may hold it
	// low to slow the master down, but not beyond the time-out.
	int sclhi()
	{
		setscl(1);
		if (!bit->getscl) {
			wait();
			return 0;
		}
		u64 start = get_time_ns();
		u64 limit = static_cast<u64>(bit->timeout_ms) * MSECOND;
		while (!bit->getscl(bit->data)) {
			if (is_timeout(start, limit)) {
				// The last look decides: the wait may have ended just then.
				if (bit->getscl(bit->data))
					break;
				return -ETIMEDOUT;
			}
		}
		wait();
		return 0;
	}

	void start()
	{
		setsda(0);
		wait();
		setscl(0);
		wait_half_down();
	}

	void repstart()
	{
		setsda(1);
		wait_half_up();
		(void)sclhi();
		setsda(0);
		wait();
		setscl(0);
		wait_half_down();
	}

	void stop()
	{
		setsda(0);
		wait_half_up();
		(void)sclhi();
		setsda(1);
		wait();
	}

	// 1 acknowledged, 0 not acknowledged, -ETIMEDOUT.
	int outb(u8 c)
	{
		for (int i = 7; i >= 0; i--) {
			setsda((c >> i) & 1);
			wait_half_up();
			if (sclhi() < 0)
				return -ETIMEDOUT;
			setscl(0);
			wait_half_down();
		}
		setsda(1);
		wait_half_up();
		if (sclhi() < 0)
			return -ETIMEDOUT;
		int ack = !getsda();
		setscl(0);
		wait_half_down();
		return ack;
	}

	// The byte, or -ETIMEDOUT.
	int inb()
	{
		u8 indata = 0;
		setsda(1);
		wait_half_up();
		for (int i = 0; i < 8; i++) {
			if (sclhi() < 0)
				return -ETIMEDOUT;
			indata = static_cast<u8>(indata << 1);
			if (getsda())
				indata |= 1;
			setscl(0);
			if (i == 7)
				wait_half_down();
			else
				wait();
		}
		return indata;
	}

	int try_address(u8 addr, int retries)
	{
		int ret = 0;
		for (int i = 0; i <= retries; i++) {
			ret = outb(addr);
			if (ret == 1 || i == retries)
				break;
			stop();
			wait();
			start();
		}
		return ret;
	}

	int do_address(const i2c_msg *msg)
	{
		bool nak_ok = msg->flags & I2C_M_IGNORE_NAK;
		int retries = nak_ok ? 0 : adap->retries;

		if (msg->flags & I2C_M_TEN) {
			u8 addr = static_cast<u8>(0xf0 | ((msg->addr >> 7) & 0x06));
			int ret = try_address(addr, retries);
			if (ret != 1 && !nak_ok) {
				dev_printf(&adap->dev, "died at extended address code\n");
				return -ENXIO;
			}
			ret = outb(static_cast<u8>(msg->addr & 0xff));
			if (ret != 1 && !nak_ok) {
				dev_printf(&adap->dev, "died at 2nd address code\n");
				return -ENXIO;
			}
			if (msg->flags & I2C_M_RD) {
				repstart();
				ret = try_address(addr | 1, retries);
				if (ret != 1 && !nak_ok) {
					dev_printf(&adap->dev, "died at repeated address code\n");
					return -EIO;
				}
			}
			return 0;
		}

		u8 addr = static_cast<u8>(msg->addr << 1);
		if (msg->flags & I2C_M_RD)
			addr |= 1;
		int ret = try_address(addr, retries);
		if (ret != 1 && !nak_ok)
			return -ENXIO;
		return 0;
	}

	// The number of bytes read, or a negative error number.
	int readbytes(const i2c_msg *msg)
	{
		int count = msg->len;
		int rdcount = 0;
		u8 *temp = msg->buf;
		while (count > 0) {
			int inval = inb();
			if (inval < 0)
				break;
			*temp++ = static_cast<u8>(inval);
			rdcount++;
			count--;
			// Acknowledge every byte but the last, which tells the
			// slave to stop sending.
			if (count)
				setsda(0);
			wait_half_up();
			if (sclhi() < 0) {
				dev_printf(&adap->dev, "readbytes: ack/nak timeout\n");
				return -ETIMEDOUT;
			}
			setscl(0);
			wait_half_down();
		}
		return rdcount;
	}

	// The number of bytes sent, or a negative error number.
	int sendbytes(const i2c_msg *msg)
	{
		bool nak_ok = msg->flags & I2C_M_IGNORE_NAK;
		int wrcount = 0;
		for (u16 i = 0; i < msg->len; i++) {
			int ret = outb(msg->buf[i]);
			if (ret == 1 || (ret == 0 && nak_ok)) {
				wrcount++;
				continue;
			}
			if (ret == 0) {
				dev_printf(&adap->dev, "sendbytes: NAK bailout.\n");
				return -EIO;
			}
			dev_printf(&adap->dev, "sendbytes: error %d\n", ret);
			return ret;
		}
		return wrcount;
	}

	// Everything between the start and the stop: the number of messages,
	// or the first failing message's error.
	int messages(i2c_msg *msgs, int num)
	{
		for (int i = 0; i < num; i++) {
			i2c_msg *msg = &msgs[i];
			bool nak_ok = msg->flags & I2C_M_IGNORE_NAK;
			if (i)
				repstart();
			int ret = do_address(msg);
			if (ret && !nak_ok)
				return ret;
			ret = (msg->flags & I2C_M_RD) ? readbytes(msg) : sendbytes(msg);
			if (ret < msg->len)
				return ret < 0 ? ret : -EIO;
		}
		return num;
	}
};

int bit_xfer(i2c_adapter *adap, i2c_msg *msgs, int num)
{
	bit_bus bus = {adap, static_cast<i2c_algo_bit_data *>(adap->algo_data)};

	if (bus.bit->pre_xfer) {
		int ret = bus.bit->pre_xfer(adap);
		if (ret < 0)
			return ret;
	}

	bus.start();
	int ret = bus.messages(msgs, num);
	bus.stop();

	if (bus.bit->post_xfer)
		bus.bit->post_xfer(adap);
	return ret;
}

} // namespace

int i2c_bit_add_numbered_bus(i2c_adapter *adap)
{
	adap->retries = 3;
	adap->master_xfer = bit_xfer;

	int ret = i2c_add_numbered_adapter(adap);
	if (ret < 0)
		return ret;

	auto *bit = static_cast<i2c_algo_bit_data *>(adap->algo_data);
	if (!bit->getscl) {
		dev_printf(&adap->dev, "Not I2C compliant: can't read SCL\n");
		dev_printf(&adap->dev, "Bus may be unreliable\n");
	}
	return 0;
}

} // namespace vexmoor
