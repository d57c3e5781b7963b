// The progress display: a 65-column bar of "#" marks that wraps onto new
// lines, or a spinner when the amount is not known.

#include "progress.h"
#include "stdio.h"
#include "types.h"

namespace vexmoor {

constexpr int HASHES_PER_LINE = 65;

constinit static int printed;
constinit static int progress_max;
constinit static int spin;

void show_progress(int now)
{
	constexpr char spinchr[] = "\\|/-";

	if (now < 0) {
		printf("%c\b", spinchr[spin++ % (sizeof(spinchr) - 1)]);
		return;
	}

	if (progress_max)
		now = static_cast<int>(static_cast<s64>(now) * HASHES_PER_LINE / progress_max);

	while (printed < now) {
		if (!(printed % HASHES_PER_LINE) && printed)
			printf("\n\t");
		printf("#");
		printed++;
	}
}

void init_progression_bar(int max)
{
	printed = 0;
	progress_max = max;
	spin = 0;
	if (progress_max)
		printf("\t[%65s]\r\t[", "");
	else
		printf("\t");
}

} // namespace vexmoor
