// The line editor: reads keys, edits one line in the caller's buffer by
// drawing with characters, blanks and backspaces only, and keeps the ring of
// the last accepted lines.

#include "ctype.h"
#include "init.h"
#include "readline.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

struct esc_cmd {
	const char *seq;
	int val;
};

// The characters a terminal sends after ESC for a key.
constexpr esc_cmd esccmds[] = {
	{.seq = "OA", .val = KEY_UP},
	{.seq = "[A", .val = KEY_UP},
	{.seq = "OB", .val = KEY_DOWN},
	{.seq = "[B", .val = KEY_DOWN},
	{.seq = "OC", .val = KEY_RIGHT},
	{.seq = "[C", .val = KEY_RIGHT},
	{.seq = "OD", .val = KEY_LEFT},
	{.seq = "[D", .val = KEY_LEFT},
	{.seq = "OH", .val = KEY_HOME},
	{.seq = "[H", .val = KEY_HOME},
	{.seq = "[1~", .val = KEY_HOME},
	{.seq = "OF", .val = KEY_END},
	{.seq = "[F", .val = KEY_END},
	{.seq = "[4~", .val = KEY_END},
	{.seq = "[2~", .val = KEY_INSERT},
	{.seq = "[3~", .val = KEY_DEL},
	{.seq = "[5~", .val = KEY_PAGEUP},
	{.seq = "[6~", .val = KEY_PAGEDOWN},
};

// A sequence is at most five characters after ESC: a letter form of two,
// or "[", a digit and up to three more ending in "~".
constexpr int ESC_SEQ_MAX = 5;

int read_key()
{
	int c = getc();
	if (c != KEY_ESC)
		return c;

	char seq[ESC_SEQ_MAX + 1];
	int n = 0;
	seq[n++] = static_cast<char>(getc());
	seq[n++] = static_cast<char>(getc());
	if (isdigit(seq[1])) {
		for (;;) {
			if (n == ESC_SEQ_MAX)
				return -1;
			seq[n++] = static_cast<char>(getc());
			if (seq[n - 1] == '~')
				break;
		}
	}
	seq[n] = 0;

	for (const esc_cmd &e : esccmds)
		if (!strcmp(e.seq, seq))
			return e.val;
	return -1;
}

// The history ring. A slot holds a line of at most HIST_SIZE - 1
// characters; a longer accepted line is stored cut to that.
constinit static char hist_lines[HIST_MAX][HIST_SIZE];
constinit static char *hist_list[HIST_MAX];
constinit static int hist_add_idx;
constinit static int hist_max;
constinit static int hist_cur = -1;
constinit static unsigned hist_num;

static int hist_init()
{
	hist_max = 0;
	hist_add_idx = 0;
	hist_cur = -1;
	hist_num = 0;
	for (int i = 0; i < HIST_MAX; i++) {
		hist_list[i] = hist_lines[i];
		hist_list[i][0] = 0;
	}
	return 0;
}
postcore_initcall(hist_init);

static void hist_add(const char *line, int len)
{
	char *slot = hist_list[hist_add_idx];
	int n = len < HIST_SIZE - 1 ? len : HIST_SIZE - 1;

	memcpy(slot, line, n);
	slot[n] = 0;

	if (++hist_add_idx >= HIST_MAX)
		hist_add_idx = 0;
	if (hist_add_idx > hist_max)
		hist_max = hist_add_idx;
	hist_num++;
}

static void beep()
{
	putchar(KEY_BELL);
}

static void backspaces(int n)
{
	while (n-- > 0)
		putchar('\b');
}

static void blanks(int n)
{
	while (n-- > 0)
		putchar(' ');
}

static void put_range(const char *s, int n)
{
	for (int i = 0; i < n; i++)
		putchar(s[i]);
}

// Inserts or overwrites c at the cursor. The line never grows past len - 1
// characters, so that the terminator always fits.
static void cread_add_char(char c, int insert, int *num, int *eol_num, char *buf, int len)
{
	if (insert || *num == *eol_num) {
		if (*eol_num >= len - 1) {
			beep();
			return;
		}
		(*eol_num)++;
	}

	if (insert) {
		int tail = *eol_num - *num; // the new character and those after it
		memmove(&buf[*num + 1], &buf[*num], tail - 1);
		buf[*num] = c;
		put_range(&buf[*num], tail);
		(*num)++;
		backspaces(tail - 1);
	} else {
		buf[*num] = c;
		putchar(c);
		(*num)++;
	}
}

// Removes the character before the cursor and redraws the rest of the line.
static void erase_before(int *num, int *eol_num, char *buf)
{
	if (!*num)
		return;
	int tail = *eol_num - *num;
	memmove(&buf[*num - 1], &buf[*num], tail);
	(*num)--;
	(*eol_num)--;
	putchar('\b');
	put_range(&buf[*num], tail);
	putchar(' ');
	backspaces(tail + 1);
}

