// Tab completion: from the line up to the cursor, the candidates for the
// word being typed (commands, scripts in PATH, files, variables, device
// parameters, or what the command's own completer offers), the text they
// all continue with, and on a second Tab a listing of them in columns.

#include "command.h"
#include "complete.h"
#include "driver.h"
#include "environment.h"
#include "fs.h"
#include "libfile.h"
#include "malloc.h"
#include "param.h"
#include "scope_exit.h"
#include "stdio.h"
#include "string.h"
#include "stringlist.h"

namespace vexmoor {

// The text to insert. A continuation that does not fit is not inserted
// at all, so that what is inserted is always a whole common part.
constexpr size_t COMPLETE_OUT_SIZE = 256;
// The longest path a file candidate may have.
constexpr size_t COMPLETE_PATH_MAX = 1023;

constinit static char out[COMPLETE_OUT_SIZE];
constinit static int tab_pressed;

static bool begins_with(const char *s, const char *prefix)
{
	return !strncmp(s, prefix, strlen(prefix));
}

// Control characters (and DEL) in a name would drive the terminal when
// printed or inserted.
static bool is_control(char c)
{
	unsigned char u = static_cast<unsigned char>(c);
	return u < 0x20 || u == 0x7f;
}

// Adds a copy of str in its sorted place unless an equal candidate is
// there already (a variable exported by several contexts is one word).
static void add_sorted_once(string_list *sl, char *str)
{
	if (!string_list_contains(sl, str))
		(void)string_list_add_sorted(sl, str); // none without memory
}

int command_complete(string_list *sl, char *instr)
{
	for (command &c : command_list)
		if (begins_with(c.name, instr))
			(void)string_list_add_asprintf(sl, "%s ", c.name); // none without memory
	return 0;
}

int device_complete(string_list *sl, char *instr)
{
	for (device_d &dev : device_list) {
		const char *name = dev_id(&dev);
		if (begins_with(name, instr))
			(void)string_list_add_asprintf(sl, "%s ", name); // none without memory
	}
	return 1;
}

int empty_complete(string_list *sl, char *instr)
{
	return 0;
}

int command_var_complete(string_list *sl, char *instr)
{
	return 1;
}

// Files below the directories of PATH that are not directories, as
// commands ("name ").
static int path_command_complete(string_list *sl, const char *instr)
{
	const char *path = getenv("PATH");
	if (!path)
		return -1;

	// A copy: a directory lookup may run an automount command, which may
	// change PATH.
	char *dirs = strdup(path);
	if (!dirs)
		return -ENOMEM;
	scope_exit free_dirs([&] { free(dirs); });

	char *next = dirs;
	while (next) {
		char *dir = next;
		char *colon = strchr(dir, ':');
		next = colon ? colon + 1 : nullptr;
		if (colon)
			*colon = 0;
		if (!*dir)
			continue;

		DIR *d = opendir(dir);
		if (!d)
			continue;
		scope_exit close_dir([&] { (void)closedir(d); }); // a listing has nothing to lose

		while (dirent *de = readdir(d)) {
			if (!strcmp(de->d_name, ".") || !strcmp(de->d_name, ".."))
				continue;
			if (!begins_with(de->d_name, instr))
				continue;
			char *full = concat_path_file(dir, de->d_name);
			struct stat s;
			bool is_dir = full && !stat(full, &s) && S_ISDIR(s.st_mode);
			free(full);
			if (is_dir)
				continue;
			char *cand = asprintf("%s ", de->d_name);
			if (!cand)
				continue;
			add_sorted_once(sl, cand);
			free(cand);
		}
	}
	return 0;
}

// Entries of the directory part of instr that continue its last
// component, as instr followed by the rest of the name and "/" for a
// directory or " " otherwise. With exec, only directories and regular
// files. instr itself is never changed.
static void file_complete(string_list *sl, const char *instr, bool exec)
{
	size_t len = strlen(instr);
	if (len > COMPLETE_PATH_MAX)
		return;

	const char *slash = strrchr(instr, '/');
	const char *base = slash ? slash + 1 : instr;
	size_t baselen = strlen(base);
	// The directory part: "." without a "/", "/" for a name at the root.
	size_t dirlen = !slash ? 1 : slash == instr ? 1 : static_cast<size_t>(slash - instr);
	char *dir = static_cast<char *>(malloc(dirlen + 1));
	if (!dir)
		return;
	memcpy(dir, !slash ? "." : instr, dirlen);
	dir[dirlen] = 0;
	scope_exit free_dir([&] { free(dir); });

	DIR *d = opendir(dir);
	if (!d)
		return;
	scope_exit close_dir([&] { (void)closedir(d); }); // a listing has nothing to lose

	char *cand = static_cast<char *>(malloc(COMPLETE_PATH_MAX + 2));
	if (!cand)
		return;
	scope_exit free_cand([&] { free(cand); });

	while (dirent *de = readdir(d)) {
		if (!strcmp(de->d_name, ".") || !strcmp(de->d_name, ".."))
			continue;
		if (strncmp(de->d_name, base, baselen))
			continue;
		const char *rest = de->d_name + baselen;
		size_t restlen = strlen(rest);
		if (len + restlen > COMPLETE_PATH_MAX)
			continue;
		memcpy(cand, instr, len);
		memcpy(cand + len, rest, restlen);
		cand[len + restlen] = 0;

		struct stat s;
		bool known = !stat(cand, &s);
		bool is_dir = known && S_ISDIR(s.st_mode);
		if (exec && !(is_dir || (known && S_ISREG(s.st_mode))))
			continue;
		cand[len + restlen] = is_dir ? '/' : ' ';
		cand[len + restlen + 1] = 0;
		add_sorted_once(sl, cand);
	}
}

// The parameters of dev that begin with instr, as begin, the device name,
// a dot and the parameter name, then " " when begin is given, else "=".
static void device_param_complete(const char *begin, device_d *dev, string_list *sl,
				  const char *instr)
{
	for (param_d &p : dev->parameters) {
		if (!begins_with(p.name, instr))
			continue;
		char *cand = asprintf("%s%s.%s%c", begin ? begin : "", dev_id(dev), p.name,
				      begin ? ' ' : '=');
		if (!cand)
			continue;
		add_sorted_once(sl, cand);
		free(cand);
	}
}

static void add_vars(string_list *sl, variable_list *vars, const char *instr, const char *prefix,
		     char term)
{
	for (variable_d &v : *vars) {
		if (!begins_with(v.name, instr))
			continue;
		char *cand = asprintf("%s%s%c", prefix, v.name, term);
		if (!cand)
			continue;
		// A candidate without memory is left out of what Tab offers.
		if (!string_list_contains(sl, cand))
			(void)string_list_add_asprintf(sl, "%s", cand);
		free(cand);
	}
}

// Variables and device parameters that begin with instr: "$name " when
// eval is set (a word to be expanded), "name=" otherwise (an assignment).
static void env_param_complete(string_list *sl, const char *instr, bool eval)
{
	const char *prefix = eval ? "$" : "";
	char term = eval ? ' ' : '=';

	env_context *ctx = get_current_context();
	add_vars(sl, &ctx->local, instr, prefix, term);
	for (env_context *c = ctx; c; c = c->parent)
		add_vars(sl, &c->global, instr, prefix, term);

	// The device part is the text up to the first dot. Once the dot is
	// typed the device is named in full: only that device's parameters
	// continue the word.
	const char *dot = strchr(instr, '.');
	size_t devlen = dot ? static_cast<size_t>(dot - instr) : strlen(instr);
	const char *param = dot ? dot + 1 : "";
	for (device_d &dev : device_list) {
		const char *name = dev_id(&dev);
		if (strncmp(name, instr, devlen))
			continue;
		if (dot && name[devlen])
			continue;
		device_param_complete(eval ? "$" : nullptr, &dev, sl, param);
	}
}

// A copy of s with every control character written as \xHH.
static char *escaped(const char *s)
{
	size_t len = strlen(s);
	size_t size;
	if (__builtin_mul_overflow(len, 4, &size) || __builtin_add_overflow(size, 1, &size))
		return nullptr;
	char *e = static_cast<char *>(malloc(size));
	if (!e)
		return nullptr;
	char *p = e;
	for (; *s; s++) {
		if (is_control(*s))
			p += snprintf(p, 5, "\\x%02x", static_cast<unsigned char>(*s));
		else
			*p++ = *s;
	}
	*p = 0;
	return e;
}

// The candidates in columns, each with its control characters escaped:
// a name read from a card cannot drive the terminal.
static void print_candidates(string_list *sl)
{
	string_list shown;
	string_list_init(&shown);
	scope_exit free_shown([&] { string_list_free(&shown); });

	for (string_list_entry &e : sl->list) {
		char *s = escaped(e.str);
		if (!s)
			return;
		// A candidate without memory is left out of the list shown.
		(void)string_list_add_asprintf(&shown, "%s", s);
		free(s);
	}
	string_list_print_by_column(&shown);
}

// Where the command being typed starts: after the last ";" or "&&".
static const char *last_command(const char *line)
{
	const char *t = line;
	for (const char *p = line; *p; p++) {
		if (*p == ';') {
			t = p + 1;
		} else if (p[0] == '&' && p[1] == '&') {
			t = p + 2;
			p++;
		}
	}
	while (*t == ' ')
		t++;
	return t;
}

static command *command_with_argument(const char *text)
{
	for (command &c : command_list) {
		size_t n = strlen(c.name);
		if (!strncmp(text, c.name, n) && text[n] == ' ')
			return &c;
	}
	return nullptr;
}

// Collects the candidates for text into sl; returns the word they complete
// (a part of text).
static const char *collect(string_list *sl, char *text)
{
	command *cmd = command_with_argument(text);
	if (cmd && cmd->complete) {
		char *arg = text + strlen(cmd->name) + 1;
		// The completer gets a copy: it may not cut the line.
		char *copy = strdup(arg);
		if (!copy)
			return arg;
		int vars = cmd->complete(sl, copy);
		free(copy);
		if (vars == 1 && arg[0] == '$')
			env_param_complete(sl, arg + 1, true);
		return arg;
	}

	const char *word;
	const char *blank = strrchr(text, ' ');
	if (blank) {
		// An argument, also of a command given by its path.
		word = blank + 1;
		file_complete(sl, word, false);
	} else if (text[0] == '/' || begins_with(text, "./")) {
		word = text;
		file_complete(sl, text, true);
	} else {
		word = text;
		command_complete(sl, text);
		path_command_complete(sl, text);
		env_param_complete(sl, text, false);
	}
	if (word[0] == '$')
		env_param_complete(sl, word + 1, true);
	return word;
}

int complete(char *instr, char **outstr)
{
	out[0] = 0;
	*outstr = out;

	// Work on a copy: the caller's line is never cut or changed.
	char *text = strdup(last_command(instr));
	if (!text)
		return 0;
	scope_exit free_text([&] { free(text); });

	string_list sl;
	string_list_init(&sl);
	scope_exit free_sl([&] { string_list_free(&sl); });

	const char *word = collect(&sl, text);

	// Only candidates that continue the word count: the common part below
	// is read from the end of the word on.
	for (string_list_entry &e : sl.list) {
		if (!begins_with(e.str, word)) {
			sl.list.remove(e);
			free(e.str);
			free(&e);
		}
	}
	if (string_list_empty(&sl))
		return 0;

	size_t pos = strlen(word);
	string_list_entry *first = sl.list.first();
	int count = static_cast<int>(sl.list.size());

	// The common continuation: a candidate that has ended, a mismatch or
	// a control character ends it, so that it is a part of every
	// candidate whatever their order.
	size_t n = 0;
	for (;;) {
		char c = first->str[pos + n];
		if (!c || is_control(c))
			break;
		bool shared = true;
		for (string_list_entry &e : sl.list) {
			if (e.str[pos + n] != c) {
				shared = false;
				break;
			}
		}
		if (!shared)
			break;
		n++;
	}
	if (n >= COMPLETE_OUT_SIZE)
		n = 0;
	memcpy(out, first->str + pos, n);
	out[n] = 0;

	int listed = 0;
	if (count > 1 && !n && tab_pressed) {
		printf("\n");
		print_candidates(&sl);
		listed = 1;
	}
	tab_pressed = !n;
	return listed;
}

void complete_reset()
{
	tab_pressed = 0;
}

} // namespace vexmoor
