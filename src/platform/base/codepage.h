// The process's ANSI code page: the code page of the platform's 8-bit text, which the client compares
// with the one the web engine offers for its ANSI controls, and the character set of a code page (as
// fonts name it). The code page is a process setting, 1252 unless set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr uint32_t kDefaultAnsiCodePage = 1252;

uint32_t GetACP();
void SetACP(uint32_t codePage);

// The character set of a Windows code page (TCI_SRCCODEPAGE); false for a code page without one.
bool CharSetFromCodePage(uint32_t codePage, uint32_t& charSet);

// Text in a code page's 8-bit form and back, as the platform's WideCharToMultiByte and
// MultiByteToWideChar convert it: a character the code page lacks becomes "?", and bytes that are not
// text of the code page become U+FFFD. 65001 is UTF-8; a code page the system cannot convert keeps only
// ASCII.
std::string ToCodePage(std::u16string_view text, uint32_t codePage);
std::u16string FromCodePage(std::string_view bytes, uint32_t codePage);

}  // namespace platform
