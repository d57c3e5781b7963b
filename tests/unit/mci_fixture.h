// Fixtures of the SD/MMC tests: a simulated card over a sparse temporary
// file, behind either the simulated SSP port with the "mxs_mci" driver
// (ssp_slot) or a host of the test's own that hands each command straight
// to the card and fails the commands it is told to (direct_slot). Each
// test registers its own host device, at an address of its own, and
// removes the card's block device and devices again at its end.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "block.h"
#include "block_fixture.h"
#include "cdev.h"
#include "clk.h"
#include "console_capture.h"
#include "driver.h"
#include "errno.h"
#include "mach/mci.h"
#include "mci.h"
#include "param.h"
#include "sim/bus.h"
#include "sim/sdcard.h"
#include "sim/ssp.h"
#include "sim_fixture.h"

namespace vexmoor {
int mxs_mci_driver_register();
}

namespace test {

constexpr uint64_t ssp_test_rate = 96000000;

inline uint64_t fixed_ssp_rate()
{
	return ssp_test_rate;
}

// Records that the loader may still point to after a test removed them
// from its registries: kept reachable for the leak checker.
inline std::vector<void *> &kept_records()
{
	static auto *kept = new std::vector<void *>;
	return *kept;
}

// A sparse temporary file of size bytes.
class card_file {
public:
	explicit card_file(uint64_t size)
	{
		char name[] = "/tmp/vexmoor-card-XXXXXX";
		fd_ = mkstemp(name);
		path_ = name;
		if (fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(size)) != 0) {
			close(fd_);
			fd_ = -1;
		}
	}
	~card_file() { unlink(path_.c_str()); }
	card_file(const card_file &) = delete;
	card_file &operator=(const card_file &) = delete;

	// A descriptor of its own for the card, which closes it.
	int dup_fd() const { return fd_ >= 0 ? dup(fd_) : -1; }
	const std::string &path() const { return path_; }

	std::vector<uint8_t> bytes(uint64_t offset, size_t len) const
	{
		std::vector<uint8_t> out(len);
		EXPECT_EQ(pread(fd_, out.data(), len, static_cast<off_t>(offset)), static_cast<ssize_t>(len));
		return out;
	}

	void put(uint64_t offset, const std::vector<uint8_t> &data) const
	{
		EXPECT_EQ(pwrite(fd_, data.data(), data.size(), static_cast<off_t>(offset)),
			  static_cast<ssize_t>(data.size()));
	}

private:
	int fd_ = -1;
	std::string path_;
};

inline std::vector<uint8_t> pattern(size_t len, unsigned seed)
{
	std::vector<uint8_t> v(len);
	uint32_t x = seed * 2654435761u + 1;
	for (auto &b : v) {
		x = x * 1103515245u + 12345u;
		b = static_cast<uint8_t>(x >> 16);
	}
	return v;
}

// A DOS table with one Linux partition of size sectors at first.
inline std::vector<uint8_t> dos_table(uint32_t first, uint32_t size)
{
	std::vector<uint8_t> mbr(512, 0);
	uint8_t *e = &mbr[446];
	e[4] = 0x83;
	for (int i = 0; i < 4; i++) {
		e[8 + i] = static_cast<uint8_t>(first >> (8 * i));
		e[12 + i] = static_cast<uint8_t>(size >> (8 * i));
	}
	mbr[510] = 0x55;
	mbr[511] = 0xaa;
	return mbr;
}

class mci_slot_base : public sim_board {
protected:
	void SetUp() override
	{
		sim_board::SetUp();
		use_test_clock();
		static bool once;
		if (!once) {
			once = true;
			ASSERT_EQ(vexmoor::mci_init(), 0);
			ASSERT_EQ(vexmoor::mxs_mci_driver_register(), 0);
		}
		ASSERT_TRUE(register_dos_parser());
		capture_start();
	}

	void TearDown() override
	{
		remove_card_devices();
		sim_board::TearDown();
	}

	// Puts a card of kind over a new file of size bytes into the slot.
	sim::sdcard &make_card(sim::sd_kind kind, uint64_t size)
	{
		file_ = std::make_unique<card_file>(size);
		card_ = sim::make_sdcard(kind, file_->dup_fd(), size);
		return *card_;
	}

