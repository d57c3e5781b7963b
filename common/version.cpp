// The loader's identity: the version banner and the board description.

#include "common.h"
#include "malloc.h"
#include "of.h"
#include "stdio.h"

namespace vexmoor {

constexpr char version_string[] =
	"vexmoor " VEXMOOR_VERSION " #" VEXMOOR_BUILD " " VEXMOOR_BUILD_DATE "\n";

constinit static const char *boardinfo = nullptr;

// The model a device tree recorded (a copy, kept), else the board's own
// name; no tree of this system records one.
const char *vexmoor_boardinfo()
{
	if (boardinfo)
		return boardinfo;
	const char *model = of_get_model();
	boardinfo = model ? xstrdup(model) : "Tarnwell VKR-20410";
	return boardinfo;
}

void vexmoor_banner()
{
	printf("\n\n%s\n\n", version_string);
	printf("Board: %s\n", vexmoor_boardinfo());
}

} // namespace vexmoor
