// A byte ring over a caller's buffer whose size is a power of two. When full,
// a new byte drops the oldest one.
#pragma once

#include "types.h"

namespace vexmoor {

struct kfifo {
	unsigned char *buffer;
	u32 size;
	u32 in;
	u32 out;
};

void kfifo_init(kfifo *fifo, void *buffer, unsigned int size);
void kfifo_putc(kfifo *fifo, unsigned char c);
unsigned int kfifo_getc(kfifo *fifo, unsigned char *c);
// Takes every byte equal to c out of the ring, keeping the others in order;
// returns how many were taken.
unsigned int kfifo_remove(kfifo *fifo, unsigned char c);

inline unsigned int kfifo_len(const kfifo *fifo)
{
	return fifo->in - fifo->out;
}

} // namespace vexmoor