	vexmoor::mci *card() const { return host_ ? host_->mci : nullptr; }
	vexmoor::cdev *disk() const
	{
		vexmoor::mci *c = card();
		return c && c->cdevname ? vexmoor::cdev_by_name(c->cdevname) : nullptr;
	}

	// What the info printers of the card device print.
	std::string card_info()
	{
		capture_start();
		card()->dev.info(&card()->dev);
		return captured();
	}

	// Sets the card device's "probe" parameter as the shell does.
	int set_probe(const char *value)
	{
		return vexmoor::dev_set_param(&card()->dev, "probe", value);
	}

	void remove_card_devices()
	{
		if (!host_)
			return;
		vexmoor::mci *c = host_->mci;
		if (c) {
			for (int i = 0; c->ready_for_use && i < c->nr_parts; i++) {
				vexmoor::block_device *blk = &c->part[i].blk;
				if (vexmoor::cdev_by_name(blk->cdev.name) == &blk->cdev) {
					// A write-back that fails (a write-protected
					// card) still removes the device.
					(void)vexmoor::blockdevice_unregister(blk);
					EXPECT_EQ(vexmoor::cdev_by_name(blk->cdev.name), nullptr);
				}
			}
			kept_records().push_back(c);
		}
		(void)vexmoor::unregister_device(host_dev_);
		kept_records().push_back(host_dev_);
		host_ = nullptr;
	}

	std::unique_ptr<card_file> file_;
	std::unique_ptr<sim::sdcard> card_;
	vexmoor::mci_host *host_ = nullptr;
	vexmoor::device_d *host_dev_ = nullptr;
};

// The card behind the simulated SSP port and the "mxs_mci" driver.
class ssp_slot : public mci_slot_base {
protected:
	void TearDown() override
	{
		mci_slot_base::TearDown();
		ssp_.reset();
	}

	// A port of its own for the test, with its clock.
	uint32_t new_port()
	{
		static unsigned ports;
		base_ = 0x80100000u + 0x2000u * ports++;
		using lookup_t = struct vexmoor::clk_lookup;
		auto *lookup = new lookup_t{};
		static vexmoor::clk *rate_clk = vexmoor::clk_fixed("ssp-test", static_cast<int>(ssp_test_rate));
		lookup->physbase = base_;
		lookup->clk = rate_clk;
		vexmoor::clkdev_add(lookup);
		return base_;
	}

	// Registers the "mxs_mci" device with the board's platform data, which
	// probes the card (if any) at once.
	void plug(unsigned caps = 6, unsigned voltages = 0x300000, unsigned f_min = 400000,
		  unsigned f_max = 25000000)
	{
		new_port();
		ssp_ = sim::make_ssp_model(base_, card_.get(), fixed_ssp_rate);
		pdata_ = new vexmoor::mxs_mci_platform_data{caps, voltages, f_min, f_max};
		kept_records().push_back(pdata_);
		host_dev_ = vexmoor::add_generic_device("mxs_mci", vexmoor::DEVICE_ID_AUTO, nullptr, base_,
							 0x2000, vexmoor::IORESOURCE_MEM, pdata_);
		ASSERT_NE(host_dev_, nullptr);
		ASSERT_NE(host_dev_->driver, nullptr) << "the host's probe failed";
		host_ = static_cast<vexmoor::mci_host *>(host_dev_->priv);
	}

	// Puts another card into the slot, as a user does between probes.
	void insert(sim::sd_kind kind, uint64_t size)
	{
		ssp_.reset();
		make_card(kind, size);
		ssp_ = sim::make_ssp_model(base_, card_.get(), fixed_ssp_rate);
	}

	uint32_t reg(uint32_t offset) { return sim::bus_read(base_ + offset, 4); }

	std::string host_info()
	{
		capture_start();
		host_dev_->info(host_dev_);
		return captured();
	}

	uint32_t base_ = 0;
	sim::model_ptr ssp_;
	vexmoor::mxs_mci_platform_data *pdata_ = nullptr;
};

