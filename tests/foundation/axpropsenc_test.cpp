#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/axprops.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/property_set_helpers.h"
#include "platform/base/text.h"

namespace {

using testsupport::IsEmptySet;
using testsupport::Properties;
using testsupport::PropertyNames;
using testsupport::SameTree;
using Names = std::vector<std::u16string>;

std::string Narrow(std::u16string_view text) { return platform::ToUtf8(text); }

CKXAxPropertySet StatusIdReply() {
    CKXAxPropertySet set;
    set.SetProperty(u"Status", u"Completed");
    set.SetProperty(u"ID", u"7");
    set.SetProperty(u"Result", u"OK");
    return set;
}

std::u16string Encoded(const CKXAxPropertySet& set, bool delimiterForm = false) {
    std::u16string text = u"stale";
    EXPECT_TRUE(set.EncodeAsString(text, delimiterForm));
    return text;
}

// The text of a chain of `depth` nested children below the top node.
// Decoding text the caller keeps, and a message handed over whole, whose texts the tree then shares.
struct Decoder {
    const char* name;
    bool (*run)(CKXAxPropertySet& set, const std::u16string& text);
};
const Decoder kDecoders[] = {
    {"view", [](CKXAxPropertySet& set, const std::u16string& text) { return set.DecodeFromString(text); }},
    {"adopted",
     [](CKXAxPropertySet& set, const std::u16string& text) {
         return set.DecodeFromString(CKXAxPropertyText::Adopt(std::u16string(text)));
     }},
};

std::u16string NestedText(int depth) {
    std::u16string text = u"@0*0*";
    text.reserve(text.size() + 10u * static_cast<size_t>(depth) + 10);
    for (int i = 0; i < depth; ++i)
        text += u"0*1*0*3*0*";
    return text + u"0*0*0*3*0*";
}

TEST(PropertySetText, EncodesTheLengthForm) {
    // Built in place: a copy would enumerate a shared bucket the other way round.
    auto withChild = [] {
        CKXAxPropertySet set = StatusIdReply();
        CKXAxPropertySet* child = set.AddNewChild();
        child->SetType(u"ResultSet");
        child->SetValue(u"x");
        child->SetProperty(u"ID", u"7");
        return set;
    };
    auto tricky = [] {
        CKXAxPropertySet set;
        set.SetValue(u"12*3");
        set.SetProperty(u"", u"-");
        return set;
    };

    const std::u16string lone = std::u16string(1, char16_t{0xD800}) + u"x";
    const std::u16string wide(5000, u'\u4e2d');
    auto valued = [](std::u16string_view value) {
        CKXAxPropertySet set;
        set.SetValue(value);
        return set;
    };

    struct Case {
        CKXAxPropertySet set;
        std::u16string text;
    };
    const Case cases[] = {
        {CKXAxPropertySet(), u"@0*0*0*0*0*3*0*"},
        {StatusIdReply(), u"@0*0*3*0*0*3*0*6*Result2*OK2*ID1*76*Status9*Completed"},
        {withChild(), u"@0*0*3*1*0*3*0*6*Result2*OK2*ID1*76*Status9*Completed1*0*9*ResultSet3*1*x2*ID1*7"},
        {tricky(), u"@0*0*1*0*0*3*4*12*30*1*-"},
        {CKXAxPropertySet(u"\u00e9\U0001F600"), u"@0*0*0*0*3*\u00e9\U0001F6003*0*"},
        // A lone surrogate, and a value far longer than the UTF-8 writer's first buffer.
        {CKXAxPropertySet(lone), u"@0*0*0*0*2*" + lone + u"3*0*"},
        {valued(wide), u"@0*0*0*0*0*3*5000*" + wide},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(c.text), Narrow(Encoded(c.set)));
        // The wire form: the same text as UTF-8, lengths still in UTF-16 code units.
        EXPECT_EQ(Narrow(c.text), c.set.EncodeAsUtf8());
        CKXAxPropertySet decoded;
        EXPECT_TRUE(decoded.DecodeFromString(c.text)) << Narrow(c.text);
        EXPECT_TRUE(SameTree(c.set, decoded)) << Narrow(c.text);
    }
}

