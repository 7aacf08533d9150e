// The handle tables, the drawing objects and the state of device contexts.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/gdi/display.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/surface_dc.h"

namespace platform {
namespace detail {
namespace {

// Handles count up in steps of 16 from here and are never given out twice; small values below it stay
// free for the system-colour brushes (COLOR_xxx + 1).
constexpr uintptr_t kFirstHandle = 0x10000;
constexpr uintptr_t kHandleStep = 16;

// One mutex guards both maps, the counter and the two caches. Objects and contexts draw their keys
// from the same counter, so a key is in at most one of the maps. The maps hold shared pointers, so
// whatever a lookup handed out stays alive after its entry is erased.
struct Tables {
    std::mutex mutex;
    uintptr_t next = kFirstHandle;
    std::unordered_map<uintptr_t, std::shared_ptr<GdiObject>> objects;
    std::unordered_map<uintptr_t, std::shared_ptr<DeviceContext>> contexts;
    // Handles by stock index, filled in on first request; an empty slot means not made yet. Slot
    // kDefaultBitmapSlot is borrowed for the default bitmap, which is not a stock index callers
    // may ask for.
    std::array<HGDIOBJ, 32> stock{};
    std::array<HBRUSH, kSystemColorCount> systemBrushes{};
};

// Built by the first call, which the language makes thread-safe, so objects can be created even
// while other static data is being set up.
Tables& Get() {
    static Tables tables;
    return tables;
}

uintptr_t Key(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

// The caller must already hold tables.mutex. The functions ending in Locked use this one, because
// AddObject would lock the same non-recursive mutex again. The first object gets 0x10000, the next
// entry of either table 0x10010.
template <typename Handle>
Handle AddObjectLocked(Tables& tables, GdiObject object) {
    const uintptr_t key = tables.next;
    tables.next += kHandleStep;
    tables.objects.emplace(key, std::make_shared<GdiObject>(std::move(object)));
    return static_cast<Handle>(reinterpret_cast<HGDIOBJ>(key));
}

// Takes the lock itself, so it must not be called while the mutex is held.
template <typename Handle>
Handle AddObject(GdiObject object) {
    Tables& tables = Get();
    std::lock_guard guard(tables.mutex);
    return AddObjectLocked<Handle>(tables, std::move(object));
}

LOGFONT MakeFont(int height, int weight, std::u16string_view face) {
    LOGFONT font;
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfCharSet = DEFAULT_CHARSET;
    // Copies at most LF_FACESIZE - 1 characters, leaving the last place of the name for the
    // terminator.
    std::copy_n(face.data(), std::min<size_t>(face.size(), LF_FACESIZE - 1), font.lfFaceName);
    return font;
}

// The system's stock objects, made once.
HGDIOBJ StockLocked(Tables& tables, int index) {
    // The array's own indexing is unchecked, so the range is tested before the cache is read.
    if (index < 0 || index >= static_cast<int>(tables.stock.size())) return nullptr;
    if (tables.stock[index]) return tables.stock[index];
    GdiObject object;
    // The flag makes DeleteObject leave the entry alone; without it a caller could delete the
    // object and the cached handle would be refused from then on.
    object.stock = true;
    switch (index) {
        case WHITE_BRUSH:
            object.data = BrushData{BS_SOLID, RGB(255, 255, 255)};
            break;
        case LTGRAY_BRUSH:
            object.data = BrushData{BS_SOLID, RGB(192, 192, 192)};
            break;
        case GRAY_BRUSH:
            object.data = BrushData{BS_SOLID, RGB(128, 128, 128)};
            break;
        case DKGRAY_BRUSH:
            object.data = BrushData{BS_SOLID, RGB(64, 64, 64)};
            break;
        case BLACK_BRUSH:
            object.data = BrushData{BS_SOLID, RGB(0, 0, 0)};
            break;
        case NULL_BRUSH:
            object.data = BrushData{BS_NULL, 0};
            break;
        case WHITE_PEN:
            object.data = PenData{PS_SOLID, 1, RGB(255, 255, 255)};
            break;
        case BLACK_PEN:
            object.data = PenData{PS_SOLID, 1, RGB(0, 0, 0)};
            break;
        case NULL_PEN:
            object.data = PenData{PS_NULL, 0, 0};
            break;
        case SYSTEM_FONT:
            object.data = MakeFont(-13, FW_BOLD, u"System");
            break;
        case DEFAULT_GUI_FONT:
            object.data = MakeFont(-11, FW_NORMAL, u"MS Sans Serif");
            break;
        default:
            // Leaves before anything is added, so an index with no object uses up no handle and
            // fills no slot.
            return nullptr;
    }
    tables.stock[index] = AddObjectLocked<HGDIOBJ>(tables, std::move(object));
    return tables.stock[index];
}

// The bitmap every new memory context starts with.
constexpr int kDefaultBitmapSlot = 31;
// Runs with the mutex held. The memory contexts share this single bitmap until another one is
// selected into them, and as a stock object it survives DeleteObject.
HBITMAP DefaultBitmapLocked(Tables& tables) {
    if (!tables.stock[kDefaultBitmapSlot]) {
        GdiObject object;
        object.stock = true;
        auto bitmap = std::make_shared<Bitmap>(1, 1, Bitmap::Format::Monochrome);
        // Every thread's contexts read this one: it is written now, not by its first reader.
        (void)bitmap->pixels();
        object.data = std::move(bitmap);
        tables.stock[kDefaultBitmapSlot] = AddObjectLocked<HGDIOBJ>(tables, std::move(object));
    }
    return static_cast<HBITMAP>(tables.stock[kDefaultBitmapSlot]);
}

// Publishes the finished context: from here on other calls can find it by its handle. Locks the
// mutex itself, so callers must have released it.
HDC AddContext(std::shared_ptr<DeviceContext> dc) {
    Tables& tables = Get();
    std::lock_guard guard(tables.mutex);
    const uintptr_t key = tables.next;
    tables.next += kHandleStep;
    tables.contexts.emplace(key, std::move(dc));
    return reinterpret_cast<HDC>(key);
}

// The default objects of a new context.
void InitialiseState(DcState& state) {
    // StockLocked needs the mutex, and the copies below are read from the table under the same
    // lock. The at() calls find their entries because stock objects are not erased.
    Tables& tables = Get();
    std::lock_guard guard(tables.mutex);
    state.font = static_cast<HFONT>(StockLocked(tables, SYSTEM_FONT));
    state.pen = static_cast<HPEN>(StockLocked(tables, BLACK_PEN));
    state.brush = static_cast<HBRUSH>(StockLocked(tables, WHITE_BRUSH));
    // The handle and a copy of its data go in together, as SelectObject does it; setting one
    // without the other would make GetCurrentObject disagree with the data kept for drawing.
    state.fontData = std::get<LOGFONT>(tables.objects.at(Key(state.font))->data);
    state.penData = std::get<PenData>(tables.objects.at(Key(state.pen))->data);
    state.brushData = std::get<BrushData>(tables.objects.at(Key(state.brush))->data);
}

// The position in the list is the COLOR_xxx index, so the order matters and the unused entry 25
// must stay: without it COLOR_HOTLIGHT, index 26, would read its neighbour's colour. A list that
// is too short would still compile and end in black entries.
constexpr std::array<COLORREF, kSystemColorCount> kSystemColors = {
    RGB(212, 208, 200),  // COLOR_SCROLLBAR
    RGB(58, 110, 165),   // COLOR_BACKGROUND
    RGB(10, 36, 106),    // COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
    RGB(212, 208, 200),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(212, 208, 200),  // COLOR_ACTIVEBORDER
    RGB(212, 208, 200),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(10, 36, 106),    // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(212, 208, 200),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(212, 208, 200),  // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(64, 64, 64),     // COLOR_3DDKSHADOW
    RGB(212, 208, 200),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(181, 181, 181),  // 25, unused
    RGB(0, 0, 128),      // COLOR_HOTLIGHT
    RGB(166, 202, 240),  // COLOR_GRADIENTACTIVECAPTION
    RGB(192, 192, 192),  // COLOR_GRADIENTINACTIVECAPTION
    RGB(49, 106, 197),   // COLOR_MENUHILIGHT
    RGB(236, 233, 216),  // COLOR_MENUBAR
};

}  // namespace

// The lock covers only the lookup. The returned share keeps the object alive if another thread
// deletes the handle meanwhile, but what is done to its contents afterwards is not guarded.
std::shared_ptr<GdiObject> FindObject(HGDIOBJ handle) {
    if (!handle) return nullptr;
    Tables& tables = Get();
    std::lock_guard guard(tables.mutex);
    const auto found = tables.objects.find(Key(handle));
    return found == tables.objects.end() ? nullptr : found->second;
}

// Works like FindObject on the other table, so the handle of a font or bitmap gives null here.
std::shared_ptr<DeviceContext> FindDC(HDC hdc) {
    if (!hdc) return nullptr;
    Tables& tables = Get();
    std::lock_guard guard(tables.mutex);
    const auto found = tables.contexts.find(Key(hdc));
    return found == tables.contexts.end() ? nullptr : found->second;
}

// Left and right trade places so that left stays the smaller: on a surface 100 wide, 10 to 30
// becomes 70 to 90. Applying it again gives 10 to 30 back, which is why ToLogical can call this
// same method.
RECT DeviceContext::ToDevice(const RECT& logical) const {
    if (!mirrored()) return logical;
    const int width = surface().width();
    return {width - logical.right, logical.top, width - logical.left, logical.bottom};
}

// Worked out afresh on each call from the surface now selected, so a change of bitmap or clip
// takes effect at once. The paint area is kept apart from the clip, so removing the clip cannot
// widen drawing beyond it.
RECT DeviceContext::DeviceClip() const {
    RECT clip{0, 0, surface().width(), surface().height()};
    if (state.clip) clip = IntersectRect(clip, *state.clip);
    if (paintArea) clip = IntersectRect(clip, *paintArea);
    return clip;
}

// Expects a rectangle that has already been through ToDevice; passing a logical one would fill the
// wrong side of a mirrored context. Parts outside the surface are cut off by the clip.
void FillDevice(DeviceContext& dc, const RECT& device, uint32_t pixel) {
    dc.surface().Fill(IntersectRect(device, dc.DeviceClip()), pixel);
}

// An index out of range gives the pixel for colour 0, black, since GetSysColor answers 0 for it.
uint32_t SystemColorPixel(int index) { return PixelFromColor(GetSysColor(index)); }

}  // namespace detail

using detail::BrushData;
using detail::DeviceContext;
using detail::FindDC;
using detail::FindObject;
using detail::GdiObject;
using detail::PenData;
using detail::RegionData;

HFONT CreateFontIndirect(const LOGFONT* font) {
    if (!font) return nullptr;
    LOGFONT copy = *font;
    // Ends the name even if the caller filled the whole array. This is done on a copy because the
    // caller's structure is const.
    copy.lfFaceName[LF_FACESIZE - 1] = u'\0';
    return detail::AddObject<HFONT>({copy});
}

// A negative width is stored as 0; the style is stored as given, without a check.
HPEN CreatePen(int style, int width, COLORREF color) {
    return detail::AddObject<HPEN>({PenData{style, std::max(width, 0), color}});
}

HBRUSH CreateSolidBrush(COLORREF color) { return detail::AddObject<HBRUSH>({BrushData{BS_SOLID, color}}); }

// The 0 for an unknown index is also a valid black, so callers cannot tell a failure from a black
// system colour.
COLORREF GetSysColor(int index) {
    return index >= 0 && index < kSystemColorCount ? detail::kSystemColors[index] : 0;
}

// Made on first request and kept, so the same index gives the same handle each time. Marked as
// stock so that a caller's DeleteObject does no harm to others using it.
HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index >= kSystemColorCount) return nullptr;
    detail::Tables& tables = detail::Get();
    std::lock_guard guard(tables.mutex);
    if (!tables.systemBrushes[index]) {
        GdiObject object;
        object.stock = true;
        object.data = BrushData{BS_SOLID, detail::kSystemColors[index]};
        tables.systemBrushes[index] = detail::AddObjectLocked<HBRUSH>(tables, std::move(object));
    }
    return tables.systemBrushes[index];
}

