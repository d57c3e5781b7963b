// The C library entry points the compiler and libgcc call on their own:
// block moves and fills, the ABI's helpers for them, division by zero and
// a call of a pure virtual function. All forward to the loader's own
// routines.

#include "stdio.h"
#include "string.h"

extern "C" {

void *memcpy(void *dest, const void *src, vexmoor::size_t n)
{
	return vexmoor::memcpy(dest, src, n);
}

void *memmove(void *dest, const void *src, vexmoor::size_t n)
{
	return vexmoor::memmove(dest, src, n);
}

void *memset(void *s, int c, vexmoor::size_t n)
{
	return vexmoor::memset(s, c, n);
}

int memcmp(const void *a, const void *b, vexmoor::size_t n)
{
	return vexmoor::memcmp(a, b, n);
}

// The ARM run-time ABI's forms: no result, and memset's arguments in
// another order. The 4 and 8 forms only promise an aligned destination.
void __aeabi_memcpy(void *dest, const void *src, vexmoor::size_t n)
{
	vexmoor::memcpy(dest, src, n);
}

void __aeabi_memcpy4(void *dest, const void *src, vexmoor::size_t n)
{
	vexmoor::memcpy(dest, src, n);
}

void __aeabi_memcpy8(void *dest, const void *src, vexmoor::size_t n)
{
	vexmoor::memcpy(dest, src, n);
}

void __aeabi_memmove(void *dest, const void *src, vexmoor::size_t n)
{
	vexmoor::memmove(dest, src, n);
}

void __aeabi_memmove4(void *dest, const void *src, vexmoor::size_t n)
{
	vexmoor::memmove(dest, src, n);
}

void __aeabi_memmove8(void *dest, const void *src, vexmoor::size_t n)
{
	vexmoor::memmove(dest, src, n);
}

void __aeabi_memset(void *dest, vexmoor::size_t n, int c)
{
	vexmoor::memset(dest, c, n);
}

void __aeabi_memset4(void *dest, vexmoor::size_t n, int c)
{
	vexmoor::memset(dest, c, n);
}

void __aeabi_memset8(void *dest, vexmoor::size_t n, int c)
{
	vexmoor::memset(dest, c, n);
}

void __aeabi_memclr(void *dest, vexmoor::size_t n)
{
	vexmoor::memset(dest, 0, n);
}

void __aeabi_memclr4(void *dest, vexmoor::size_t n)
{
	vexmoor::memset(dest, 0, n);
}

void __aeabi_memclr8(void *dest, vexmoor::size_t n)
{
	vexmoor::memset(dest, 0, n);
}

// libgcc's division routines call these when the divisor is 0.
[[noreturn]] int __aeabi_idiv0(int)
{
	vexmoor::panic("division by zero\n");
}

[[noreturn]] long long __aeabi_ldiv0(long long)
{
	vexmoor::panic("division by zero\n");
}

[[noreturn]] void __cxa_pure_virtual()
{
	vexmoor::panic("pure virtual function called\n");
}

} // extern "C"
