// The memory devices as the start-up makes them, over a file tree of the fs
// fixture: an SDRAM bank registered before the memory driver (as level 5
// comes before level 10), /dev/defaultenv, /dev/mem, the stream devices,
// and "tmem", a memory device over a host buffer that tests may read and
// write like /dev/mem. The devices are made once; between tests they leave
// /dev, so that other tests see only their own devices.
#pragma once

#include <sys/mman.h>

#include <string>
#include <vector>

#include "cmd_runner.h"
#include "console_capture.h"
#include "driver.h"
#include "fs_fixture.h"
#include "init.h"
#include "memcmds.h"
#include "memory.h"


namespace test {

constexpr size_t tmem_size = 0x10000;
constexpr size_t tbank_size = 0x20000;

struct mem_devices {
	unsigned char *tmem = nullptr;
	unsigned char *tbank = nullptr;
	std::vector<vexmoor::cdev *> cdevs;
};

inline mem_devices &memdevs()
{
	static mem_devices m;
	if (m.tmem)
		return m;

	m.tbank = static_cast<unsigned char *>(mmap(nullptr, tbank_size, PROT_READ | PROT_WRITE,
						    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
	m.tmem = static_cast<unsigned char *>(mmap(nullptr, tmem_size, PROT_READ | PROT_WRITE,
						   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
	EXPECT_NE(m.tbank, MAP_FAILED);
	EXPECT_NE(m.tmem, MAP_FAILED);

	// In the order of the start-up table.
	EXPECT_EQ(vexmoor::vexmoor_add_memory_bank(
			  "tbank0", reinterpret_cast<vexmoor::resource_size_t>(m.tbank), tbank_size),
		  0);
	EXPECT_EQ(vexmoor::register_default_env(), 0);
	EXPECT_EQ(vexmoor::null_init(), 0);
	EXPECT_EQ(vexmoor::full_init(), 0);
	EXPECT_EQ(vexmoor::zero_init(), 0);
	EXPECT_EQ(vexmoor::mem_init(), 0);
	EXPECT_NE(vexmoor::add_generic_device("mem", vexmoor::DEVICE_ID_AUTO, "tmem",
					      reinterpret_cast<vexmoor::resource_size_t>(m.tmem), tmem_size,
					      vexmoor::IORESOURCE_MEM, nullptr),
		  nullptr);

	for (const char *name : {"tbank0", "defaultenv", "null", "full", "zero", "mem", "tmem"}) {
		vexmoor::cdev *c = vexmoor::cdev_by_name(name);
		EXPECT_NE(c, nullptr) << name;
		if (c)
			m.cdevs.push_back(c);
	}
	return m;
}

class mem_test : public fs_test {
protected:
	void SetUp() override
	{
		fs_test::SetUp();
		mem_devices &m = memdevs();
		for (vexmoor::cdev *c : m.cdevs) {
			if (!vexmoor::cdev_list.is_linked(*c)) {
				ASSERT_EQ(vexmoor::devfs_create(c), 0) << c->name;
			}
		}
		tmem = m.tmem;
		tbank = m.tbank;
		for (size_t i = 0; i < tmem_size; i++)
			tmem[i] = static_cast<unsigned char>(i * 7 + 3);
		test::use_test_clock();
		test::clear_keys();
		test::capture_start();
	}

	void TearDown() override
	{
		fs_test::TearDown();
		for (vexmoor::cdev *c : memdevs().cdevs) {
			if (vexmoor::cdev_list.is_linked(*c)) {
				EXPECT_EQ(vexmoor::devfs_remove(c), 0) << c->name;
			}
		}
		test::clear_keys();
	}

	unsigned char *tmem = nullptr;
	unsigned char *tbank = nullptr;
};

} // namespace test