// A writer that needs no tree gives the bytes of the tree its calls describe: properties in the order the
// map lists them (chains sharing a bucket, a repeated name, enough names for the map to grow), values given
// as UTF-8 with their UTF-16 length, whole trees, a set's own part with more children, and a fragment's
// nodes taken whole; and the same of nodes written by a form.
TEST(PropertySetUtf8Writer, WritesTheBytesOfTheTreeItDescribes) {
    using Property = CKXAxPropertySetUtf8Writer::Property;
    const std::string pair = "\xF0\x9F\x98\x80 \xC3\xA9";  // a surrogate pair, a space and a two-byte unit
    std::vector<std::u16string> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(u"Name" + platform::ToU16(static_cast<int64_t>(i)));
    struct Case {
        const char* name;
        std::vector<std::pair<std::u16string, std::u16string>> properties;
    };
    const std::vector<Case> cases = {
        {"none", {}},
        {"one", {{u"ValueArray", u"3*abc"}}},
        {"a note", {{u"bc", u"1"}, {u"OP", u"iw"}, {u"index", u"12"}}},
        // "a" and "r" share a bucket of 17; the later comes first.
        {"one bucket", {{u"a", u"1"}, {u"r", u"2"}, {u"b", u"3"}}},
        {"repeated", {{u"a", u"1"}, {u"b", u"2"}, {u"a", u"3"}}},
        {"two", {{u"Status", u"x"}, {u"ZORC", u"2"}}},
    };
    for (const Case& c : cases) {
        CKXAxPropertySet expected(u"");
        expected.SetProperty(u"Status", u"Completed");
        CKXAxPropertySet* note = expected.AddNewChild();
        note->SetType(u"n");
        for (const auto& [name, value] : c.properties)
            note->SetProperty(name, value);
        CKXAxPropertySet* values = note->AddNewChild();
        values->SetType(u"FieldValues");
        values->SetProperty(u"ValueArray", platform::FromUtf8(pair));
        CKXAxPropertySet tail(u"Tail");
        tail.SetProperty(u"x", u"y");
        tail.AddNewChild()->SetType(u"Leaf");
        expected.AddChild(tail);
        expected.AddNewChild()->SetType(u"Last");
        expected.AddNewChild()->SetType(u"Fragment");

        CKXAxPropertySet root(u"");
        root.SetProperty(u"Status", u"Completed");
        CKXAxPropertySetUtf8Writer writer;
        writer.OwnPart(root, 4);
        // The properties as an initializer list, as callers give them.
        const auto& p = c.properties;
        if (p.empty())
            writer.Node(u"n", {}, 1);
        else if (p.size() == 1)
            writer.Node(u"n", {{p[0].first, p[0].second}}, 1);
        else if (p.size() == 2)
            writer.Node(u"n", {{p[0].first, p[0].second}, {p[1].first, p[1].second}}, 1);
        else
            writer.Node(u"n",
                        {{p[0].first, p[0].second}, {p[1].first, p[1].second}, {p[2].first, p[2].second}}, 1);
        writer.Node(u"FieldValues", {Property{u"ValueArray", {pair, platform::FromUtf8(pair).size()}}}, 0);
        writer.Tree(tail);
        CKXAxPropertySetUtf8Writer fragment(true);
        fragment.Node(u"Last", {}, 0);
        fragment.Node(u"Fragment", {}, 0);
        EXPECT_EQ(2u, fragment.TopLevelNodes());
        writer.Nodes(fragment);
        EXPECT_EQ(expected.EncodeAsUtf8(), std::move(writer).Finish()) << c.name;

        // The same nodes of a form, whose names are encoded and ordered once for every node.
        CKXAxPropertySetUtf8Writer formed;
        formed.OwnPart(root, 4);
        std::vector<std::u16string_view> names;
        for (const auto& property : p)
            names.push_back(property.first);
        const auto form = [&](std::initializer_list<std::u16string_view> given) {
            return CKXAxPropertySetUtf8Writer::Form(u"n", given);
        };
        if (p.empty())
            formed.Node(form({}), {}, 1);
        else if (p.size() == 1)
            formed.Node(form({names[0]}), {p[0].second}, 1);
        else if (p.size() == 2)
            formed.Node(form({names[0], names[1]}), {p[0].second, p[1].second}, 1);
        else
            formed.Node(form({names[0], names[1], names[2]}), {p[0].second, p[1].second, p[2].second}, 1);
        const CKXAxPropertySetUtf8Writer::Form valuesForm(u"FieldValues", {u"ValueArray"});
        formed.Node(valuesForm, {{pair, platform::FromUtf8(pair).size()}}, 0);
        formed.Tree(tail);
        formed.Nodes(fragment);
        EXPECT_EQ(expected.EncodeAsUtf8(), std::move(formed).Finish()) << c.name << " (form)";

        // The same nodes of a pattern, each value in turn the one the node has of its own; the value the
        // pattern is given for it is not written.
        for (size_t hole = 0; hole < p.size(); ++hole) {
            using Pattern = CKXAxPropertySetUtf8Writer::Pattern;
            const auto given = [&](size_t i) {
                return i == hole ? u"not written" : std::u16string_view(p[i].second);
            };
            const CKXAxPropertySetUtf8Writer::Form noteForm = p.size() == 1 ? form({names[0]})
                                                              : p.size() == 2
                                                                  ? form({names[0], names[1]})
                                                                  : form({names[0], names[1], names[2]});
            const Pattern note = p.size() == 1   ? Pattern(noteForm, {given(0)}, hole, 1)
                                 : p.size() == 2 ? Pattern(noteForm, {given(0), given(1)}, hole, 1)
                                                 : Pattern(noteForm, {given(0), given(1), given(2)}, hole, 1);
            CKXAxPropertySetUtf8Writer patterned;
            patterned.OwnPart(root, 4);
            patterned.Node(note, p[hole].second);
            patterned.Node(Pattern(valuesForm, {u"not written"}, 0, 0),
                           {pair, platform::FromUtf8(pair).size()});
            patterned.Tree(tail);
            patterned.Nodes(fragment);
            EXPECT_EQ(expected.EncodeAsUtf8(), patterned.Finished()) << c.name << " (pattern " << hole << ")";
        }
        EXPECT_THROW(CKXAxPropertySetUtf8Writer::Pattern(valuesForm, {u"1"}, 1, 0), std::logic_error);
        EXPECT_THROW(CKXAxPropertySetUtf8Writer().Node(valuesForm, {u"1", u"2"}, 0), std::logic_error);
    }
    // Forty names in one call: the map grows past its first buckets.
    CKXAxPropertySet grown(u"n");
    for (const std::u16string& name : many)
        grown.SetProperty(name, name);
    CKXAxPropertySetUtf8Writer writer;
    writer.Node(u"n",
                {{many[0], many[0]},   {many[1], many[1]},   {many[2], many[2]},   {many[3], many[3]},
                 {many[4], many[4]},   {many[5], many[5]},   {many[6], many[6]},   {many[7], many[7]},
                 {many[8], many[8]},   {many[9], many[9]},   {many[10], many[10]}, {many[11], many[11]},
                 {many[12], many[12]}, {many[13], many[13]}, {many[14], many[14]}, {many[15], many[15]},
                 {many[16], many[16]}, {many[17], many[17]}, {many[18], many[18]}, {many[19], many[19]},
                 {many[20], many[20]}, {many[21], many[21]}, {many[22], many[22]}, {many[23], many[23]},
                 {many[24], many[24]}, {many[25], many[25]}, {many[26], many[26]}, {many[27], many[27]},
                 {many[28], many[28]}, {many[29], many[29]}, {many[30], many[30]}, {many[31], many[31]},
                 {many[32], many[32]}, {many[33], many[33]}, {many[34], many[34]}, {many[35], many[35]},
                 {many[36], many[36]}, {many[37], many[37]}, {many[38], many[38]}, {many[39], many[39]}},
                0);
    EXPECT_EQ(grown.EncodeAsUtf8(), std::move(writer).Finish());
    const CKXAxPropertySetUtf8Writer::Form grownForm(
        u"n",
        {many[0],  many[1],  many[2],  many[3],  many[4],  many[5],  many[6],  many[7],  many[8],  many[9],
         many[10], many[11], many[12], many[13], many[14], many[15], many[16], many[17], many[18], many[19],
         many[20], many[21], many[22], many[23], many[24], many[25], many[26], many[27], many[28], many[29],
         many[30], many[31], many[32], many[33], many[34], many[35], many[36], many[37], many[38], many[39]});
    CKXAxPropertySetUtf8Writer formed;
    formed.Node(grownForm, {many[0],  many[1],  many[2],  many[3],  many[4],  many[5],  many[6],  many[7],
                            many[8],  many[9],  many[10], many[11], many[12], many[13], many[14], many[15],
                            many[16], many[17], many[18], many[19], many[20], many[21], many[22], many[23],
                            many[24], many[25], many[26], many[27], many[28], many[29], many[30], many[31],
                            many[32], many[33], many[34], many[35], many[36], many[37], many[38], many[39]},
                0);
    EXPECT_EQ(grown.EncodeAsUtf8(), std::move(formed).Finish());

    // A node left without the children it announced is the caller's fault, not a short message.
    CKXAxPropertySetUtf8Writer unfinished;
    unfinished.Node(u"", {}, 2);
    unfinished.Node(u"Only", {}, 0);
    EXPECT_THROW((void)std::move(unfinished).Finish(), std::logic_error);
    CKXAxPropertySetUtf8Writer overfull;
    overfull.Node(u"", {}, 1);
    CKXAxPropertySetUtf8Writer two(true);
    two.Node(u"a", {}, 0);
    two.Node(u"b", {}, 0);
    EXPECT_THROW(overfull.Nodes(two), std::logic_error);
    // Taking its own nodes would read them from the room the taking grows and frees.
    EXPECT_THROW(two.Nodes(two), std::logic_error);
}

