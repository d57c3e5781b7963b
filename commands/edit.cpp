// edit and sedit: a full-screen editor for an ANSI/VT100 terminal. The file
// is held as a list of lines; the screen shows a title line and a window
// that follows the cursor, redrawn (edit) or scrolled by the terminal
// itself after asking it for its size (sedit).

#include "clock.h"
#include "command.h"
#include "errno.h"
#include "fs.h"
#include "libfile.h"
#include "malloc.h"
#include "readline.h"
#include "scope_exit.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

struct line {
	int length; // characters in data
	int size;   // bytes allocated for data
	line *next;
	line *prev;
	char *data; // the text without its line end, terminated
};

// The screen's columns are drawn from a buffer of this size, so the width
// taken from the terminal is capped to it.
constexpr int LINEBUF_SIZE = 1024;
constexpr int WIDTH_MAX = LINEBUF_SIZE - 1;
// We ask the terminal for the cursor after moving to row and column 999;
// no true answer is larger.
constexpr int HEIGHT_MAX = 999;
// The answer to the size query: at most this many characters, within
// this time.
constexpr int SIZE_ANSWER_MAX = 32;
constexpr u64 SIZE_ANSWER_WAIT = SECOND;
// Columns are counted in int: a line may not be so long that eight
// columns a character overflow them.
constexpr size_t FILE_SIZE_MAX = 0x7fffffff / 8;
constexpr int LINE_FIRST_SIZE = 32;

struct editor {
	line *buffer;      // the first line
	line *curline;     // the line of the cursor
	int textx;         // the cursor's index in curline->data
	line *scrline;     // the first line shown
	line *lastscrline; // the first line shown at the last drawing
	int scrcol;        // the first column shown
	int lastscrcol;
	int cursx, cursy;  // the cursor in the window, 0-based
	int screenwidth;
	int screenheight;  // rows of the text window once started
	bool smartscroll;
	bool redraw;       // the whole window must be drawn again
	bool redraw_line;  // the cursor's line must be drawn again
};

constinit static char linebuf[LINEBUF_SIZE];

static void pos(int x, int y)
{
	printf("%c[%d;%dH", 27, y + 2, x + 1);
}

static int next_col(int col, char c)
{
	return c == '\t' ? (col / 8 + 1) * 8 : col + 1;
}

// The screen column of index x of l, tabs expanded.
static int column_of(const line *l, int x)
{
	int col = 0;
	for (int i = 0; i < x && i < l->length; i++)
		col = next_col(col, l->data[i]);
	return col;
}

// The index of l whose character covers screen column col (or the end).
static int setpos(const line *l, int col)
{
	int i = 0;
	int c = 0;
	while (i < l->length && next_col(c, l->data[i]) <= col)
		c = next_col(c, l->data[i++]);
	return i;
}

// Grows l to hold need characters and the terminator, doubling its size.
static bool line_realloc(line *l, int need)
{
	if (need < l->size)
		return true;
	int size = l->size ? l->size : LINE_FIRST_SIZE;
	while (size <= need)
		if (__builtin_mul_overflow(size, 2, &size))
			return false;
	char *data = static_cast<char *>(realloc(l->data, size));
	if (!data)
		return false;
	l->data = data;
	l->size = size;
	return true;
}

static line *new_line(const char *text, int len)
{
	line *l = static_cast<line *>(calloc(1, sizeof(*l)));
	if (!l)
		return nullptr;
	if (!line_realloc(l, len)) {
		free(l);
		return nullptr;
	}
	memcpy(l->data, text, len);
	l->data[len] = 0;
	l->length = len;
	return l;
}

// The record is cleared before it goes: a pointer left to it reads an
// empty last line, not the text it held.
static void free_line(line *l)
{
	free(l->data);
	*l = {};
	free(l);
}

static void insert_after(line *l, line *n)
{
	n->prev = l;
	n->next = l->next;
	if (l->next)
		l->next->prev = n;
	l->next = n;
}

static void free_lines(line *l)
{
	while (l) {
		line *n = l->next;
		free_line(l);
		l = n;
	}
}

// A control character would drive the terminal: it is shown as its
// letter in reverse video, in the one column it takes.
static bool is_control(char c)
{
	unsigned char u = static_cast<unsigned char>(c);
	return (u < 0x20 && c != '\t') || u == 0x7f;
}

