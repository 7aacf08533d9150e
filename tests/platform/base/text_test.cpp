/*
 * Checks the lenient integer reader: it skips leading white space, takes an optional sign and
 * digits, and ignores what follows.
 */
#include "platform/base/text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace platform {
namespace {

TEST(Text, ReadsALeadingNumberAsTheCLibraryDoes) {
    struct Case {
        std::u16string_view text;
        int32_t value;
    };
    const Case cases[] = {
        {u"8126615", 8126615},
        {u" \t\r\n-42 apples", -42},
        {u"+7", 7},
        {u"12abc", 12},
        {u"OK", 0},
        {u"", 0},
        {u"- 5", 0},
        {u"2147483647", INT32_MAX},
        {u"99999999999", INT32_MAX},
        {u"-2147483648", INT32_MIN},
        {u"-99999999999", INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseLeadingInt32(c.text), c.value) << ToUtf8(c.text);
}

}  // namespace
}  // namespace platform
