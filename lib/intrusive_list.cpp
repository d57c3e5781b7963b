// The check behind every typed list: a node linked twice or unlinked while on
// no list means a registry is corrupt, and going on would corrupt memory.
#include "intrusive_list.h"
#include "stdio.h"

namespace vexmoor {

void intrusive_list_bug(const char *what)
{
	panic("intrusive list: %s", what);
}

} // namespace vexmoor