HGDIOBJ GetStockObject(int index) {
    detail::Tables& tables = detail::Get();
    std::lock_guard guard(tables.mutex);
    // The last slot is refused here because StockLocked would hand out the default bitmap from its
    // cache once a memory context had been made.
    return index == detail::kDefaultBitmapSlot ? nullptr : detail::StockLocked(tables, index);
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    // Puts the corners in order, so (30, 5, 10, 20) is stored as left 10, top 5, right 30, bottom
    // 20. A reversed rectangle would otherwise count as empty when it is used as a clip.
    RECT rect{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    return detail::AddObject<HRGN>({RegionData{rect}});
}

// An empty region still has its rectangle written to the box; on ERROR the box is left untouched.
int GetRgnBox(HRGN region, RECT* box) {
    const auto found = detail::FindObject(region);
    const auto* data = found ? std::get_if<RegionData>(&found->data) : nullptr;
    if (!data || !box) return ERROR;
    *box = data->rect;
    return IsRectEmpty(data->rect) ? NULLREGION : SIMPLEREGION;
}

// Removes only the table's share. A context that has the object selected goes on with its own copy
// of the font, pen or brush data, or its own share of the bitmap's pixels. The handle is not given
// out again because the counter only rises.
bool DeleteObject(HGDIOBJ object) {
    if (!object) return false;
    detail::Tables& tables = detail::Get();
    std::lock_guard guard(tables.mutex);
    const auto found = tables.objects.find(detail::Key(object));
    if (found == tables.objects.end()) return false;
    if (!found->second->stock) tables.objects.erase(found);
    return true;
}

DWORD GetObjectType(HGDIOBJ object) {
    // Contexts are asked first, but the order does not matter: the shared counter keeps a context
    // and an object from having the same handle.
    if (auto dc = FindDC(reinterpret_cast<HDC>(object))) return dc->memory ? OBJ_MEMDC : OBJ_DC;
    const std::shared_ptr<GdiObject> found = FindObject(object);
    if (!found) return 0;
    // Indexed by the variant's alternative, so this list must keep the order of the types in
    // GdiObject::data; a type added there needs its entry here at the same place.
    constexpr DWORD kTypes[] = {OBJ_BITMAP, OBJ_FONT, OBJ_PEN, OBJ_BRUSH, OBJ_REGION};
    return kTypes[found->data.index()];
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (width < 0 || height < 0 || planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32)) return nullptr;
    const bool mono = bitsPerPixel == 1;
    Bitmap bitmap(width, height, mono ? Bitmap::Format::Monochrome : Bitmap::Format::Color);
    if (bits && mono) {
        const auto* bytes = static_cast<const uint8_t*>(bits);
        // Rows are padded to whole 16-bit words: a width of 16 takes 2 bytes and a width of 17
        // takes 4.
        const int rowBytes = (width + 15) / 16 * 2;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The leftmost pixel is the highest bit: x = 10 is in byte 1 under the mask 0x80
                // >> 2, which is 0x20. Each bit becomes one whole stored pixel, so monochrome
                // bitmaps are drawn through the same pixel rows as colour ones.
                const bool white = bytes[y * rowBytes + x / 8] & (0x80 >> (x % 8));
                bitmap.row(y)[x] = white ? kWhitePixel : kBlackPixel;
            }
    } else if (bits) {
        // Reads as many bytes as the new bitmap holds, so the caller's buffer must be at least
        // that long; no size is passed that could be checked.
        std::memcpy(bitmap.pixels().data(), bits, bitmap.pixels().size_bytes());
        // Clears the top byte to keep the 0x00RRGGBB form, so 0xFF336699 is stored as 0x00336699.
        // Left in, it would make equal colours compare as different.
        for (uint32_t& pixel : bitmap.pixels())
            pixel &= 0xFFFFFF;
    }
    return CreateBitmapFrom(std::move(bitmap));
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    bool mono = false;
    if (hdc) {
        const auto dc = FindDC(hdc);
        if (!dc) return nullptr;
        // A window's context gives a colour bitmap whatever its surface is. For a memory context
        // the bitmap selected at this moment decides, so a colour one must be selected first to
        // get colour.
        mono = dc->memory && dc->surface().monochrome();
    }
    return CreateBitmap(width, height, 1, mono ? 1 : 32, nullptr);
}

