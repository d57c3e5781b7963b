// The scripted console: a script file plays the person at the board. It
// waits for texts to appear on the console, within a limit of simulated
// time, and types texts and keys; while it waits no key is there and time
// runs on. The script's progress and the console transcript live in memory
// shared with every board process, so that a reset of the board goes on
// with the script where it was, and the supervisor reports the outcome.

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <sys/mman.h>

#include "sim/bus.h"
#include "sim/options.h"
#include "sim/script.h"
#include "sim/supervisor.h"
#include "sim/time.h"

namespace sim {

namespace {

constexpr uint64_t ns_per_s = 1000000000;
constexpr uint64_t default_limit_ns = 10 * ns_per_s;
// Typed characters come as fast as a quick typist's, far apart enough that
// the loader takes each as a key of its own; the characters of one named
// key (an escape sequence) come back to back, as a terminal sends them.
constexpr uint64_t typing_gap_ns = 10000000;

enum class op { wait, line, input, pause, quiet };

struct step {
	op kind;
	int lineno;
	std::string text;         // wait, line, quiet: the text; input: the bytes
	std::vector<bool> gap;    // input: a typing pause before each byte
	uint64_t ns = 0;          // wait, line: the limit; pause, quiet: how long
};

} // namespace

struct script_text {
	std::string path;
	std::vector<step> steps;
	std::vector<std::pair<int, std::string>> absent;
	std::vector<std::string> board_args;
};

namespace {

// The script of the console_script that lives (being read, or playing).
constinit script_text *loaded = nullptr;

// What the board processes share. The transcript keeps what the console
// printed with carriage returns left out; when it is full its older half
// is dropped (and counted), so a long run keeps its most recent output.
constexpr size_t transcript_capacity = 64u << 20;

struct shared_progress {
	size_t step;              // the step under way
	size_t byte;              // input: the next byte to hand out
	uint64_t step_start_ns;   // when the step began
	uint64_t next_byte_ns;    // input: when the next byte may be taken
	size_t match_pos;         // where the next wait starts looking
	size_t searched;          // the transcript length the step last looked at
	size_t quiet_pos;         // quiet: the transcript length when it began
	size_t dropped;           // transcript bytes dropped from the front
	int failed;               // 1 when a step failed (message says why)
	char message[512];
	size_t len;
	char transcript[transcript_capacity];
};

constinit shared_progress *progress = nullptr;

std::string file_line(int lineno)
{
	return loaded->path + ":" + std::to_string(lineno);
}

// Backslash escapes of a script text: \e \r \n \t \b \\ \xHH.
bool unescape(const std::string &in, std::string &out, std::string &error)
{
	out.clear();
	for (size_t i = 0; i < in.size(); i++) {
		if (in[i] != '\\') {
			out += in[i];
			continue;
		}
		if (++i == in.size()) {
			error = "a lone backslash at the end";
			return false;
		}
		switch (in[i]) {
		case 'e': out += '\033'; break;
		case 'r': out += '\r'; break;
		case 'n': out += '\n'; break;
		case 't': out += '\t'; break;
		case 'b': out += '\b'; break;
		case '\\': out += '\\'; break;
		case 'x': {
			if (i + 2 >= in.size() || !isxdigit(static_cast<unsigned char>(in[i + 1])) ||
			    !isxdigit(static_cast<unsigned char>(in[i + 2]))) {
				error = "\\x needs two hexadecimal digits";
				return false;
			}
			out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
			i += 2;
			break;
		}
		default:
			error = std::string("unknown escape \\") + in[i];
			return false;
		}
	}
	return true;
}

struct named_key {
	const char *name;
	const char *bytes;
};

// The keys by name, with the bytes a VT100 terminal sends for them.
constexpr named_key key_names[] = {
	{"enter", "\r"},      {"tab", "\t"},          {"esc", "\033"},
	{"backspace", "\x7f"}, {"space", " "},        {"up", "\033[A"},
	{"down", "\033[B"},   {"right", "\033[C"},    {"left", "\033[D"},
	{"home", "\033[H"},   {"end", "\033[F"},      {"insert", "\033[2~"},
	{"delete", "\033[3~"}, {"pageup", "\033[5~"}, {"pagedown", "\033[6~"},
};

bool key_bytes(const std::string &name, std::string &bytes)
{
	for (const named_key &k : key_names) {
		if (name == k.name) {
			bytes = k.bytes;
			return true;
		}
	}
	// ctrl-a to ctrl-z
	if (name.size() == 6 && name.compare(0, 5, "ctrl-") == 0 && name[5] >= 'a' && name[5] <= 'z') {
		bytes = std::string(1, static_cast<char>(name[5] - 'a' + 1));
		return true;
	}
	return false;
}

bool seconds(const std::string &text, uint64_t &ns)
{
	char *end;
	errno = 0;
	double s = std::strtod(text.c_str(), &end);
	if (text.empty() || *end || errno || !(s >= 0) || s > 1e6)
		return false;
	ns = static_cast<uint64_t>(std::llround(s * 1e9));
	return true;
}

void add_typed(step &st, const std::string &bytes)
{
	for (char c : bytes) {
		st.text += c;
		st.gap.push_back(true);
	}
}

void add_key(step &st, const std::string &bytes)
{
	for (size_t i = 0; i < bytes.size(); i++) {
		st.text += bytes[i];
		st.gap.push_back(i == 0);
	}
}

bool parse_line(const std::string &raw, int lineno, uint64_t &limit, std::string &error)
{
	std::string line = raw;
	if (!line.empty() && line.back() == '\r')
		line.pop_back();
	size_t first = line.find_first_not_of(" \t");
	if (first == std::string::npos || line[first] == '#')
		return true;
	line = line.substr(first);

	size_t sp = line.find(' ');
	std::string word = line.substr(0, sp);
	// The text is everything after the one blank that follows the word,
	// blanks included.
	std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);

