// Bad input for the shell: random and mutated command lines (unbalanced
// quotes, deep nesting, very long words, control characters). Run under
// the sanitizers, every line must come back with a status, without a
// fault or a leak. A Ctrl-C now and then ends every loop; a nested
// interactive shell finds "exit" typed for it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "shell_support.h"

namespace {

const char *const seeds[] = {
	"say a; say b",
	"fail && say x || say y",
	"if ok; then say t; elif fail; then say e; else say f; fi",
	"for i in a 'b c' \"d\"; do args $i; done",
	"while fail; do say x; done; until ok; do say y; done",
	"v='x y'; args $v \"$v\" ${v} $v.w $? $# $1 $*",
	"a=1 b=\"2 3\" args $a$b",
	"say a#b # c",
	"args \\$x \"\\\"\" '\\'",
	"getopt ab: o; say $o $OPTARG",
	"exit 3",
	"if if ok; then ok; fi; then for i in a; do while fail; do ok; done; done; fi",
	"again 'say nested; again \"say deeper\"'",
	"${a.b} ${} $@ $ $",
};

// The characters that matter to the parser, and some that should not.
const char alphabet[] = " \t\n;&|#'\"\\${}()<>=*?[]!.-_abfiortdhnesxy0123456789\x01\x03\x1b\x7f\xff";

std::string mutate(std::string s, std::mt19937 &rng)
{
	std::uniform_int_distribution<int> op(0, 5);
	std::uniform_int_distribution<size_t> ch(0, sizeof(alphabet) - 2);
	int steps = 1 + static_cast<int>(rng() % 2);
	for (int i = 0; i < steps; i++) {
		size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
		switch (op(rng)) {
		case 0:
		case 1:
			s.insert(pos, 1, alphabet[ch(rng)]);
			break;
		case 2:
			if (pos < s.size())
				s.erase(pos, 1 + rng() % 3);
			break;
		case 3:
			if (pos < s.size())
				s[pos] = alphabet[ch(rng)];
			break;
		case 4: {
			// Repeat a piece: nesting and long words.
			size_t len = 1 + rng() % 12;
			std::string piece = s.substr(pos, len);
			size_t times = 1 + rng() % 40;
			for (size_t t = 0; t < times; t++)
				s.insert(pos, piece);
			break;
		}
		case 5: {
			static const char *const words[] = {"if ", "then ", "fi", "for i in ", "do ", "done",
							    "while ", "until ", "elif ", "else ", "in ", "'", "\"",
							    "${", "}", "&&", "||", ";", "\n", "\\"};
			s.insert(pos, words[rng() % (sizeof(words) / sizeof(words[0]))]);
			break;
		}
		}
	}
	return s;
}

std::string random_line(std::mt19937 &rng)
{
	std::uniform_int_distribution<size_t> ch(0, sizeof(alphabet) - 2);
	std::string s;
	size_t len = rng() % 80;
	for (size_t i = 0; i < len; i++)
		s += alphabet[ch(rng)];
	return s;
}

bool valid_status(int status)
{
	return status == 0 || status == 1 || status <= -2;
}

void run_one(const std::string &line)
{
	shelltest::type("exit 0\n");
	shelltest::result r = shelltest::run(line);
	EXPECT_TRUE(valid_status(r.status)) << "status " << r.status << " for: " << line;
}

TEST(ShellFuzz, MutatedAndRandomLines)
{
	shelltest::setup();
	shelltest::ctrlc_every(1000);
	std::mt19937 rng(20261222);

	for (int i = 0; i < 3000; i++) {
		std::string line = seeds[rng() % (sizeof(seeds) / sizeof(seeds[0]))];
		int generations = 1 + static_cast<int>(rng() % 2);
		for (int g = 0; g < generations; g++)
			line = mutate(line, rng);
		run_one(line);
	}
	for (int i = 0; i < 1000; i++)
		run_one(random_line(rng));
	shelltest::ctrlc_every(0);
}

TEST(ShellFuzz, Extremes)
{
	shelltest::setup();
	shelltest::ctrlc_every(1000);
	std::vector<std::string> lines;
	for (const char *open : {"if ", "for i in ", "while ", "until ", "if ok; then ", "do ", "'", "\"", "${", "\\"}) {
		std::string s;
		for (int i = 0; i < 5000; i++)
			s += open;
		lines.push_back(s);
	}
	lines.push_back(std::string(200000, 'x'));
	lines.push_back("args " + std::string(100000, '\''));
	lines.push_back(std::string(50000, '$'));
	lines.push_back(std::string(50000, '\x03'));
	std::string controls;
	for (int c = 1; c < 256; c++)
		controls += static_cast<char>(c);
	lines.push_back(controls);
	lines.push_back("args " + controls);
	for (const std::string &l : lines)
		run_one(l);
	shelltest::ctrlc_every(0);
}

} // namespace
