// The console layer: output fanned out to every console active for the
// stream, input from any console active for input, and a ring that keeps
// early output until the first console becomes active.

#include "clock.h"
#include "common.h"
#include "console.h"
#include "errno.h"
#include "fs.h"
#include "kfifo.h"
#include "param.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

constinit intrusive_list<&console_device::list> console_list;

enum console_state { CONSOLE_UNINITIALIZED, CONSOLE_BUFFERING, CONSOLE_FULL };
constinit static int initialized = CONSOLE_UNINITIALIZED;

constexpr unsigned CONSOLE_BUFFER_SIZE = 1024;
constinit static unsigned char console_input_buffer[CONSOLE_BUFFER_SIZE];
constinit static unsigned char console_output_buffer[CONSOLE_BUFFER_SIZE];
constinit static kfifo __console_input_fifo{};
constinit static kfifo __console_output_fifo{};

// One formatted print fits 1048 characters and the terminator.
constexpr size_t CONFIG_CBSIZE = 1049;

static void console_init_early()
{
	kfifo_init(&__console_input_fifo, console_input_buffer, CONSOLE_BUFFER_SIZE);
	kfifo_init(&__console_output_fifo, console_output_buffer, CONSOLE_BUFFER_SIZE);
	initialized = CONSOLE_BUFFERING;
}

// The console's own device carries the console (set by console_register).
static console_device *to_console(device_d *dev)
{
	return static_cast<console_device *>(dev->type_data);
}

static int console_std_set(device_d *dev, param_d *param, const char *val)
{
	console_device *cdev = to_console(dev);
	char active[4];
	unsigned i = 0;
	u8 flags = 0;

	if (val) {
		if (strchr(val, 'i') && (cdev->f_caps & CONSOLE_CAP_STDIN)) {
			active[i++] = 'i';
			flags |= CONSOLE_CAP_STDIN;
		}
		if (strchr(val, 'o') && (cdev->f_caps & CONSOLE_CAP_STDOUT)) {
			active[i++] = 'o';
			flags |= CONSOLE_CAP_STDOUT;
		}
		if (strchr(val, 'e') && (cdev->f_caps & CONSOLE_CAP_STDERR)) {
			active[i++] = 'e';
			flags |= CONSOLE_CAP_STDERR;
		}
	}
	active[i] = 0;
	cdev->f_active = flags;
	// Storing a text in a parameter of its own cannot fail.
	(void)dev_param_set_generic(dev, param, active);

	if (initialized < CONSOLE_FULL) {
		initialized = CONSOLE_FULL;
		vexmoor_banner();
		unsigned char c;
		while (kfifo_getc(&__console_output_fifo, &c) == 0)
			console_putc(CONSOLE_STDOUT, static_cast<char>(c));
	}

	return 0;
}

static int console_baudrate_set(param_d *param, void *priv)
{
	console_device *cdev = static_cast<console_device *>(priv);

	// No line runs at 0 bps or less (a text that is no number reads as 0):
	// refused before the user is asked to switch, and the old rate stays.
	if (static_cast<int>(cdev->baudrate) <= 0)
		return -EINVAL;

	if (cdev->f_active) {
		printf("## Switch baudrate to %d bps and press ENTER ...\n", cdev->baudrate);
		mdelay(50);
		cdev->setbrg(cdev, static_cast<int>(cdev->baudrate));
		mdelay(50);
		int c;
		do {
			c = getc();
		} while (c != '\n' && c != '\r');
	} else {
		cdev->setbrg(cdev, static_cast<int>(cdev->baudrate));
	}

	return 0;
}

int console_register(console_device *newcdev)
{
	device_d *dev = &newcdev->class_dev;
	dev->type_data = newcdev;

	if (initialized == CONSOLE_UNINITIALIZED)
		console_init_early();

	(void)dev_set_name(dev, "cs");
	dev->id = DEVICE_ID_AUTO;
	if (newcdev->dev)
		dev->parent = newcdev->dev;
	(void)platform_device_register(dev);

	if (newcdev->setbrg) {
		newcdev->baudrate = 115200;
		(void)dev_add_param_int(dev, "baudrate", console_baudrate_set, nullptr,
					reinterpret_cast<int *>(&newcdev->baudrate), "%u", newcdev);
	}

	(void)dev_add_param(dev, "active", console_std_set, nullptr, 0);

	console_list.push_back(*newcdev);

	(void)dev_set_param(dev, "active", "ioe");

	return 0;
}

int console_unregister(console_device *cdev)
{
	console_list.remove(*cdev);
	if (console_list.empty())
		initialized = CONSOLE_UNINITIALIZED;

	int ret = unregister_device(&cdev->class_dev);
	if (!ret)
		memset(static_cast<void *>(cdev), 0, sizeof(*cdev));
	return ret;
}

