/*
 * Checks a text writer that works in a buffer supplied by the caller, first its number formats and
 * then what happens when the buffer is full. With a sink the text is passed on in pieces, without
 * one the excess is dropped and flagged.
 */
#include "platform/kernel/safe_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(SafeTextWriter, FormatsNumbersLikeTheirPrintfConversions) {
    char buffer[256];
    platform::SafeTextWriter out(buffer, sizeof(buffer));
    // The second argument is a minimum width filled with zeros, so Decimal(7, 2) gives 07.
    // INT64_MIN is included because its magnitude does not fit in an int64_t.
    out.Hex(0xbeef).Char('|').Hex(0x1f, 16).Char('|').Hex(0).Char('|').Hex(UINT64_MAX).Char('|');
    out.Decimal(-42).Char('|').Decimal(7, 2).Char('|').Decimal(INT64_MIN).Char('|').Unsigned(2026, 4).Char(
        '|');
    out.Decimal(5, 3).Text("|").Text(static_cast<const char*>(nullptr)).Text("end");
    EXPECT_EQ("beef|000000000000001f|0|ffffffffffffffff|-42|07|-9223372036854775808|2026|005|end",
              out.View());
    EXPECT_FALSE(out.Truncated());
}

TEST(SafeTextWriter, HandsFullBuffersToItsSinkOrDropsTheRestWithoutOne) {
    std::string received;
    int flushes = 0;
    struct Context {
        std::string* received;
        int* flushes;
    } context{&received, &flushes};
    const auto sink = [](void* argument, const char* data, size_t size) {
        auto* c = static_cast<Context*>(argument);
        c->received->append(data, size);
        ++*c->flushes;
    };
    char small[4];
    {
        // Four bytes of room split the ten digits into 0123, 4567 and 89, hence three flushes.
        platform::SafeTextWriter out(small, sizeof(small), sink, &context);
        out.Text("0123456789");
    }  // the rest goes on destruction
    EXPECT_EQ("0123456789", received);
    EXPECT_EQ(3, flushes);

    platform::SafeTextWriter truncating(small, sizeof(small));
    truncating.Text("0123456789");
    EXPECT_EQ("0123", truncating.View());
    EXPECT_TRUE(truncating.Truncated());
}

}  // namespace
