// i.MX28 silicon revision and boot source.
#pragma once

namespace vexmoor {

constexpr int SILICON_REVISION_UNKNOWN = 0xff;
extern int __silicon_revision;

inline int silicon_revision()
{
	return __silicon_revision;
}

void silicon_revision_set(const char *soc, int revision);

} // namespace vexmoor