TEST(PropertySetText, DecodingSetsPropertiesInTextOrder) {
    CKXAxPropertySet set;
    ASSERT_TRUE(set.DecodeFromString(u"@0*0*3*0*0*3*0*6*Result2*OK2*ID1*76*Status9*Completed"));
    EXPECT_EQ((Names{u"ID", u"Result", u"Status"}), PropertyNames(set));
    EXPECT_EQ(u"@0*0*3*0*0*3*0*2*ID1*76*Result2*OK6*Status9*Completed", Encoded(set));

    // A repeated name keeps its last value.
    ASSERT_TRUE(set.DecodeFromString(u"@0*0*2*0*0*3*0*1*a1*11*a1*2"));
    std::u16string value;
    EXPECT_EQ(1, set.GetPropertyCount());
    EXPECT_TRUE(set.GetProperty(u"a", value));
    EXPECT_EQ(u"2", value);
}

// A page of row notes far past the room a message starts with, the room grown by doubling and by a
// reservation in the middle: what was written before each growth stays.
TEST(PropertySetUtf8Writer, GrowsPastItsRoomKeepingWhatItWrote) {
    constexpr int kRows = 300;
    CKXAxPropertySet expected(u"");
    for (int i = 0; i < kRows; ++i) {
        CKXAxPropertySet* note = expected.AddNewChild();
        note->SetType(u"n");
        note->SetProperty(u"bc", u"7");
        note->SetProperty(u"OP", u"iw");
        note->SetProperty(u"index", platform::ToU16(static_cast<int64_t>(i)));
        CKXAxPropertySet* values = note->AddNewChild();
        values->SetType(u"FieldValues");
        values->SetProperty(u"ValueArray", std::u16string(static_cast<size_t>(i % 200), u'a' + i % 26));
    }
    const CKXAxPropertySetUtf8Writer::Form noteForm(u"n", {u"bc", u"OP", u"index"});
    const CKXAxPropertySetUtf8Writer::Form valuesForm(u"FieldValues", {u"ValueArray"});
    const CKXAxPropertySetUtf8Writer::Pattern note(noteForm, {u"7", u"iw", u""}, 2, 1);
    const CKXAxPropertySetUtf8Writer::Pattern values(valuesForm, {u""}, 0, 0);
    CKXAxPropertySetUtf8Writer writer;
    writer.OwnPart(CKXAxPropertySet(u""), kRows);
    for (int i = 0; i < kRows; ++i) {
        if (i == kRows / 2) writer.Reserve(100000);
        const std::string index = std::to_string(i);
        const std::string value(static_cast<size_t>(i % 200), static_cast<char>('a' + i % 26));
        writer.Node(note, {index, index.size()});
        writer.Node(values, {value, value.size()});
    }
    EXPECT_EQ(expected.EncodeAsUtf8(), writer.Finished());
    EXPECT_EQ(expected.EncodeAsUtf8(), std::move(writer).Finish());
}

