/*
 * Checks CKXAxPropertySet, a handle on a reference-counted node that holds a type, a value, named
 * properties and ordered child sets. Copies are deep and fill the target's existing node, while
 * CreateReference gives a second handle on the same node. MoveData and DetachChild depend on that
 * sharing: whatever they move must also be seen through the other handles. Further tests cover
 * property order, which comes from the property map, the reports for bad indices, very deep trees
 * and the text dump.
 */
#include "foundation/axprops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/axpropmap.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/property_set_helpers.h"
#include "platform/base/hresult.h"
#include "platform/base/text.h"

namespace {

using testsupport::IsEmptySet;
using testsupport::PropertyNames;
using Names = std::vector<std::u16string>;

// Counts the assertion reports made while it lives.
class AssertCounter {
public:
    // The failure count is global, so the difference from the value at construction leaves out
    // earlier reports.
    int Reports() const { return ccf::GetAssertFailureCount() - m_start; }

private:
    int m_start = ccf::GetAssertFailureCount();
};

// Result and ID share a bucket and Status lies in a later one, so this small set is enough to show
// both insertion order and the reversal by copying.
CKXAxPropertySet StatusIdResult() {
    CKXAxPropertySet set;
    set.SetProperty(u"Status", u"Completed");
    set.SetProperty(u"ID", u"7");
    set.SetProperty(u"Result", u"OK");
    return set;
}

// Appends one code unit, so the 39 names used here have consecutive hashes.
std::u16string PropertyName(int i) { return u"n" + std::u16string(1, static_cast<char16_t>(u'0' + i)); }

// The set does not show its bucket count, so the tests infer it: enumeration must be in rising
// bucket order for the right count. Names in the same bucket compare as equal and may stand in
// either order.
bool OrderedByBucket(const Names& names, uint32_t buckets) {
    return std::is_sorted(names.begin(), names.end(), [buckets](const auto& a, const auto& b) {
        return propmap_detail::HashName(a) % buckets < propmap_detail::HashName(b) % buckets;
    });
}

TEST(PropertySet, NewSetIsEmpty) {
    CKXAxPropertySet set;
    EXPECT_TRUE(IsEmptySet(set));
    EXPECT_EQ(u"Applet", CKXAxPropertySet(u"Applet").GetType());
    // The handle itself holds the one reference.
    EXPECT_EQ(1, set.GetNode()->GetRefCount());
}

TEST(PropertySet, EnumerationFollowsTheMapAndDeepCopiesReverseSharedBuckets) {
    CKXAxPropertySet set = StatusIdResult();
    EXPECT_EQ((Names{u"Result", u"ID", u"Status"}), PropertyNames(set));

    CKXAxPropertySet copy(set);
    // The shared bucket changes from Result, ID to ID, Result, while Status keeps its place; a
    // second copy turns the pair back.
    EXPECT_EQ((Names{u"ID", u"Result", u"Status"}), PropertyNames(copy));
    CKXAxPropertySet copyOfCopy(copy);
    EXPECT_EQ((Names{u"Result", u"ID", u"Status"}), PropertyNames(copyOfCopy));

    set.SetProperty(u"ID", u"8");
    EXPECT_EQ((Names{u"Result", u"ID", u"Status"}), PropertyNames(set));
    std::u16string value;
    EXPECT_TRUE(set.GetProperty(u"ID", value));
    EXPECT_EQ(u"8", value);
    EXPECT_TRUE(copy.GetProperty(u"ID", value));
    EXPECT_EQ(u"7", value);

    // Differs from Status in case, so it becomes a fourth property and the old value stays.
    set.SetProperty(u"status", u"other");
    EXPECT_EQ(4, set.GetPropertyCount());
    EXPECT_TRUE(set.GetProperty(u"Status", value));
    EXPECT_EQ(u"Completed", value);

    // A failed lookup must leave the caller's string as it was, which the marker text makes
    // visible.
    value = u"untouched";
    EXPECT_FALSE(set.GetProperty(u"STATUS", value));
    EXPECT_EQ(u"untouched", value);
    EXPECT_EQ(u"Completed", set.GetPropertyOrEmpty(u"Status"));
    EXPECT_EQ(u"", set.GetPropertyOrEmpty(u"STATUS"));
}

TEST(PropertySet, The39thPropertyRebuildsTo53BucketsAndResetKeepsThem) {
    CKXAxPropertySet set;
    for (int i = 0; i < 38; ++i)
        set.SetProperty(PropertyName(i), u"");
    // 38 entries still fit 17 buckets. The check against 53 shows that the order really tells the
    // two counts apart.
    EXPECT_TRUE(OrderedByBucket(PropertyNames(set), 17));
    EXPECT_FALSE(OrderedByBucket(PropertyNames(set), 53));

    set.SetProperty(PropertyName(38), u"");
    EXPECT_EQ(39, set.GetPropertyCount());
    EXPECT_TRUE(OrderedByBucket(PropertyNames(set), 53));

    set.Reset();
    // Ten names would fit 17 buckets, so an order by 53 shows that Reset kept the larger table.
    // Steps of five spread the names enough for the two orders to differ.
    for (int i = 0; i < 10; ++i)
        set.SetProperty(PropertyName(i * 5), u"");
    const Names names = PropertyNames(set);
    EXPECT_TRUE(OrderedByBucket(names, 53));
    EXPECT_FALSE(OrderedByBucket(names, 17));
}

TEST(PropertySet, EnumPropertiesWalksByName) {
    CKXAxPropertySet set = StatusIdResult();
    std::u16string name;
    std::u16string value;
    Names seen;
    // The name is the cursor: each call looks up the one it was given and replaces it with the one
    // after it, so the loop must hand it back unchanged.
    for (bool first = true; set.EnumProperties(first, name, value); first = false)
        seen.push_back(name + u"=" + value);
    EXPECT_EQ((Names{u"Result=OK", u"ID=7", u"Status=Completed"}), seen);
    EXPECT_TRUE(name.empty());

    struct Case {
        bool first;
        std::u16string name;
        bool found;
        std::u16string nameAfter;
    };
    // With first set the incoming name is ignored. Otherwise a name that is empty, unknown or last
    // ends the walk and comes back empty.
    const Case cases[] = {
        {false, u"", false, u""},       {false, u"missing", false, u""},    {false, u"Result", true, u"ID"},
        {false, u"Status", false, u""}, {true, u"Status", true, u"Result"},
    };
    for (const Case& c : cases) {
        name = c.name;
        EXPECT_EQ(c.found, set.EnumProperties(c.first, name, value))
            << std::string(c.name.begin(), c.name.end());
        EXPECT_EQ(c.nameAfter, name);
    }
    name = u"x";
    EXPECT_FALSE(CKXAxPropertySet().EnumProperties(true, name, value));
    EXPECT_TRUE(name.empty());
}

TEST(PropertySet, ChildrenByIndexAndType) {
    CKXAxPropertySet set;
    set.AddNewChild()->SetType(u"a");
    set.AddNewChild();
    set.AddChild(CKXAxPropertySet(u"b"));
    set.InsertNewChildAt(0)->SetType(u"a");
    // Index 4 equals the child count at this point, and inserting there appends.
    set.InsertChildAt(4, CKXAxPropertySet(u"c"));
    // Children: a, a, "", b, c
    EXPECT_EQ(5, set.GetChildCount());
    // An empty type matches children without a type; it does not mean all of them.
    EXPECT_EQ(1, set.GetChildCount(u""));
    EXPECT_EQ(2, set.GetChildCount(u"a"));
    EXPECT_EQ(0, set.GetChildCount(u"A"));

    struct Case {
        std::u16string type;
        int start;
        int index;
    };
    // The search includes the start index: from 1 it finds the second "a" at 1, and from 2 none is
    // left. A start outside the children gives -1.
    const Case cases[] = {{u"a", 0, 0}, {u"a", 1, 1},   {u"a", 2, -1}, {u"", 0, 2},
                          {u"c", 0, 4}, {u"a", -1, -1}, {u"c", 5, -1}, {u"x", 0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(c.index, set.FindChildByType(c.type, c.start));

    EXPECT_FALSE(set.RemoveChild(-1));
    EXPECT_FALSE(set.RemoveChild(5));
    EXPECT_EQ(5, set.GetChildCount());
    // Removing "b" at 3 moves "c" from 4 to 3.
    EXPECT_TRUE(set.RemoveChild(3));
    EXPECT_EQ(u"c", set.GetChild(3)->GetType());
}

TEST(PropertySet, BadChildIndicesAreReported) {
    CKXAxPropertySet set;
    set.AddNewChild();
    AssertCounter reports;
    for (int index : {-1, 1}) {
        // Caught by hand and not with EXPECT_THROW, so that the error code can be checked too.
        try {
            set.GetChild(index);
            ADD_FAILURE() << "no exception for " << index;
        } catch (const platform::ComError& error) {
            EXPECT_EQ(E_INVALIDARG, error.hr());
        }
    }
    EXPECT_THROW(set.GetConstChild(7), platform::ComError);
    // With one child, index 1 would still append; 2 is the first bad place. Bad insertions return
    // null, whereas the getters throw.
    EXPECT_EQ(nullptr, set.InsertNewChildAt(2));
    EXPECT_EQ(nullptr, set.InsertChildAt(-1, set));
    EXPECT_EQ(1, set.GetChildCount());
    // Three bad reads and two bad insertions.
    EXPECT_EQ(5, reports.Reports());
}

TEST(PropertySet, ChildPointersSurviveSiblingChanges) {
    CKXAxPropertySet set;
    CKXAxPropertySet* kept = set.AddNewChild();
    kept->SetValue(u"kept");
    // A hundred additions and an insertion in front would move children stored by value in a
    // growing array, and the kept pointer would dangle.
    for (int i = 0; i < 100; ++i)
        set.AddNewChild();
    set.InsertNewChildAt(0);
    EXPECT_EQ(kept, set.GetChild(1));
    EXPECT_EQ(u"kept", kept->GetValue());
}

TEST(PropertySet, CopyReplacesContentAndKeepsTheNode) {
    CKXAxPropertySet target = StatusIdResult();
    target.AddNewChild()->SetType(u"old");
    // This second handle shows whether Copy filled the existing node or put a new one in its
    // place.
    std::unique_ptr<CKXAxPropertySet> script = target.CreateReference();

    CKXAxPropertySet source(u"reply");
    source.SetValue(u"v");
    source.SetProperty(u"k", u"1");
    source.AddNewChild()->AddNewChild()->SetType(u"grandchild");
    target.Copy(source);

    EXPECT_TRUE(target.SharesNodeWith(*script));
    EXPECT_TRUE(testsupport::SameTree(source, *script));
    // A deep copy: changing the copy leaves the source alone.
    target.GetChild(0)->GetChild(0)->SetType(u"changed");
    EXPECT_EQ(u"grandchild", source.GetChild(0)->GetChild(0)->GetType());

    // Copying from a handle on the same node changes nothing.
    script->Copy(target);
    EXPECT_EQ(u"changed", target.GetChild(0)->GetChild(0)->GetType());
}

TEST(PropertySet, CopyAndAddChildFromInsideTheSameTree) {
    CKXAxPropertySet set(u"root");
    CKXAxPropertySet* child = set.AddNewChild();
    child->SetType(u"child");
    child->SetProperty(u"k", u"v");
    child->AddNewChild()->SetType(u"grandchild");

    // The set is copied before it gains the new child; the copy therefore has one child and does
    // not contain itself.
    set.AddChild(set);
    ASSERT_EQ(2, set.GetChildCount());
    EXPECT_EQ(u"root", set.GetChild(1)->GetType());
    EXPECT_EQ(1, set.GetChild(1)->GetChildCount());

    // The source belongs to the content being replaced, so its data has to outlive the old
    // children until the copy is done.
    set.Copy(*set.GetChild(0));
    EXPECT_EQ(u"child", set.GetType());
    ASSERT_EQ(1, set.GetChildCount());
    EXPECT_EQ(u"grandchild", set.GetChild(0)->GetType());
    std::u16string value;
    EXPECT_TRUE(set.GetProperty(u"k", value));
}

TEST(PropertySet, MoveDataExchangesUnsharedNodes) {
    CKXAxPropertySet target = StatusIdResult();
    CKXAxPropertySet source(u"source");
    CKXAxPropertySet* sourceChild = source.AddNewChild();
    const CKXAxPropertySetNode* targetNode = target.GetNode();
    const CKXAxPropertySetNode* sourceNode = source.GetNode();

    // Neither node is shared, so the handles can trade nodes. Child pointers stay valid, and the
    // target's old node goes to the source and is emptied.
    target.MoveData(source);
    EXPECT_EQ(sourceNode, target.GetNode());
    EXPECT_EQ(targetNode, source.GetNode());
    EXPECT_EQ(u"source", target.GetType());
    EXPECT_EQ(sourceChild, target.GetChild(0));
    EXPECT_TRUE(IsEmptySet(source));

    // Moving onto itself must not reach the step that empties the source.
    target.MoveData(target);
    EXPECT_EQ(u"source", target.GetType());
}

TEST(PropertySet, MoveDataIntoOrOutOfASharedNodeMovesTheContent) {
    CKXAxPropertySet target = StatusIdResult();
    std::unique_ptr<CKXAxPropertySet> script = target.CreateReference();
    EXPECT_EQ(2, target.GetNode()->GetRefCount());

    CKXAxPropertySet source = StatusIdResult();
    source.SetType(u"source");
    CKXAxPropertySet* sourceChild = source.AddNewChild();
    // Trading nodes here would leave the script handle on the old content. The shared node is
    // filled instead, and the child handle moves over with its address unchanged.
    target.MoveData(source);

    EXPECT_TRUE(target.SharesNodeWith(*script));
    EXPECT_EQ(u"source", script->GetType());
    EXPECT_EQ(sourceChild, script->GetChild(0));
    // The properties were copied in map order, which reverses the shared bucket.
    EXPECT_EQ((Names{u"ID", u"Result", u"Status"}), PropertyNames(*script));
    EXPECT_TRUE(IsEmptySet(source));

    // Out of a shared node: the sharer sees it emptied.
    CKXAxPropertySet receiver;
    receiver.MoveData(*script);
    EXPECT_EQ(u"source", receiver.GetType());
    EXPECT_TRUE(IsEmptySet(target));
    // The receiver took the content but not the node, so later changes to it do not reach the
    // sharers.
    EXPECT_FALSE(receiver.SharesNodeWith(target));
}

TEST(PropertySet, DetachChildMovesOneChildOut) {
    CKXAxPropertySet set;
    set.AddNewChild()->SetType(u"first");
    CKXAxPropertySet* second = set.AddNewChild();
    second->SetType(u"second");
    second->AddNewChild();

    CKXAxPropertySet unshared = StatusIdResult();
    // The target's three properties are replaced, not merged with the child's.
    set.DetachChild(1, unshared);
    EXPECT_EQ(1, set.GetChildCount());
    EXPECT_EQ(u"second", unshared.GetType());
    EXPECT_EQ(0, unshared.GetPropertyCount());
    EXPECT_EQ(1, unshared.GetChildCount());

    CKXAxPropertySet shared;
    std::unique_ptr<CKXAxPropertySet> script = shared.CreateReference();
    // A shared target keeps its node, so the other handle sees the child's data.
    set.DetachChild(0, shared);
    EXPECT_EQ(0, set.GetChildCount());
    EXPECT_EQ(u"first", script->GetType());

    AssertCounter reports;
    set.AddNewChild();
    // With one child, index 1 is out of range. The second report comes from a target that is
    // another handle on the parent's own node; both calls leave the child in place.
    set.DetachChild(1, shared);
    std::unique_ptr<CKXAxPropertySet> self = set.CreateReference();
    set.DetachChild(0, *self);
    EXPECT_EQ(2, reports.Reports());
    EXPECT_EQ(1, set.GetChildCount());
}

TEST(PropertySet, ReferencesKeepTheNodeAlive) {
    std::unique_ptr<CKXAxPropertySet> reference;
    {
        CKXAxPropertySet set(u"kept");
        reference = set.CreateReference();
        EXPECT_EQ(2, set.GetNode()->GetRefCount());
    }
    EXPECT_EQ(u"kept", reference->GetType());
    // The count falls back from two to one when the first handle goes out of scope.
    EXPECT_EQ(1, reference->GetNode()->GetRefCount());

    // A child node held by a reference outlives its parent.
    std::unique_ptr<CKXAxPropertySet> childReference;
    {
        CKXAxPropertySet parent;
        parent.AddNewChild()->SetValue(u"child");
        childReference = parent.GetChild(0)->CreateReference();
    }
    EXPECT_EQ(u"child", childReference->GetValue());
}

TEST(PropertySet, TreesOfAnyDepthCopyEncodeAndFreeWithoutRecursion) {
    // Deep enough that one stack frame per level could exhaust a usual thread stack in copying,
    // encoding or freeing.
    constexpr int kDepth = 200000;
    CKXAxPropertySet root;
    CKXAxPropertySet* node = &root;
    for (int i = 0; i < kDepth; ++i)
        node = node->AddNewChild();
    node->SetValue(u"leaf");

    CKXAxPropertySet copy(root);
    std::u16string text;
    EXPECT_TRUE(copy.EncodeAsString(text, false));
    // Each level adds ten characters, so the full length is 2000019, which shows that no level was
    // dropped.
    EXPECT_EQ(1u + 4 + 10u * kDepth + 14, text.size());
    copy.Reset();
    EXPECT_TRUE(IsEmptySet(copy));
}

TEST(PropertySet, DumpCutsLongTextAndStopsBelowLevel10) {
    CKXAxPropertySet set(u"top");
    set.SetProperty(u"k", std::u16string(250, u'x'));
    CKXAxPropertySet* node = set.AddNewChild();
    // The first child is at level 1 and the loop reaches level 12, two below the last level that
    // is dumped in full.
    for (int i = 0; i < 11; ++i)
        node = node->AddNewChild();

    std::vector<std::u16string> lines;
    // The lines are copied into strings so that they can be examined after the dump has finished.
    set.DumpLines(0, [&](std::u16string_view line) { lines.emplace_back(line); });

    const auto count = [&](std::u16string_view prefix) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const auto& l) { return l.starts_with(prefix); });
    };
    // Levels 0 to 10 have node lines; the child of level 10 only its "c[0] " line.
    EXPECT_EQ(11, count(u"PS "));
    // Four spaces per level put this line at level 11.
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), std::u16string(44, u' ') + u"c[0] "));
    // The uncut value appears once as a line of its own, apart from the shortened property line.
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), std::u16string(250, u'x')));
    // "    p[{0x<address> "k"}] = {0x<address> "xxx...x..."}" with the value cut to 196 characters.
    const std::u16string& property = lines[6];
    EXPECT_TRUE(property.starts_with(u"    p[{0x")) << platform::ToUtf8(property);
    EXPECT_NE(std::u16string::npos, property.find(u" \"k\"}] = {0x"));
    EXPECT_TRUE(property.ends_with(u" \"" + std::u16string(196, u'x') + u"...\"}"));
    // Reports one property and one child for the top set.
    EXPECT_TRUE(lines[2].starts_with(u"PS p#1 c#1 type={0x")) << platform::ToUtf8(lines[2]);
    EXPECT_TRUE(lines[2].ends_with(u" \"\"}"));
    EXPECT_NE(std::u16string::npos, lines[2].find(u" \"top\"} value={0x"));
    EXPECT_EQ(u"{", lines[3]);
    EXPECT_EQ(u"", lines[7]);  // between the properties and the children
    EXPECT_EQ(u"}", lines.back());
}

}  // namespace