	auto number_and_text = [&](uint64_t &ns, std::string &text) {
		size_t s = rest.find(' ');
		if (s == std::string::npos || !seconds(rest.substr(0, s), ns)) {
			error = "'" + word + "' needs a number of seconds and a text";
			return false;
		}
		return unescape(rest.substr(s + 1), text, error);
	};

	step st{};
	st.lineno = lineno;
	if (word == "wait" || word == "line") {
		st.kind = word == "wait" ? op::wait : op::line;
		st.ns = limit;
		if (!unescape(rest, st.text, error))
			return false;
		if (st.text.empty()) {
			error = "'" + word + "' needs a text";
			return false;
		}
	} else if (word == "type" || word == "send") {
		std::string text;
		if (!unescape(rest, text, error))
			return false;
		st.kind = op::input;
		add_typed(st, text);
		if (word == "type")
			add_key(st, "\r");
		if (st.text.empty()) {
			error = "'send' needs a text";
			return false;
		}
	} else if (word == "key") {
		st.kind = op::input;
		size_t pos = 0;
		while (pos < rest.size()) {
			size_t end = rest.find(' ', pos);
			std::string name = rest.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
			pos = end == std::string::npos ? rest.size() : end + 1;
			if (name.empty())
				continue;
			std::string bytes;
			if (!key_bytes(name, bytes)) {
				error = "unknown key '" + name + "'";
				return false;
			}
			add_key(st, bytes);
		}
		if (st.text.empty()) {
			error = "'key' needs at least one key name";
			return false;
		}
	} else if (word == "pause") {
		st.kind = op::pause;
		if (!seconds(rest, st.ns)) {
			error = "'pause' needs a number of seconds";
			return false;
		}
	} else if (word == "quiet") {
		st.kind = op::quiet;
		if (!number_and_text(st.ns, st.text))
			return false;
	} else if (word == "limit") {
		if (!seconds(rest, limit) || !limit) {
			error = "'limit' needs a number of seconds above 0";
			return false;
		}
		return true;
	} else if (word == "absent") {
		std::string text;
		if (!unescape(rest, text, error))
			return false;
		if (text.empty()) {
			error = "'absent' needs a text";
			return false;
		}
		loaded->absent.emplace_back(lineno, text);
		return true;
	} else if (word == "board") {
		if (!loaded->steps.empty()) {
			error = "'board' must come before the first step";
			return false;
		}
		size_t pos = 0;
		while (pos < rest.size()) {
			size_t end = rest.find(' ', pos);
			std::string arg = rest.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
			pos = end == std::string::npos ? rest.size() : end + 1;
			if (!arg.empty())
				loaded->board_args.push_back(arg);
		}
		return true;
	} else {
		error = "unknown word '" + word + "'";
		return false;
	}
	loaded->steps.push_back(std::move(st));
	return true;
}

std::string transcript()
{
	return std::string(progress->transcript, progress->len);
}

[[noreturn]] void fail(int lineno, const std::string &what)
{
	std::snprintf(progress->message, sizeof(progress->message), "%s: %s",
		      file_line(lineno).c_str(), what.c_str());
	progress->failed = 1;
	std::_Exit(script_failed_status);
}

std::string seconds_text(uint64_t ns)
{
	char buf[32];
	std::snprintf(buf, sizeof(buf), "%g s", static_cast<double>(ns) / 1e9);
	return buf;
}

// One character as a script would write it.
std::string escaped(unsigned char c)
{
	switch (c) {
	case '\n':
		return "\\n";
	case '\033':
		return "\\e";
	case '\b':
		return "\\b";
	case '\\':
		return "\\\\";
	}
	if (c < 0x20 || c == 0x7f) {
		char buf[8];
		std::snprintf(buf, sizeof(buf), "\\x%02x", c);
		return buf;
	}
	return std::string(1, static_cast<char>(c));
}

std::string quoted(const std::string &text)
{
	std::string out = "\"";
	for (unsigned char c : text)
		out += escaped(c);
	return out + "\"";
}

void begin_step(size_t index)
{
	progress->step = index;
	progress->byte = 0;
	progress->step_start_ns = now_ns();
	progress->next_byte_ns = progress->step_start_ns;
	progress->searched = progress->match_pos;
	progress->quiet_pos = progress->len;
}

void next_step()
{
	begin_step(progress->step + 1);
}

bool done()
{
	return progress->step >= loaded->steps.size();
}

// Looks for the text of a wait or line step in what came since the last
// match; true (and the match taken) when it is there.
bool found(const step &st)
{
	std::string_view t(progress->transcript, progress->len);
	if (progress->len == progress->searched)
		return false;
	// Only what came since the last look can complete a match: start far
	// enough back for a match that ends in the new part.
	size_t back = st.text.size() + 1;
	size_t from = progress->searched > progress->match_pos + back ? progress->searched - back
								       : progress->match_pos;
	progress->searched = progress->len;
	if (st.kind == op::wait) {
		size_t at = t.find(st.text, from);
		if (at == std::string::npos)
			return false;
		progress->match_pos = at + st.text.size();
		return true;
	}
	std::string whole = st.text + "\n";
	for (size_t at = t.find(whole, from); at != std::string::npos; at = t.find(whole, at + 1)) {
		if (at == 0 || t[at - 1] == '\n') {
			progress->match_pos = at + whole.size();
			return true;
		}
	}
	return false;
}

// The last step is done. After a wait the run ends at once; after typing,
// when the loader waits for the next key, so that what was typed is read
// and acted on first.
void finished()
{
	if (loaded->steps.back().kind != op::input)
		std::_Exit(0);
}

// Moves through the steps that can be finished now: waits whose text has
// come, pauses and quiet spells whose time is over. Fails a step whose
// time is up.
void advance()
{
	if (done())
		finished();
	while (!done()) {
		const step &st = loaded->steps[progress->step];
		uint64_t now = now_ns();
		switch (st.kind) {
		case op::wait:
		case op::line:
			if (found(st)) {
				next_step();
				continue;
			}
			if (now - progress->step_start_ns > st.ns)
				fail(st.lineno, quoted(st.text) + (st.kind == op::line ? " as a whole line" : "") +
							" did not appear within " + seconds_text(st.ns));
			return;
		case op::quiet: {
			std::string_view t(progress->transcript, progress->len);
			if (progress->len != progress->searched &&
			    t.find(st.text, progress->quiet_pos) != std::string::npos)
				fail(st.lineno, quoted(st.text) + " appeared within " + seconds_text(st.ns));
			progress->searched = progress->len;
			if (now - progress->step_start_ns < st.ns)
				return;
			next_step();
			continue;
		}
		case op::pause:
			if (now - progress->step_start_ns < st.ns)
				return;
			next_step();
			continue;
		case op::input:
			if (progress->byte < st.text.size())
				return;
			next_step();
			continue;
		}
	}
	finished();
}

// The time at which the step under way can make progress without the
// loader: the end of a pause or quiet spell, the limit of a wait, the
// next typed byte.
uint64_t next_event_ns()
{
	const step &st = loaded->steps[progress->step];
	switch (st.kind) {
	case op::wait:
	case op::line:
		return progress->step_start_ns + st.ns + 1;
	case op::quiet:
	case op::pause:
		return progress->step_start_ns + st.ns;
	case op::input:
		break;
	}
	return progress->next_byte_ns;
}

} // namespace