TEST(PropertySetText, ReadsEveryValueTagAndTheDelimiterForm) {
    struct Case {
        std::u16string text;
        std::u16string type;
        std::u16string value;
        int properties;
    };
    const Case cases[] = {
        {u"@0*0*0*0*4*Type0*", u"Type", u"", 0},
        {u"@0*0*0*0*0*1*-12*", u"", u"-12", 0},
        {u"@0*0*0*0*0*1**", u"", u"", 0},
        {u"@0*0*-5*-1*0*3*0*", u"", u"", 0},  // negative counts read as none
        {u"@0*7*0*0*0*3*0*", u"", u"", 0},    // the second int is ignored
        {u"@**0*0**3**", u"", u"", 0},        // empty digit runs read as 0
        {u"@0`0`1`0``3``Status`Completed`", u"", u"", 1},
        {u"@0|0|0|0|a*b|1|-7|", u"a*b", u"-7", 0},
        {u"@0*2147483647*0*0*0*3*0*", u"", u"", 0},
        {u"@0*-2147483648*0*0*0*3*0*", u"", u"", 0},
        // Ints with room for the longest after them: up to nine digits, ten with leading zeros, a sign.
        {u"@0*0*0*0*000000004*Type3*000000003*abc", u"Type", u"abc", 0},
        {u"@0*0*1*0*0000000004*Type3*3*abc0000000001*n1*v", u"Type", u"abc", 1},
        {u"@0*0*-5*-1*0*3*12*abcdefghijkl", u"", u"abcdefghijkl", 0},
    };
    for (const Case& c : cases) {
        CKXAxPropertySet set;
        ASSERT_TRUE(set.DecodeFromString(c.text)) << Narrow(c.text);
        EXPECT_EQ(c.type, set.GetType()) << Narrow(c.text);
        EXPECT_EQ(c.value, set.GetValue()) << Narrow(c.text);
        EXPECT_EQ(c.properties, set.GetPropertyCount()) << Narrow(c.text);
    }
    CKXAxPropertySet set = StatusIdReply();
    EXPECT_TRUE(set.DecodeFromString(u""));
    EXPECT_TRUE(IsEmptySet(set));
}

