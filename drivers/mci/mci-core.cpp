// The SD/MMC card core: identifies the card behind a host controller,
// selects its bus width and clock, and offers its user area as the cached
// block device "disk<n>" with its DOS partitions. Owns the card records and
// the shared sector buffer.
#include "unaligned.h"
#include "mci.h"

#include "block.h"
#include "cdev.h"
#include "clock.h"
#include "common.h"
#include "errno.h"
#include "init.h"
#include "malloc.h"
#include "param.h"
#include "partition.h"
#include "scope_exit.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

namespace {

// Takes a card from reset to a registered block device and then serves sector reads and writes on
// it. mci_register creates the card record and probes at once; the "probe" parameter and the
// detect hook reach the same mci_card_probe later, as long as ready_for_use is clear. mci_identify
// fills the record in the order the card's states demand, and the read and write paths rely on the
// addressing mode and block lengths it left there. Commands reach the hardware through
// host->send_cmd, clock and width through host->set_ios. mci_init must have allocated sector_buf
// before an SD card is probed or an unaligned buffer written.
constexpr unsigned SECTOR_BUF_ALIGN = 32;
constexpr unsigned MAX_BLOCK_LEN = 512;
constexpr unsigned IDENT_CLOCK = 400000;
constexpr int OP_COND_ATTEMPTS = 1001;
constexpr int OP_COND_READY_WITHIN = 1000;
constexpr int SCR_ATTEMPTS = 4;
constexpr int SWITCH_CHECK_ATTEMPTS = 4;
constexpr unsigned SD_VOLTAGE_WINDOW = 0xff8000;
constexpr u32 SD_IF_COND_PATTERN = 0xaa;
constexpr u32 SD_IF_COND_27_36V = 0x100;
// The check and set arguments differ only in bit 31, which turns the query into a real switch. The
// low digit 1 asks for high speed; the f digits leave the other function groups as they are.
constexpr u32 SD_SWITCH_CHECK_HS = 0x00fffff1;
constexpr u32 SD_SWITCH_SET_HS = 0x80fffff1;
constexpr u32 SD_SCR_BUS_WIDTH_4 = 0x40000;
// Switch arguments carry the access mode in bits 24-25, the EXT_CSD byte index in bits 16-23 and
// the new value in bits 8-15. Here 0xb9 is byte 185 and the value is 1.
constexpr u32 MMC_SWITCH_HS_TIMING = 0x03b90100;
// The value byte stays zero here and is filled in by mmc_select_width_and_clock: value 2 for eight
// bits gives 0x03b70200.
constexpr u32 MMC_SWITCH_BUS_WIDTH = 0x03b70000;
// The block count is stored in an int, so this is the largest count a device can carry.
constexpr int MAX_BLOCKS = 0x7fffffff;

// Shared by every card and probe, used only within one call.
constinit u8 *sector_buf = nullptr;

// Units in Hz divided by ten; multipliers ten times the standard's factor.
constexpr unsigned tran_speed_unit[8] = {10000, 100000, 1000000, 10000000, 0, 0, 0, 0};
constexpr unsigned tran_speed_mult[16] = {0,  10, 12, 13, 15, 20, 25, 30,
					  35, 40, 45, 50, 55, 60, 70, 80};

// EXT_CSD bytes that must read the same after a bus width switch.
constexpr unsigned ext_csd_stable[] = {160, 181, 192, 194, 196, 212, 213,
				       214, 215, 217, 221, 223, 224, 229,
				       230, 231, 232};

// The count must stay below 32, as shifting a 32-bit one by 32 is undefined.
unsigned bits(u32 word, unsigned low, unsigned count)
{
	return (word >> low) & ((1u << count) - 1);
}

int mci_send_cmd(mci *card, mci_cmd *cmd, mci_data *data)
{
	mci_host *host = card->host;
	return host->send_cmd(host, cmd, data);
}

// Writes *response only on success, so after an error the caller's variable is untouched and may
// still be uninitialized.
int send_simple(mci *card, unsigned idx, u32 arg, unsigned resp_type, u32 *response = nullptr)
{
	mci_cmd cmd = {.cmdidx = idx, .resp_type = resp_type, .cmdarg = arg, .response = {}};
	int ret = mci_send_cmd(card, &cmd, nullptr);
	if (!ret && response)
		*response = cmd.response[0];
	return ret;
}

// Reads card registers as well as status blocks; buf must hold blocks * blocksize bytes. The R1
// response is dropped, only the host's return code counts.
int send_read(mci *card, unsigned idx, u32 arg, void *buf, unsigned blocks, unsigned blocksize)
{
	mci_cmd cmd = {.cmdidx = idx, .resp_type = MMC_RSP_R1, .cmdarg = arg, .response = {}};
	mci_data data = {.dest = static_cast<u8 *>(buf), .flags = MMC_DATA_READ, .blocks = blocks,
			 .blocksize = blocksize};
	return mci_send_cmd(card, &cmd, &data);
}

// Sends clock and width together from the host record, so changing one repeats the current value
// of the other.
void mci_set_ios(mci *card)
{
	mci_host *host = card->host;
	mci_ios ios = {.clock = host->clock, .bus_width = static_cast<u8>(host->bus_width),
		       .timing = 0};
	host->set_ios(host, &ios);
}

// Clamps to the host's limits, which mci_register has checked to be in order. A request for 0
// becomes f_min, so this cannot be used to stop the clock.
void mci_set_clock(mci *card, unsigned clock)
{
	mci_host *host = card->host;
	if (clock > host->f_max)
		clock = host->f_max;
	if (clock < host->f_min)
		clock = host->f_min;
	host->clock = clock;
	mci_set_ios(card);
}

// Changes the host's side only. The card has to be switched by its own command first, or the two
// disagree on the data lines.
void mci_set_bus_width(mci *card, unsigned width)
{
	card->host->bus_width = width;
	mci_set_ios(card);
}

// The reset command has no response, so success means only that the host sent it. The delays give
// the card time before and after the reset.
int mci_go_idle(mci *card)
{
	udelay(1000);
	int ret = send_simple(card, MMC_CMD_GO_IDLE_STATE, 0, MMC_RSP_NONE);
	if (ret)
		return ret;
	udelay(2000);
	return 0;
}

// Older cards do not know this command, so an error is no failure: the version stays 0 and
// sd_send_op_cond later settles on 1.0. It must run before that method, which offers high capacity
// only to cards that echoed the pattern here.
void sd_send_if_cond(mci *card)
{
	u32 arg = SD_IF_COND_PATTERN;
	if (card->host->voltages & SD_VOLTAGE_WINDOW)
		arg |= SD_IF_COND_27_36V;
	u32 resp;
	if (send_simple(card, SD_CMD_SEND_IF_COND, arg, MMC_RSP_R7, &resp))
		return;
	if ((resp & 0xff) == SD_IF_COND_PATTERN)
		card->version = SD_VERSION_2;
}

// Asks for the card's operating conditions with ask (which gives the OCR)
// a millisecond apart until the card is no longer busy: -ENODEV when it is
// not ready within OP_COND_READY_WITHIN asks, the error of an ask that
// fails. A ready card's OCR, capacity and address are set.
template <typename Ask>
static int wait_op_cond(mci *card, Ask ask)
{
	u32 resp = 0;
	int attempt;
	for (attempt = 0; attempt < OP_COND_ATTEMPTS; attempt++) {
		int ret = ask(&resp);
		if (ret)
			return ret;
		udelay(1000);
		// Despite its name the bit is set once the card has finished powering up, so a set bit
		// ends the wait.
		if (resp & OCR_BUSY)
			break;
	}
	// A card ready on the 1000th ask leaves attempt at 999 and passes. One ready only on the
	// 1001st leaves 1000 and is refused, as is a loop that ran out at 1001.
	if (attempt >= OP_COND_READY_WITHIN)
		return -ENODEV;
	card->ocr = resp;
	// This flag later decides whether command addresses count blocks or bytes, and which capacity
	// formula applies.
	card->high_capacity = (resp & OCR_HCS) == OCR_HCS;
	card->rca = 0;
	return 0;
}

// Resets the card again because it has just been sent SD commands. The version stays unknown until
// mci_identify has read the CSD, which holds the real one.
int mmc_send_op_cond(mci *card)
{
	(void)mci_go_idle(card);
	int ret = wait_op_cond(card, [card](u32 *resp) {
		return send_simple(card, MMC_CMD_SEND_OP_COND, card->host->voltages | OCR_HCS,
				   MMC_RSP_R3, resp);
	});
	if (ret)
		return ret;
	card->version = MMC_VERSION_UNKNOWN;
	return 0;
}

// -ETIMEDOUT from command 55 or 41 means: no SD card, try a MultiMediaCard.
int sd_send_op_cond(mci *card)
{
	int ret = wait_op_cond(card, [card](u32 *resp) {
		// The application prefix covers just the next command, so it is repeated for each ask. Its
		// address is 0 because the card has none yet.
		if (int err = send_simple(card, MMC_CMD_APP_CMD, 0, MMC_RSP_R1))
			return err;
		u32 arg = card->host->voltages & SD_VOLTAGE_WINDOW;
		if (card->version == SD_VERSION_2)
			arg |= OCR_HCS;
		return send_simple(card, SD_CMD_APP_SEND_OP_COND, arg, MMC_RSP_R3, resp);
	});
	if (ret == -ETIMEDOUT)
		return mmc_send_op_cond(card);
	if (ret)
		return ret;
	// A provisional version: sd_change_freq replaces it with the one from the SCR.
	if (card->version != SD_VERSION_2)
		card->version = SD_VERSION_1_0;
	return 0;
}

// Copies the four words of a long response; out[0] holds the most significant bits, which the
// field positions used for CID and CSD depend on.
int send_r2(mci *card, unsigned idx, u32 arg, unsigned *out)
{
	mci_cmd cmd = {.cmdidx = idx, .resp_type = MMC_RSP_R2, .cmdarg = arg, .response = {}};
	int ret = mci_send_cmd(card, &cmd, nullptr);
	if (ret)
		return ret;
	for (int i = 0; i < 4; i++)
		out[i] = cmd.response[i];
	return 0;
}

// Leaves the 64-byte switch status in sector_buf, where the next user of the buffer overwrites it.
int sd_switch(mci *card, u32 arg)
{
	return send_read(card, SD_CMD_SWITCH_FUNC, arg, sector_buf, 1, 64);
}

// Rebuilds card_caps from the SCR and the switch status. The card must already be selected.
// Lacking high speed is not an error: the method returns 0 with fewer capabilities set.
int sd_change_freq(mci *card)
{
	u32 rca_arg = static_cast<u32>(card->rca) << 16;
	card->card_caps = 0;

	int ret = send_simple(card, MMC_CMD_APP_CMD, rca_arg, MMC_RSP_R1);
	if (ret)
		return ret;
	for (int attempt = 0; attempt < SCR_ATTEMPTS; attempt++) {
		ret = send_read(card, SD_CMD_APP_SEND_SCR, 0, sector_buf, 1, 8);
		if (!ret)
			break;
	}
	if (ret)
		return ret;

	// The SCR is copied out now because sd_switch reuses the same buffer.
	card->scr[0] = get_be32(sector_buf);
	card->scr[1] = get_be32(sector_buf + 4);
	switch (bits(card->scr[0], 24, 4)) {
	case 1:
		card->version = SD_VERSION_1_10;
		break;
	case 2:
		card->version = SD_VERSION_2;
		break;
	default:
		card->version = SD_VERSION_1_0;
		break;
	}
	// The switch command came with version 1.10, so a 1.0 card leaves here with no capabilities
	// and stays on one data line.
	if (card->version == SD_VERSION_1_0)
		return 0;

	for (int attempt = 0; attempt < SWITCH_CHECK_ATTEMPTS; attempt++) {
		ret = sd_switch(card, SD_SWITCH_CHECK_HS);
		if (ret)
			return ret;
		// Bit 17 of this word says that the high speed function is busy. Four busy answers do not
		// fail the probe; the last status is used as it is.
		if (!(get_be32(sector_buf + 28) & (1u << 17)))
			break;
	}

	if (card->scr[0] & SD_SCR_BUS_WIDTH_4)
		card->card_caps |= MMC_MODE_4BIT;
	// Bit 17 of the word at byte 12 is the support flag for high speed. The buffer still holds the
	// last check's status.
	if (!(get_be32(sector_buf + 12) & (1u << 17)))
		return 0;

	ret = sd_switch(card, SD_SWITCH_SET_HS);
	if (ret)
		return ret;
	// The status names the function really selected, so a card that refuses the switch simply does
	// not get MMC_MODE_HS.
	if (bits(get_be32(sector_buf + 16), 24, 4) == 1)
		card->card_caps |= MMC_MODE_HS;
	return 0;
}

int mci_send_ext_csd(mci *card, u8 *buf)
{
	return send_read(card, MMC_CMD_SEND_EXT_CSD, 0, buf, 1, 512);
}

// Tries high speed timing and leaves card->ext_csd filled for card_capacity and
// mmc_ext_csd_matches, which must therefore run later.
int mmc_change_freq(mci *card)
{
	// The record owns this buffer, so a repeated probe releases the previous one here.
	free(card->ext_csd);
	card->ext_csd = static_cast<u8 *>(xmemalign(SECTOR_BUF_ALIGN, 512));
	// Cards before 4.0 have no EXT_CSD; the width check compares with it.
	memset(card->ext_csd, 0, 512);
	card->card_caps = 0;
	if (card->version <= 0x1003f)
		return 0;

	card->card_caps = MMC_MODE_4BIT;
	int ret = mci_send_ext_csd(card, card->ext_csd);
	if (ret)
		return ret;
	u8 card_type = card->ext_csd[EXT_CSD_CARD_TYPE];

	ret = send_simple(card, MMC_CMD_SWITCH, MMC_SWITCH_HS_TIMING, MMC_RSP_R1b);
	if (ret)
		return ret;
	// Read again because only the timing byte read back shows whether the card took the switch.
	ret = mci_send_ext_csd(card, card->ext_csd);
	if (ret)
		return ret;
	if (!card->ext_csd[EXT_CSD_HS_TIMING])
		return 0;
	card->card_caps |= MMC_MODE_HS_MMC;
	if (card_type & 2)
		card->card_caps |= MMC_MODE_HS_52MHz;
	return 0;
}

// After a bus width switch the card must still read back the same
// EXT_CSD: a wrong width garbles it.
bool mmc_ext_csd_matches(mci *card)
{
	u8 *fresh = static_cast<u8 *>(xmemalign(SECTOR_BUF_ALIGN, 512));
	int ret = mci_send_ext_csd(card, fresh);
	// A failed read counts as a mismatch and skips the comparison, since fresh then holds nothing
	// usable.
	bool match = !ret;
	if (ret)
		dev_printf(&card->dev, "mci_send_ext_csd failed with %d\n", ret);
	for (unsigned i = 0; match && i < sizeof(ext_csd_stable) / sizeof(ext_csd_stable[0]); i++)
		if (fresh[ext_csd_stable[i]] != card->ext_csd[ext_csd_stable[i]])
			match = false;
	free(fresh);
	return match;
}

// Tries the wider bus first and stops at the first width whose EXT_CSD reads back correctly. The
// clock is raised before that, so each width is tested at its working speed.
int mmc_select_width_and_clock(mci *card, unsigned caps)
{
	mci_host *host = card->host;
	if (caps & MMC_MODE_HS_MMC)
		card->tran_speed = (card->card_caps & MMC_MODE_HS_52MHz) ? 52000000 : 26000000;
	mci_set_clock(card, card->tran_speed);

	struct {
		unsigned cap;
		unsigned ext_csd_value;
		unsigned code;
	} const widths[] = {
		{MMC_MODE_8BIT, 2, MMC_BUS_WIDTH_8},
		{MMC_MODE_4BIT, 1, MMC_BUS_WIDTH_4},
	};
	for (const auto &w : widths) {
		if (w.cap == MMC_MODE_8BIT && !(host->host_caps & MMC_MODE_8BIT))
			continue;
		if (send_simple(card, MMC_CMD_SWITCH, MMC_SWITCH_BUS_WIDTH | w.ext_csd_value << 8,
				MMC_RSP_R1b))
			continue;
		// The host follows only after the card accepted the switch; the check below needs both
		// sides on the same width.
		mci_set_bus_width(card, w.code);
		if (mmc_ext_csd_matches(card))
			break;
	}
	return 0;
}

// Gives the capacity in bytes. The length argument is the card's own exponent, not the capped
// read_bl_len: a card with 1024-byte blocks would otherwise come out at half its size.
u64 card_capacity(mci *card, unsigned read_bl_len_log)
{
	if (IS_SD(card->version) && card->high_capacity) {
		// The 22-bit size field straddles two CSD words and counts units of 512 KiB. With exponent
		// 9, a field of 15159 gives 15160 * 1024 * 512 bytes, or 7580 MiB.
		u64 c_size = static_cast<u64>(bits(card->csd[1], 0, 6)) << 16 | bits(card->csd[2], 16, 16);
		return (c_size + 1) * 1024 << read_bl_len_log;
	}
	// Large MultiMediaCards give a little-endian sector count in the EXT_CSD, so mmc_change_freq
	// must have read it already.
	if (!IS_SD(card->version) && card->high_capacity) {
		const u8 *e = card->ext_csd;
		u64 sec_count = static_cast<u32>(e[EXT_CSD_SEC_CNT]) |
				static_cast<u32>(e[EXT_CSD_SEC_CNT + 1]) << 8 |
				static_cast<u32>(e[EXT_CSD_SEC_CNT + 2]) << 16 |
				static_cast<u32>(e[EXT_CSD_SEC_CNT + 3]) << 24;
		return sec_count << read_bl_len_log;
	}
	// The older layout has a 12-bit size and a 3-bit multiplier. The largest values, 4095 and 7,
	// with exponent 9 give 4096 << 9 << 9, exactly 1 GiB.
	u64 c_size = bits(card->csd[1], 0, 10) << 2 | bits(card->csd[2], 30, 2);
	unsigned c_size_mult = bits(card->csd[2], 15, 3);
	return (c_size + 1) << (c_size_mult + 2) << read_bl_len_log;
}

// The CSD field indexes the table directly: 4 selects 4.0, while 5 and above fall back to 1.2. It
// has to run before mmc_change_freq, which tests the version.
void mmc_detect_version(mci *card)
{
	struct {
		unsigned version;
		const char *text;
	} const versions[] = {
		{MMC_VERSION_1_2, "1.2"}, {MMC_VERSION_1_4, "1.4"}, {MMC_VERSION_2_2, "2.2"},
		{MMC_VERSION_3, "3.0"},   {MMC_VERSION_4, "4.0"},
	};
	unsigned field = bits(card->csd[0], 26, 4);
	if (field < sizeof(versions) / sizeof(versions[0])) {
		card->version = versions[field].version;
		dev_printf(&card->dev, "detected card version %s\n", versions[field].text);
	} else {
		card->version = MMC_VERSION_1_2;
		dev_printf(&card->dev, "detected card version %s\n", "unknown, fallback to 1.2");
	}
}

const block_device_ops mci_ops = {
	.read = mci_sd_read,
	.write = mci_sd_write,
};

// Stops at the first area that fails to register. A missing partition table is only reported, as
// the whole disk stays usable without one.
int mci_register_areas(mci *card)
{
	for (int i = 0; i < card->nr_parts; i++) {
		mci_part *part = &card->part[i];
		part->blk.dev = &card->dev;
		part->blk.ops = &mci_ops;
		int ret = blockdevice_register(&part->blk);
		if (ret) {
			dev_printf(&card->dev, "Failed to register MCI/SD blockdevice\n");
			return ret;
		}
		dev_printf(&card->dev, "registered %s\n", part->blk.cdev.name);
		if (part->area_type == MMC_BLK_DATA_AREA_MAIN && parse_partition_table(&part->blk))
			dev_printf(&card->dev, "No partition table found\n");
	}
	return 0;
}

int mci_identify(mci *card)
{
	mci_host *host = card->host;
	u32 rca_arg;

	// Every probe starts with an empty area table, however far an earlier
	// one came: the table has room for MMC_NUM_PARTS areas only.
	card->nr_parts = 0;
	card->version = 0;

	// An earlier probe may have left a wider bus or faster clock, while a card under
	// identification expects one line and at most 400 kHz.
	mci_set_bus_width(card, MMC_BUS_WIDTH_1);
	mci_set_clock(card, IDENT_CLOCK);

	int ret = mci_go_idle(card);
	if (ret) {
		dev_printf(&card->dev, "Cannot reset the SD/MMC card\n");
		return ret;
	}
	sd_send_if_cond(card);
	ret = sd_send_op_cond(card);
	if (ret)
		return ret;

	free(card->cdevname);
	if (host->devname) {
		card->cdevname = xstrdup(host->devname);
	} else {
		int index = cdev_find_free_index("disk");
		if (index < 0)
			return index;
		card->cdevname = asprintf("disk%d", index);
		if (!card->cdevname)
			return -ENOMEM;
	}

	// From here the order is fixed by the card: it gives its CID, then gets an address, then shows
	// its CSD, and only then is selected. The CSD cannot be read once the card is selected.
	ret = send_r2(card, MMC_CMD_ALL_SEND_CID, 0, card->cid);
	if (ret)
		return ret;

	u32 resp;
	ret = send_simple(card, MMC_CMD_SET_RELATIVE_ADDR, static_cast<u32>(card->rca) << 16,
			  MMC_RSP_R6, &resp);
	if (ret)
		return ret;
	// An SD card chooses its own address and reports it in the upper half of the response; a
	// MultiMediaCard takes the one it was sent.
	if (IS_SD(card->version))
		card->rca = static_cast<u16>(resp >> 16);
	rca_arg = static_cast<u32>(card->rca) << 16;

	ret = send_r2(card, MMC_CMD_SEND_CSD, rca_arg, card->csd);
	if (ret)
		return ret;

	if (card->version == MMC_VERSION_UNKNOWN)
		mmc_detect_version(card);

	// The speed byte holds the unit in bits 0-2 and the multiplier in bits 3-6. For 0x32 that is
	// unit 2 and multiplier 6: 1000000 * 25 = 25 MHz. Reserved codes yield zero and leave
	// tran_speed unchanged.
	unsigned speed = bits(card->csd[0], 0, 8);
	unsigned unit = tran_speed_unit[speed & 7];
	unsigned mult = tran_speed_mult[(speed >> 3) & 0xf];
	if (unit && mult)
		card->tran_speed = unit * mult;

	unsigned read_bl_len_log = bits(card->csd[1], 16, 4);
	unsigned write_bl_len_log = IS_SD(card->version) ? read_bl_len_log : bits(card->csd[3], 22, 4);
	card->read_bl_len = 1u << read_bl_len_log;
	card->write_bl_len = 1u << write_bl_len_log;
	// An exponent of 10 means 1024 and is cut to 512. Shorter lengths are kept, and mci_sd_read
	// and mci_sd_write then refuse the card.
	if (card->read_bl_len > MAX_BLOCK_LEN)
		card->read_bl_len = MAX_BLOCK_LEN;
	if (card->write_bl_len > MAX_BLOCK_LEN)
		card->write_bl_len = MAX_BLOCK_LEN;

	// Only a selected card accepts the SCR, switch, EXT_CSD and data commands that follow.
	ret = send_simple(card, MMC_CMD_SELECT_CARD, rca_arg, MMC_RSP_R1b);
	if (ret)
		return ret;

	ret = IS_SD(card->version) ? sd_change_freq(card) : mmc_change_freq(card);
	if (ret)
		return ret;

	// Must follow the speed setup, which fetches the EXT_CSD this may need.
	card->capacity = card_capacity(card, read_bl_len_log);

	// A mode is usable only if card and host both have it.
	unsigned caps = card->card_caps & host->host_caps;
	if (IS_SD(card->version)) {
		if (caps & MMC_MODE_4BIT) {
			// The width command is an application command, so it needs the prefix, now with the
			// card's real address. The host changes width only after the card agreed.
			ret = send_simple(card, MMC_CMD_APP_CMD, rca_arg, MMC_RSP_R1);
			if (!ret)
				ret = send_simple(card, SD_CMD_APP_SET_BUS_WIDTH, 2, MMC_RSP_R1);
			if (ret)
				return ret;
			mci_set_bus_width(card, MMC_BUS_WIDTH_4);
		}
		mci_set_clock(card, card->tran_speed);
	} else {
		mmc_select_width_and_clock(card, caps);
	}

	int blocklen_ret = send_simple(card, MMC_CMD_SET_BLOCKLEN, card->read_bl_len, MMC_RSP_R1);

	mci_part *part = &card->part[card->nr_parts];
	memset(part, 0, sizeof(*part));
	part->blk.cdev.name = card->cdevname;
	part->blk.blockbits = 9;
	part->size = card->capacity;
	part->mci = card;
	part->part_cfg = 0;
	part->area_type = MMC_BLK_DATA_AREA_MAIN;
	u64 blocks = card->capacity / SECTOR_SIZE;
	// A 2 TiB card has 2^32 sectors of 512 bytes; it is offered with 2^31 - 1 of them, just under
	// 1 TiB.
	if (blocks > static_cast<u64>(MAX_BLOCKS)) {
		printf("Limiting card size due to 31 bit contraints\n");
		blocks = MAX_BLOCKS;
	}
	part->blk.num_blocks = static_cast<int>(blocks);
	card->nr_parts++;

	// A refused block length ends the probe here, before the card is marked ready or its area
	// registered.
	if (blocklen_ret)
		return blocklen_ret;

	card->ready_for_use = 1;
	return mci_register_areas(card);
}

// A host without a card_present hook is taken to have a card. The host is initialized anew on each
// probe, before the first command.
int mci_card_probe(mci *card)
{
	mci_host *host = card->host;

	if (host->card_present && !host->card_present(host)) {
		dev_printf(&card->dev, "no card inserted\n");
		return -ENODEV;
	}
	int ret = host->init(host, &card->dev);
	if (ret) {
		dev_printf(&card->dev, "Cannot reset the SD/MMC interface\n");
		return ret;
	}
	ret = mci_identify(card);
	if (ret) {
		// Set directly, since mci_set_clock would raise 0 to f_min and leave the clock running.
		host->clock = 0;
		mci_set_ios(card);
	}
	return ret;
}

// Runs when the "probe" parameter is set. Writing 0, or writing to a card already in use, succeeds
// without doing anything.
int mci_set_probe(param_d *, void *priv)
{
	auto *card = static_cast<mci *>(priv);
	if (!card->probe || card->ready_for_use)
		return 0;
	return mci_card_probe(card);
}

int mci_detect(device_d *dev)
{
	auto *host = static_cast<mci_host *>(dev->platform_data);
	return mci_detect_card(host);
}

void print_caps(unsigned caps)
{
	printf("  capabilities: %s%s%s%s%s\n", caps & MMC_MODE_4BIT ? "4bit " : "",
	       caps & MMC_MODE_8BIT ? "8bit " : "", caps & MMC_MODE_HS ? "sd-hs " : "",
	       caps & MMC_MODE_HS_MMC ? "mmc-hs " : "",
	       caps & MMC_MODE_HS_52MHz ? "mmc-52MHz " : "");
}

// Prints from the records filled during the probe and sends no command to the card.
void mci_info(device_d *dev)
{
	auto *host = static_cast<mci_host *>(dev->platform_data);
	mci *card = host->mci;

	if (!card->ready_for_use) {
		printf(" No information available:\n  MCI card not probed yet\n");
		return;
	}
	printf("Host information:\n");
	printf("  current clock: %d\n", host->clock);
	int width = host->bus_width == MMC_BUS_WIDTH_8 ? 8 : host->bus_width == MMC_BUS_WIDTH_4 ? 4 : 1;
	printf("  current buswidth: %d\n", width);
	print_caps(host->host_caps);

	bool sd = IS_SD(card->version);
	printf("Card information:\n");
	printf(sd ? "  Attached is an SD Card (Version: %u.%u)\n"
		  : "  Attached is a MultiMediaCard (Version: %u.%u)\n",
	       (card->version >> 4) & 0xf, card->version & 0xf);
	printf("  Capacity: %u MiB\n", static_cast<unsigned>(card->capacity / 1048576));
	if (card->high_capacity)
		printf("  High capacity card\n");
	const unsigned *cid = card->cid;
	const unsigned *csd = card->csd;
	printf("   CID: %08X-%08X-%08X-%08X\n", cid[0], cid[1], cid[2], cid[3]);
	printf("   CSD: %08X-%08X-%08X-%08X\n", csd[0], csd[1], csd[2], csd[3]);
	printf("  Max. transfer speed: %u Hz\n", card->tran_speed);
	print_caps(card->card_caps);

	// Cards up to version 1.4 have a 24-bit manufacturer ID in the top of the first word, later
	// ones an 8-bit ID.
	bool old_mmc = !sd && card->version <= MMC_VERSION_1_4;
	printf("  Manufacturer ID: %02X\n", old_mmc ? cid[0] >> 8 : cid[0] >> 24);
	printf("  OEM/Application ID: %04X\n", bits(cid[0], 8, 16));
	printf("  Product name: '%c%c%c%c%c'\n", cid[0] & 0xff, cid[1] >> 24, (cid[1] >> 16) & 0xff,
	       (cid[1] >> 8) & 0xff, cid[1] & 0xff);
	printf("  Product revision: %u.%u\n", bits(cid[2], 28, 4), bits(cid[2], 24, 4));
	unsigned serial;
	// The serial number crosses a word boundary, at a different place for each card family: 24 + 8
	// bits for SD, 16 + 16 for MultiMediaCards.
	if (sd) {
		serial = bits(cid[2], 0, 24) << 8 | cid[3] >> 24;
	} else {
		serial = bits(cid[2], 0, 16) << 16 | cid[3] >> 16;
		if (card->version <= MMC_VERSION_1_4)
			serial &= 0xffffff;
	}
	printf("  Serial no: %0u\n", serial);
	// The families swap the order of month and year. Low bits 0x145xx on an SD card mean 5.2020;
	// 0x5fxx on a MultiMediaCard means 5.2012.
	if (sd)
		printf("  Manufacturing date: %u.%u\n", bits(cid[3], 8, 4), 2000 + bits(cid[3], 12, 8));
	else
		printf("  Manufacturing date: %u.%u\n", bits(cid[3], 12, 4), 1997 + bits(cid[3], 8, 4));
}

// The block devices of the card core are its areas.
mci_part *part_of(block_device *blk)
{
	return owner_of<&mci_part::blk>(blk);
}

// The card address of a block: the block number itself for block
// addressing, its byte offset otherwise, which must fit the 32-bit
// argument.
int block_address(mci *card, block_device *blk, int block, int num_blocks, u32 &arg)
{
	// The sum is formed in 64 bits because a start and count near the int limit would overflow.
	// Empty requests are refused too.
	if (block < 0 || num_blocks <= 0 ||
	    static_cast<s64>(block) + num_blocks > static_cast<s64>(blk->num_blocks))
		return -EINVAL;
	u64 address = card->high_capacity ? static_cast<u64>(block)
					  : static_cast<u64>(block) * SECTOR_SIZE;
	// With byte addressing, block 8388608 would start at 4 GiB and no longer fits, so 8388607 is
	// the last reachable start.
	if (address > 0xffffffffu)
		return -EINVAL;
	arg = static_cast<u32>(address);
	return 0;
}

void stop_transmission(mci *card)
{
	(void)send_simple(card, MMC_CMD_STOP_TRANSMISSION, 0, MMC_RSP_R1b);
}

// Expects a word-aligned buffer. A multi-block write is open-ended and needs the stop command;
// after an error the stop ends whatever transfer the card still has open. The result is that of
// the write, not of the stop.
int write_blocks(mci *card, const void *buffer, u32 arg, int num_blocks)
{
	mci_cmd cmd = {.cmdidx = num_blocks > 1 ? MMC_CMD_WRITE_MULTIPLE_BLOCK
						: MMC_CMD_WRITE_SINGLE_BLOCK,
		       .resp_type = MMC_RSP_R1,
		       .cmdarg = arg,
		       .response = {}};
	mci_data data = {.src = static_cast<const u8 *>(buffer), .flags = MMC_DATA_WRITE,
			 .blocks = static_cast<unsigned>(num_blocks), .blocksize = SECTOR_SIZE};
	int ret = mci_send_cmd(card, &cmd, &data);
	if (num_blocks > 1 || ret)
		stop_transmission(card);
	return ret;
}

} // namespace

