// The loader's identity: the version banner and the board description.

#include "common.h"
#include "stdio.h"

namespace vexmoor {

constexpr char version_string[] =
	"vexmoor " VEXMOOR_VERSION " #" VEXMOOR_BUILD " " VEXMOOR_BUILD_DATE "\n";

constinit static const char *boardinfo = nullptr;

// Until a device tree can record a model, the description is the board's
// own name.
const char *vexmoor_boardinfo()
{
	if (!boardinfo)
		boardinfo = "Tarnwell VKR-20410";
	return boardinfo;
}

void vexmoor_banner()
{
	printf("\n\n%s\n\n", version_string);
	printf("Board: %s\n", vexmoor_boardinfo());
}

} // namespace vexmoor
