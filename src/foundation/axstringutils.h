// UTF-16/UTF-8 conversion and percent escaping for the property set's URL query form, the URL helpers of
// CKXAxUtil and the HTTP transport.
//
// The UTF-8 reader is deliberately lenient, as the web engine and the page's script have always been
// served by it: a lead byte fixes how many bytes follow, whatever they are, and a stray continuation byte
// stands for U+0080..U+00BF. It is not the strict decoder of platform/base/text.h, which I/O uses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Counts the UTF-8 bytes of `length` code units of `text`, or, with a buffer, writes them and returns
// their count, or 0 when they do not fit. A lone surrogate is written as the three bytes of its value.
size_t UTF16ToUTF8(const char16_t* text, size_t length, char* buffer, size_t bufferSize);

// Converts `byteCount` bytes to UTF-16: counts the code units, or, with a buffer, writes them and returns
// their count (0 when they do not fit). A sequence whose bytes would run past the end is not converted and
// ends the conversion; the writing pass reports it.
size_t UTF8ToUTF16(const char* bytes, size_t byteCount, char16_t* buffer, size_t bufferSize);

// Converts NUL-terminated UTF-8 to UTF-16. The terminator takes part in the conversion and the result
// ends at the first NUL code unit, so an overlong NUL (C0 80) also ends the text.
std::u16string UTF8ToCString(const char* text);

// The position of the first `unit` at or after `from`, or npos. The same answer as
// std::u16string_view::find, which compares one unit at a time; this compares a window at a time, for the
// long escaped values of a URL query.
size_t FindUnit(std::u16string_view text, char16_t unit, size_t from = 0);

// Whether a byte is escaped in a URL query: all but letters, digits and ! ' ( ) * - . / : _ ~.
bool IsURLUnsafeByte(unsigned char byte);

// Appends "%" and the byte in two lowercase hexadecimal digits.
void AppendPercentEscape(unsigned char byte, std::u16string& out);

// Appends the text as escaped UTF-8: a space becomes "%20" (never "+"), "é" becomes "%c3%a9".
bool AppendURLEncodedUTF8(std::u16string_view text, std::u16string& out);

// Undoes the escaping: "%xx" gives the byte xx, "+" a space, any other character its own code as a byte;
// the bytes, up to the first NUL byte, are then read as UTF-8 with the NUL as their terminator. Text with
// a character above U+00FF or a "%" without two hexadecimal digits fails with an empty output.
bool URLDecodeUTF8(std::u16string_view text, std::u16string& out);