// Moves the whole run with one command and, like write_blocks, sends a stop after several blocks
// or an error.
int mci_sd_read(block_device *blk, void *buffer, int block, int num_blocks)
{
	mci *card = part_of(blk)->mci;
	if (card->read_bl_len != SECTOR_SIZE)
		return -EINVAL;
	u32 arg;
	if (int ret = block_address(card, blk, block, num_blocks, arg))
		return ret;

	mci_cmd cmd = {.cmdidx = num_blocks > 1 ? MMC_CMD_READ_MULTIPLE_BLOCK
						: MMC_CMD_READ_SINGLE_BLOCK,
		       .resp_type = MMC_RSP_R1,
		       .cmdarg = arg,
		       .response = {}};
	mci_data data = {.dest = static_cast<u8 *>(buffer), .flags = MMC_DATA_READ,
			 .blocks = static_cast<unsigned>(num_blocks), .blocksize = SECTOR_SIZE};
	int ret = mci_send_cmd(card, &cmd, &data);
	if (num_blocks > 1 || ret)
		stop_transmission(card);
	return ret;
}

// Checks write protection, block length and range before any data moves. A host without the write
// protection hook counts as writable.
int mci_sd_write(block_device *blk, const void *buffer, int block, int num_blocks)
{
	mci *card = part_of(blk)->mci;
	mci_host *host = card->host;

	if (host->card_write_protected && host->card_write_protected(host)) {
		dev_printf(&card->dev, "card write protected\n");
		return -EPERM;
	}
	if (card->write_bl_len != SECTOR_SIZE)
		return -EINVAL;
	u32 arg;
	if (int ret = block_address(card, blk, block, num_blocks, arg))
		return ret;

	if (!(reinterpret_cast<std::uintptr_t>(buffer) & 3))
		return write_blocks(card, buffer, arg, num_blocks);

	// The host moves 32-bit words: an unaligned buffer goes through the
	// sector buffer, which holds one block, so one block at a time.
	const u8 *src = static_cast<const u8 *>(buffer);
	// The address advances in the card's own unit. Starting at block 10, the fourth block has
	// address 13 on a high capacity card and 5120 + 1536 = 6656 otherwise.
	u32 step = card->high_capacity ? 1 : SECTOR_SIZE;
	for (int i = 0; i < num_blocks; i++) {
		memcpy(sector_buf, src + static_cast<size_t>(i) * SECTOR_SIZE, SECTOR_SIZE);
		// An error ends the loop, but the blocks before it are already on the card.
		if (int ret = write_blocks(card, sector_buf, arg + static_cast<u32>(i) * step, 1))
			return ret;
	}
	return 0;
}