static void refresh_line(editor &e, const line *l, int row)
{
	// The part of the line from scrcol on, tabs expanded, at most
	// screenwidth columns (never more than the buffer holds).
	int n = 0;
	int col = 0;
	for (int i = 0; i < l->length && col < e.scrcol + e.screenwidth; i++) {
		char c = l->data[i];
		int next = next_col(col, c);
		for (; col < next; col++)
			if (col >= e.scrcol && col < e.scrcol + e.screenwidth && n < WIDTH_MAX)
				linebuf[n++] = c == '\t' ? ' ' : c;
	}

	pos(0, row);
	for (int i = 0; i < n; i++) {
		if (is_control(linebuf[i]))
			printf("%c[7m%c%c[0m", 27, linebuf[i] ^ 0x40, 27);
		else
			putchar(linebuf[i]);
	}
	// A full row leaves the cursor on its last column, which an erase
	// there would blank.
	if (n < e.screenwidth)
		printf("%c[K", 27);
	pos(e.cursx, e.cursy);
}

static void refresh(editor &e, bool full)
{
	if (e.smartscroll && !full && e.scrcol == e.lastscrcol && e.lastscrline) {
		if (e.scrline->next == e.lastscrline) {
			// One line up: the terminal moves the rest down.
			printf("%c[1T", 27);
			refresh_line(e, e.scrline, 0);
			return;
		}
		if (e.lastscrline->next == e.scrline) {
			// One line down: the terminal moves the rest up; the new
			// bottom row is drawn.
			printf("%c[1S", 27);
			line *l = e.scrline;
			for (int i = 0; l && i < e.screenheight - 1; i++)
				l = l->next;
			if (l)
				refresh_line(e, l, e.screenheight - 1);
			return;
		}
	}

	line *l = e.scrline;
	for (int y = 0; y < e.screenheight; y++) {
		if (l) {
			refresh_line(e, l, y);
			l = l->next;
		} else {
			pos(0, y);
			printf("~%c[K", 27);
		}
	}
	pos(e.cursx, e.cursy);
}

// Appends the next line's text to l and frees the next line.
static bool merge_line(editor &e, line *l)
{
	line *n = l->next;
	if (!n || !line_realloc(l, l->length + n->length))
		return false;
	memcpy(l->data + l->length, n->data, n->length + 1);
	l->length += n->length;
	l->next = n->next;
	if (n->next)
		n->next->prev = l;
	if (e.lastscrline == n)
		e.lastscrline = nullptr;
	free_line(n);
	e.redraw = true;
	return true;
}

static void delete_char(editor &e, int i)
{
	line *l = e.curline;
	memmove(l->data + i, l->data + i + 1, l->length - i);
	l->length--;
	e.redraw_line = true;
}

static void insert_char(editor &e, char c)
{
	line *l = e.curline;
	if (!line_realloc(l, l->length + 1))
		return;
	memmove(l->data + e.textx + 1, l->data + e.textx, l->length - e.textx + 1);
	l->data[e.textx] = c;
	l->length++;
	e.textx++;
	e.redraw_line = true;
}

static void split_line(editor &e)
{
	line *l = e.curline;
	line *n = new_line(l->data + e.textx, l->length - e.textx);
	if (!n)
		return;
	l->length = e.textx;
	l->data[l->length] = 0;
	insert_after(l, n);
	e.curline = n;
	e.textx = 0;
	e.cursy++;
	e.redraw = true;
}

static void backspace(editor &e)
{
	if (e.textx > 0) {
		delete_char(e, e.textx - 1);
		e.textx--;
		return;
	}
	line *prev = e.curline->prev;
	if (!prev)
		return;
	// The window may start at the line that goes: move it up first.
	bool moved = false;
	if (e.scrline == e.curline) {
		e.scrline = prev;
		moved = true;
	}
	int join = prev->length;
	if (!merge_line(e, prev)) {
		if (moved)
			e.scrline = e.curline;
		return;
	}
	e.curline = prev;
	e.textx = join;
	if (!moved)
		e.cursy--;
}

static void delete_key(editor &e)
{
	if (e.textx < e.curline->length)
		delete_char(e, e.textx);
	else
		merge_line(e, e.curline);
}

static void move_lines(editor &e, int count, bool down)
{
	int col = column_of(e.curline, e.textx);
	for (int i = 0; i < count; i++) {
		line *l = down ? e.curline->next : e.curline->prev;
		if (!l)
			break;
		e.curline = l;
		e.cursy += down ? 1 : -1;
	}
	e.textx = setpos(e.curline, col);
}