// The pixels are moved in, not copied, and held by a shared pointer so that contexts and callers
// can keep them beyond the handle's life.
HBITMAP CreateBitmapFrom(Bitmap pixels) {
    return detail::AddObject<HBITMAP>({std::make_shared<Bitmap>(std::move(pixels))});
}

// Hands out a share of the live pixels, not a copy: writes show in a context that has the bitmap
// selected, and the pixels outlive DeleteObject while the share is held. The handle of another
// kind of object gives null.
std::shared_ptr<Bitmap> GetBitmapPixels(HBITMAP bitmap) {
    const auto found = FindObject(bitmap);
    if (!found) return nullptr;
    const auto* pixels = std::get_if<std::shared_ptr<Bitmap>>(&found->data);
    return pixels ? *pixels : nullptr;
}

bool GetObject(HBITMAP bitmap, BITMAP* info) {
    const auto pixels = GetBitmapPixels(bitmap);
    if (!pixels || !info) return false;
    info->bmType = 0;
    info->bmWidth = pixels->width();
    info->bmHeight = pixels->height();
    info->bmWidthBytes = pixels->stride();
    info->bmPlanes = 1;
    info->bmBitsPixel = pixels->monochrome() ? 1 : 32;
    // A bare pointer into the bitmap that keeps nothing alive: it is valid only while the handle,
    // a context or another share still holds the pixels.
    info->bmBits = pixels->pixels().data();
    return true;
}

