// The typed intrusive list: order of insertion, removal while walking, records
// from zeroed memory, and the checks that stop a node from being linked twice
// or unlinked when it is on no list.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "intrusive_list.h"

namespace {

using namespace vexmoor;

struct item {
	int value;
	list_node by_value;
	list_node other;
};

using value_list = intrusive_list<&item::by_value>;

std::vector<int> values(value_list &l)
{
	std::vector<int> v;
	for (item &i : l)
		v.push_back(i.value);
	return v;
}

TEST(intrusive_list, keeps_order_of_front_back_and_insert_before)
{
	value_list l;
	item a{1}, b{2}, c{3}, d{4};
	EXPECT_TRUE(l.empty());
	EXPECT_EQ(l.first(), nullptr);
	l.push_back(b);
	l.push_front(a);
	l.push_back(d);
	l.insert_before(d, c);
	EXPECT_EQ(values(l), (std::vector<int>{1, 2, 3, 4}));
	EXPECT_EQ(l.first(), &a);
	EXPECT_EQ(l.last(), &d);
	EXPECT_EQ(l.next(b), &c);
	EXPECT_EQ(l.next(d), nullptr);
	EXPECT_EQ(l.prev(a), nullptr);
	EXPECT_EQ(l.size(), 4u);
	for (item *i : {&a, &b, &c, &d})
		l.remove(*i);
}

// Moving every record of one list to another (a registry set aside and
// brought back) keeps their order and leaves the first list empty.
TEST(intrusive_list, pop_front_takes_records_in_order_until_empty)
{
	value_list l, saved;
	item a{1}, b{2}, c{3};
	EXPECT_EQ(l.pop_front(), nullptr);
	l.push_back(a);
	l.push_back(b);
	l.push_back(c);
	EXPECT_EQ(l.pop_front(), &a);
	EXPECT_FALSE(value_list::is_linked(a)) << "a popped record can be linked again";
	saved.push_back(a);
	while (item *i = l.pop_front())
		saved.push_back(*i);
	EXPECT_TRUE(l.empty());
	EXPECT_EQ(values(saved), (std::vector<int>{1, 2, 3}));
	while (saved.pop_front())
		;
	EXPECT_TRUE(saved.empty());
}

TEST(intrusive_list, one_record_on_two_lists_by_two_members)
{
	value_list by_value;
	intrusive_list<&item::other> others;
	item a{1}, b{2};
	by_value.push_back(a);
	by_value.push_back(b);
	others.push_back(b);
	others.push_back(a);
	std::vector<int> o;
	for (item &i : others)
		o.push_back(i.value);
	EXPECT_EQ(values(by_value), (std::vector<int>{1, 2}));
	EXPECT_EQ(o, (std::vector<int>{2, 1})) << "each member is its own list";
	by_value.remove(a);
	EXPECT_EQ(values(by_value), (std::vector<int>{2}));
	EXPECT_TRUE(others.is_linked(a)) << "removal from one list leaves the other";
	by_value.remove(b);
	others.remove(a);
	others.remove(b);
}

TEST(intrusive_list, removing_the_current_record_while_walking)
{
	value_list l;
	item it[5] = {{0}, {1}, {2}, {3}, {4}};
	for (item &i : it)
		l.push_back(i);
	for (item &i : l)
		if (i.value % 2 == 0)
			l.remove(i);
	EXPECT_EQ(values(l), (std::vector<int>{1, 3}));
	EXPECT_FALSE(l.is_linked(it[0]));
	l.remove(it[1]);
	l.remove(it[3]);
	EXPECT_TRUE(l.empty());
}

TEST(intrusive_list, zeroed_memory_is_an_empty_list_and_an_unlinked_node)
{
	alignas(value_list) unsigned char lbuf[sizeof(value_list)];
	alignas(item) unsigned char ibuf[sizeof(item)];
	memset(lbuf, 0, sizeof(lbuf));
	memset(ibuf, 0, sizeof(ibuf));
	auto *l = reinterpret_cast<value_list *>(lbuf);
	auto *i = reinterpret_cast<item *>(ibuf);
	EXPECT_TRUE(l->empty());
	EXPECT_EQ(l->begin(), l->end());
	EXPECT_FALSE(value_list::is_linked(*i));
	l->push_back(*i);
	EXPECT_EQ(l->first(), i);
	l->remove(*i);
	EXPECT_TRUE(l->empty());
}

// Runs f in a child process: true when the child stopped instead of
// returning (the panic resets the board, which ends the process).
template <typename F>
bool stops(F f)
{
	fflush(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		f();
		_exit(0);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(intrusive_list, linking_a_linked_node_stops)
{
	EXPECT_TRUE(stops([] {
		value_list l, m;
		item a{1};
		l.push_back(a);
		m.push_back(a);
	}));
}

TEST(intrusive_list, unlinking_an_unlinked_node_stops)
{
	EXPECT_TRUE(stops([] {
		value_list l;
		item a{1};
		l.push_back(a);
		l.remove(a);
		l.remove(a);
	}));
	EXPECT_FALSE(stops([] {
		value_list l;
		item a{1};
		l.push_back(a);
		l.remove(a);
	})) << "a sound sequence runs to its end";
}

} // namespace
