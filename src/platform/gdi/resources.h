// The module's own resources, found by type and number as the controls name them: bitmaps (glyphs, row
// markers, tree and toolbar images, button faces), icons, cursors with their hot spots, and data of the
// module's own types (the cancel dialog's animated picture, type "GIFTYPE", number 310). They are drawn
// in code when first asked for; resources.cpp keeps one table line per resource, so adding one is a line
// and a small drawing function.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi_types.h"
#include "platform/gdi/picture.h"

struct HICON__;
using HICON = HICON__*;

namespace platform {

// A new colour bitmap of the resource, owned by the caller (DeleteObject); null when the module has no
// bitmap of that number.
HBITMAP LoadBitmap(int id);
std::optional<Bitmap> LoadBitmapResource(int id);

// The pictures of the rich-text field's main bar, one for each of its commands in their order (find and
// replace first, align right last): bitmap 163 is their strip, 17 by 17 pixels each on the bar's mask
// colour, and 231 the strip of right-to-left pages.
enum class RichTextPicture {
    FindReplace,
    Import,
    Export,
    Link,
    Picture,
    Cut,
    Copy,
    Paste,
    FontColor,
    Bold,
    Italic,
    Underline,
    NumberedList,
    BulletedList,
    Indent,
    Outdent,
    AlignLeft,
    Center,
    AlignRight,
};
inline constexpr int kRichTextPictureCount = 19;
Bitmap DrawRichTextPicture(RichTextPicture picture, bool rightToLeft);

// Icons keep their transparency.
std::shared_ptr<const Picture> LoadIconResource(int id);

// A shared handle of the module's icon, the same for every load and valid while the process runs (shared
// icons are never destroyed); null when the module has no icon of that number.
HICON LoadIcon(int id);
// The pixels of an icon LoadIcon gave; null for any other handle.
std::shared_ptr<const Picture> GetIconPicture(HICON icon);

struct CursorResource {
    std::shared_ptr<const Picture> image;
    POINT hotSpot;
};
std::optional<CursorResource> LoadCursorResource(int id);

// The bytes of a resource of one of the module's own types ("GIFTYPE").
std::optional<std::vector<uint8_t>> LoadResourceData(std::u16string_view type, int id);

}  // namespace platform
