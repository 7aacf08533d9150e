// Decodes arbitrary bytes as a picture (PNG, JPEG or GIF by signature), as the picture cache does with
// whatever a server sends, and as a GIF animation, as the cancel dialog does. Nothing may crash, and a
// picture that comes out must hold exactly its pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/gdi/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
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
