// The update stream: cutting it into records, splitting records into tokens, and what each command does
// to the tree.
#include <gtest/gtest.h>

#include "platform/base/text.h"
#include "tree_fixture.h"

namespace treetest {
namespace {

using Records = std::vector<std::u16string>;

// Copies each view the splitter yields into a string of its own, so the result compares by content
// with an expected Records list.
std::vector<std::u16string> Cut(std::u16string_view stream) {
    std::vector<std::u16string> records;
    for (std::u16string_view record : SplitTreeUpdateStream(stream))
        records.emplace_back(record);
    return records;
}

// A record is a decimal length, one blank and exactly that many characters, so the next length may
// follow directly. In "4 dn 14 up 2" the first 4 takes "dn 1", and the 4 behind it is the next
// length, not the end of a 14. A bad length ends the cutting but keeps the records before it: "2
// ab3 cde0 2 fg" yields ab and cde, and the 0 stops it before fg.
TEST(TreeUpdateStream, CutsRecordsByTheirLengthsAndStopsAtTheFirstBadOne) {
    const struct {
        std::u16string_view stream;
        Records records;
    } cases[] = {
        {u"", {}},
        {u"4 dn 1", {u"dn 1"}},
        {u"4 dn 14 up 2", {u"dn 1", u"up 2"}},
        {u"4 dn 1\r\n4 up 2\t\t4 ex 1", {u"dn 1", u"up 2", u"ex 1"}},
        {u"12 sr |a b  c |", {u"sr |a b  c |"}},
        {u"0 ", {}},
        {u"0 4 dn 1", {}},
        {u"x4 dn 1", {}},
        {u"-4 dn 1", {}},
        {u" 4 dn 1", {}},                        // a space where the length should be
        {u"4 dn 14 up", {u"dn 1"}},              // the second record runs past the end
        {u"4 dn 199999999999 up 2", {u"dn 1"}},  // a length beyond 32 bits
        {u"4 dn 1 ", {u"dn 1"}},                 // a trailing blank is no record
        {u"4", {}},
        {u"2 ab3 cde0 2 fg", {u"ab", u"cde"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cut(c.stream), c.records) << platform::ToUtf8(c.stream);
}

// The command decides how many arguments are kept. A bare "ad" is filled up with empty strings to
// two arguments and a text, while surplus arguments are dropped, as in "ch 1.2 ignored |New". The
// text starts behind the first bar that follows a blank, and later bars and blanks belong to it.
TEST(TreeUpdateStream, SplitsRecordsIntoCommandArgumentsAndText) {
    const struct {
        std::u16string_view record;
        KXTreeUpdateTokens tokens;
    } cases[] = {
        {u"sr |Accounts", {u"sr", u"Accounts"}},
        {u"sr", {u"sr", u""}},
        {u"SR |a|b  c", {u"SR", u"a|b  c"}},
        {u"ch 1.2 ignored |New", {u"ch", u"1.2", u"New"}},
        {u"ad 1 0 |East", {u"ad", u"1", u"0", u"East"}},
        {u"ad\t3\tyes|x", {u"ad", u"3", u"yes|x", u""}},  // no blank before the bar: part of the token
        {u"ad", {u"ad", u"", u"", u""}},
        {u"adi 2 0 7 |pic", {u"adi", u"2", u"0", u"7", u"pic"}},
        {u"in 1 last 2 y |x", {u"in", u"1", u"last", u"2", u"y", u"x"}},
        {u"dn 3 4 5 6 7 8 9", {u"dn", u"3", u"4", u"5", u"6", u"7"}},
        {u"po\t1.2", {u"po", u"1.2"}},
        {u"da", {u"da"}},
        {u"  ", {}},
        {u"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseUpdateRecords(c.record), c.tokens) << platform::ToUtf8(c.record);
}

class TreeUpdateTest : public TreeFixture {};

// Added items go under the current item. "dn 1" steps down to its last child, West, which
// therefore receives Order 7, and "up 1" returns to Accounts so that "ex 1" expands the root.
TEST_F(TreeUpdateTest, BuildsTheExamplePage) {
    Update({u"sr |Accounts", u"ad 1 0 |East", u"ad 1 0 |West", u"dn 1", u"ad 2 0 |Order 7", u"up 1", u"ex 1",
            u"se 1.2"});
    // In a dump + marks an expanded item, * the selected one, and parentheses hold the children.
    EXPECT_EQ(Dump(), u"Accounts+(East, West*(Order 7))");
    EXPECT_EQ(CurrentPosition(), u"1.2");
    EXPECT_EQ(platform::TreeView_GetSelection(TreeWindow()), Item(u"1.2"));
    EXPECT_EQ(tree_->GetItemType(Item(u"1.2.1")), TREE_ITEM_LEAF);
}

// Flags count as true for 1 and for yes in either case, so "ex on" collapses. An index given to
// "in" counts from zero and names the child to insert after: 0 puts m behind a, and 5 matches no
// child, so nothing is added.
TEST_F(TreeUpdateTest, RunsEachCommandAsItsMethod) {
    const Records base{u"sr |R", u"ad 2 0 |a", u"ad 2 0 |b", u"ex 1"};
    const struct {
        Records records;
        std::u16string_view dump;
    } cases[] = {
        {{u"ad 0 0 |"}, u"R(a, b, )"},  // a placeholder collapses the current item
        {{u"adi 0 0 -1 |p"}, u"R+(a, b, p)"},
        {{u"ad"}, u"R+(a, b, )"},
        {{u"ad 2 YES |s"}, u"R+(a, b, s*)"},
        {{u"ad 2 on |s"}, u"R+(a, b, s)"},
        {{u"in 1 first 2 0 |f"}, u"R+(f, a, b)"},
        {{u"in 1 LAST 2 0 |l"}, u"R+(a, b, l)"},
        {{u"in 1 0 2 0 |m"}, u"R+(a, m, b)"},
        {{u"in 1 5 2 0 |m"}, u"R+(a, b)"},
        {{u"in 9 last 2 0 |m"}, u"R+(a, b)"},  // no such parent: nothing inserted
        {{u"ch 1.2 |x|y z"}, u"R+(a, x|y z)"},
        {{u"ex Yes"}, u"R+(a, b)"},
        {{u"ex on"}, u"R(a, b)"},
        {{u"ex"}, u"R(a, b)"},
        {{u"se 1.1", u"us 1.1"}, u"R+(a, b)"},
        {{u"se 1.1", u"ua"}, u"R+(a, b)"},
        {{u"se 1.1"}, u"R+(a*, b)"},
        {{u"dc 1"}, u"R"},
        {{u"dc 1.7"}, u"R+(a, b)"},
        {{u"de 1.1"}, u"R+(b)"},
        {{u"de"}, u"R+(a, b)"},  // a missing position deletes nothing
        {{u"da"}, u""},
        {{u"dn", u"ad 2 0 |c", u"up", u"ad 2 0 |d"}, u"R+(a, b(c), d)"},
        {{u"dn 9", u"ad 2 0 |c"}, u"R+(a, b(c))"},
        {{u"po 1.1", u"ad 2 0 |c"}, u"R+(a(c), b)"},
        {{u"zz 1", u"ad 2 0 |c"}, u"R+(a, b, c)"},  // an unknown command is skipped
        {{u"sr"}, u"R+(a, b), "},
    };
    for (const auto& c : cases) {
        tree_->DeleteAllItems();
        Update(base);
        // The current item carries over from the base stream: R is still current here, which is
        // why records such as "ad 2 YES |s" need no position.
        Update(c.records);
        EXPECT_EQ(Dump(), c.dump) << platform::ToUtf8(Stream(c.records));
    }
}

TEST_F(TreeUpdateTest, AcceptsLineBreaksBetweenRecordsAndKeepsWhatCameBeforeABadLength) {
    Update({u"sr |R", u"ad 2 0 |a"}, u"\r\n");
    EXPECT_EQ(Dump(), u"R(a)");
    // The zero length ends the stream, so b is added and the well-formed record for c is not read.
    tree_->UpdateTree(BSTR(Stream({u"ad 2 0 |b"}) + u"0 " + Stream({u"ad 2 0 |c"})));
    EXPECT_EQ(Dump(), u"R(a, b)");
    EXPECT_TRUE(tree_->IsUpdating());  // until the tree paints
    driver_.PumpUntilIdle();
    EXPECT_FALSE(tree_->IsUpdating());
}

// Once "de 1.1" has run, R is no longer the current item, so the add and the expand that follow
// change nothing. "po 1" in the next stream sets a current item again.
TEST_F(TreeUpdateTest, CommandsAfterADeletedCurrentItemFindNoItem) {
    Update({u"sr |R", u"ad 2 0 |a", u"de 1.1", u"ad 2 0 |lost", u"ex 1"});
    EXPECT_EQ(Dump(), u"R");
    Update({u"po 1", u"ad 2 0 |b"});
    EXPECT_EQ(Dump(), u"R(b)");
    // A deleted root is no root: the next root takes its place.
    Update({u"de 1", u"sr |S", u"ad 2 0 |c"});
    EXPECT_EQ(Dump(), u"S(c)");
    EXPECT_EQ(Item(u"1"), platform::TreeView_GetRoot(TreeWindow()));
}

// Only the result code is checked, not the tree. Some lengths run past the end; others cut a
// record short, as the 3 that takes "dn " and leaves "1 2 3 4 5 6 7" to be read as further
// records.
TEST_F(TreeUpdateTest, SurvivesMalformedStreams) {
    const std::u16string_view streams[] = {
        u"5 sr |",
        u"3 dn 1 2 3 4 5 6 7",
        u"2147483647 x",
        u"1 |",
        u"2 ||",
        u"6 po ..",
        u"13 po 1.1.1.1.1",
        u"9 se 999999",
        u"12 in -1 -1 -1 |",
        u"11 adi 1 1 99|",
        u"\n\n\r\t5 ad 0",
    };
    for (std::u16string_view stream : streams) {
        tree_->DeleteAllItems();
        Update({u"sr |R", u"ad 2 0 |a"});
        EXPECT_EQ(S_OK, tree_->UpdateTree(BSTR(stream))) << platform::ToUtf8(stream);
    }
    // Lets the pending paint run as well, on the tree the last stream left behind.
    driver_.PumpUntilIdle();
}

}  // namespace
}  // namespace treetest