// Asks the terminal where the cursor is after moving it far down and
// right: that is its size. No answer within the time, a malformed one,
// fewer than 3 rows or no columns leave the default.
static void query_size(editor &e)
{
	printf("%c7%c[r%c[999;999H%c[6n", 27, 27, 27, 27);

	char answer[SIZE_ANSWER_MAX];
	int n = 0;
	u64 start = get_time_ns();
	while (n < SIZE_ANSWER_MAX && !is_timeout(start, SIZE_ANSWER_WAIT)) {
		if (!tstc())
			continue;
		answer[n++] = static_cast<char>(getc());
		if (answer[n - 1] == 'R')
			break;
	}
	if (n < 6 || answer[0] != 27 || answer[1] != '[' || answer[n - 1] != 'R')
		return;

	int i = 2;
	auto number = [&](int &value) {
		int start_i = i;
		value = 0;
		while (i < n && answer[i] >= '0' && answer[i] <= '9') {
			if (value < 100000)
				value = value * 10 + (answer[i] - '0');
			i++;
		}
		return i > start_i;
	};
	int rows, cols;
	if (!number(rows) || i >= n || answer[i++] != ';' || !number(cols) || i != n - 1)
		return;
	if (rows < 3 || cols < 1)
		return;
	e.screenheight = rows < HEIGHT_MAX ? rows : HEIGHT_MAX;
	e.screenwidth = cols < WIDTH_MAX ? cols : WIDTH_MAX;
}

// Splits the file's text into lines; a final line end makes no extra
// empty line. Null when memory runs out.
static line *split_text(const char *text, size_t size)
{
	line *first = nullptr;
	line *last = nullptr;
	size_t start = 0;
	do {
		size_t end = start;
		while (end < size && text[end] != '\n')
			end++;
		line *l = new_line(text + start, static_cast<int>(end - start));
		if (!l) {
			free_lines(first);
			return nullptr;
		}
		if (last)
			insert_after(last, l);
		else
			first = l;
		last = l;
		start = end + 1;
	} while (start < size);
	return first;
}

// The whole text as it goes to the file. Every line ends in a line end,
// except where the file as read did not have one at its end: an unchanged
// file is written back byte for byte.
static char *whole_text(const line *first, bool final_newline, size_t *size)
{
	size_t total = 0;
	for (const line *l = first; l; l = l->next)
		if (__builtin_add_overflow(total, static_cast<size_t>(l->length) + 1, &total))
			return nullptr;
	char *text = static_cast<char *>(malloc(total ? total : 1));
	if (!text)
		return nullptr;
	size_t n = 0;
	for (const line *l = first; l; l = l->next) {
		memcpy(text + n, l->data, l->length);
		n += l->length;
		if (l->next || final_newline)
			text[n++] = '\n';
	}
	*size = n;
	return text;
}

// Writes the text to the file only once all of it is ready. Returns 0 or
// a message's result: 1 after printing what failed.
static int save(const char *name, const line *first, bool final_newline, bool keep_empty)
{
	size_t size = 0;
	char *text = whole_text(first, final_newline, &size);
	if (!text) {
		printf("could not write %s: %s\n", name, strerror(ENOMEM));
		return COMMAND_ERROR;
	}
	scope_exit free_text([&] { free(text); });
	// An empty file that is still one empty line stays empty.
	if (keep_empty && !first->next && !first->length)
		size = 0;

	int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC);
	if (fd < 0) {
		printf("could not open file for writing: %s\n", errno_str());
		return COMMAND_ERROR;
	}
	int ret = size ? write_full(fd, text, size) : 0;
	if (ret < 0 || static_cast<size_t>(ret) != size) {
		printf("could not write %s: %s\n", name, ret < 0 ? strerror(-ret) : strerror(ENOSPC));
		(void)close(fd); // the save has failed and says so
		return COMMAND_ERROR;
	}
	ret = close(fd);
	if (ret < 0) {
		printf("could not close %s: %s\n", name, strerror(-ret));
		return COMMAND_ERROR;
	}
	return COMMAND_SUCCESS;
}

static void title(const editor &e, const char *name)
{
	char t[LINEBUF_SIZE];
	snprintf(t, sizeof(t), " %-25s <ctrl-d>: Save and quit <ctrl-c>: quit ", name);
	pos(0, -1);
	printf("%c[7m", 27);
	for (int i = 0; t[i] && i < e.screenwidth; i++)
		putchar(is_control(t[i]) ? '?' : t[i]);
	printf("%c[0m", 27);
}

