// The process's ANSI code page: the code page of the platform's 8-bit text, which the client compares
// with the one the web engine offers for its ANSI controls, and the character set of a code page (as
// fonts name it). The code page is a process setting, 1252 unless set.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint32_t kDefaultAnsiCodePage = 1252;

uint32_t GetACP();
void SetACP(uint32_t codePage);

// The character set of a Windows code page (TCI_SRCCODEPAGE); false for a code page without one.
bool CharSetFromCodePage(uint32_t codePage, uint32_t& charSet);

}  // namespace platform
