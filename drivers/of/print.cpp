// The textual dump of a tree ("oftree -d"): nodes with their properties,
// each value as strings, cells or bytes.

#include "ctype.h"
#include "of.h"
#include "stdio.h"

namespace vexmoor {

namespace {

// Strings: ends in 0, printable characters otherwise, no empty string in
// the middle (no two zeros in a row).
bool is_printable_strings(const u8 *v, int len)
{
	if (v[len - 1] != 0)
		return false;
	for (int i = 0; i < len; i++) {
		if (v[i] == 0) {
			if (i == 0 || v[i - 1] == 0)
				return false;
		} else if (!isprint(v[i])) {
			return false;
		}
	}
	return true;
}

void print_value(const property &pp)
{
	const u8 *v = static_cast<const u8 *>(pp.value);
	int len = pp.length;
	if (is_printable_strings(v, len)) {
		printf("\"");
		for (int i = 0; i < len - 1; i++) {
			if (v[i])
				printf("%c", v[i]);
			else
				printf("\", \"");
		}
		printf("\"");
	} else if (len % 4 == 0) {
		printf("<");
		for (int i = 0; i < len; i += 4)
			printf(i ? " 0x%x" : "0x%x", fdt_read32(v + i));
		printf(">");
	} else {
		printf("[");
		for (int i = 0; i < len; i++)
			printf(i ? " %02x" : "%02x", v[i]);
		printf("]");
	}
}

void print_tabs(int n)
{
	for (int i = 0; i < n; i++)
		printf("\t");
}

void print_node(const device_node *node, int indent, int depth)
{
	print_tabs(indent);
	printf("%s%s\n", node->name, " {");
	for (const property &pp : node->properties) {
		print_tabs(indent + 1);
		printf("%s", pp.name);
		if (pp.length > 0) {
			printf(" = ");
			print_value(pp);
		}
		printf(";\n");
	}
	// Trees are never built deeper; a walk stops there all the same.
	if (depth < OF_MAX_DEPTH)
		for (const device_node &child : node->children)
			print_node(&child, indent + 1, depth + 1);
	print_tabs(indent);
	printf("};\n");
}

} // namespace

void of_print_nodes(device_node *node, int indent)
{
	if (node)
		print_node(node, indent, 0);
}

} // namespace vexmoor
