// Clipboard formats: the numbers that name a kind of data in data transfer. The standard formats have
// fixed numbers; any other is registered by name, and every party that registers the same name (in any
// letter case) gets the same number for the rest of the run.
#pragma once

#include <cstdint>
#include <string_view>

using CLIPFORMAT = uint16_t;

// Standard formats.
constexpr CLIPFORMAT CF_TEXT = 1;          // text in the ANSI code page, NUL-terminated
constexpr CLIPFORMAT CF_UNICODETEXT = 13;  // UTF-16 text, NUL-terminated
constexpr CLIPFORMAT CF_HDROP = 15;        // a list of files (DROPFILES, drop_files.h)

namespace platform {

// The number of the format `name`, from 0xC000 up. 0 with ERROR_INVALID_PARAMETER for an empty name or
// one longer than 255 characters, with ERROR_NOT_ENOUGH_MEMORY once every number is taken.
uint32_t RegisterClipboardFormat(std::u16string_view name);

}  // namespace platform