bool GetObject(HFONT font, LOGFONT* info) {
    const auto found = FindObject(font);
    const auto* data = found ? std::get_if<LOGFONT>(&found->data) : nullptr;
    if (!data || !info) return false;
    *info = *data;
    return true;
}

// Takes over just the recorder from the given context; colours, font, layout and clip start from
// their defaults. Null is accepted, but a handle that is not a context's makes the call fail.
HDC CreateCompatibleDC(HDC hdc) {
    std::shared_ptr<DrawingRecorder> recorder;
    if (hdc) {
        const auto other = FindDC(hdc);
        if (!other) return nullptr;
        recorder = other->recorder;
    }
    auto dc = std::make_shared<DeviceContext>();
    dc->memory = true;
    dc->recorder = std::move(recorder);
    detail::InitialiseState(dc->state);
    {
        // The inner block releases the mutex before AddContext locks it again. InitialiseState
        // stands before the block for the same reason; moving either call inside would deadlock.
        detail::Tables& tables = detail::Get();
        std::lock_guard guard(tables.mutex);
        dc->state.bitmap = detail::DefaultBitmapLocked(tables);
        dc->state.surface =
            std::get<std::shared_ptr<Bitmap>>(tables.objects.at(detail::Key(dc->state.bitmap))->data);
    }
    return detail::AddContext(std::move(dc));
}

