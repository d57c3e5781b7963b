// A list of owned strings, kept sorted or in insertion order.
#pragma once

#include "compiler.h"
#include "list.h"

namespace vexmoor {

// The list's head is a record of this type too; its str is not used.
struct string_list {
	list_head list;
	char *str;
};

void string_list_init(string_list *sl);
// Inserts a copy of str before the first entry not less than it.
int string_list_add_sorted(string_list *sl, char *str);
// Appends the formatted text; -ENOMEM when it cannot be formatted.
int string_list_add_asprintf(string_list *sl, const char *fmt, ...) __printf(2, 3);
int string_list_contains(string_list *sl, char *str);
void string_list_print_by_column(string_list *sl);
// Frees every entry and its text; the head is left as an empty list.
void string_list_free(string_list *sl);

inline bool string_list_empty(const string_list *sl)
{
	return list_empty(&sl->list);
}

} // namespace vexmoor
