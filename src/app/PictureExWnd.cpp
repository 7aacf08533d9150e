/*
 * Shows a GIF in a child window, as a still picture or as an animation. Load walks the file's
 * blocks and decodes its images, and PrepareSurface then makes the off-screen bitmap that
 * everything is drawn into. Draw either draws a single picture there or starts a thread that
 * composes frame after frame, and Paint only copies the bitmap to the window. Window and thread
 * share one Surface through a shared pointer, with a mutex around the drawing. A Load must succeed
 * before Draw, and the thread is stopped before its picture is replaced or the window goes.
 */
#include "app/PictureExWnd.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string_view>

#include "foundation/clccftrc.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/resources.h"
#include "platform/kernel/event.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace {

// Signature and version take six bytes and the screen descriptor seven; the global colour table,
// if there is one, starts right after them.
constexpr size_t kHeaderSize = 13;
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImageDescriptor = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kApplicationLabel = 0xFF;
constexpr uint8_t kCommentLabel = 0xFE;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kPlainTextLabel = 0x01;
// Frames whose delay is below this many hundredths of a second are shown for 100 ms.
constexpr uint32_t kShortestDelay = 5;
constexpr uint32_t kShortDelayMs = 100;
constexpr int64_t kStopWaitMs = 5000;
constexpr int kPlaceholderSize = 1;

// Reads two bytes, low byte first: 2C 01 gives 300. It checks no bounds, so the caller must know
// that at + 1 lies inside the data.
int Word(std::span<const uint8_t> data, size_t at) { return data[at] | (data[at + 1] << 8); }

// Bytes, not entries: the low three bits n stand for 2^(n+1) colours of three bytes. 0xF7 gives 3
// << 8 = 768; with the top bit clear there is no table and the size is 0.
size_t ColourTableSize(uint8_t packed) { return (packed & 0x80) ? 3u << ((packed & 7) + 1) : 0; }

// The length of the data sub-blocks from `at`, their zero terminator included; nullopt past the end.
std::optional<size_t> SubBlocks(std::span<const uint8_t> data, size_t at) {
    // The bytes 02 4C 01 00 give 4: a count and its two bytes, then the terminator. The bound is
    // tested before each count is read, so BlockLength may pass an offset that already lies past
    // the end.
    size_t length = 0;
    for (;;) {
        if (at + length >= data.size()) return std::nullopt;
        const uint8_t count = data[at + length];
        length += 1 + count;
        if (count == 0) return length;
    }
}

// The length of the block at `at` (GIF89a); nullopt for an unknown block or one that runs past the end.
std::optional<size_t> BlockLength(std::span<const uint8_t> data, size_t at) {
    if (at >= data.size()) return std::nullopt;
    std::optional<size_t> length;
    if (data[at] == kTrailer) return 1;
    if (data[at] == kImageDescriptor) {
        // The flags at offset 9 are read next, so all ten bytes of the descriptor must be there.
        if (at + 10 > data.size()) return std::nullopt;
        // Descriptor, local colour table, and the one byte of LZW code size that stands before the
        // image's sub-blocks.
        const size_t fixed = 10 + ColourTableSize(data[at + 9]) + 1;
        const std::optional<size_t> blocks = SubBlocks(data, at + fixed);
        if (blocks) length = fixed + *blocks;
    } else if (data[at] == kExtension && at + 1 < data.size()) {
        switch (data[at + 1]) {
            case kApplicationLabel:
                if (const auto blocks = SubBlocks(data, at + 14)) length = 14 + *blocks;
                break;
            case kCommentLabel:
                if (const auto blocks = SubBlocks(data, at + 2)) length = 2 + *blocks;
                break;
            case kGraphicControlLabel:
                // A fixed size, with no sub-blocks walked; the check at the end still makes sure
                // that all eight bytes are present.
                length = 8;
                break;
            case kPlainTextLabel:
                if (const auto blocks = SubBlocks(data, at + 15)) length = 15 + *blocks;
                break;
            default:
                break;
        }
    }
    // Load reads fields of descriptors and control extensions without checks of its own. It can do
    // so because a block that does not fit whole is refused here.
    if (!length || at + *length > data.size()) return std::nullopt;
    return length;
}

// Where an image's own blocks lie: from its graphic control extension, when it has one, through the end of
// its image data.
struct ImageSpan {
    size_t begin = 0;
    size_t descriptor = 0;
    size_t end = 0;
    std::optional<size_t> control;
};

