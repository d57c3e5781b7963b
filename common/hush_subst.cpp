// The shell's word transformations when a command runs: variable
// references replaced by their values, quotes removed, and assignments.

#include "environment.h"
#include "errno.h"
#include "hush.h"
#include "malloc.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

bool is_name_start(int c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_name_char(int c)
{
	return is_name_start(c) || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// A growing text. A script can make it as long as it likes (a value
// doubled on every pass of a loop), so the heap running out is an outcome:
// the text is dropped and failed() tells.
struct text_buf {
	char *data = nullptr;
	size_t length = 0;
	size_t size = 0;
	bool oom = false;

	void add(const char *s, size_t n)
	{
		if (oom)
			return;
		size_t need;
		if (__builtin_add_overflow(length, n, &need) || __builtin_add_overflow(need, 1, &need)) {
			drop();
			return;
		}
		if (need > size) {
			size_t grown;
			if (__builtin_mul_overflow(need, 2, &grown))
				grown = need;
			char *more = static_cast<char *>(realloc(data, grown));
			if (!more && grown != need)
				more = static_cast<char *>(realloc(data, grown = need));
			if (!more) {
				drop();
				return;
			}
			data = more;
			size = grown;
		}
		memcpy(data + length, s, n);
		length += n;
		data[length] = 0;
	}

	void drop()
	{
		free(data);
		data = nullptr;
		length = size = 0;
		oom = true;
	}
};

char *insert_var_value(char *inp)
{
	if (!strchr(inp, SPECIAL_VAR_SYMBOL))
		return inp;

	text_buf out;
	bool replaced = false;
	const char *p = inp;

	out.add("", 0);
	while (*p && !out.oom) {
		const char *mark = strchr(p, SPECIAL_VAR_SYMBOL);
		const char *end = mark ? strchr(mark + 1, SPECIAL_VAR_SYMBOL) : nullptr;
		if (!end) {
			// No (complete) reference left: a lone marker byte stays.
			out.add(p, strlen(p));
			break;
		}
		out.add(p, mark - p);

		// The name is looked up in place: the markers end it.
		size_t len = end - mark - 1;
		if (len == 2 && mark[1] == '$' && mark[2] == '?') {
			char num[12];
			snprintf(num, sizeof(num), "%u", last_return_code);
			out.add(num, strlen(num));
		} else {
			char *name = static_cast<char *>(malloc(len + 1));
			if (!name) {
				out.drop();
				break;
			}
			memcpy(name, mark + 1, len);
			name[len] = 0;
			const char *val = getenv(name);
			if (val)
				out.add(val, strlen(val));
			free(name);
		}
		replaced = true;
		p = end + 1;
	}
	if (out.oom)
		return nullptr;

	if (replaced)
		for (char *s = out.data; *s; s++)
			if (*s == '\n')
				*s = ' ';
	return out.data;
}

void remove_quotes_in_str(char *s)
{
	char *dst = s;
	const char *src = s;

	while (*src) {
		if (*src == '\'') {
			// Copied as it stands, up to the closing quote or the end.
			src++;
			while (*src && *src != '\'')
				*dst++ = *src++;
			if (*src)
				src++;
			continue;
		}
		if (*src == '"') {
			src++;
			continue;
		}
		// Other backslashes are copied as written.
		if (*src == '\\' && (src[1] == '"' || src[1] == '\'' || src[1] == '\\'))
			src++;
		*dst++ = *src++;
	}
	*dst = 0;
}

bool is_assignment(const char *s)
{
	if (!is_name_start(*s))
		return false;
	while (is_name_char(*s))
		s++;
	return *s == '=';
}

int set_local_var(const char *s)
{
	const char *eq = strchr(s, '=');
	if (!is_name_start(*s) || !eq)
		return -1;

	size_t len = eq - s;
	char *name = static_cast<char *>(malloc(len + 1));
	char *value = strdup(eq + 1);
	if (!name || !value) {
		free(name);
		free(value);
		return -ENOMEM;
	}
	memcpy(name, s, len);
	name[len] = 0;
	remove_quotes_in_str(value);

	int ret = setenv(name, value);
	free(value);
	free(name);
	return ret;
}

} // namespace vexmoor