TEST(PropertySetText, EveryDecodeFailureLeavesAnEmptySet) {
    const std::u16string cases[] = {
        u"@",
        u"0*0*0*0*0*3*0*",                       // no "@"
        u"@1*0*0*0*0*3*0*",                      // the first int is not 0
        u"@0*0*0*0*0*3*0",                       // missing terminator
        u"@0*0*0*0*0*3*5*ab",                    // length past the end
        u"@0*0*0*0*-1*3*0*",                     // negative length
        u"@0*0*0*0*0*3*0*x",                     // trailing text
        u"@0*0*0*0*0*2*",                        // tag 2
        u"@0*0*0*0*0*5*",                        // tag 5
        u"@0*0*0*0*0*7*",                        // unknown tag
        u"@0*0*0*0*0*1*1-2*",                    // not a number token
        u"@0*0*1*0*0*3*0*1*a",                   // property value missing
        u"@0*0*0*2*0*3*0*0*0*0*3*0*",            // second child missing
        std::u16string(u"@0\0*0*0*0*3*0*", 14),  // NUL where the terminator is
        u"@0`0`1`0``3``Status`Completed",        // delimiter missing at the end
        u"@0*0*99999999999999999999*0*0*3*0*",   // 20 digits
        u"@0*0*2147483648*0*0*3*0*",             // one past 32 bits
        u"@0*-2147483649*0*0*0*3*0*",            // one below
        u"@0*0*0*0*0*3*2147483648*x",            // a length past 32 bits
        u"@0*0*2147483647*0*0*3*0*1*a1*b",       // far more properties claimed than the text holds
        u"@0*0*0*2147483647*0*3*0*0*0*0*3*0*",   // far more children claimed than the text holds
        // The same with room after the int for its longest form.
        u"@0*0*0*0*0*3*999999999*abcdefghijklmnop",         // length past the end
        u"@0*0*0*0*0*3*12x*abcdefghijklmnop",               // another character where "*" belongs
        u"@0*0*0*0*0*3*12345678901234567890*abcdefghijkl",  // 20 digits
        u"@0*0*0*0*0*3*4294967298*abcdefghijkl",            // a length that wraps 32 bits
        u"@0*0*999999999*0*0*3*0*1*a1*b1*c1*d",             // far more properties than the text holds
        NestedText(CKXAxPropertySet::kMaxDecodeDepth + 1),
        NestedText(100000),
        // Every level of a deep chain claims the most children; room is made only for what the text holds.
        [] {
            std::u16string text = u"@0*0*";
            for (int i = 0; i < 4000; ++i)
                text += u"0*2147483647*0*3*0*";
            return text;
        }(),
    };
    for (const std::u16string& text : cases) {
        for (const Decoder& decode : kDecoders) {
            CKXAxPropertySet set = StatusIdReply();
            set.AddNewChild();
            const int reportsBefore = ccf::GetAssertFailureCount();
            EXPECT_FALSE(decode.run(set, text)) << decode.name << " " << Narrow(text.substr(0, 60));
            EXPECT_TRUE(IsEmptySet(set)) << decode.name << " " << Narrow(text.substr(0, 60));
            EXPECT_GT(ccf::GetAssertFailureCount(), reportsBefore) << Narrow(text.substr(0, 60));
        }
    }
}