// The context draws straight into the caller's surface and has no bitmap handle, so
// GetCurrentObject answers null for OBJ_BITMAP. The paint area set here is not part of the saved
// state, and SelectClipRgn does not change it.
HDC CreateSurfaceDC(const SurfaceContextOptions& options) {
    if (!options.surface) return nullptr;
    auto dc = std::make_shared<DeviceContext>();
    dc->memory = false;
    dc->recorder = options.recorder;
    detail::InitialiseState(dc->state);
    dc->state.surface = options.surface;
    dc->state.layout = options.layout;
    dc->paintArea = options.paintArea;
    return detail::AddContext(std::move(dc));
}

bool DeleteDC(HDC hdc) {
    detail::Tables& tables = detail::Get();
    std::lock_guard guard(tables.mutex);
    const auto found = tables.contexts.find(detail::Key(hdc));
    if (found == tables.contexts.end()) return false;
    // Holds a share across the erase, since the context's state is still read below.
    const auto dc = found->second;
    tables.contexts.erase(found);
    // Frees the bitmap to be selected into another context. It is looked up rather than assumed to
    // exist, because it may have been deleted while selected.
    if (dc->state.bitmap) {
        if (auto bitmap = tables.objects.find(detail::Key(dc->state.bitmap)); bitmap != tables.objects.end())
            bitmap->second->selectedInto = nullptr;
    }
    return true;
}

