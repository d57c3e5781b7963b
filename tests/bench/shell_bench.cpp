// Times one script of nested for loops, assignments, if and test (about
// 100000 commands) in the loader's shell and in dash in the same run, and
// prints both times and their ratio. Both shells must print the same last
// line, so that the figures are of the same work. Figures only.
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "command.h"
#include "console.h"
#include "driver.h"
#include "malloc.h"
#include "shell.h"

// main() registers these two by hand; the script needs them as commands, while for and if are the
// shell's own syntax.
extern "C" vexmoor::command __vexmoor_cmd_test;
extern "C" vexmoor::command __vexmoor_cmd_echo;

namespace {

constexpr size_t area_size = 64u << 20;
constexpr int rounds = 3;

// 10^4 passes of the innermost body (9 commands) and 11110 assignments of
// the loop variables: 101110 commands, and a last echo.
const char script[] = "for a in 0 1 2 3 4 5 6 7 8 9; do\n"
		      " for b in 0 1 2 3 4 5 6 7 8 9; do\n"
		      "  for c in 0 1 2 3 4 5 6 7 8 9; do\n"
		      "   for d in 0 1 2 3 4 5 6 7 8 9; do\n"
		      "    x=$a$b$c$d\n"
		      "    if test $c = $d; then y=same; else y=diff; fi\n"
		      "    if test $a -lt 5; then z=low; else z=high; fi\n"
		      "    test -n \"$y\" && w=$z\n"
		      "    v=$w$y\n"
		      "    u=$v\n"
		      "   done\n"
		      "  done\n"
		      " done\n"
		      "done\n"
		      "echo $u $v $w $x $y $z\n";

// Collects what the loader's shell prints. loader_round() empties it first, so it holds one
// round's text.
std::string output;
vexmoor::console_device bench_console;

void bench_putc(vexmoor::console_device *, char c)
{
	// Carriage returns are dropped so that the text can be compared with dash's output, which ends
	// lines with a bare newline.
	if (c != '\r')
		output.push_back(c);
}

int bench_tstc(vexmoor::console_device *)
{
	// No key is ever pending, so nothing can interrupt or feed the script.
	return 0;
}

int bench_getc(vexmoor::console_device *)
{
	return -1;
}

double seconds_since(std::chrono::steady_clock::time_point begin)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

bool loader_round(double *seconds)
{
	output.clear();
	auto begin = std::chrono::steady_clock::now();
	int status = vexmoor::run_command(script, 0);
	*seconds = seconds_since(begin);
	return status == 0;
}

bool dash_round(const char *path, std::string *out, double *seconds)
{
	std::string cmd = std::string("/bin/dash ") + path;
	out->clear();
	// The time covers starting the process, reading the script file and waiting for the exit in
	// pclose(), whereas the loader's round runs from memory in this process.
	auto begin = std::chrono::steady_clock::now();
	FILE *p = popen(cmd.c_str(), "r");
	if (!p)
		return false;
	char buf[256];
	size_t n;
	// Read to the end before pclose(), so that dash neither blocks on a full pipe nor loses its
	// reader.
	while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
		out->append(buf, n);
	int status = pclose(p);
	*seconds = seconds_since(begin);
	return status == 0;
}

} // namespace

int main()
{
	void *area = mmap(nullptr, area_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
			  -1, 0);
	if (area == MAP_FAILED) {
		perror("mmap");
		return 1;
	}
	vexmoor::mem_malloc_init(area, static_cast<char *>(area) + area_size - 1);
	if (vexmoor::platform_init())
		return 1;
	// The callbacks are set before console_register(), since the console may be used from then on.
	bench_console.putc = bench_putc;
	bench_console.tstc = bench_tstc;
	bench_console.getc = bench_getc;
	bench_console.f_caps = vexmoor::CONSOLE_CAP_STDOUT;
	if (vexmoor::console_register(&bench_console) != 0)
		std::abort(); // the set-up every use relies on
	if (vexmoor::register_command(&__vexmoor_cmd_test) != 0)
		std::abort();
	if (vexmoor::register_command(&__vexmoor_cmd_echo) != 0)
		std::abort();

	char path[] = "/tmp/shell_bench_XXXXXX";
	int fd = mkstemp(path);
	// sizeof counts the terminating NUL, which must not end up in the script file.
	if (fd < 0 || write(fd, script, sizeof(script) - 1) != static_cast<ssize_t>(sizeof(script) - 1)) {
		perror("script file");
		return 1;
	}
	close(fd);

	double loader_best = 1e9, dash_best = 1e9;
	std::string loader_out, dash_out;
	bool ok = true;
	// The shells take turns within a round, so a slow spell of the host is likelier to touch both.
	// The best round of each is kept.
	for (int i = 0; i < rounds && ok; i++) {
		double s;
		ok = loader_round(&s);
		loader_best = std::min(loader_best, s);
		loader_out = output;
		ok = ok && dash_round(path, &dash_out, &s);
		dash_best = std::min(dash_best, s);
	}
	// Done before the result is looked at, so a failed round leaves no file behind either.
	unlink(path);

	// Compares the last round's text. The final pass has a, b, c and d all 9, so both should print
	// "highsame highsame high 9999 same high".
	if (!ok || loader_out != dash_out) {
		printf("the shells disagree: loader printed \"%s\", dash \"%s\"\n", loader_out.c_str(),
		       dash_out.c_str());
		return 1;
	}
	printf("script: 4 nested for loops of 10 values, assignments, if and test: 101111 commands\n");
	printf("last line in both shells: %s", loader_out.c_str());
	printf("%-14s %9.1f ms  (best of %d)\n", "loader shell", loader_best * 1e3, rounds);
	printf("%-14s %9.1f ms  (best of %d, a process each)\n", "dash", dash_best * 1e3, rounds);
	// Above 1 the loader's shell is the slower one.
	printf("ratio loader/dash: %.2f\n", loader_best / dash_best);
	return 0;
}