// A decoded tree's longer texts share one block of the message. Each part taken out of the tree, by copy,
// reference, detaching or moving, keeps its texts once the tree is gone or decodes another message; and
// a change to one copy reaches no other. Texts of 8 units are held in the text itself, of 9 in the block.
TEST(PropertySetText, PartsOfADecodedTreeKeepTheirTexts) {
    const std::u16string inlineText = u"12345678";
    const std::u16string blockText = u"12345678\U0001F600";
    CKXAxPropertySet source(blockText);
    source.SetValue(inlineText);
    source.SetProperty(blockText, blockText + blockText);
    CKXAxPropertySet* child = source.AddNewChild();
    child->SetType(inlineText);
    child->SetValue(blockText);
    child->SetProperty(u"s", inlineText);
    child->SetProperty(u"l", std::u16string(5000, u'x'));
    const std::u16string text = Encoded(source);

    for (const Decoder& decode : kDecoders) {
        SCOPED_TRACE(decode.name);
        CKXAxPropertySet copied;
        CKXAxPropertySet detached;
        CKXAxPropertySet moved;
        std::unique_ptr<CKXAxPropertySet> reference;
        CKXAxPropertyText kept;  // a property's own text, as a cache row keeps its values
        {
            CKXAxPropertySet decoded;
            ASSERT_TRUE(decode.run(decoded, text));
            static constexpr CKXAxPropertyName kLong(u"l");
            static constexpr CKXAxPropertyName kAbsent(u"absent");
            const CKXAxPropertySet& decodedChild = *decoded.GetConstChild(0);
            ASSERT_NE(nullptr, decodedChild.FindPropertyText(kLong));
            kept = *decodedChild.FindPropertyText(kLong);
            EXPECT_EQ(decodedChild.GetPropertyView(u"s"),
                      decodedChild.GetPropertyView(CKXAxPropertyName(u"s")));
            EXPECT_EQ(nullptr, decodedChild.FindPropertyText(kAbsent));
            EXPECT_TRUE(decodedChild.GetPropertyView(kAbsent).empty());
            copied = decoded;
            reference = decoded.GetChild(0)->CreateReference();
            CKXAxPropertySet again;
            ASSERT_TRUE(decode.run(again, text));
            again.DetachChild(0, detached);
            moved.MoveData(again);
            ASSERT_TRUE(decode.run(decoded, u"@0*0*1*0*0*3*9*abcdefghi9*jklmnopqr1*s"));
        }
        EXPECT_TRUE(SameTree(source, copied));
        EXPECT_EQ(std::u16string(5000, u'x'), kept.View());
        EXPECT_TRUE(SameTree(*source.GetConstChild(0), *reference));
        EXPECT_TRUE(SameTree(*source.GetConstChild(0), detached));
        EXPECT_EQ(text, Encoded(copied));

        copied.GetChild(0)->SetValue(u"changed");
        copied.SetProperty(blockText, u"x");
        EXPECT_TRUE(SameTree(*source.GetConstChild(0), *reference));
        EXPECT_TRUE(SameTree(*source.GetConstChild(0), detached));
        EXPECT_EQ(blockText, moved.GetType());
        EXPECT_EQ(inlineText, moved.GetValue());
        EXPECT_EQ(Properties(source), Properties(moved));
        EXPECT_EQ(0, moved.GetChildCount());
    }
}

