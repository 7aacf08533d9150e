#include "platform/page/layout_view.h"

#include <map>
#include <mutex>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi.h"
#include "platform/page/browser.h"
#include "platform/page/window.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"

namespace platform {

namespace {

UINT RelayoutMessage() {
    static const UINT message = RegisterWindowMessage(u"KarvelPageRelayout");
    return message;
}

// The views by the tab window they took over, for the window procedure to find its view.
struct ViewRegistry {
    std::mutex mutex;
    std::map<HWND, PageView*> views;
};

ViewRegistry& Registry() {
    static ViewRegistry registry;
    return registry;
}

PageView* FindView(HWND hwnd) {
    ViewRegistry& registry = Registry();
    std::lock_guard guard(registry.mutex);
    const auto found = registry.views.find(hwnd);
    return found == registry.views.end() ? nullptr : found->second;
}

SIZE ClientSize(HWND hwnd) {
    RECT client;
    if (!GetClientRect(hwnd, &client)) return {};
    return {client.right - client.left, client.bottom - client.top};
}

// Paints what is waiting to be painted in the window and in every window below it.
void UpdateWindowTree(HWND hwnd) {
    UpdateWindow(hwnd);
    EnumChildWindows(hwnd, [](HWND child) {
        UpdateWindow(child);
        return true;
    });
}

}  // namespace

std::unique_ptr<PageView> PageView::Create(WebBrowser& webBrowser) {
    const HWND tab = webBrowser.TabHandle();
    if (!tab || !IsWindow(tab)) return nullptr;
    std::unique_ptr<PageView> view(new PageView(webBrowser, tab));
    {
        ViewRegistry& registry = Registry();
        std::lock_guard guard(registry.mutex);
        registry.views[tab] = view.get();
    }
    view->previousProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(tab, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&PageView::TabWindowProc)));
    view->PageChanged();
    return view;
}

PageView::PageView(WebBrowser& webBrowser, HWND tab) : webBrowser_(webBrowser), tab_(tab) {}

PageView::~PageView() { Detach(); }

void PageView::Detach() {
    if (!tab_) return;
    {
        ViewRegistry& registry = Registry();
        std::lock_guard guard(registry.mutex);
        registry.views.erase(tab_);
    }
    // Only our own procedure is taken out; one that subclassed the window after us stays.
    if (IsWindow(tab_) &&
        GetWindowLongPtr(tab_, GWL_WNDPROC) == reinterpret_cast<LONG_PTR>(&PageView::TabWindowProc))
        SetWindowLongPtr(tab_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc_));
    tab_ = nullptr;
}

void PageView::PageChanged() {
    if (changePending_ || !tab_) return;
    changePending_ = PostMessage(tab_, RelayoutMessage(), 0, 0);
}

void PageView::LayOutIfChanged() {
    if (changePending_) LayOut();
}

void PageView::LayOut() {
    changePending_ = false;
    if (!tab_) return;
    layout_ = std::make_unique<PageLayout>(webBrowser_.TopWindow(), ClientSize(tab_), images_);
    // Placing a control can run its code, which may change the page: that only asks for the next layout.
    layout_->PlaceObjects();
    InvalidateRect(tab_, nullptr, false);
}

LRESULT PageView::TabWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    PageView* view = FindView(hwnd);
    if (!view) return DefWindowProc(hwnd, message, wParam, lParam);
    const WNDPROC previous = view->previousProc_;
    if (message == RelayoutMessage()) {
        if (view->changePending_) view->LayOut();
        return 0;
    }
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // the page paints every pixel
        case WM_PAINT: {
            PAINTSTRUCT paint;
            if (!BeginPaint(hwnd, &paint)) return 0;
            if (view->layout_) view->layout_->Paint(paint.hdc);
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_SIZE: {
            const LRESULT result = CallWindowProc(previous, hwnd, message, wParam, lParam);
            view->LayOut();
            return result;
        }
        case WM_NCDESTROY:
            view->Detach();
            return CallWindowProc(previous, hwnd, message, wParam, lParam);
        default:
            return CallWindowProc(previous, hwnd, message, wParam, lParam);
    }
}

bool WriteBrowserWindowToPng(WebBrowser& webBrowser, const std::filesystem::path& file) {
    if (PageView* view = webBrowser.ShowPage(); view && view->TabWindow()) {
        if (!view->Layout()) view->LayOut();
        view->LayOutIfChanged();
        UpdateWindowTree(view->TabWindow());
        return WriteWindowToPng(view->TabWindow(), file);
    }
    Window& top = webBrowser.TopWindow();
    const WindowGeometry& geometry = top.Geometry();
    const SIZE size{std::max(geometry.width, 1), std::max(geometry.height, 1)};
    PageImages images;
    const PageLayout layout(top, size, images);
    UniqueGdiObject<HBITMAP> bitmap(CreateBitmapFrom(Bitmap(size.cx, size.cy)));
    UniqueDC dc(CreateCompatibleDC(nullptr));
    {
        ScopedSelectObject select(dc.get(), bitmap.get());
        layout.Paint(dc.get());
    }
    const std::shared_ptr<Bitmap> pixels = GetBitmapPixels(bitmap.get());
    return pixels && WritePng(*pixels, file);
}

}  // namespace platform
