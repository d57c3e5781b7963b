// The boot manager's calls for other layers: the kernel command line.
#pragma once

namespace vexmoor {

// The kernel command line from the linux.bootargs.* and linux.mtdparts.*
// globals (or the shell variable bootargs); valid until the next call,
// nullptr when there is none, -ENOMEM as an error pointer when the heap
// cannot hold it.
const char *linux_bootargs_get();

} // namespace vexmoor