// The kind of object is read from its data, not from the handle's type. Fonts, pens and brushes
// replace both the handle and the copied data, so later drawing does not need the table.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    const auto dc = FindDC(hdc);
    const auto found = FindObject(object);
    if (!dc || !found) return nullptr;
    detail::DcState& state = dc->state;
    if (const auto* region = std::get_if<RegionData>(&found->data)) {
        // The rectangle is copied and taken as device coordinates: it does not go through
        // ToDevice, so a mirrored layout does not move it.
        state.clip = region->rect;
        // This answer is a code and not a handle. Its value lies below kFirstHandle, so selecting
        // it back finds no object and does not restore the earlier clip; SaveDC and RestoreDC do
        // that.
        return reinterpret_cast<HGDIOBJ>(
            static_cast<uintptr_t>(IsRectEmpty(region->rect) ? NULLREGION : SIMPLEREGION));
    }
    if (const auto* font = std::get_if<LOGFONT>(&found->data)) {
        state.fontData = *font;
        return std::exchange(state.font, static_cast<HFONT>(object));
    }
    if (const auto* pen = std::get_if<PenData>(&found->data)) {
        state.penData = *pen;
        return std::exchange(state.pen, static_cast<HPEN>(object));
    }
    if (const auto* brush = std::get_if<BrushData>(&found->data)) {
        state.brushData = *brush;
        return std::exchange(state.brush, static_cast<HBRUSH>(object));
    }
    // A bitmap: only into a memory context, and only into one at a time.
    if (!dc->memory) return nullptr;
    // Needed for selectedInto, which belongs to the bitmap and may be reached through contexts on
    // different threads. The lookups above have already released the mutex, so it can be locked
    // here.
    detail::Tables& tables = detail::Get();
    std::lock_guard guard(tables.mutex);
    if (found->selectedInto && found->selectedInto != hdc) return nullptr;
    // The old bitmap is released before the new one is marked. When the same bitmap is selected
    // again the two are one object, and the opposite order would leave it unmarked.
    if (auto previous = tables.objects.find(detail::Key(state.bitmap)); previous != tables.objects.end())
        previous->second->selectedInto = nullptr;
    found->selectedInto = hdc;
    state.surface = std::get<std::shared_ptr<Bitmap>>(found->data);
    // The old clip was in the previous bitmap's coordinates and is dropped, so a clip must be set
    // after the bitmap is selected.
    state.clip.reset();
    return std::exchange(state.bitmap, static_cast<HBITMAP>(object));
}

// May answer a handle whose object has since been deleted, as the context keeps the number.
// Regions give null because only their rectangle is kept.
HGDIOBJ GetCurrentObject(HDC hdc, UINT objectType) {
    const auto dc = FindDC(hdc);
    if (!dc) return nullptr;
    switch (objectType) {
        case OBJ_BITMAP:
            return dc->state.bitmap;
        case OBJ_FONT:
            return dc->state.font;
        case OBJ_PEN:
            return dc->state.pen;
        case OBJ_BRUSH:
            return dc->state.brush;
        default:
            return nullptr;
    }
}

// Answers the depth of the stack, so the first save is 1 and 0 means failure. The surface is saved
// as a shared pointer: what is drawn after the save is not undone by RestoreDC.
int SaveDC(HDC hdc) {
    const auto dc = FindDC(hdc);
    if (!dc) return 0;
    dc->saved.push_back(dc->state);
    return static_cast<int>(dc->saved.size());
}

bool RestoreDC(HDC hdc, int savedDc) {
    const auto dc = FindDC(hdc);
    if (!dc) return false;
    const int count = static_cast<int>(dc->saved.size());
    // Turns both forms into a 1-based level. With three saves, -1 gives 3 and -3 gives 1; -4 gives
    // 0 and is refused, as is a plain 0 or 4.
    const int level = savedDc < 0 ? count + savedDc + 1 : savedDc;
    if (level < 1 || level > count) return false;
    dc->state = dc->saved[level - 1];
    // Drops the restored save along with the later ones, so a level can be restored once. The
    // state must be copied out first because this destroys it.
    dc->saved.resize(level - 1);
    return true;
}

