// Decodes arbitrary bytes as a picture (PNG, JPEG or GIF by signature), as the picture cache does with
// whatever a server sends, and as a GIF animation, as the cancel dialog does. Nothing may crash, and a
// picture that comes out must hold exactly its pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/gdi/picture.h"

namespace {

// Clearing and filling a picture of many megapixels takes its time whatever the decoder does, and a few
// header bytes claim one: inputs that claim more than this are left out, so that the run spends its time
// in the decoders' logic. The decoders' own limit is a unit test's matter.
constexpr uint64_t kMaxClaimedPixels = uint64_t{1} << 18;

uint32_t LittleEndian16(const uint8_t* at) { return at[0] | (at[1] << 8); }
uint32_t BigEndian32(const uint8_t* at) {
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

// The size a GIF's logical screen or a PNG's header claims is larger than the limit.
bool ClaimsLargePicture(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 10 && std::memcmp(bytes.data(), "GIF", 3) == 0)
        return uint64_t{LittleEndian16(&bytes[6])} * LittleEndian16(&bytes[8]) > kMaxClaimedPixels;
    if (bytes.size() >= 24 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0)
        return uint64_t{BigEndian32(&bytes[16])} * BigEndian32(&bytes[20]) > kMaxClaimedPixels;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (ClaimsLargePicture(bytes)) return -1;  // kept out of the corpus, too
    if (const auto picture = platform::DecodePicture(bytes)) {
        if (picture->pixels().size() != static_cast<size_t>(picture->width()) * picture->height())
            std::abort();
    }
    if (const auto animation = platform::DecodeGifAnimation(bytes)) {
        if (animation->frames.empty()) std::abort();
        for (const platform::GifFrame& frame : animation->frames)
            if (!frame.picture) std::abort();
    }
    return 0;
}
