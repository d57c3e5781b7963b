// Control of the test double of the file layer: where its tree lives on the
// host, and the character devices it pretends to have.
#pragma once

#include <string>
#include <vector>

namespace fakefs {

// Every path of the loader, "/env/x", is root + "/env/x" on the host.
void set_root(const std::string &root);
std::string host_path(const std::string &path);

void clear_cdevs();
void add_cdev(const std::string &name, long long size);

struct partition {
	std::string devname, name;
	long long offset, size;
	int flags;
};
const std::vector<partition> &partitions();

} // namespace fakefs
