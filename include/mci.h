// The SD/MMC card core: the host controller record a host driver fills in,
// the card record the core keeps, and the protocol's constants.
#pragma once

#include "block.h"
#include "driver.h"
#include "types.h"

namespace vexmoor {

// Carries a card request from the core to a host driver and back. The driver fills an mci_host
// with limits and callbacks and hands it to mci_register; a command then travels as an mci_cmd,
// with an mci_data for any payload, through send_cmd, and the answer returns in response. Bus
// settings go through set_ios in an mci_ios. Host and card records point at each other, and each
// mci_part points back to its card.
struct param_d;

// Response kinds: bit sets of what the card answers.
constexpr unsigned MMC_RSP_PRESENT = 1 << 0;
constexpr unsigned MMC_RSP_136 = 1 << 1;
constexpr unsigned MMC_RSP_CRC = 1 << 2;
constexpr unsigned MMC_RSP_BUSY = 1 << 3;
constexpr unsigned MMC_RSP_OPCODE = 1 << 4;

constexpr unsigned MMC_RSP_NONE = 0;
constexpr unsigned MMC_RSP_R1 = MMC_RSP_PRESENT | MMC_RSP_CRC | MMC_RSP_OPCODE;
constexpr unsigned MMC_RSP_R1b = MMC_RSP_PRESENT | MMC_RSP_CRC | MMC_RSP_OPCODE | MMC_RSP_BUSY;
constexpr unsigned MMC_RSP_R2 = MMC_RSP_PRESENT | MMC_RSP_136 | MMC_RSP_CRC;
// R3 carries the OCR without a valid CRC or command index, so neither flag is set and neither may
// be checked.
constexpr unsigned MMC_RSP_R3 = MMC_RSP_PRESENT;
constexpr unsigned MMC_RSP_R6 = MMC_RSP_R1;
// R1, R6 and R7 share one value; only the command tells how to read the answer.
constexpr unsigned MMC_RSP_R7 = MMC_RSP_R1;

// Capabilities of hosts and cards.
constexpr unsigned MMC_MODE_4BIT = 0x02;
constexpr unsigned MMC_MODE_8BIT = 0x04;
constexpr unsigned MMC_MODE_HS = 0x08;
constexpr unsigned MMC_MODE_HS_MMC = 0x10;
constexpr unsigned MMC_MODE_HS_52MHz = 0x20;

// Bus width codes.
constexpr unsigned MMC_BUS_WIDTH_1 = 0;
// A code, not a line count: 4 lines are 2 and 8 lines are 3.
constexpr unsigned MMC_BUS_WIDTH_4 = 2;
constexpr unsigned MMC_BUS_WIDTH_8 = 3;

// Card versions: bit 17 SD, bit 16 MultiMediaCard, major and minor in the
// low byte.
constexpr unsigned SD_VERSION_SD = 0x20000;
constexpr unsigned SD_VERSION_1_0 = SD_VERSION_SD | 0x10;
// Minor 10 is the hex digit a, so 0x2001a sorts between 1.0 (0x20010) and 2 (0x20020).
constexpr unsigned SD_VERSION_1_10 = SD_VERSION_SD | 0x1a;
constexpr unsigned SD_VERSION_2 = SD_VERSION_SD | 0x20;
constexpr unsigned MMC_VERSION_MMC = 0x10000;
constexpr unsigned MMC_VERSION_UNKNOWN = MMC_VERSION_MMC;
constexpr unsigned MMC_VERSION_1_2 = MMC_VERSION_MMC | 0x12;
constexpr unsigned MMC_VERSION_1_4 = MMC_VERSION_MMC | 0x14;
constexpr unsigned MMC_VERSION_2_2 = MMC_VERSION_MMC | 0x22;
constexpr unsigned MMC_VERSION_3 = MMC_VERSION_MMC | 0x30;
constexpr unsigned MMC_VERSION_4 = MMC_VERSION_MMC | 0x40;

inline bool IS_SD(unsigned version) { return version & SD_VERSION_SD; }

// Command indexes.
constexpr unsigned MMC_CMD_GO_IDLE_STATE = 0;
constexpr unsigned MMC_CMD_SEND_OP_COND = 1;
constexpr unsigned MMC_CMD_ALL_SEND_CID = 2;
constexpr unsigned MMC_CMD_SET_RELATIVE_ADDR = 3;
constexpr unsigned MMC_CMD_SWITCH = 6;
constexpr unsigned SD_CMD_SWITCH_FUNC = 6;
// Index 6 means this only straight after MMC_CMD_APP_CMD; otherwise the card takes it as a switch
// command.
constexpr unsigned SD_CMD_APP_SET_BUS_WIDTH = 6;
constexpr unsigned MMC_CMD_SELECT_CARD = 7;
constexpr unsigned SD_CMD_SEND_IF_COND = 8;
constexpr unsigned MMC_CMD_SEND_EXT_CSD = 8;
constexpr unsigned MMC_CMD_SEND_CSD = 9;
constexpr unsigned MMC_CMD_STOP_TRANSMISSION = 12;
constexpr unsigned MMC_CMD_SET_BLOCKLEN = 16;
constexpr unsigned MMC_CMD_READ_SINGLE_BLOCK = 17;
constexpr unsigned MMC_CMD_READ_MULTIPLE_BLOCK = 18;
constexpr unsigned MMC_CMD_WRITE_SINGLE_BLOCK = 24;
constexpr unsigned MMC_CMD_WRITE_MULTIPLE_BLOCK = 25;
constexpr unsigned SD_CMD_APP_SEND_OP_COND = 41;
constexpr unsigned SD_CMD_APP_SEND_SCR = 51;
constexpr unsigned MMC_CMD_APP_CMD = 55;

// Despite the name, the card sets this bit once its power-up has finished.
constexpr unsigned OCR_BUSY = 0x80000000;
constexpr unsigned OCR_HCS = 0x40000000;

// EXT_CSD bytes.
constexpr unsigned EXT_CSD_PART_CONF = 179;
constexpr unsigned EXT_CSD_BUS_WIDTH = 183;
constexpr unsigned EXT_CSD_HS_TIMING = 185;
constexpr unsigned EXT_CSD_CARD_TYPE = 196;
// First of four bytes, lowest first, that hold the sector count.
constexpr unsigned EXT_CSD_SEC_CNT = 212;

constexpr unsigned MMC_DATA_READ = 1;
constexpr unsigned MMC_DATA_WRITE = 2;

constexpr size_t SECTOR_SIZE = 512;
constexpr int MMC_NUM_BOOT_PARTITION = 2;
// Bounds the part array in mci, so nr_parts must not exceed it.
constexpr int MMC_NUM_PARTS = 6;
constexpr unsigned MMC_BLK_DATA_AREA_MAIN = 1;

struct mci_cmd {
	unsigned cmdidx;
	unsigned resp_type;
	u32 cmdarg;
	u32 response[4];
};

struct mci_data {
	// One pointer under two names: dest for MMC_DATA_READ, src for MMC_DATA_WRITE.
	union {
		u8 *dest;
		const u8 *src;
	};
	unsigned flags;
	unsigned blocks;
	unsigned blocksize;
};

struct mci_ios {
	unsigned clock;
	u8 bus_width;
	u8 timing;
};

struct mci;

struct mci_host {
	device_d *hw_dev;
	// The type is qualified because the member's own name hides it inside the struct.
	vexmoor::mci *mci;
	const char *devname;
	unsigned voltages;
	unsigned host_caps;
	unsigned f_min;
	unsigned f_max;
	unsigned clock;
	unsigned bus_width;
	int (*init)(mci_host *host, device_d *dev);
	void (*set_ios)(mci_host *host, mci_ios *ios);
	int (*send_cmd)(mci_host *host, mci_cmd *cmd, mci_data *data);
	int (*card_present)(mci_host *host);
	int (*card_write_protected)(mci_host *host);
};

struct mci_part {
	// Embedded, so that code given only the block_device can find the part around it.
	block_device blk;
	vexmoor::mci *mci;
	u64 size;
	unsigned part_cfg;
	char *name;
	unsigned area_type;
};

struct mci {
	mci_host *host;
	device_d dev;
	unsigned version;
	// High-capacity cards take block numbers as addresses, others bytes: block 8 is sent as 8 or
	// as 4096.
	int high_capacity;
	unsigned card_caps;
	unsigned ocr;
	unsigned scr[2];
	unsigned csd[4];
	unsigned cid[4];
	// Addressed commands carry it in the argument's upper half: 1 becomes 0x00010000.
	u16 rca;
	unsigned tran_speed;
	unsigned read_bl_len;
	unsigned write_bl_len;
	u64 capacity;
	int ready_for_use;
	u8 *ext_csd;
	int probe;
	param_d *param_probe;
	param_d *param_boot;
	int bootpart;
	mci_part part[MMC_NUM_PARTS];
	int nr_parts;
	char *cdevname;
	mci_part *part_curr;
	u8 ext_csd_part_config;
};

[[nodiscard]] int mci_register(mci_host *host);
[[nodiscard]] int mci_detect_card(mci_host *host);
[[nodiscard]] int mci_init();

[[nodiscard]] int mci_sd_read(block_device *blk, void *buffer, int block, int num_blocks);
[[nodiscard]] int mci_sd_write(block_device *blk, const void *buffer, int block, int num_blocks);

} // namespace vexmoor