std::vector<ImageSpan> FindImages(std::span<const uint8_t> data, size_t start) {
    std::vector<ImageSpan> images;
    std::optional<size_t> control;
    size_t at = start;
    // An unknown or cut-off block ends the walk, but the images found before it are kept, so a
    // truncated file still shows its complete images.
    while (const std::optional<size_t> length = BlockLength(data, at)) {
        if (data[at] == kTrailer) break;
        if (data[at] == kExtension && data[at + 1] == kGraphicControlLabel) {
            control = at;
        } else if (data[at] == kImageDescriptor) {
            // The span starts at the control extension, so blocks between it and the descriptor
            // are copied too. The reset keeps one image's delay and disposal from passing to the
            // next.
            images.push_back({control.value_or(at), at, at + *length, control});
            control.reset();
        }
        at += *length;
    }
    return images;
}

}  // namespace

// What the window and its animation thread share.
struct CPictureExWnd::Surface {
    // Runs when the last holder lets go, which may be the animation thread. Each context goes
    // before the bitmap selected into it.
    ~Surface() {
        if (savedDc) platform::DeleteDC(savedDc);
        if (savedBitmap) platform::DeleteObject(savedBitmap);
        if (dc) platform::DeleteDC(dc);
        if (bitmap) platform::DeleteObject(bitmap);
    }

    // Draws a frame's picture into the bitmap, keeping first what a "restore to previous" frame covers.
    void Render(const Frame& frame) {
        std::lock_guard guard(mutex);
        RenderLocked(frame);
    }

    // The animation from its start: the bitmap cleared and the first frame drawn in one step, so that no
    // paint shows the picture empty between them.
    void Restart() {
        // The mutex is not recursive, so code that already holds it must call RenderLocked, not
        // Render.
        std::lock_guard guard(mutex);
        Fill(RECT{0, 0, width, height});
        if (!frames.empty() && frames.front().picture) RenderLocked(frames.front());
    }

    void RenderLocked(const Frame& frame) {
        // The area has to be saved before the picture covers it; Dispose puts it back once the
        // frame's time is over.
        if (frame.disposal == 3) {
            savedDc = platform::CreateCompatibleDC(dc);
            savedBitmap = platform::CreateCompatibleBitmap(dc, frame.width, frame.height);
            platform::SelectObject(savedDc, savedBitmap);
            platform::BitBlt(savedDc, 0, 0, frame.width, frame.height, dc, frame.left, frame.top, SRCCOPY);
        }
        // The target starts at 0,0 and not at the frame's left and top: the frame's own GIF still
        // carries that offset in its descriptor.
        platform::DrawPicture(dc, *frame.picture,
                              RECT{0, 0, frame.picture->width(), frame.picture->height()});
    }

    void Dispose(const Frame& frame) {
        std::lock_guard guard(mutex);
        // 2 clears the frame's rectangle to the background and 3 brings back what Render saved;
        // with other values the frame stays and the next one is drawn over it.
        if (frame.disposal == 2) {
            Fill(RECT{frame.left, frame.top, frame.left + frame.width, frame.top + frame.height});
        } else if (frame.disposal == 3 && savedDc) {
            platform::BitBlt(dc, frame.left, frame.top, frame.width, frame.height, savedDc, 0, 0, SRCCOPY);
            platform::DeleteDC(savedDc);
            platform::DeleteObject(savedBitmap);
            savedDc = nullptr;
            savedBitmap = nullptr;
        }
    }

    // The caller holds the mutex.
    void Fill(const RECT& rect) {
        const HBRUSH brush = platform::CreateSolidBrush(background);
        platform::FillRect(dc, &rect, brush);
        platform::DeleteObject(brush);
    }

    // Held for drawing through the contexts below, by the thread as well as by Draw and Paint.
    // PrepareSurface needs no lock, as nobody else has the surface yet.
    std::mutex mutex;
    // Null when the picture was loaded without a window; frames are then composed but nothing is
    // invalidated.
    HWND window = nullptr;
    int width = 0;
    int height = 0;
    COLORREF background = RGB(255, 255, 255);
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HDC savedDc = nullptr;
    HBITMAP savedBitmap = nullptr;
    // A copy of the window's list, so a thread that outlives Stop can go on reading it after
    // Unload has cleared the original.
    std::vector<Frame> frames;
    // Manual reset: a stop signalled while the thread is drawing is still set when it comes to its
    // next wait.
    std::shared_ptr<platform::Event> stop =
        std::make_shared<platform::Event>(platform::EventReset::Manual, false);
    std::atomic<bool> exit{false};
    std::atomic<bool> playing{false};
    std::atomic<int> current{-1};
};

