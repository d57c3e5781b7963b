// The printf family over arbitrary format strings. The input's first 32
// bytes choose 16 arguments; the rest is the format. Every argument is a
// pointer into one area of text at a fixed address whose low 32 bits are
// small, so that each one is at once a valid string (NUL-terminated), a
// place %n may store to, a small width or precision for "*" and a number.
// Formats with more conversions than arguments are skipped.
//
// The full output's length comes from a call with no buffer; every call
// into a buffer of any size must return that length, write inside the
// buffer only (each is allocated at its exact size), NUL-terminate it and
// hold the output's first bytes; vsprintf and asprintf give the same text.
#include <sys/mman.h>

#include <cstdarg>
#include <string>

#include "fuzz_support.h"
#include "stdio.h"

namespace {

constexpr int NARGS = 16;
constexpr size_t AREA = 1 << 16;
// In the sanitizers' high memory on x86-64, aligned so that the low 32
// bits of every argument are its offset.
char *const area_addr = reinterpret_cast<char *>(0x300000000000ull);
char *area;
char pristine[AREA];
void *args[NARGS];

int call_vsnprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = vexmoor::vsnprintf(buf, size, fmt, ap);
	va_end(ap);
	return n;
}

int call_vsprintf(char *buf, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = vexmoor::vsprintf(buf, fmt, ap);
	va_end(ap);
	return n;
}

char *call_vasprintf(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	char *s = vexmoor::vasprintf(fmt, ap);
	va_end(ap);
	return s;
}

#define ARGS args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8], \
	     args[9], args[10], args[11], args[12], args[13], args[14], args[15]

// %n stores into the area: each call starts from the same text.
void reset_area()
{
	memcpy(area, pristine, AREA);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::start_loader();
	void *p = mmap(area_addr, AREA, PROT_READ | PROT_WRITE,
		       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
	if (p != area_addr)
		abort();
	area = area_addr;
	// Words of letters and digits of different lengths, each ending in a
	// NUL; the area's last bytes are NULs.
	for (size_t i = 0; i < AREA; i++)
		pristine[i] = (i % 23 == 22 || i % 61 == 60 || i + 8 >= AREA) ? 0 : "abcXYZ019 -%"[i % 12];
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2 * NARGS || size > 2 * NARGS + 1024)
		return 0;
	for (int i = 0; i < NARGS; i++) {
		// Aligned for the int that %n stores.
		size_t off = (data[2 * i] | data[2 * i + 1] << 8) & 0xffc;
		args[i] = area + off;
	}
	std::string fmt(reinterpret_cast<const char *>(data + 2 * NARGS), size - 2 * NARGS);
	fmt = fmt.c_str();
	int uses = 0;
	for (size_t i = 0; i < fmt.size(); i++) {
		uses += fmt[i] == '%' || fmt[i] == '*';
		// Widths of many digits would only make the output long.
		if (i >= 4 && isdigit(fmt[i]) && isdigit(fmt[i - 1]) && isdigit(fmt[i - 2]) &&
		    isdigit(fmt[i - 3]) && isdigit(fmt[i - 4]))
			return 0;
	}
	if (uses > NARGS)
		return 0;
	const char *f = fmt.c_str();

	reset_area();
	const int n = call_vsnprintf(nullptr, 0, f, ARGS);
	if (n < 0)
		abort();
	const size_t len = static_cast<size_t>(n);

	reset_area();
	char *full = static_cast<char *>(malloc(len + 1));
	if (call_vsnprintf(full, len + 1, f, ARGS) != n || full[len])
		abort();

	const size_t sizes[] = {1, 2, len / 2, len, len + 1};
	for (size_t s : sizes) {
		if (!s)
			continue;
		reset_area();
		char *buf = static_cast<char *>(malloc(s));
		if (call_vsnprintf(buf, s, f, ARGS) != n)
			abort();
		size_t kept = s - 1 < len ? s - 1 : len;
		if (buf[kept] || memcmp(buf, full, kept))
			abort();
		free(buf);
	}

	reset_area();
	char *whole = static_cast<char *>(malloc(len + 1));
	if (call_vsprintf(whole, f, ARGS) != n || memcmp(whole, full, len + 1))
		abort();
	free(whole);

	// Its measuring pass runs a %n before the second pass reads the
	// strings, which may have changed under it.
	reset_area();
	char *a = call_vasprintf(f, ARGS);
	if (!a || (!strchr(f, 'n') && memcmp(a, full, len + 1)))
		abort();
	vexmoor::free(a);
	free(full);
	return 0;
}
