/*
 * Formats characters and numbers into a caller's buffer without allocating. All output passes
 * through Char, which hands a full buffer to the sink or, without one, drops the character and
 * records the truncation. The number methods collect digits in a local array, lowest first, and
 * then emit them in reverse.
 */
#include "platform/kernel/safe_text.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

SafeTextWriter::SafeTextWriter(char* buffer, size_t capacity, Sink sink, void* context)
    : buffer_(buffer), capacity_(capacity), sink_(sink), context_(context) {}

SafeTextWriter& SafeTextWriter::Char(char c) {
    if (size_ == capacity_) {
        // A buffer without capacity counts as having no sink, since a flush would make no room for
        // the store below.
        if (!sink_ || capacity_ == 0) {
            truncated_ = true;
            return *this;
        }
        Flush();
    }
    buffer_[size_++] = c;
    return *this;
}

SafeTextWriter& SafeTextWriter::Text(std::string_view text) {
    for (const char c : text)
        Char(c);
    return *this;
}

SafeTextWriter& SafeTextWriter::Text(const char* text) {
    if (!text) return *this;
    while (*text)
        Char(*text++);
    return *this;
}

SafeTextWriter& SafeTextWriter::Hex(uint64_t value, int minDigits) {
    char digits[16];
    int count = 0;
    // Testing after the first round gives zero its one digit.
    do {
        digits[count++] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0);
    for (int pad = count; pad < minDigits; ++pad)
        Char('0');
    while (count > 0)
        Char(digits[--count]);
    return *this;
}

SafeTextWriter& SafeTextWriter::Unsigned(uint64_t value, int minDigits) {
    // The largest value, 18446744073709551615, has exactly 20 digits.
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int pad = count; pad < minDigits; ++pad)
        Char('0');
    while (count > 0)
        Char(digits[--count]);
    return *this;
}

SafeTextWriter& SafeTextWriter::Decimal(int64_t value, int minDigits) {
    if (value < 0) {
        // The sign does not count towards the padding: -5 with three digits gives "-005".
        Char('-');
        // Negating in unsigned arithmetic keeps INT64_MIN right.
        return Unsigned(0 - static_cast<uint64_t>(value), minDigits);
    }
    return Unsigned(static_cast<uint64_t>(value), minDigits);
}

void SafeTextWriter::Flush() {
    if (!sink_ || size_ == 0) return;
    sink_(context_, buffer_, size_);
    size_ = 0;
}

void WriteToFileDescriptor(void* context, const char* data, size_t size) {
    const int fd = *static_cast<const int*>(context);
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        // Errors and writes without progress give up silently, which keeps the loop from spinning.
        if (written <= 0) return;
        data += written;
        size -= static_cast<size_t>(written);
    }
}

}  // namespace platform