bool script_active()
{
	return loaded && progress;
}

console_script::console_script() : text_(std::make_unique<script_text>()) {}

console_script::~console_script()
{
	if (loaded != text_.get())
		return;
	if (progress)
		munmap(progress, sizeof(shared_progress));
	progress = nullptr;
	loaded = nullptr;
}

std::unique_ptr<console_script> make_script(const std::string &path, std::vector<std::string> &board_args,
					    std::string &error)
{
	if (loaded)
		fault("script: a console script is loaded already");
	std::ifstream in(path);
	if (!in) {
		error = "cannot read the script " + path + ": " + std::strerror(errno);
		return nullptr;
	}
	// The parser fills the script being read; it plays once its progress
	// is there.
	std::unique_ptr<console_script> s(new console_script());
	loaded = s->text_.get();
	loaded->path = path;
	uint64_t limit = default_limit_ns;
	std::string raw;
	for (int lineno = 1; std::getline(in, raw); lineno++) {
		if (!parse_line(raw, lineno, limit, error)) {
			error = file_line(lineno) + ": " + error;
			return nullptr;
		}
	}
	if (loaded->steps.empty()) {
		error = path + ": the script has no steps";
		return nullptr;
	}

	void *page = mmap(nullptr, sizeof(shared_progress), PROT_READ | PROT_WRITE,
			  MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (page == MAP_FAILED) {
		error = std::string("cannot map the script's progress: ") + std::strerror(errno);
		return nullptr;
	}
	progress = static_cast<shared_progress *>(page);
	begin_step(0);
	board_args = loaded->board_args;
	return s;
}

int script_input_byte()
{
	advance();
	if (done())
		return -1;
	const step &st = loaded->steps[progress->step];
	if (st.kind != op::input)
		return -1;
	uint64_t now = now_ns();
	if (st.gap[progress->byte] && now < progress->next_byte_ns)
		return -1;
	unsigned char c = static_cast<unsigned char>(st.text[progress->byte++]);
	progress->next_byte_ns = now + typing_gap_ns;
	advance();
	return c;
}

void script_output_byte(uint8_t c)
{
	if (c == '\r')
		return;
	if (progress->len == transcript_capacity) {
		size_t half = transcript_capacity / 2;
		std::memmove(progress->transcript, progress->transcript + half, transcript_capacity - half);
		progress->len -= half;
		progress->dropped += half;
		progress->match_pos = progress->match_pos > half ? progress->match_pos - half : 0;
		progress->quiet_pos = progress->quiet_pos > half ? progress->quiet_pos - half : 0;
		progress->searched = progress->searched > half ? progress->searched - half : 0;
	}
	progress->transcript[progress->len++] = static_cast<char>(c);
}

void script_tick()
{
	advance();
}

void script_idle()
{
	advance();
	if (done())
		std::_Exit(0);
	// Nothing will change until the step's next moment: time jumps there.
	time_advance_to(next_event_ns());
	advance();
}

// The transcript as people read it in a log: line ends, tabs and
// backslashes kept, other control characters (backspaces, escapes, bells)
// written as a script would write them.
std::string readable(const std::string &text)
{
	std::string out;
	for (unsigned char c : text)
		out += c == '\n' || c == '\t' || c == '\\' ? std::string(1, static_cast<char>(c)) : escaped(c);
	return out;
}

int console_script::report(int status) const
{
	std::string text = transcript();
	if (const char *path = board_options().transcript) {
		if (FILE *f = std::fopen(path, "wb")) {
			std::fwrite(text.data(), 1, text.size(), f);
			std::fclose(f);
		}
	}
	std::string verdict;
	if (progress->failed) {
		verdict = progress->message;
	} else if (!done()) {
		const step &st = loaded->steps[progress->step];
		verdict = file_line(st.lineno) + ": the board stopped (exit status " + std::to_string(status) +
			  ") before this step was done";
	} else if (status != 0 && status != exit_handoff) {
		// A hand-off is the loader's normal end, not a failure.
		verdict = loaded->path + ": the board ended with exit status " + std::to_string(status);
	} else {
		for (const auto &[lineno, bad] : loaded->absent) {
			if (text.find(bad) != std::string::npos) {
				verdict = file_line(lineno) + ": " + quoted(bad) + " appeared";
				break;
			}
		}
	}

	if (verdict.empty()) {
		std::printf("script %s passed: %zu steps in %s of simulated time\n", loaded->path.c_str(),
			    loaded->steps.size(), seconds_text(now_ns()).c_str());
		return 0;
	}
	std::printf("script FAILED: %s\n---- console transcript%s ----\n%s\n---- end of transcript ----\n",
		    verdict.c_str(), progress->dropped ? " (its beginning dropped)" : "", readable(text).c_str());
	std::fflush(stdout);
	return status != 0 && status != script_failed_status ? status : script_failed_status;
}

} // namespace sim
