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
// header bytes claim one (a JPEG decoder fills what a short file lacks): inputs that claim more than this
// are left out, so that the run spends its time in the decoders' logic. Pictures up to this size also stay
// within the sanitizer's pooled allocations rather than being mapped and unmapped for every input. The
// decoders' own limit is a unit test's matter.
constexpr uint64_t kMaxClaimedPixels = uint64_t{1} << 15;

uint32_t LittleEndian16(const uint8_t* at) { return at[0] | (at[1] << 8); }
uint32_t BigEndian16(const uint8_t* at) { return (uint32_t{at[0]} << 8) | at[1]; }
uint32_t BigEndian32(const uint8_t* at) { return (BigEndian16(at) << 16) | BigEndian16(at + 2); }

// The size in the first frame header (SOF0-SOF15 but DHT, JPG and DAC) of a JPEG's marker segments, or 0
// when the segments end before one. Bytes between segments are skipped, as the decoder skips them.
uint64_t JpegClaimedPixels(std::span<const uint8_t> bytes) {
    size_t at = 2;  // after the start of image
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) {
            ++at;
            continue;
        }
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // A stuffed zero is no marker; the others here have no length.
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return 0;  // scan data or the end: no frame header before
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && at + 9 <= bytes.size())
            return uint64_t{BigEndian16(&bytes[at + 5])} * BigEndian16(&bytes[at + 7]);
        at += 2 + BigEndian16(&bytes[at + 2]);
    }
    return 0;
}

// The size a GIF's logical screen, a PNG's header or a JPEG's frame header claims is larger than the limit.
bool ClaimsLargePicture(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 10 && std::memcmp(bytes.data(), "GIF", 3) == 0)
        return uint64_t{LittleEndian16(&bytes[6])} * LittleEndian16(&bytes[8]) > kMaxClaimedPixels;
    if (bytes.size() >= 24 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0)
        return uint64_t{BigEndian32(&bytes[16])} * BigEndian32(&bytes[20]) > kMaxClaimedPixels;
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0)
        return JpegClaimedPixels(bytes) > kMaxClaimedPixels;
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
