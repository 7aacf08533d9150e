// The script engine keeps its strings in CESU-8: UTF-8 in which every UTF-16 code unit, a surrogate too,
// is encoded on its own. Text in memory is UTF-16, so a string crosses into script and back code unit for
// code unit, and script sees the same string length and characters as the client.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::script {

// The number of CESU-8 bytes of the text.
size_t Cesu8Length(std::u16string_view text);
// Writes the text's CESU-8 bytes (Cesu8Length of them) to `out`.
void EncodeCesu8(std::u16string_view text, char* out);
std::string ToCesu8(std::u16string_view text);
// Reads CESU-8, and the four-byte UTF-8 sequences the engine makes for characters beyond the 16-bit range;
// a malformed sequence becomes U+FFFD.
std::u16string FromCesu8(std::string_view bytes);

}  // namespace platform::script