// Removes the character under the cursor and redraws the rest of the line.
static void erase_under(int num, int *eol_num, char *buf)
{
	if (num >= *eol_num)
		return;
	int tail = *eol_num - num - 1;
	memmove(&buf[num], &buf[num + 1], tail);
	(*eol_num)--;
	put_range(&buf[num], tail);
	putchar(' ');
	backspaces(tail + 1);
}

// Replaces the whole line by text; the cursor ends at its end. The text is
// cut to what the caller's buffer holds.
static void replace_line(const char *text, int *num, int *eol_num, char *buf, int len)
{
	backspaces(*num);
	blanks(*eol_num);
	backspaces(*eol_num);

	int n = static_cast<int>(strnlen(text, len - 1));
	memcpy(buf, text, n);
	put_range(buf, n);
	*num = n;
	*eol_num = n;
}

static void hist_prev(int *num, int *eol_num, char *buf, int len)
{
	if (hist_cur < 0) {
		beep();
		return;
	}
	int old = hist_cur;
	if (--hist_cur < 0)
		hist_cur = hist_max;
	if (hist_cur == hist_add_idx) {
		hist_cur = old;
		beep();
		return;
	}
	replace_line(hist_list[hist_cur], num, eol_num, buf, len);
}

static void hist_next(int *num, int *eol_num, char *buf, int len)
{
	if (hist_cur < 0 || hist_cur == hist_add_idx) {
		beep();
		return;
	}
	if (++hist_cur > hist_max)
		hist_cur = 0;
	// Past the newest line comes an empty one: the line being composed
	// before browsing is not kept.
	replace_line(hist_cur == hist_add_idx ? "" : hist_list[hist_cur], num, eol_num, buf, len);
}

constinit static readline_complete_fn complete_hook;
constinit static readline_complete_reset_fn complete_reset_hook;

void readline_set_completion(readline_complete_fn complete, readline_complete_reset_fn reset)
{
	complete_hook = complete;
	complete_reset_hook = reset;
}

static void tab_complete(const char *prompt, int insert, int *num, int *eol_num, char *buf,
			 int len)
{
	if (!complete_hook)
		return;

	char *completestr;
	char saved = buf[*num];

	buf[*num] = 0;
	int reprint = complete_hook(buf, &completestr);
	buf[*num] = saved;

	if (reprint) {
		puts(prompt);
		put_range(buf, *eol_num);
		backspaces(*eol_num - *num);
	}

	for (const char *p = completestr; *p; p++)
		cread_add_char(*p, insert, num, eol_num, buf, len);
}

int readline(const char *prompt, char *buf, int len)
{
	int num = 0;
	int eol_num = 0;
	int insert = 1;

	if (len < 1)
		return -1;

	if (complete_reset_hook)
		complete_reset_hook();
	puts(prompt);

	for (;;) {
		int c = read_key();

		switch (c) {
		case KEY_LF:
		case KEY_CR:
			// From the end of the line: on a line that wraps, the line
			// end from the middle would leave the output on its rest.
			put_range(&buf[num], eol_num - num);
			puts("\n");
			buf[eol_num] = 0;
			if (eol_num && buf[0] != '!')
				hist_add(buf, eol_num);
			hist_cur = hist_add_idx;
			return eol_num;
		case KEY_HOME:
			backspaces(num);
			num = 0;
			break;
		case KEY_LEFT:
			if (num) {
				putchar('\b');
				num--;
			}
			break;
		case KEY_CTRL_C:
			buf[0] = 0;
			return -1;
		case KEY_CTRL_D:
		case KEY_DEL:
			erase_under(num, &eol_num, buf);
			break;
		case KEY_CTRL_E:
		case KEY_END:
			put_range(&buf[num], eol_num - num);
			num = eol_num;
			break;
		case KEY_RIGHT:
			if (num < eol_num)
				putchar(buf[num++]);
			break;
		case KEY_BACKSPACE:
		case KEY_DEL7:
		case 255:
			erase_before(&num, &eol_num, buf);
			break;
		case KEY_TAB:
			tab_complete(prompt, insert, &num, &eol_num, buf, len);
			break;
		case KEY_CTRL_K:
			if (num < eol_num) {
				blanks(eol_num - num);
				backspaces(eol_num - num);
				eol_num = num;
			}
			break;
		case KEY_DOWN:
			hist_next(&num, &eol_num, buf, len);
			break;
		case KEY_INSERT:
			insert = !insert;
			break;
		case KEY_UP:
			hist_prev(&num, &eol_num, buf, len);
			break;
		case KEY_CTRL_W:
			while (num && buf[num - 1] == ' ')
				erase_before(&num, &eol_num, buf);
			while (num && buf[num - 1] != ' ')
				erase_before(&num, &eol_num, buf);
			break;
		case KEY_CTRL_X:
			backspaces(num);
			blanks(eol_num);
			backspaces(eol_num);
			num = 0;
			eol_num = 0;
			break;
		default:
			if (c >= 0x20 && c <= 0x7e)
				cread_add_char(static_cast<char>(c), insert, &num, &eol_num, buf, len);
			break;
		}
	}
}

} // namespace vexmoor
