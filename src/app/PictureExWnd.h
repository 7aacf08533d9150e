// CPictureExWnd: the cancel dialog's animated progress picture, a child window of class "PICTUREEXWND". It
// splits an animated GIF into its frames, each rebuilt as a GIF of its own and decoded by the platform's
// picture loader, and plays them on a thread of its own: each frame is drawn into an offscreen bitmap, shown
// for its delay and disposed of as its graphic control extension says, and the window paints that bitmap.
// A picture of one image is drawn once, without a thread.
//
// The frames, the offscreen bitmap and the stop signal live in a record that the animation thread holds
// too, so a thread that does not stop within its bound may be left to end by itself. Drawing into the
// bitmap and painting from it take turns under the record's lock. The delays are waited on the platform's
// clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/gdi/gdi_types.h"
#include "platform/gdi/picture.h"
#include "platform/kernel/thread.h"
#include "platform/ui/window_impl.h"
#include "platform/ui/wintypes.h"

class CPictureExWnd final : public platform::WindowImpl {
public:
    static constexpr std::u16string_view kClassName = u"PICTUREEXWND";

    // One image of an animated GIF.
    struct Frame {
        std::shared_ptr<const platform::Picture> picture;  // the image on the logical screen
        int width = 0;
        int height = 0;
        int left = 0;
        int top = 0;
        int delay = -1;  // hundredths of a second; -1 without a graphic control extension
        int disposal = 0;
    };

    CPictureExWnd() = default;
    // Stops the animation and destroys the window.
    ~CPictureExWnd() override;
    CPictureExWnd(const CPictureExWnd&) = delete;
    CPictureExWnd& operator=(const CPictureExWnd&) = delete;

    // The window, a child of the parent at (x, y) with style WS_CHILD | WS_VISIBLE | SS_CENTER and a
    // placeholder size; Load gives it the picture's size.
    bool Create(HWND parent, int x, int y);
    HWND GetWindow() const { return m_hWnd; }

    // A GIF (or a picture of another format the loader knows) from the module's resources, or from bytes.
    bool Load(int resourceId, std::u16string_view type);
    bool Load(std::span<const uint8_t> data);
    // Shows the loaded picture: plays an animation on its thread, or draws a still picture once.
    bool Draw();
    // Ends the animation thread, waiting at most 5000 ms.
    void Stop();

    // What was loaded.
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const std::vector<Frame>& GetFrames() const { return m_frames; }
    bool IsPlaying() const;
    // The frame the animation shows now; -1 before it starts.
    int CurrentFrame() const;

private:
    struct Surface;

    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    static void Animate(const std::shared_ptr<Surface>& surface);
    void Unload();
    bool PrepareSurface();
    void Paint();

    bool m_bIsGif = false;
    int m_width = 0;
    int m_height = 0;
    std::shared_ptr<const platform::Picture> m_single;
    std::vector<Frame> m_frames;
    std::shared_ptr<Surface> m_surface;
    std::unique_ptr<platform::Thread> m_thread;
};
