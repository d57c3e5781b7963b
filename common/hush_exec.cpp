// The shell's executor: walks a parsed list deciding from reserved words and
// statuses what runs and how often, and runs one command (assignments,
// substitution, wildcards, quote removal, the builtins getopt and exit, and
// everything else through the executable hooks and the command table).

#include "binfmt.h"
#include "environment.h"
#include "errno.h"
#include "getopt.h"
#include "glob.h"
#include "hush.h"
#include "malloc.h"
#include "scope_exit.h"
#include "stdio.h"
#include "string.h"

#include <limits>

namespace vexmoor {

constinit unsigned last_return_code = 0;

constinit static int shell_nesting = 0;

shell_level::shell_level() : ok(shell_nesting < MAX_SHELL_NESTING)
{
	if (ok)
		shell_nesting++;
	else
		printf("sh: nested too deeply (more than %d levels)\n", MAX_SHELL_NESTING);
}

shell_level::~shell_level()
{
	if (ok)
		shell_nesting--;
}

// "exit n" travels as -2 - n: the largest n that still fits.
constexpr unsigned long EXIT_STATUS_MAX = std::numeric_limits<int>::max() - 1;

static int exit_code(unsigned long status)
{
	if (status > EXIT_STATUS_MAX)
		status = EXIT_STATUS_MAX;
	return -2 - static_cast<int>(status);
}

// "exit n" reads n as simple_strtoul does in base 0 (0x hexadecimal, a
// leading 0 octal, else decimal). One that cannot travel is refused, and
// the shell goes on with status 1: clamped or wrapped, it would end the
// script with a status that no one asked for.
static int builtin_exit(int argc, char **argv)
{
	if (argc < 2)
		return exit_code(last_return_code);
	u64 status;
	if (parse_number(argv[1], nullptr, 0, &status, EXIT_STATUS_MAX, "sh: exit"))
		return 1;
	return exit_code(static_cast<unsigned long>(status));
}

// getopt <optstring> <var>: one option of the script's parameters per call.
static int builtin_getopt(p_context *ctx, int argc, char **argv)
{
	if (argc != 3)
		return exit_code(1);

	p_context *args = ctx->owner ? ctx->owner : ctx;
	getopt_context gc;
	getopt_context_store(&gc);
	scope_exit restore([&] { getopt_context_restore(&gc); });

	if (!args->options_parsed) {
		int argcount = static_cast<int>(args->global_argc);
		int opt;
		while (argcount && (opt = getopt(argcount, args->global_argv, argv[1])) > 0) {
			option *o = static_cast<option *>(xzalloc(sizeof(option)));
			o->opt = static_cast<char>(opt);
			// An argument is as long as the script made it.
			o->optarg = optarg ? strdup(optarg) : nullptr;
			if (optarg && !o->optarg) {
				free(o);
				out_of_memory();
				return 1;
			}
			args->options.push_back(*o);
		}
		// $1 is now the first argument that is not an option.
		if (optind > 1 && static_cast<unsigned>(optind - 1) <= args->global_argc) {
			args->global_argv += optind - 1;
			args->global_argc -= optind - 1;
		}
		args->options_parsed = 1;
	}

	option *o = args->options.first();
	if (!o)
		return -1;

	char opt[2] = {o->opt, 0};
	// A name that cannot be set has been reported by setenv; a value the
	// heap cannot hold ends the command.
	int ret = setenv(argv[2], opt);
	int ret_arg = setenv("OPTARG", o->optarg);
	args->options.remove(*o);
	free(o->optarg);
	free(o);
	if (ret == -ENOMEM || ret_arg == -ENOMEM) {
		out_of_memory();
		return 1;
	}
	return 0;
}

// The value list of a for loop: NAME=value for each blank-separated piece
// of the words after "in", with their variables substituted. The values
// come from the script, so the heap may not hold them: build() is false
// then, and the entries made so far stay for clear().
struct for_values {
	char **entries = nullptr;
	size_t count = 0;
	size_t next = 0;

	bool add(const char *name, const char *value, size_t len)
	{
		size_t name_len = strlen(name);
		size_t size;
		if (__builtin_add_overflow(name_len, len, &size) || __builtin_add_overflow(size, 2, &size))
			return false;
		char *e = static_cast<char *>(malloc(size));
		char **more = e ? static_cast<char **>(realloc(entries, (count + 1) * sizeof(char *)))
				: nullptr;
		if (!more) {
			free(e);
			return false;
		}
		memcpy(e, name, name_len);
		e[name_len] = '=';
		memcpy(e + name_len + 1, value, len);
		e[name_len + 1 + len] = 0;
		entries = more;
		entries[count++] = e;
		return true;
	}