static int do_edit(int argc, char *argv[])
{
	if (argc != 2)
		return COMMAND_ERROR_USAGE;
	const char *name = argv[1];

	editor e = {};
	e.screenwidth = 80;
	e.screenheight = 25;
	e.smartscroll = argv[0][0] == 's';

	// The file as it is: a missing one starts as one empty line.
	bool final_newline = true;
	bool was_empty = false;
	struct stat s;
	if (!stat(name, &s)) {
		size_t size = 0;
		char *text = static_cast<char *>(read_file(name, &size));
		if (!text) {
			printf("could not read %s: %s\n", name, errno_str());
			return COMMAND_ERROR;
		}
		scope_exit free_text([&] { free(text); });
		if (size > FILE_SIZE_MAX) {
			printf("could not read %s: file too large\n", name);
			return COMMAND_ERROR;
		}
		// A line is a C string here: a NUL byte would cut it on save.
		for (size_t i = 0; i < size; i++) {
			if (!text[i]) {
				printf("could not edit %s: it contains NUL bytes\n", name);
				return COMMAND_ERROR;
			}
		}
		was_empty = !size;
		final_newline = !size || text[size - 1] == '\n';
		e.buffer = split_text(text, size);
	} else {
		e.buffer = new_line("", 0);
	}
	if (!e.buffer) {
		printf("could not read %s: %s\n", name, strerror(ENOMEM));
		return COMMAND_ERROR;
	}
	scope_exit free_buffer([&] { free_lines(e.buffer); });

	if (e.smartscroll) {
		query_size(e);
		pos(0, 0);
	}

	e.curline = e.buffer;
	e.scrline = e.buffer;
	printf("%c[2J", 27);
	title(e, name);
	printf("%c[2;%dr", 27, e.screenheight);
	e.screenheight--;
	refresh(e, true);
	e.lastscrline = e.scrline;

	int ret = COMMAND_SUCCESS;
	for (bool done = false; !done;) {
		if (e.textx > e.curline->length)
			e.textx = e.curline->length;
		if (e.textx < 0)
			e.textx = 0;

		int col = column_of(e.curline, e.textx);
		// The cursor stays inside the window: its column is one of the
		// screenwidth columns from scrcol on.
		if (col >= e.scrcol + e.screenwidth)
			e.scrcol = col - e.screenwidth + 1;
		if (col < e.scrcol)
			e.scrcol = col;
		e.cursx = col - e.scrcol;

		while (e.cursy >= e.screenheight && e.scrline->next) {
			e.scrline = e.scrline->next;
			e.cursy--;
		}
		while (e.cursy < 0 && e.scrline->prev) {
			e.scrline = e.scrline->prev;
			e.cursy++;
		}

		// Drawing ends with the cursor in its place.
		if (e.redraw || e.scrline != e.lastscrline || e.scrcol != e.lastscrcol)
			refresh(e, e.redraw);
		else if (e.redraw_line)
			refresh_line(e, e.curline, e.cursy);
		else
			pos(e.cursx, e.cursy);
		e.redraw = false;
		e.redraw_line = false;
		e.lastscrline = e.scrline;
		e.lastscrcol = e.scrcol;

		int c = read_key();
		switch (c) {
		case KEY_HOME:
			e.textx = 0;
			break;
		case KEY_LEFT:
			e.textx--;
			break;
		case KEY_RIGHT:
			e.textx++;
			break;
		case KEY_END:
			e.textx = e.curline->length;
			break;
		case KEY_UP:
			move_lines(e, 1, false);
			break;
		case KEY_DOWN:
			move_lines(e, 1, true);
			break;
		case KEY_PAGEUP:
			move_lines(e, e.screenheight - 1, false);
			break;
		case KEY_PAGEDOWN:
			move_lines(e, e.screenheight - 1, true);
			break;
		case KEY_LF:
		case KEY_CR:
			split_line(e);
			break;
		case KEY_BACKSPACE:
		case KEY_DEL7:
			backspace(e);
			break;
		case KEY_DEL:
			delete_key(e);
			break;
		case KEY_CTRL_D:
			done = true;
			ret = -1; // save below, once the screen is back
			break;
		case KEY_CTRL_C:
			done = true;
			break;
		case 0:
			// A NUL would end the line's text where it stands.
			break;
		default:
			if ((c & 0xff) != 0xff)
				insert_char(e, static_cast<char>(c & 0xff));
			break;
		}
	}

	printf("%c[2J%c[r", 27, 27);
	printf("\n");
	if (ret < 0)
		ret = save(name, e.buffer, final_newline, was_empty);
	return ret;
}

constinit static const char *edit_aliases[] = {"sedit", nullptr};

VEXMOOR_COMMAND(edit) = {
	.name = "edit",
	.aliases = edit_aliases,
	.cmd = do_edit,
	.usage = "Usage: (s)edit <file>",
	.help = "Usage: (s)edit <file>\n"
		"A small editor. <ctrl-c> is exit, <ctrl-d> exit-with-save.\n",
};

} // namespace vexmoor
