// test and [: evaluate a condition of strings, numbers and files, for
// scripts. Connectives apply strictly left to right, without precedence.

#include "command.h"
#include "fs.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

enum test_option {
	OPT_EQUAL,
	OPT_NOT_EQUAL,
	OPT_ARITH_EQUAL,
	OPT_ARITH_NOT_EQUAL,
	OPT_ARITH_GREATER_EQUAL,
	OPT_ARITH_GREATER_THAN,
	OPT_ARITH_LESS_EQUAL,
	OPT_ARITH_LESS_THAN,
	OPT_OR,
	OPT_AND,
	OPT_ZERO,
	OPT_NONZERO,
	OPT_DIRECTORY,
	OPT_FILE,
	OPT_EXISTS,
	OPT_SYMBOLIC_LINK,
	OPT_MAX,
};

// Indexed by test_option.
constexpr const char *test_options[] = {
	"=", "!=", "-eq", "-ne", "-ge", "-gt", "-le", "-lt",
	"-o", "-a", "-z", "-n", "-d", "-f", "-e", "-L",
};
static_assert(ARRAY_SIZE(test_options) == OPT_MAX);

static int parse_opt(const char *opt)
{
	for (int i = 0; i < OPT_MAX; i++)
		if (!strcmp(test_options[i], opt))
			return i;
	return -1;
}

// A word that is missing or the closing bracket counts as absent.
static const char *operand(char **ap, int left)
{
	if (left < 2 || ap[1][0] == ']')
		return nullptr;
	return ap[1];
}

static bool file_test(int op, const char *path, bool value)
{
	struct stat st;

	if (!path || !*path)
		return value;
	int ret = op == OPT_SYMBOLIC_LINK ? lstat(path, &st) : stat(path, &st);
	if (ret < 0)
		return false;

	switch (op) {
	case OPT_DIRECTORY:
		return S_ISDIR(st.st_mode);
	case OPT_FILE:
		return S_ISREG(st.st_mode);
	case OPT_SYMBOLIC_LINK:
		return S_ISLNK(st.st_mode);
	default:
		return true;
	}
}

// Numbers compare as unsigned 32-bit values, so a negative one is larger
// than every positive one; scripts rely on exactly this. A number that
// does not fit in 32 bits is refused (-1): wrapped, 4294967296 would equal
// 0. Otherwise 1 for true, 0 for false.
static int arith(int op, const char *a, const char *b)
{
	u32 l;
	u32 r;
	if (parse_number_32(a, nullptr, &l) || parse_number_32(b, nullptr, &r))
		return -1;

	switch (op) {
	case OPT_ARITH_EQUAL:
		return l == r;
	case OPT_ARITH_NOT_EQUAL:
		return l != r;
	case OPT_ARITH_GREATER_EQUAL:
		return l >= r;
	case OPT_ARITH_GREATER_THAN:
		return l > r;
	case OPT_ARITH_LESS_EQUAL:
		return l <= r;
	default:
		return l < r;
	}
}

static int do_test(int argc, char *argv[])
{
	if (argv[0][0] == '[') {
		if (argv[argc - 1][0] != ']') {
			printf("[: missing `]'\n");
			return COMMAND_ERROR;
		}
		argc--;
	}

	char **ap = argv + 1;
	int left = argc - 1;
	if (left < 1)
		return COMMAND_ERROR;

	bool negate = false;
	if (!strcmp(ap[0], "!")) {
		negate = true;
		ap++;
		left--;
	}

	bool expr = true;
	bool last_expr = true;
	int connective = -1;

	while (left > 0) {
		int op = parse_opt(ap[0]);
		int adv;

		switch (op) {
		case OPT_OR:
		case OPT_AND:
			last_expr = expr;
			connective = op;
			ap++;
			left--;
			continue;
		case OPT_ZERO:
		case OPT_NONZERO: {
			const char *w = operand(ap, left);
			bool empty = !w || !*w;
			expr = op == OPT_ZERO ? empty : !empty;
			adv = 2;
			break;
		}
		case OPT_DIRECTORY:
		case OPT_FILE:
		case OPT_EXISTS:
		case OPT_SYMBOLIC_LINK:
			expr = file_test(op, operand(ap, left), expr);
			adv = 2;
			break;
		default:
			if (left < 3) {
				// Too few words for LEFT OP RIGHT: true, and nothing
				// is left to look at.
				expr = true;
				adv = left;
				break;
			}
			op = parse_opt(ap[1]);
			if (op < OPT_EQUAL || op > OPT_ARITH_LESS_THAN) {
				// An unknown operator ends the evaluation as true.
				expr = true;
				goto out;
			}
			if (op == OPT_EQUAL) {
				expr = !strcmp(ap[0], ap[2]);
			} else if (op == OPT_NOT_EQUAL) {
				expr = strcmp(ap[0], ap[2]) != 0;
			} else {
				int res = arith(op, ap[0], ap[2]);
				// Refused: false whatever "!" says.
				if (res < 0)
					return COMMAND_ERROR;
				expr = res;
			}
			adv = 3;
			break;
		}

		if (connective == OPT_OR)
			expr = last_expr || expr;
		else if (connective == OPT_AND)
			expr = last_expr && expr;
		connective = -1;

		if (adv > left)
			adv = left;
		ap += adv;
		left -= adv;
	}

out:
	if (negate)
		expr = !expr;
	return expr ? COMMAND_SUCCESS : COMMAND_ERROR;
}

constinit static const char *test_aliases[] = {"[", nullptr};

VEXMOOR_COMMAND(test) = {
	.name = "test",
	.aliases = test_aliases,
	.cmd = do_test,
	.usage = "minimal test like /bin/sh",
	.help = "Usage: test [OPTIONS]\n"
		"options: !, =, !=, -eq, -ne, -ge, -gt, -le, -lt, -o, -a, -z, -n, -d, -e, -f, -L\n"
		"see 'man test' on your PC for more information.\n",
};

} // namespace vexmoor
