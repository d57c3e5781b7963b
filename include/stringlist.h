// A list of owned strings, kept sorted or in insertion order.
#pragma once

#include "compiler.h"
#include "intrusive_list.h"

namespace vexmoor {

struct string_list_entry {
	list_node list; // in string_list::list
	char *str;
};

struct string_list {
	intrusive_list<&string_list_entry::list> list;
};

// Makes sl ready for use; a list that still holds entries is a bug (free it
// first).
void string_list_init(string_list *sl);
// Inserts a copy of str before the first entry not less than it; -ENOMEM
// (and the list unchanged) when the heap cannot hold it.
[[nodiscard]] int string_list_add_sorted(string_list *sl, char *str);
// Appends the formatted text; -ENOMEM when it cannot be formatted.
[[nodiscard]] int string_list_add_asprintf(string_list *sl, const char *fmt, ...) VEXMOOR_PRINTF(2, 3);
int string_list_contains(string_list *sl, char *str);
void string_list_print_by_column(string_list *sl);
// Frees every entry and its text; the head is left as an empty list.
void string_list_free(string_list *sl);

inline bool string_list_empty(const string_list *sl)
{
	return sl->list.empty();
}

} // namespace vexmoor
