// Text formatting that needs no heap and no locks: a fixed buffer whose contents go to a sink whenever it
// fills. A crash handler runs where the heap may be broken (a fault inside malloc leaves its lock held), so
// everything it writes passes through here; plain code that must stay usable there shares it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

class SafeTextWriter {
public:
    // Takes the buffered bytes; called when the buffer is full and on Flush.
    using Sink = void (*)(void* context, const char* data, size_t size);

    // Without a sink the writer fills the buffer once and drops the rest (see Truncated).
    SafeTextWriter(char* buffer, size_t capacity, Sink sink = nullptr, void* context = nullptr);
    ~SafeTextWriter() { Flush(); }
    SafeTextWriter(const SafeTextWriter&) = delete;
    SafeTextWriter& operator=(const SafeTextWriter&) = delete;

    SafeTextWriter& Text(std::string_view text);
    // Up to the terminating zero; a null pointer writes nothing.
    SafeTextWriter& Text(const char* text);
    SafeTextWriter& Char(char c);
    // Lower-case hexadecimal without prefix, zero-padded to at least `minDigits` digits.
    SafeTextWriter& Hex(uint64_t value, int minDigits = 1);
    // Decimal, zero-padded to at least `minDigits` digits (after the sign).
    SafeTextWriter& Decimal(int64_t value, int minDigits = 1);
    SafeTextWriter& Unsigned(uint64_t value, int minDigits = 1);

    // Hands what is buffered to the sink.
    void Flush();

    // What a writer without a sink holds.
    std::string_view View() const { return std::string_view(buffer_, size_); }
    bool Truncated() const { return truncated_; }

private:
    char* const buffer_;
    const size_t capacity_;
    const Sink sink_;
    void* const context_;
    size_t size_ = 0;
    bool truncated_ = false;
};

// A sink that writes to the file descriptor whose number `context` points at, retrying after signals.
void WriteToFileDescriptor(void* context, const char* data, size_t size);

}  // namespace platform
