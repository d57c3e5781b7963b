// addpart's partition text over arbitrary descriptions: the input's first
// four bytes give the size of disk0 in blocks and whether the names get the
// device's prefix (-n), the rest is the description given to the command
// ("size[@offset](name)[ro]" separated by commas). The command must answer
// 0 or 1; every partition it made lies inside the device and has a name,
// and every one goes with the device.
#include <set>
#include <string>

#include "cdev.h"
#include "command.h"
#include "fuzz_support.h"

extern "C" vexmoor::command __vexmoor_cmd_addpart;

namespace {

std::set<std::string> names_before;

std::set<std::string> cdev_names()
{
	std::set<std::string> names;
	for (vexmoor::cdev &c : vexmoor::cdev_list)
		names.insert(c.name);
	return names;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::start_loader();
	if (vexmoor::register_command(&__vexmoor_cmd_addpart))
		abort();
	names_before = cdev_names();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 4 || size > 2048)
		return 0;
	uint32_t v;
	memcpy(&v, data, 4);
	const bool no_prefix = v & 1;
	const int blocks = 1 + static_cast<int>((v >> 1) % 0x7ffffffeu);
	std::string text(reinterpret_cast<const char *>(data + 4), size - 4);
	text = text.c_str();

	fuzz::disk d;
	if (!fuzz::add_disk(d, nullptr, 0, blocks))
		abort();
	char cmd[] = "addpart", opt[] = "-n", dev[] = "/dev/disk0";
	char *with_n[] = {cmd, opt, dev, text.data(), nullptr};
	char *plain[] = {cmd, dev, text.data(), nullptr};
	int ret = no_prefix ? vexmoor::execute_command(4, with_n) : vexmoor::execute_command(3, plain);
	if (ret != 0 && ret != 1)
		abort();

	for (vexmoor::cdev &c : vexmoor::cdev_list) {
		if (!(c.flags & vexmoor::CDEV_PARTITION))
			continue;
		if (!c.name || !*c.name || c.offset < 0 || c.size < 0 ||
		    c.offset + c.size > d.blk.cdev.size)
			abort();
	}
	fuzz::remove_disk(d);
	if (cdev_names() != names_before)
		abort();
	return 0;
}