// Thousands of texts share one message: each keeps it alive on its own, whichever goes last, and the
// message text handed over may go first.
TEST(PropertySetText, EveryTextOfALargeMessageKeepsItAlive) {
    CKXAxPropertySet source;
    for (int i = 0; i < 3000; ++i)
        source.AddNewChild()->SetProperty(u"v",
                                          u"value number " + std::u16string(1, char16_t(u'a' + i % 26)));
    const std::u16string text = Encoded(source);
    for (const Decoder& decode : kDecoders) {
        CKXAxPropertySet decoded;
        ASSERT_TRUE(decode.run(decoded, text));
        std::vector<CKXAxPropertySet> kept;
        for (int i = 0; i < 3000; i += 700) {
            kept.emplace_back();
            decoded.DetachChild(0, kept.back());
        }
        decoded.Reset();
        for (size_t i = 0; i < kept.size(); ++i)
            EXPECT_TRUE(SameTree(*source.GetConstChild(static_cast<int>(i)), kept[i])) << decode.name;
    }
    CKXAxPropertySet first;
    {
        CKXAxPropertyText message = CKXAxPropertyText::Adopt(std::u16string(text));
        ASSERT_TRUE(first.DecodeFromString(message));
    }
    EXPECT_EQ(text, Encoded(first));
}

