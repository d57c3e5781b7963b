// The byte ring: order, the full ring dropping its oldest byte, and the free
// running counters wrapping around 32 bits.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>

#include "kfifo.h"

namespace {

using namespace vexmoor;

TEST(kfifo, first_in_first_out)
{
	unsigned char buf[8];
	kfifo f;
	kfifo_init(&f, buf, sizeof(buf));
	unsigned char c = 0;
	// An empty ring answers with the unsigned form of -1, so the tests compare against the cast
	// value. Success is 0, and the byte itself comes back through the pointer.
	EXPECT_EQ(kfifo_getc(&f, &c), static_cast<unsigned>(-1)) << "empty";
	for (unsigned char b : {'a', 'b', 'c'})
		kfifo_putc(&f, b);
	EXPECT_EQ(kfifo_len(&f), 3u);
	for (unsigned char b : {'a', 'b', 'c'}) {
		ASSERT_EQ(kfifo_getc(&f, &c), 0u);
		EXPECT_EQ(c, b);
	}
	EXPECT_EQ(kfifo_getc(&f, &c), static_cast<unsigned>(-1));
	EXPECT_EQ(kfifo_len(&f), 0u);
}

TEST(kfifo, overflow_drops_the_oldest_byte)
{
	unsigned char buf[4];
	kfifo f;
	kfifo_init(&f, buf, sizeof(buf));
	// Ten bytes go into four places: '0' to '5' are pushed out one at a time, and '6' to '9'
	// remain.
	for (unsigned char b = '0'; b <= '9'; b++)
		kfifo_putc(&f, b);
	EXPECT_EQ(kfifo_len(&f), 4u) << "never more than size";
	unsigned char c;
	for (unsigned char b : {'6', '7', '8', '9'}) {
		ASSERT_EQ(kfifo_getc(&f, &c), 0u);
		EXPECT_EQ(c, b);
	}
	EXPECT_EQ(kfifo_getc(&f, &c), static_cast<unsigned>(-1));
}

TEST(kfifo, counters_wrap_around)
{
	unsigned char buf[16];
	kfifo f;
	kfifo_init(&f, buf, sizeof(buf));
	// Just below the wrap of the 32-bit counters.
	f.in = f.out = 0xfffffff0u;

	// The deque holds what the ring should hold, so each step can compare the result, the byte and
	// the length.
	std::deque<unsigned char> model;
	// The fixed seed makes a failing sequence repeat on the next run.
	std::mt19937 rng(1);
	for (int i = 0; i < 2000; i++) {
		// Puts outnumber gets about two to one, so the ring fills up and the dropping of old bytes
		// is exercised together with the wrap.
		if (rng() % 3) {
			unsigned char b = static_cast<unsigned char>(rng());
			kfifo_putc(&f, b);
			model.push_back(b);
			if (model.size() > 16)
				model.pop_front();
		} else {
			unsigned char c;
			unsigned r = kfifo_getc(&f, &c);
			if (model.empty()) {
				ASSERT_EQ(r, static_cast<unsigned>(-1));
			} else {
				ASSERT_EQ(r, 0u);
				ASSERT_EQ(c, model.front());
				model.pop_front();
			}
		}
		ASSERT_EQ(kfifo_len(&f), model.size());
	}
	EXPECT_LT(f.in, 0xfffffff0u) << "the counters did wrap";
}

} // namespace

TEST(kfifo, remove_keeps_the_other_bytes_in_order_across_the_wrap)
{
	// The console takes a Ctrl-C out of the typed keys and keeps the rest.
	unsigned char buf[8];
	kfifo f;
	kfifo_init(&f, buf, sizeof(buf));
	f.in = f.out = 0xfffffffcu;
	// The octal escape ends after three digits; a hexadecimal one would swallow the b and c that
	// follow. Seven bytes from 0xfffffffc put four before the wrap and three after it.
	for (char b : std::string("a\003bc\003\003d"))
		kfifo_putc(&f, static_cast<unsigned char>(b));
	EXPECT_EQ(kfifo_remove(&f, 3), 3u);
	EXPECT_EQ(kfifo_len(&f), 4u);
	EXPECT_EQ(kfifo_remove(&f, 3), 0u);
	std::string out;
	unsigned char c;
	while (kfifo_getc(&f, &c) == 0)
		out += static_cast<char>(c);
	EXPECT_EQ(out, "abcd");
	// A put and a get after the removal show that both counters were left consistent.
	kfifo_putc(&f, 'e');
	ASSERT_EQ(kfifo_getc(&f, &c), 0u);
	EXPECT_EQ(c, 'e') << "the ring goes on after a removal";
}