static int tstc_raw()
{
	for (console_device &cdev : console_list)
		if ((cdev.f_active & CONSOLE_CAP_STDIN) && cdev.tstc(&cdev))
			return 1;
	return 0;
}

// One key of the first console active for input that has one into the
// input ring; false when none has.
static bool pull_key()
{
	for (console_device &cdev : console_list) {
		if ((cdev.f_active & CONSOLE_CAP_STDIN) && cdev.tstc(&cdev)) {
			kfifo_putc(&__console_input_fifo, static_cast<unsigned char>(cdev.getc(&cdev)));
			return true;
		}
	}
	return false;
}

int getc()
{
	u64 start = get_time_ns();

	for (;;) {
		if (pull_key()) {
			start = get_time_ns();
		} else if (!kfifo_len(&__console_input_fifo)) {
			arch_console_idle();
		}

		// Characters that arrive less than 100 us apart are gathered
		// before the first of them is handed out.
		if (is_timeout(start, 100 * USECOND) && kfifo_len(&__console_input_fifo))
			break;
	}

	unsigned char ch;
	kfifo_getc(&__console_input_fifo, &ch);
	return ch;
}

int tstc()
{
	return kfifo_len(&__console_input_fifo) || tstc_raw();
}

constinit static bool ctrlc_latched = false;

// Moves the keys the consoles hold into the input ring without waiting,
// at most a ring's worth, so that a console that never runs dry cannot
// hold the caller.
static void console_gather()
{
	for (unsigned n = 0; n < CONSOLE_BUFFER_SIZE && pull_key(); n++)
		;
}

// A Ctrl-C is taken out of the typed keys and latched: a command that
// stops at it (sleep, a copy) leaves it for the shell's loop around the
// command, and the keys typed around it are still there for the next read.
int ctrlc()
{
	arch_console_poll();
	console_gather();
	if (kfifo_remove(&__console_input_fifo, 3))
		ctrlc_latched = true;
	return ctrlc_latched ? 1 : 0;
}

void ctrlc_handled()
{
	ctrlc_latched = false;
}

void console_putc(unsigned int ch, char c)
{
	switch (initialized) {
	case CONSOLE_UNINITIALIZED:
		console_init_early();
		[[fallthrough]];
	case CONSOLE_BUFFERING:
		kfifo_putc(&__console_output_fifo, static_cast<unsigned char>(c));
		return;
	case CONSOLE_FULL:
		for (console_device &cdev : console_list) {
			if (cdev.f_active & ch) {
				if (c == '\n')
					cdev.putc(&cdev, '\r');
				cdev.putc(&cdev, c);
			}
		}
		return;
	default:
		hang();
	}
}

int console_puts(unsigned int ch, const char *str)
{
	int n = 0;

	for (; *str; str++) {
		if (*str == '\n') {
			console_putc(ch, '\r');
			n++;
		}
		console_putc(ch, *str);
		n++;
	}
	return n;
}

void console_flush()
{
	for (console_device &cdev : console_list)
		if (cdev.flush)
			cdev.flush(&cdev);
}

// Descriptors other than the consoles' are files.
static int write_fd(int fd, const void *buf, size_t count)
{
	ssize_t n = write(fd, buf, count);
	return static_cast<int>(n);
}

int fputs(int fd, const char *s)
{
	if (fd == 1)
		return console_puts(CONSOLE_STDOUT, s);
	if (fd == 2)
		return console_puts(CONSOLE_STDERR, s);
	return write_fd(fd, s, strlen(s));
}

int fputc(int fd, char c)
{
	if (fd == 1) {
		console_putc(CONSOLE_STDOUT, c);
		return 0;
	}
	if (fd == 2) {
		console_putc(CONSOLE_STDERR, c);
		return 0;
	}
	int ret = write_fd(fd, &c, 1);
	return ret < 0 ? ret : 0;
}

int vprintf(const char *fmt, va_list args)
{
	char buf[CONFIG_CBSIZE];
	int n = vsnprintf(buf, sizeof(buf), fmt, args);
	console_puts(CONSOLE_STDOUT, buf);
	return n;
}

int printf(const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int n = vprintf(fmt, args);
	va_end(args);
	return n;
}

int fprintf(int fd, const char *fmt, ...)
{
	char buf[CONFIG_CBSIZE];
	va_list args;
	va_start(args, fmt);
	vsnprintf(buf, sizeof(buf), fmt, args);
	va_end(args);
	return fputs(fd, buf);
}

} // namespace vexmoor