int mci_detect_card(mci_host *host)
{
	mci *card = host->mci;
	if (card->ready_for_use)
		return 0;
	return mci_card_probe(card);
}

// Creates the card record and its device, then probes. Errors before the guards are released undo
// everything; a failed probe does not, so the device stays registered and can be probed again
// later.
int mci_register(mci_host *host)
{
	// No card clock satisfies both limits: every clock asked for would be
	// raised to f_min, above what the host says it can drive.
	if (host->f_min > host->f_max)
		return -EINVAL;

	auto *card = static_cast<mci *>(xzalloc(sizeof(mci)));
	card->host = host;
	host->mci = card;
	scope_exit free_card([&] {
		host->mci = nullptr;
		free(card);
	});

	int ret;
	if (host->devname) {
		ret = dev_set_name(&card->dev, host->devname);
		card->dev.id = DEVICE_ID_SOLE;
	} else {
		ret = dev_set_name(&card->dev, "mci");
		card->dev.id = DEVICE_ID_AUTO;
	}
	if (ret)
		return ret;
	// This is how mci_detect and mci_info find the host from the device.
	card->dev.platform_data = host;
	card->dev.parent = host->hw_dev;
	card->dev.detect = mci_detect;

	ret = register_device(&card->dev);
	if (ret)
		return ret;
	// Guards run in reverse order, so the device is unregistered before the record containing it
	// is freed.
	scope_exit unregister([&] { (void)unregister_device(&card->dev); }); // cannot fail
	// The name getter's text lasts only until the next call, and the
	// message's tag asks for the host's name.
	char card_name[DEV_ID_SIZE];
	strncpy(card_name, dev_name(&card->dev), sizeof(card_name) - 1);
	// strncpy writes no terminator when the name fills the space it was given.
	card_name[sizeof(card_name) - 1] = 0;
	dev_printf(host->hw_dev, "registered as %s\n", card_name);

	card->param_probe = dev_add_param_bool(&card->dev, "probe", mci_set_probe, nullptr,
					       &card->probe, card);
	if (IS_ERR(card->param_probe))
		return static_cast<int>(PTR_ERR(card->param_probe));
	// Past this point the registered device and its parameter refer to the record, so it must
	// outlive this call.
	unregister.release();
	free_card.release();

	card->dev.info = mci_info;
	(void)mci_card_probe(card);
	return 0;
}

int mci_init()
{
	// The test keeps an existing buffer if this runs again. One sector is enough for its users,
	// the largest being a single bounced write block.
	if (!sector_buf)
		sector_buf = static_cast<u8 *>(xmemalign(SECTOR_BUF_ALIGN, SECTOR_SIZE));
	return 0;
}
device_initcall(mci_init);

} // namespace vexmoor