	bool build(const char *name, const child_prog *in)
	{
		for (int i = 0; i < in->argc; i++) {
			char *word = insert_var_value(in->argv[i]);
			if (!word)
				return false;
			scope_exit free_word([&] {
				if (word != in->argv[i])
					free(word);
			});
			for (const char *s = word; *s;) {
				while (*s == ' ')
					s++;
				const char *start = s;
				while (*s && *s != ' ')
					s++;
				if (s > start && !add(name, start, s - start))
					return false;
			}
		}
		return true;
	}

	void clear()
	{
		for (size_t i = 0; i < count; i++)
			free(entries[i]);
		free(entries);
		entries = nullptr;
		count = next = 0;
	}
};

// Re-parses a command whose words held variable references: the values
// are split into words and their quotes count again, but ";", "&", "|",
// "$" and reserved words are ordinary.
static int run_substituted(p_context *ctx, child_prog *child, int first)
{
	char *line = nullptr;
	size_t len = 0;
	scope_exit free_line([&] { free(line); });

	for (int i = first; i < child->argc; i++) {
		char *word = insert_var_value(child->argv[i]);
		if (!word) {
			out_of_memory();
			return 1;
		}
		scope_exit free_word([&] {
			if (word != child->argv[i])
				free(word);
		});
		size_t wlen = strlen(word);
		size_t size;
		if (__builtin_add_overflow(len, wlen, &size) || __builtin_add_overflow(size, 2, &size)) {
			out_of_memory();
			return 1;
		}
		char *more = static_cast<char *>(realloc(line, size));
		if (!more) {
			out_of_memory();
			return 1;
		}
		line = more;
		memcpy(line + len, word, wlen);
		len += wlen;
		line[len++] = i + 1 < child->argc ? ' ' : '\n';
		line[len] = 0;
	}

	p_context fresh;
	init_context_args(&fresh, 0, nullptr, ctx->owner ? ctx->owner : ctx);
	int rc = parse_string_outer(&fresh, line, PARSE_ONCE | PARSE_AGAIN);
	release_context(&fresh);
	return rc;
}

static int run_pipe_real(p_context *ctx, pipe *pi)
{
	child_prog *child = &pi->progs[0];

	if (child->group) {
		shell_level level;
		if (!level.entered())
			return 1;
		return run_list_real(ctx, child->group);
	}

	if (!child->argc)
		return -1;

	// Leading assignments persist as variables; they are not limited to
	// the command that follows them.
	int first = 0;
	while (first < child->argc && is_assignment(child->argv[first])) {
		char *word = insert_var_value(child->argv[first]);
		// Other failures of an assignment leave the status 0; a value
		// the heap cannot hold ends the command.
		int ret = word ? set_local_var(word) : -ENOMEM;
		if (word && word != child->argv[first])
			free(word);
		if (ret == -ENOMEM) {
			out_of_memory();
			return 1;
		}
		first++;
	}
	if (first == child->argc)
		return 0;

	if (child->sp)
		for (int i = first; i < child->argc; i++)
			if (strchr(child->argv[i], SPECIAL_VAR_SYMBOL))
				return run_substituted(ctx, child, first);

	glob_t g = {};
	scope_exit free_glob([&] { globfree(&g); });
	for (int i = first; i < child->argc; i++) {
		int ret = glob(child->argv[i], GLOB_NOCHECK | (i > first ? GLOB_APPEND : 0), nullptr, &g);
		if (ret == GLOB_NOSPACE) {
			out_of_memory();
			return 1;
		}
		if (ret) {
			printf("glob(3) error %d\n", ret);
			return 1;
		}
	}
	int argc = static_cast<int>(g.gl_pathc);
	char **argv = g.gl_pathv;
	for (int i = 0; i < argc; i++)
		remove_quotes_in_str(argv[i]);

	if (!strcmp(argv[0], "getopt"))
		return builtin_getopt(ctx, argc, argv);
	if (!strcmp(argv[0], "exit"))
		return builtin_exit(argc, argv);

	int ret = execute_binfmt(argc, argv);
	if (ret < 0) {
		printf("%s: %s\n", argv[0], strerror(-ret));
		// Found but not runnable, as POSIX shells tell it apart.
		return ret == -ENOEXEC || ret == -EISDIR ? 126 : 127;
	}
	return ret;
}

// Checks the shape of the for loops: the variable, then the words after
// "in", with a successor for both.
static bool for_loops_well_formed(const pipe *pi)
{
	for (; pi; pi = pi->next) {
		if (pi->r_mode != RES_FOR && pi->r_mode != RES_IN)
			continue;
		if (!pi->next)
			return false;
		if (pi->r_mode == RES_FOR && pi->next->r_mode != RES_IN)
			return false;
		if (pi->r_mode == RES_IN && pi->next->r_mode == RES_IN && pi->next->progs[0].argc)
			return false;
	}
	return true;
}

int run_list_real(p_context *ctx, pipe *pi)
{
	if (!for_loops_well_formed(pi)) {
		syntax_err();
		return 1;
	}

	pipe *rpipe = nullptr; // where the current loop starts
	int flag_rep = 0;      // the loop body is to run again
	int flag_restore = 0;  // go back to rpipe next
	for_values values;
	child_prog *for_child = nullptr;
	char *save_name = nullptr;
	int if_code = 0;
	int next_if_code = 0;
	reserved_style skip_more_in_this_rmode = RES_XXXX;
	int flag_skip = 1;
	int rcode = 0;

	// A for loop left early gives its variable word back to its pipe.
	auto end_for = [&] {
		if (for_child) {
			for_child->argv[0] = save_name;
			for_child = nullptr;
		}
		values.clear();
	};
	scope_exit end_for_on_return(end_for);

	for (; pi; pi = flag_restore ? rpipe : pi->next) {
		reserved_style rmode = pi->r_mode;

		if (rmode == RES_FOR || rmode == RES_WHILE || rmode == RES_UNTIL) {
			if (ctrlc()) {
				ctrlc_handled();
				return 1;
			}
			if (!rpipe) {
				rpipe = pi;
				flag_rep = 0;
			}
			flag_restore = 0;
		}

		// A chain joined by "&&" and "||" is skipped up to the first pipe
		// that ends with ";" or a newline.
		if (rmode == skip_more_in_this_rmode && flag_skip) {
			flag_skip = pi->followup != PIPE_SEQ;
			continue;
		}

		bool skip = false;
		if (rmode == RES_THEN || rmode == RES_ELSE) {
			if_code = next_if_code;
			if (rmode == RES_THEN && if_code)
				skip = true;
			if (rmode == RES_ELSE && !if_code)
				skip = true;
		}
		if (rmode == RES_ELIF && !if_code)
			return rcode;

		if (!skip && rmode == RES_FOR && pi->num_progs) {
			child_prog *child = &pi->progs[0];
			if (!for_child) {
				if (!pi->next->progs[0].argc) {
					skip = true;
				} else {
					if (!values.build(child->argv[0], &pi->next->progs[0])) {
						values.clear();
						out_of_memory();
						return 1;
					}
					for_child = child;
					save_name = child->argv[0];
					flag_rep = 1;
				}
			}
			if (!skip) {
				if (values.next == values.count) {
					end_for();
					flag_rep = 0;
					skip = true;
				} else {
					// Running the pipe assigns the variable.
					child->argv[0] = values.entries[values.next++];
				}
			}
		}

		if (rmode == RES_IN)
			skip = true;
		if (rmode == RES_DO && !flag_rep)
			skip = true;
		if (rmode == RES_DONE) {
			if (flag_rep)
				flag_restore = 1;
			else
				rpipe = nullptr;
		}
		if (!pi->num_progs)
			skip = true;
		if (skip) {
			skip_more_in_this_rmode = RES_XXXX;
			flag_skip = 1;
			continue;
		}

		rcode = run_pipe_real(ctx, pi);
		if (rcode < -1) {
			last_return_code = -2 - rcode;
			return rcode;
		}
		last_return_code = rcode;

		if (rmode == RES_IF || rmode == RES_ELIF)
			next_if_code = rcode;
		if (rmode == RES_WHILE)
			flag_rep = !rcode;
		if (rmode == RES_UNTIL)
			flag_rep = rcode;

		if ((!rcode && pi->followup == PIPE_OR) || (rcode && pi->followup == PIPE_AND))
			skip_more_in_this_rmode = rmode;
		else
			skip_more_in_this_rmode = RES_XXXX;
		flag_skip = 1;
	}
	return rcode;
}

} // namespace vexmoor
