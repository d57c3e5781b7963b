// String lists: owned copies of strings in a list, sorted by strcmp or in
// the order they were added, and their listing in columns.

#include "errno.h"
#include "malloc.h"
#include "stdio.h"
#include "string.h"
#include "stringlist.h"

namespace vexmoor {

void string_list_init(string_list *sl)
{
	if (!sl->list.empty())
		intrusive_list_bug("string_list_init on a list that holds entries");
}

// The entries are names of files and variables, as long as their makers
// made them: null when the heap cannot hold the entry (str is the
// caller's still).
static string_list_entry *new_entry(char *str)
{
	if (!str)
		return nullptr;
	auto *n = static_cast<string_list_entry *>(calloc(1, sizeof(string_list_entry)));
	if (n)
		n->str = str;
	return n;
}

int string_list_add_sorted(string_list *sl, char *str)
{
	char *copy = strdup(str);
	string_list_entry *n = new_entry(copy);
	if (!n) {
		free(copy);
		return -ENOMEM;
	}

	for (string_list_entry &e : sl->list) {
		if (strcmp(e.str, str) >= 0) {
			sl->list.insert_before(e, *n);
			return 0;
		}
	}
	sl->list.push_back(*n);
	return 0;
}

int string_list_add_asprintf(string_list *sl, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	char *str = vasprintf(fmt, args);
	va_end(args);
	string_list_entry *n = new_entry(str);
	if (!n) {
		free(str);
		return -ENOMEM;
	}
	sl->list.push_back(*n);
	return 0;
}

int string_list_contains(string_list *sl, char *str)
{
	for (string_list_entry &e : sl->list)
		if (!strcmp(e.str, str))
			return 1;
	return 0;
}

// Columns of the width of the longest entry plus 4 on an 80-character line.
void string_list_print_by_column(string_list *sl)
{
	if (string_list_empty(sl))
		return;

	int len = 0;
	for (string_list_entry &e : sl->list) {
		int l = static_cast<int>(strlen(e.str));
		if (l > len)
			len = l;
	}
	len += 4;
	int num = 80 / (len + 1);
	if (num < 1)
		num = 1;

	int i = 0;
	for (string_list_entry &e : sl->list) {
		i++;
		if (!(i % num))
			printf("%s\n", e.str);
		else
			printf("%-*s", len, e.str);
	}
	if (i % num)
		printf("\n");
}

void string_list_free(string_list *sl)
{
	for (string_list_entry &e : sl->list) {
		sl->list.remove(e);
		free(e.str);
		free(&e);
	}
}

} // namespace vexmoor
