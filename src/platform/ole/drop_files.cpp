/*
 * Reads the file names packed in a dropped global memory block. DragQueryFile locks the block, has
 * ReadNames unpack the whole list anew on each call, and answers the count, a length or a copied
 * name from it, so nothing is kept between calls.
 */
#include "platform/ole/drop_files.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/codepage.h"

namespace platform {
namespace {

// The names of the list, each without its NUL.
std::vector<std::u16string> ReadNames(const uint8_t* bytes, size_t size) {
    std::vector<std::u16string> names;
    DROPFILES header;
    if (size < sizeof header) return names;
    std::memcpy(&header, bytes, sizeof header);
    // The names must start past the 20-byte header and inside the block: with 60 bytes, offsets 20
    // to 59 pass.
    if (header.pFiles < sizeof header || header.pFiles >= size) return names;
    const uint8_t* at = bytes + header.pFiles;
    const uint8_t* end = bytes + size;
    if (header.fWide) {
        std::u16string name;
        // A lone last byte is ignored, and a name still open when the block ends is never added.
        for (; end - at >= 2; at += 2) {
            char16_t unit;
            // The offset may be odd, so the unit is copied rather than read through a char16_t
            // pointer.
            std::memcpy(&unit, at, sizeof unit);
            if (unit != 0) {
                name.push_back(unit);
            } else if (name.empty()) {
                break;
            } else {
                names.push_back(std::move(name));
                name.clear();
            }
        }
    } else {
        while (at < end) {
            const auto* nul = static_cast<const uint8_t*>(std::memchr(at, 0, static_cast<size_t>(end - at)));
            if (!nul || nul == at) break;
            names.push_back(FromCodePage(
                std::string_view(reinterpret_cast<const char*>(at), static_cast<size_t>(nul - at)),
                GetACP()));
            at = nul + 1;
        }
    }
    return names;
}

}  // namespace

uint32_t DragQueryFile(HDROP drop, uint32_t index, char16_t* buffer, uint32_t size) {
    ScopedGlobalLock<uint8_t> bytes(drop);
    if (!bytes.data()) return 0;
    const std::vector<std::u16string> names = ReadNames(bytes.data(), bytes.bytes());
    if (index == kDragQueryFileCount) return static_cast<uint32_t>(names.size());
    if (index >= names.size()) return 0;
    const std::u16string& name = names[index];
    if (!buffer) return static_cast<uint32_t>(name.size());
    if (size == 0) return 0;
    // `size` is at least 1 here, so the subtraction cannot wrap. A 5-character name with a `size`
    // of 4 gives 3 characters, the NUL and the answer 3.
    const size_t copied = std::min<size_t>(name.size(), size - 1);
    std::copy_n(name.begin(), copied, buffer);
    buffer[copied] = u'\0';
    return static_cast<uint32_t>(copied);
}

}  // namespace platform