// A host of the test's own: commands go straight to the card, and those
// named in fail get the error given instead.
struct direct_host {
	vexmoor::mci_host host{};
	sim::sdcard *card = nullptr;
	std::map<unsigned, int> fail;      // command index -> error
	std::map<unsigned, int> fail_times; // how often (absent: always)
	std::vector<unsigned> commands;
	std::vector<vexmoor::mci_ios> ios;
	int present = 1;
	int write_protected = 0;
	int init_result = 0;

	static direct_host *of(vexmoor::mci_host *h) { return vexmoor::owner_of<&direct_host::host>(h); }

	static int init(vexmoor::mci_host *h, vexmoor::device_d *) { return of(h)->init_result; }
	static void set_ios(vexmoor::mci_host *h, vexmoor::mci_ios *ios) { of(h)->ios.push_back(*ios); }
	static int present_fn(vexmoor::mci_host *h) { return of(h)->present; }
	static int wp_fn(vexmoor::mci_host *h) { return of(h)->write_protected; }

	static int send_cmd(vexmoor::mci_host *h, vexmoor::mci_cmd *cmd, vexmoor::mci_data *data)
	{
		direct_host *d = of(h);
		d->commands.push_back(cmd->cmdidx);
		auto f = d->fail.find(cmd->cmdidx);
		if (f != d->fail.end()) {
			auto t = d->fail_times.find(cmd->cmdidx);
			if (t == d->fail_times.end() || t->second-- > 0)
				return f->second;
		}
		if (!d->card)
			return cmd->resp_type ? -ETIMEDOUT : 0;
		unsigned clock = d->ios.empty() ? 0 : d->ios.back().clock;
		sim::sd_response r = d->card->command(cmd->cmdidx, cmd->cmdarg, clock);
		if (cmd->resp_type & vexmoor::MMC_RSP_PRESENT) {
			if (r.kind == sim::sd_response::none)
				return -ETIMEDOUT;
			for (int i = 0; i < 4; i++)
				cmd->response[i] = r.words[i];
		}
		if (!data || !cmd->resp_type)
			return 0;
		unsigned width = d->ios.back().bus_width == 3 ? 8 : d->ios.back().bus_width == 2 ? 4 : 1;
		uint64_t bytes = uint64_t{data->blocks} * data->blocksize;
		bool read = data->flags & vexmoor::MMC_DATA_READ;
		if (!d->card->data_begin(read, data->blocksize, bytes, width))
			return -EIO;
		if (read)
			d->card->data_read(data->dest, bytes);
		else
			d->card->data_write(data->src, bytes);
		return 0;
	}

	unsigned count(unsigned index) const
	{
		unsigned n = 0;
		for (unsigned c : commands)
			n += c == index;
		return n;
	}
};

class direct_slot : public mci_slot_base {
protected:
	// Registers the host, set up by prepare first, which probes the card.
	void plug(const std::function<void(direct_host &)> &prepare = {}, bool with_present = false,
		  bool with_wp = false, const char *devname = nullptr)
	{
		dh_ = new direct_host;
		kept_records().push_back(dh_);
		dh_->card = card_.get();
		host_dev_ = new vexmoor::device_d{};
		ASSERT_EQ(vexmoor::dev_set_name(host_dev_, "testhost"), 0);
		host_dev_->id = vexmoor::DEVICE_ID_AUTO;
		ASSERT_EQ(vexmoor::register_device(host_dev_), 0);
		dh_->host.hw_dev = host_dev_;
		dh_->host.devname = devname;
		dh_->host.voltages = 0x300000;
		dh_->host.host_caps = vexmoor::MMC_MODE_4BIT | vexmoor::MMC_MODE_8BIT;
		dh_->host.f_min = 400000;
		dh_->host.f_max = 25000000;
		dh_->host.init = direct_host::init;
		dh_->host.set_ios = direct_host::set_ios;
		dh_->host.send_cmd = direct_host::send_cmd;
		if (with_present)
			dh_->host.card_present = direct_host::present_fn;
		if (with_wp)
			dh_->host.card_write_protected = direct_host::wp_fn;
		host_ = &dh_->host;
		if (prepare)
			prepare(*dh_);
		ASSERT_EQ(vexmoor::mci_register(host_), 0);
	}

	direct_host *dh_ = nullptr;
};

} // namespace test
