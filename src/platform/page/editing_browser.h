// The browser control that a host window creates for editing HTML in place, as a rich-text box does: a
// window of the control-hosting class ("AtlAxWin71") whose text is "about:blank" creates it over an empty
// document, with the child windows "Shell Embedding", "Shell DocObject View" and "Internet
// Explorer_Server" (the last shows the document and takes the keys). The host carries the ambient
// settings its owner gives (context menu, background colour, an extra ambient-property dispatch); the
// control re-reads the download-control setting from that dispatch when told it changed, and reports its
// document as ready once the message loop comes round after creation.
//
// The control's document is edited through an HtmlEditor: it runs no script and hosts no object.
#pragma once

#include <map>
#include <memory>

#include "platform/com/com_ptr.h"
#include "platform/com/ole_control.h"
#include "platform/gdi/gdi_types.h"
#include "platform/page/browser_services.h"
#include "platform/page/html_editor.h"
#include "platform/page/page_object.h"
#include "platform/ui/wintypes.h"

// The host window's ambient settings.
struct IAxWinAmbientDispatchEx : platform::Interface<IDispatch, "{0861F929-6934-4E3D-9763-7B6FD4B82644}"> {
    virtual HRESULT put_AllowContextMenu(VARIANT_BOOL allow) = 0;
    virtual HRESULT get_AllowContextMenu(VARIANT_BOOL* allow) = 0;
    virtual HRESULT put_BackColor(COLORREF color) = 0;
    virtual HRESULT get_BackColor(COLORREF* color) = 0;
    // A dispatch asked for the ambient properties the host itself does not answer.
    virtual HRESULT SetAmbientDispatch(IDispatch* dispatch) = 0;
};

struct IOleControl : platform::Interface<IUnknown, "{57002A62-D131-40AB-B126-E013961F18B7}"> {
    // The host's ambient property `dispid` changed: the control reads it again.
    virtual HRESULT OnAmbientPropertyChange(DISPID dispid) = 0;
};

// What a browser control tells those who listen to it.
struct IWebBrowserEvents : platform::Interface<IUnknown, "{A23EBAF2-687F-4780-AB34-AA6C69753421}"> {
    virtual void DocumentComplete() = 0;
    // The document's selection, its text or their formats changed: told once the message loop comes round
    // after one or more changes.
    virtual void SelectionChange() = 0;
};

struct IWebBrowserEventSource : platform::Interface<IUnknown, "{5E0C4E22-7B8E-4C55-9C0B-3C4F2B1A6D17}"> {
    virtual HRESULT Advise(IWebBrowserEvents* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
};

namespace platform {

inline constexpr DISPID DISPID_AMBIENT_DLCONTROL = -5512;
inline constexpr std::u16string_view kControlHostClass = u"AtlAxWin71";

class Browser;
class PageLayout;

// Registers the host window class (once per process; later calls do nothing). Every control-hosting window
// of the process is of this one class, as class names are the process's: a host over "about:blank" creates
// the editing browser, any other keeps the control window put into it filling its client area.
void RegisterControlHostClass();
// The control a host window created, and the host object with its ambient settings.
HRESULT AxHostGetControl(HWND host, IUnknown** control);
HRESULT AxHostGetHost(HWND host, IUnknown** hostObject);

class EditingBrowser final : public IWebBrowser2,
                             public IOleCommandTarget,
                             public IOleControl,
                             public IOleInPlaceActiveObject,
                             public IWebBrowserEventSource {
public:
    // A control over "about:blank" inside `host`, with its three windows; `ambient` answers the host's
    // ambient properties.
    static ComPtr<EditingBrowser> Create(HWND host, IAxWinAmbientDispatchEx& ambient);
    // The host window goes: the editor lets the document go and the listeners are dropped.
    void Close();

    HtmlEditor& Editor() const { return *editor_; }
    HWND ServerWindow() const { return server_; }
    // The download-control flags read last (0 before the first read).
    int32_t DownloadControl() const { return downloadControl_; }
    // Reports the document as ready (once).
    void FireDocumentComplete();
    // Reports the changes of the document's selection made since the last report.
    void FireSelectionChange();
    // Fits the windows to the host's client area.
    void Resize();

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override;
    HRESULT GetTypeInfoCount(uint32_t* count) override { return AnswerNoTypeInfo(count); }
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override {
        return AnswerNoNames(names, dispids);
    }
    HRESULT Invoke(DISPID, uint16_t, DISPPARAMS&, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

    HRESULT get_HWND(HWND* window) override;
    HRESULT get_Document(IDispatch** document) override;
    HRESULT get_LocationURL(BSTR* url) override;
    HRESULT Exec(const GUID* group, DWORD id, DWORD options, VARIANT* in, VARIANT* out) override;
    HRESULT OnAmbientPropertyChange(DISPID dispid) override;
    HRESULT TranslateAccelerator(MSG* message) override;
    // The document keeps its own focus across the activation of the window around it.
    HRESULT OnFrameWindowActivate(bool /*activate*/) override { return S_OK; }
    HRESULT Advise(IWebBrowserEvents* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;

private:
    EditingBrowser(HWND host, IAxWinAmbientDispatchEx& ambient);
    ~EditingBrowser();
    static LRESULT ServerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Paint(HWND hwnd);
    void PaintSelection(HDC hdc, const PageLayout& layout, const RECT& area, bool caret) const;

    RefCount refs_;
    HWND host_;
    IAxWinAmbientDispatchEx* ambient_;  // the host object outlives its control
    std::shared_ptr<Browser> browser_;
    ComPtr<HtmlEditor> editor_;
    HWND embedding_ = nullptr;
    HWND view_ = nullptr;
    HWND server_ = nullptr;
    int32_t downloadControl_ = 0;
    bool ready_ = false;
    // A change of the selection waits in the server window's queue.
    bool selectionChangePosted_ = false;
    std::map<DWORD, ComPtr<IWebBrowserEvents>> sinks_;
    DWORD nextCookie_ = 1;
};

}  // namespace platform
