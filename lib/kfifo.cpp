// The byte ring of the console: free-running in and out counters over a
// buffer whose size is a power of two; a full ring drops its oldest byte.

#include "kfifo.h"

namespace vexmoor {

void kfifo_init(kfifo *fifo, void *buffer, unsigned int size)
{
	fifo->buffer = static_cast<unsigned char *>(buffer);
	fifo->size = size;
	fifo->in = 0;
	fifo->out = 0;
}

void kfifo_putc(kfifo *fifo, unsigned char c)
{
	if (kfifo_len(fifo) == fifo->size)
		fifo->out++;
	fifo->buffer[fifo->in & (fifo->size - 1)] = c;
	fifo->in++;
}

unsigned int kfifo_getc(kfifo *fifo, unsigned char *c)
{
	if (kfifo_len(fifo) == 0)
		return static_cast<unsigned int>(-1);
	*c = fifo->buffer[fifo->out & (fifo->size - 1)];
	fifo->out++;
	return 0;
}

unsigned int kfifo_remove(kfifo *fifo, unsigned char c)
{
	u32 mask = fifo->size - 1;
	u32 to = fifo->out;
	unsigned int removed = 0;

	for (u32 from = fifo->out; from != fifo->in; from++) {
		unsigned char b = fifo->buffer[from & mask];
		if (b == c) {
			removed++;
			continue;
		}
		fifo->buffer[to & mask] = b;
		to++;
	}
	// The kept bytes now end earlier: the ring's newest byte moves back.
	fifo->in = to;
	return removed;
}

} // namespace vexmoor