// Unload comes first, since the thread invalidates the window that is destroyed after it.
CPictureExWnd::~CPictureExWnd() {
    Unload();
    DestroyObjectWindow();
}

// The size is only a placeholder; PrepareSurface gives the window the picture's size.
bool CPictureExWnd::Create(HWND parent, int x, int y) {
    return CreateObjectWindow({kClassName}, WS_CHILD | WS_VISIBLE | SS_CENTER,
                              {x, y, x + kPlaceholderSize, y + kPlaceholderSize}, parent);
}

bool CPictureExWnd::ProcessWindowMessage(UINT message, WPARAM, LPARAM, LRESULT& result) {
    result = 0;
    if (message == WM_PAINT) {
        Paint();
        return true;
    }
    if (message == WM_DESTROY) Stop();
    return false;
}

// When the resource is missing, the picture loaded before stays, because only the other overload
// unloads it.
bool CPictureExWnd::Load(int resourceId, std::u16string_view type) {
    const std::optional<std::vector<uint8_t>> data = platform::LoadResourceData(type, resourceId);
    if (!data || data->empty()) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"Load (resource): Error loading resource in gif control\n");
        return false;
    }
    return Load(*data);
}

bool CPictureExWnd::Load(std::span<const uint8_t> data) {
    // From here on the old picture is gone, even if the new data is refused. A failure further
    // down leaves no surface, so Draw returns false and Paint copies nothing.
    Unload();
    const auto signature = [&](std::string_view text, size_t at) {
        return data.size() >= at + text.size() &&
               std::equal(text.begin(), text.end(), data.begin() + static_cast<ptrdiff_t>(at));
    };
    if (data.size() < kHeaderSize || !signature("GIF", 0) || !(signature("87a", 3) || signature("89a", 3))) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"Load: Image not a gif\n");
        return false;
    }
    m_bIsGif = true;
    m_width = Word(data, 6);
    m_height = Word(data, 8);
    // With flags of 0xF7 the first block is at 13 + 768 = 781.
    const size_t start = kHeaderSize + ColourTableSize(data[10]);
    if (start > data.size()) return false;

    const std::vector<ImageSpan> images = FindImages(data, start);
    if (images.empty()) return false;
    if (images.size() == 1) {
        m_single = platform::DecodePicture(data);
        if (!m_single) return false;
    } else {
        // Each image becomes a GIF of its own: the header and global colour table, its blocks, a trailer.
        for (const ImageSpan& image : images) {
            std::vector<uint8_t> own(data.begin(), data.begin() + static_cast<ptrdiff_t>(start));
            own.insert(own.end(), data.begin() + static_cast<ptrdiff_t>(image.begin),
                       data.begin() + static_cast<ptrdiff_t>(image.end));
            own.push_back(kTrailer);
            Frame frame;
            frame.picture = platform::DecodePicture(own);
            if (!frame.picture) continue;  // a frame that does not decode is left out
            frame.left = Word(data, image.descriptor + 1);
            frame.top = Word(data, image.descriptor + 3);
            frame.width = Word(data, image.descriptor + 5);
            frame.height = Word(data, image.descriptor + 7);
            if (image.control) {
                frame.delay = Word(data, *image.control + 4);
                // Disposal is in bits 2 to 4: flags of 0x08 give 2, 0x0C give 3.
                frame.disposal = (data[*image.control + 3] >> 2) & 7;
            }
            m_frames.push_back(std::move(frame));
        }
        if (m_frames.empty()) return false;
    }
    return PrepareSurface();
}

bool CPictureExWnd::PrepareSurface() {
    if (m_hWnd) platform::SetWindowPos(m_hWnd, nullptr, 0, 0, m_width, m_height, SWP_NOMOVE | SWP_NOZORDER);
    auto surface = std::make_shared<Surface>();
    surface->window = m_hWnd;
    surface->width = m_width;
    surface->height = m_height;
    surface->frames = m_frames;
    surface->dc = platform::CreateCompatibleDC(nullptr);
    // Compatible with the screen: a fresh memory context would give a monochrome bitmap.
    surface->bitmap = platform::CreateCompatibleBitmap(nullptr, m_width, m_height);
    // On failure the local surface frees whatever was created, and m_surface stays empty.
    if (!surface->dc || !surface->bitmap) return false;
    platform::SelectObject(surface->dc, surface->bitmap);
    surface->background = platform::GetSysColor(COLOR_BTNFACE);
    const RECT all{0, 0, m_width, m_height};
    platform::FillRect(surface->dc, &all, platform::GetSysColorBrush(COLOR_MENU + 1));
    m_surface = std::move(surface);
    return true;
}

