// The never-failing allocators on their success path: xzalloc clears,
// xrealloc keeps the contents, xmemalign aligns, xstrdup copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "malloc.h"
#include "string.h"

namespace {

TEST(xfuncs, allocate_and_keep_their_promises)
{
	unsigned char *p = static_cast<unsigned char *>(vexmoor::xmalloc(64));
	ASSERT_NE(p, nullptr);
	std::memset(p, 0x5a, 64);
	p = static_cast<unsigned char *>(vexmoor::xrealloc(p, 4096));
	ASSERT_NE(p, nullptr);
	for (int i = 0; i < 64; i++)
		ASSERT_EQ(p[i], 0x5a) << "realloc keeps the contents";
	vexmoor::free(p);

	// Reuse of freed, dirty memory must still come back zeroed.
	for (int round = 0; round < 4; round++) {
		unsigned char *d = static_cast<unsigned char *>(vexmoor::xmalloc(300));
		std::memset(d, 0xff, 300);
		vexmoor::free(d);
		unsigned char *z = static_cast<unsigned char *>(vexmoor::xzalloc(300));
		for (int i = 0; i < 300; i++)
			ASSERT_EQ(z[i], 0) << i;
		vexmoor::free(z);
	}

	void *a = vexmoor::xmemalign(256, 100);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 256, 0u);
	vexmoor::free(a);

	char *s = vexmoor::xstrdup("text");
	EXPECT_STREQ(s, "text");
	vexmoor::free(s);
}

} // namespace
