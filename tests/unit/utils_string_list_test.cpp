// String lists: sorted insertion (an equal entry follows the new one),
// insertion order of formatted entries, lookup, freeing, and the listing
// in columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "stringlist.h"

namespace {

using namespace vexmoor;

// Copies the list's texts into a vector so that a whole list can be compared in one step. The
// tests fill a list by sorted insertion or by formatted appending, read it back through this
// helper or through the column printer, and free it. A list is initialised once before its first
// use, and each fill is matched by a free, because the entries own their texts.
std::vector<std::string> entries(string_list &sl)
{
	std::vector<std::string> out;
	for (string_list_entry &e : sl.list)
		out.push_back(e.str);
	return out;
}

TEST(UtilsStringList, SortedAndAppended)
{
	string_list sl;
	string_list_init(&sl);
	char *words[] = {const_cast<char *>("pear"), const_cast<char *>("apple"),
			 const_cast<char *>("zoo"), const_cast<char *>("apple"), const_cast<char *>("b")};
	for (char *w : words)
		EXPECT_EQ(string_list_add_sorted(&sl, w), 0);
	EXPECT_EQ(entries(sl), (std::vector<std::string>{"apple", "apple", "b", "pear", "zoo"}));

	// The new equal entry goes in front: the older one is the second.
	string_list_entry *first = sl.list.first();
	// A named array has an address of its own, so the check below can tell a copied text from a
	// stored pointer.
	char same[] = "apple";
	EXPECT_EQ(string_list_add_sorted(&sl, same), 0);
	EXPECT_NE(sl.list.first(), first);
	EXPECT_NE(sl.list.first()->str, same) << "entries are copies";

	// "pea" is only the start of "pear", so a match has to cover the whole text.
	char yes[] = "pear", no[] = "pea";
	EXPECT_EQ(string_list_contains(&sl, yes), 1);
	EXPECT_EQ(string_list_contains(&sl, no), 0);

	// Freeing leaves an empty list that can be filled again without another init, as the next
	// lines do.
	string_list_free(&sl);
	EXPECT_TRUE(string_list_empty(&sl));

	EXPECT_EQ(string_list_add_asprintf(&sl, "%s-%d", "z", 1), 0);
	EXPECT_EQ(string_list_add_asprintf(&sl, "%s-%d", "a", 2), 0);
	EXPECT_EQ(entries(sl), (std::vector<std::string>{"z-1", "a-2"})) << "formatted entries are appended";
	string_list_free(&sl);
}

std::string by_column(const std::vector<std::string> &items)
{
	string_list sl;
	string_list_init(&sl);
	for (const std::string &s : items)
		EXPECT_EQ(string_list_add_asprintf(&sl, "%s", s.c_str()), 0);
	test::capture_start();
	string_list_print_by_column(&sl);
	// The list can go before the output is read, as the capture holds the printed text.
	string_list_free(&sl);
	return test::captured();
}

TEST(UtilsStringList, PrintByColumn)
{
	std::vector<std::string> ten;
	for (int i = 0; i < 10; i++)
		ten.push_back("name_" + std::to_string(i));
	// Width 6 + 4 = 10, 80 / 11 = 7 columns.
	std::string want;
	// A full row ends right after its last name: six padded names, then "name_6" and the newline.
	// In a row that is not full, every name is padded.
	for (int i = 0; i < 6; i++)
		want += "name_" + std::to_string(i) + "    ";
	want += "name_6\n";
	for (int i = 7; i < 10; i++)
		want += "name_" + std::to_string(i) + "    ";
	want += "\n";
	EXPECT_EQ(by_column(ten), want);

	EXPECT_EQ(by_column({}), "");
	// The longest name has 2 characters, so each column is 6 wide: "ab" gets 4 blanks and "c" gets
	// 5.
	EXPECT_EQ(by_column({"ab", "c"}), "ab    c     \n") << "one incomplete row";
	// 90 + 4 is wider than the 80-character line, so the division gives 0 columns, which has to be
	// raised to 1.
	std::string wide(90, 'w');
	EXPECT_EQ(by_column({wide, "x"}), wide + "\nx\n") << "at least one column";
}

} // namespace
