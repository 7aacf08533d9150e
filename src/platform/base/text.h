// Text in memory is UTF-16 (std::u16string), as the system's positions, lengths and hashes count UTF-16
// code units. These helpers convert at the edges (HTTP, files, terminal) and give the one case rule that
// every "without regard to case" comparison of the system uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Strict conversions for I/O: invalid input becomes U+FFFD, never an error.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);
// FromUtf8 appended to `out`, for a writer that reuses its string.
void AppendFromUtf8(std::string_view text, std::u16string& out);
// Whether FromUtf8 takes the bytes as they are: no broken, overlong or surrogate sequence and nothing past
// U+10FFFF; such bytes need not go through UTF-16 and back to be what their text says.
bool IsWellFormedUtf8(std::string_view text);
// ToUtf8 in two steps, for a writer that sizes its output once: the bytes it takes, then the bytes written
// at `out`, which has room for them; answers the end of what was written.
size_t Utf8Length(std::u16string_view text);
char* WriteUtf8(std::u16string_view text, char* out);

// Widens each byte to one code unit (Latin-1) and narrows by keeping the low byte of each code unit; the
// system uses the latter wherever it writes wide text into narrow report files.
std::u16string WidenLatin1(std::string_view text);
std::string NarrowLowByte(std::u16string_view text);

// Simple (one-to-one) Unicode case mapping, independent of the process locale.
char16_t ToUpper(char16_t c);
char16_t ToLower(char16_t c);
std::u16string ToUpper(std::u16string_view text);
std::u16string ToLower(std::u16string_view text);

// Ordinal comparison after simple upper-casing: <0, 0, >0.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Decimal integers with an optional sign and surrounding blanks; nullopt when the text is not a number or
// does not fit.
std::optional<int32_t> ParseInt32(std::u16string_view text);
std::optional<int64_t> ParseInt64(std::u16string_view text);
// Reads a number the way the C library's wcstol (base 10) and _wtoi do: leading white space, an optional
// sign and the leading digits; text that does not start with a number reads as 0, and values beyond 32
// bits saturate.
int32_t ParseLeadingInt32(std::u16string_view text);

std::u16string ToU16(int64_t value);

// Copies a text into a caller's buffer of `size` characters, as the controls answer a text request: at most
// size - 1 characters and a terminating zero; nothing when there is no buffer or no room.
void CopyTextToBuffer(std::u16string_view text, char16_t* buffer, int size);

}  // namespace platform