TEST(PropertySetText, NestingUpToTheLimitDecodes) {
    CKXAxPropertySet set;
    ASSERT_TRUE(set.DecodeFromString(NestedText(CKXAxPropertySet::kMaxDecodeDepth)));
    int depth = 0;
    for (const CKXAxPropertySet* node = &set; node->GetChildCount() == 1; node = node->GetConstChild(0))
        ++depth;
    EXPECT_EQ(CKXAxPropertySet::kMaxDecodeDepth, depth);
    EXPECT_EQ(NestedText(CKXAxPropertySet::kMaxDecodeDepth), Encoded(set));
}

TEST(PropertySetText, DelimiterFormPicksAnUnusedCharacter) {
    struct Case {
        std::u16string value;
        char16_t delimiter;  // 0: falls back to the length form
    };
    std::u16string allPrintable;
    for (char16_t c = 33; c <= 126; ++c)
        allPrintable.push_back(c);
    const Case cases[] = {
        {u"plain", u'`'},
        {u"`", u'^'},
        {u"`^~[%|", u'@'},
        {u"`^~[%|@", u'}'},
        {u"`^~[%|@}|{", u'z'},
        {allPrintable, 0},
        {allPrintable.substr(0, 93) + u"\u00e9", u'~'},  // everything but "~"
    };
    for (const Case& c : cases) {
        CKXAxPropertySet set;
        set.SetProperty(u"Status", c.value);
        const std::u16string text = Encoded(set, true);
        if (c.delimiter == 0) {
            EXPECT_TRUE(text.starts_with(u"@0*0*")) << Narrow(text);
            EXPECT_EQ(Encoded(set), text);
        } else {
            const std::u16string d(1, c.delimiter);
            EXPECT_EQ(Narrow(u"@0" + d + u"0" + d + u"1" + d + u"0" + d + d + u"3" + d + d + u"Status" + d +
                             c.value + d),
                      Narrow(text));
        }
        CKXAxPropertySet decoded;
        EXPECT_TRUE(decoded.DecodeFromString(text)) << Narrow(text);
        EXPECT_TRUE(SameTree(set, decoded)) << Narrow(text);
    }
    EXPECT_EQ(u"@0`0`1`0``3``Status`Completed`", [] {
        CKXAxPropertySet set;
        set.SetProperty(u"Status", u"Completed");
        return Encoded(set, true);
    }());
}

TEST(PropertySetText, QueryStringCarriesTopLevelPropertiesEscaped) {
    std::u16string text = u"stale";
    EXPECT_TRUE(CKXAxPropertySet().GetQueryString(text));
    EXPECT_EQ(u"", text);

    CKXAxPropertySet set = StatusIdReply();
    set.SetType(u"ignored");
    set.AddNewChild()->SetProperty(u"child", u"ignored");
    EXPECT_TRUE(set.GetQueryString(text));
    EXPECT_EQ(u"Result=OK&ID=7&Status=Completed", text);

    struct Case {
        std::u16string value;
        std::u16string escaped;
    };
    const Case cases[] = {
        {u"a b", u"a%20b"},
        {u"http://h/p", u"http://h/p"},
        {u"a&b=c", u"a%26b%3dc"},
        {u"\u00e9", u"%c3%a9"},
        {u"!'()*-._~", u"!'()*-._~"},
        {u"+%#?", u"%2b%25%23%3f"},
        {u"\U0001F600", u"%f0%9f%98%80"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        CKXAxPropertySet one;
        one.SetProperty(u"k y", c.value);
        EXPECT_TRUE(one.GetQueryString(text));
        EXPECT_EQ(Narrow(u"k%20y=" + c.escaped), Narrow(text));
    }
}

}  // namespace