bool CPictureExWnd::Draw() {
    if (!m_surface) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"Calling draw on animated gif before it is initialized.\n");
        return false;
    }
    if (m_bIsGif && m_frames.size() >= 2) {
        Stop();
        // The first frame is there as the window first shows; the thread shows it for its delay and goes on.
        m_surface->Restart();
        if (m_hWnd) platform::InvalidateRect(m_hWnd, nullptr, false);
        try {
            // The thread gets its own reference to the surface and no pointer to this object, so
            // it can outlive the window object.
            m_thread = std::make_unique<platform::Thread>([surface = m_surface] { Animate(surface); });
        } catch (const std::exception&) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"Draw: Couldn't start a GIF animation thread\n");
            return false;
        }
        return true;
    }
    if (!m_single) return false;
    {
        std::lock_guard guard(m_surface->mutex);
        if (!platform::DrawPicture(m_surface->dc, *m_single,
                                   RECT{0, 0, m_single->width(), m_single->height()}))
            return false;
    }
    if (m_hWnd) platform::InvalidateRect(m_hWnd, nullptr, false);
    return true;
}

// Each round draws a frame, waits out its delay, disposes of it and moves on.
void CPictureExWnd::Animate(const std::shared_ptr<Surface>& surface) {
    Surface& s = *surface;
    s.playing = true;
    size_t index = 0;
    // Draw drew the first frame, and each pass round the frames begins with it drawn.
    bool drawn = true;
    while (!s.exit) {
        const Frame& frame = s.frames[index];
        if (frame.picture && !drawn) {
            s.Render(frame);
            if (s.window) platform::InvalidateRect(s.window, nullptr, false);
        }
        drawn = false;
        s.current = static_cast<int>(index);
        // Compared and multiplied unsigned: a frame without a delay (-1) waits until the animation stops.
        const auto delay = static_cast<uint32_t>(frame.delay);
        // A delay of 4 gives 100 ms, 5 gives 50 ms. For -1 the product wraps to 4294967286 ms,
        // about 49 days.
        const uint32_t waitMs = delay < kShortestDelay ? kShortDelayMs : delay * 10;
        // Leaving before Dispose keeps the last frame shown in the bitmap.
        if (s.stop->Wait(waitMs) || s.exit) break;
        s.Dispose(frame);
        if (++index == s.frames.size()) {
            index = 0;
            s.Restart();
            // Restart has drawn frame 0 already. Rendering it again would, for disposal 3, save an
            // area that already contains the frame.
            drawn = true;
            if (s.window) platform::InvalidateRect(s.window, nullptr, false);
        }
    }
    s.playing = false;
}

void CPictureExWnd::Stop() {
    if (!m_thread) return;
    m_surface->exit = true;
    m_surface->stop->Set();
    // A thread that does not end in time is left to end by itself with what it draws with; the picture is
    // then gone for this window.
    const bool ended = m_thread->Join(kStopWaitMs);
    if (!ended) m_thread->Abandon();
    m_thread.reset();
    if (!ended) {
        m_surface.reset();
        return;
    }
    // The thread has ended, so both signals can be cleared; left set, they would end the next
    // animation at once.
    m_surface->stop->Reset();
    m_surface->exit = false;
}

void CPictureExWnd::Unload() {
    // Must come before the surface is released, as Stop signals the thread through it.
    Stop();
    m_surface.reset();
    m_frames.clear();
    m_single.reset();
    m_bIsGif = false;
    m_width = m_height = 0;
}

void CPictureExWnd::Paint() {
    platform::PAINTSTRUCT paint;
    if (!platform::BeginPaint(m_hWnd, &paint)) return;
    if (m_surface) {
        std::lock_guard guard(m_surface->mutex);
        platform::BitBlt(paint.hdc, 0, 0, m_width, m_height, m_surface->dc, 0, 0, SRCCOPY);
    }
    // Reached with or without a picture, so that each successful BeginPaint is matched.
    platform::EndPaint(m_hWnd, &paint);
}

// Set by the thread itself, so it can still be false just after Draw returns.
bool CPictureExWnd::IsPlaying() const { return m_surface && m_surface->playing; }

// -1 without a surface or before the thread has reached its first frame; after a normal stop the
// last index remains.
int CPictureExWnd::CurrentFrame() const { return m_surface ? m_surface->current.load() : -1; }