namespace {

// Swaps one field of the state, named by a member pointer, and answers its old value. Value is
// deduced from both arguments, so the failure constant must have exactly the field's type. An
// unknown context changes nothing.
template <typename Value, typename Member>
Value Exchange(HDC hdc, Member member, Value value, Value failure) {
    const auto dc = FindDC(hdc);
    return dc ? std::exchange(dc->state.*member, value) : failure;
}

template <typename Value, typename Member>
Value Read(HDC hdc, Member member, Value failure) {
    const auto dc = FindDC(hdc);
    return dc ? dc->state.*member : failure;
}

}  // namespace

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    return Exchange(hdc, &detail::DcState::textColor, color, CLR_INVALID);
}
COLORREF GetTextColor(HDC hdc) { return Read(hdc, &detail::DcState::textColor, CLR_INVALID); }
COLORREF SetBkColor(HDC hdc, COLORREF color) {
    return Exchange(hdc, &detail::DcState::bkColor, color, CLR_INVALID);
}
COLORREF GetBkColor(HDC hdc) { return Read(hdc, &detail::DcState::bkColor, CLR_INVALID); }
int SetBkMode(HDC hdc, int mode) {
    // Other modes are refused and the current one is kept; 0 is neither of the two modes, so it
    // can stand for failure.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return Exchange(hdc, &detail::DcState::bkMode, mode, 0);
}
int GetBkMode(HDC hdc) { return Read(hdc, &detail::DcState::bkMode, 0); }
UINT SetTextAlign(HDC hdc, UINT align) {
    return Exchange(hdc, &detail::DcState::textAlign, align, GDI_ERROR);
}
UINT GetTextAlign(HDC hdc) { return Read(hdc, &detail::DcState::textAlign, GDI_ERROR); }
// Affects only coordinates converted from now on: a clip already stored is in device coordinates
// and stays where it is on the bitmap.
DWORD SetLayout(HDC hdc, DWORD layout) { return Exchange(hdc, &detail::DcState::layout, layout, GDI_ERROR); }
DWORD GetLayout(HDC hdc) { return Read(hdc, &detail::DcState::layout, GDI_ERROR); }

// The context is only checked for existence. The answers describe the display, so a memory context
// with a monochrome bitmap still reports the display's depth. Null is accepted.
int GetDeviceCaps(HDC hdc, int index) {
    if (hdc && !FindDC(hdc)) return 0;
    const DisplaySettings display = CurrentDisplaySettings();
    switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY:
            return display.pixelsPerInch;
        case BITSPIXEL:
            return display.bitsPerPixel;
        case SIZEPALETTE:
            return display.paletteSize;
        case RASTERCAPS:
            return display.paletteSize > 0 ? RC_PALETTE : 0;
        default:
            return 0;
    }
}

int SelectClipRgn(HDC hdc, HRGN region) {
    const auto dc = FindDC(hdc);
    if (!dc) return ERROR;
    if (!region) {
        // Removes only the clip; the surface's edges and a window's paint area still limit drawing
        // through DeviceClip.
        dc->state.clip.reset();
        return SIMPLEREGION;
    }
    const auto found = FindObject(region);
    const auto* data = found ? std::get_if<RegionData>(&found->data) : nullptr;
    if (!data) return ERROR;
    dc->state.clip = data->rect;
    return IsRectEmpty(data->rect) ? NULLREGION : SIMPLEREGION;
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    const auto dc = FindDC(hdc);
    if (!dc) return ERROR;
    const RECT device = dc->ToDevice({left, top, right, bottom});
    // Without a clip the whole surface is the starting point. Mirrored on a surface 100 wide, 10
    // to 30 gives the device clip 70 to 90; then 20 to 50, which is 50 to 80, leaves 70 to 80. The
    // paint area is not counted, so GetClipBox may answer NULLREGION where this answered
    // SIMPLEREGION.
    dc->state.clip = IntersectRect(
        dc->state.clip.value_or(RECT{0, 0, dc->surface().width(), dc->surface().height()}), device);
    return IsRectEmpty(*dc->state.clip) ? NULLREGION : SIMPLEREGION;
}

// Includes the paint area, so a window's painting code can use it to skip what need not be drawn.
// On ERROR the rectangle is left untouched.
int GetClipBox(HDC hdc, RECT* rect) {
    const auto dc = FindDC(hdc);
    if (!dc || !rect) return ERROR;
    const RECT clip = dc->DeviceClip();
    *rect = dc->ToLogical(clip);
    return IsRectEmpty(clip) ? NULLREGION : SIMPLEREGION;
}

// The share stays on this bitmap: after another one is selected into the context, it no longer
// shows what the context draws.
std::shared_ptr<Bitmap> GetDCPixels(HDC hdc) {
    const auto dc = FindDC(hdc);
    return dc ? dc->state.surface : nullptr;
}

bool WriteDCToPng(HDC hdc, const std::filesystem::path& path) {
    const auto pixels = GetDCPixels(hdc);
    return pixels && WritePng(*pixels, path);
}

// Contexts made compatible earlier keep the recorder they copied then, so this must come before
// they are created. An unknown context is ignored.
void RecordDrawing(HDC hdc, std::shared_ptr<DrawingRecorder> recorder) {
    if (const auto dc = FindDC(hdc)) dc->recorder = std::move(recorder);
}

}  // namespace platform
