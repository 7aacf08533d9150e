#include "busdata/axrecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/axproptext.h"
#include "platform/base/text.h"

namespace {

std::string Joined(const CKXAxRecord& record) {
    std::string text;
    for (size_t i = 0; i < record.GetCount(); ++i)
        text += (i == 0 ? "" : "|") + platform::ToUtf8(record[i]);
    return "[" + text + "]";
}

TEST(Record, TakesAStringArrayTextWholeAndReusesItForTheNext) {
    CKXAxRecord record;
    EXPECT_TRUE(record.Decode(u"5*Alpha0*3*a*b"));
    EXPECT_EQ(Joined(record), "[Alpha||a*b]");
    EXPECT_EQ(record.Encode(), u"5*Alpha0*3*a*b");
    EXPECT_EQ(record, CKXAxRecord({u"Alpha", u"", u"a*b"}));

    // Fewer, shorter values; then more, longer ones.
    EXPECT_TRUE(record.Decode(u"1*x"));
    EXPECT_EQ(Joined(record), "[x]");
    EXPECT_TRUE(record.Decode(u"4*Beta5*Gamma0*12*" + std::u16string(12, u'd')));
    EXPECT_EQ(Joined(record), "[Beta|Gamma||dddddddddddd]");

    // A malformed text leaves the record empty.
    EXPECT_FALSE(record.Decode(u"9*short"));
    EXPECT_TRUE(record.IsEmpty());
    EXPECT_EQ(Joined(record), "[]");
    EXPECT_TRUE(record.Decode(u""));
    EXPECT_EQ(record.GetCount(), 0U);

    // A value that is itself a string-array text becomes the record, whether the record's text is its own
    // or a reply's it keeps.
    ASSERT_TRUE(record.Decode(u"3*1*b1*z"));
    EXPECT_TRUE(record.Decode(record[0]));
    EXPECT_EQ(Joined(record), "[b]");
    ASSERT_TRUE(record.Decode(CKXAxPropertyText(u"10*3*abc3*def1*z")));
    EXPECT_TRUE(record.Decode(record[0]));
    EXPECT_EQ(Joined(record), "[abc|def]");
}

TEST(Record, ADecodedRecordIsCountedAtOnceAndItsValuesPlacedWhenFirstReadOrWritten) {
    // Written before any value is read; compared, encoded and read back.
    CKXAxRecord written;
    ASSERT_TRUE(written.Decode(u"3*1-A5*Alpha4*Rome"));
    EXPECT_EQ(written.GetCount(), 3U);
    written.SetAt(2, u"Berlin");
    EXPECT_EQ(written, CKXAxRecord({u"1-A", u"Alpha", u"Berlin"}));
    EXPECT_EQ(written.Encode(), u"3*1-A5*Alpha6*Berlin");

    // Records that were never read compare by their values; a spare taken for a new text places the new
    // values, not those it placed before.
    CKXAxRecord a;
    CKXAxRecord b;
    ASSERT_TRUE(a.Decode(u"1*x0*2*yz"));
    ASSERT_TRUE(b.Decode(u"1*x0*2*yz"));
    EXPECT_EQ(a, b);
    ASSERT_TRUE(a.Decode(u"2*pq"));
    EXPECT_EQ(Joined(a), "[pq]");
    EXPECT_NE(a, b);
    EXPECT_THROW((void)a.GetAt(1), std::out_of_range);
}

TEST(Record, ReplacedValuesKeepTheOthersWhateverTheirLength) {
    CKXAxRecord record({u"1-A", u"Alpha", u"", u"Rome"});
    record.SetAt(1, u"Al");      // shorter, in place
    record.SetAt(2, u"Berlin");  // an empty value grows
    record.SetAt(3, u"");
    EXPECT_EQ(Joined(record), "[1-A|Al|Berlin|]");
    // Many replacements by longer values: the block is written again now and then, each value kept.
    for (int round = 0; round < 200; ++round) {
        const std::u16string value = u"City " + platform::ToU16(static_cast<int64_t>(round * 1000));
        record.SetAt(static_cast<size_t>(round % 4), value);
        EXPECT_EQ(record.GetAt(static_cast<size_t>(round % 4)), value);
    }
    EXPECT_EQ(Joined(record), "[City 196000|City 197000|City 198000|City 199000]");
    EXPECT_EQ(record.Encode(), u"11*City 19600011*City 19700011*City 19800011*City 199000");
    EXPECT_THROW((void)record.GetAt(4), std::out_of_range);
}

// One of the record's values written into another: the record may hold a reply's text as its last holder,
// or its own; the value is longer (written after the others) or shorter (written in place).
TEST(Record, AValueOfTheRecordItselfIsWrittenIntoIt) {
    const struct {
        size_t index;
        size_t from;
        const char* expected;
    } cases[] = {{0, 1, "[Alphabet|Alphabet|Rome]"}, {1, 2, "[1-A|Rome|Rome]"}};
    for (const bool kept : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kept ? "kept " : "own ") + c.expected);
            CKXAxRecord record({u"1-A", u"Alphabet", u"Rome"});
            if (kept) {
                ASSERT_TRUE(record.Decode(CKXAxPropertyText(u"3*1-A8*Alphabet4*Rome")));
            }
            record.SetAt(c.index, record[c.from]);
            EXPECT_EQ(Joined(record), c.expected);
        }
    }
}

}  // namespace
