// The events a web browser object fires to the objects that listen to it (DWebBrowserEvents2), and the
// connection points through which a listener is attached: the browser offers a connection point per event
// interface, a listener's IDispatch is advised on it and the browser calls its Invoke with the event's
// dispid and parameters (last first, the by-reference ones as VT_BYREF). The ids are the model's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

struct IConnectionPoint : platform::Interface<IUnknown, "{0C3D0A41-6E6B-4A4E-9E0C-5F52B6D7A301}"> {
    // `cookie` names the connection for Unadvise.
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
};

struct IConnectionPointContainer : platform::Interface<IUnknown, "{4B8D2E58-0F07-4E0E-8A3B-1C1A61E2A7C2}"> {
    // CONNECT_E_NOCONNECTION for an event interface the object does not fire.
    virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) = 0;
};

inline constexpr IID DIID_DWebBrowserEvents2 = platform::MakeGuid("{5E0B9D8C-2A73-4C39-9F1E-8F6A0D3B2C14}");

// Event dispids and their parameters, as the listener receives them (first to last).
// (browser IDispatch, URL, flags, target frame name, post data, headers, cancel VARIANT_BOOL); all but the
// browser by reference
inline constexpr DISPID DISPID_BEFORENAVIGATE2 = 250;
// (browser IDispatch, URL by reference)
inline constexpr DISPID DISPID_NAVIGATECOMPLETE2 = 252;
inline constexpr DISPID DISPID_DOCUMENTCOMPLETE = 259;
inline constexpr DISPID DISPID_DOWNLOADBEGIN = 106;
inline constexpr DISPID DISPID_DOWNLOADCOMPLETE = 104;
// (browser IDispatch, URL, target frame name, status code, cancel VARIANT_BOOL); all but the browser by
// reference
inline constexpr DISPID DISPID_NAVIGATEERROR = 271;
// (active document VARIANT_BOOL, cancel VARIANT_BOOL), both by reference
inline constexpr DISPID DISPID_FILEDOWNLOAD = 270;

// The status of a navigation error without an HTTP status (no server answered, the page could not be
// taken): the browser's own code.
inline constexpr int32_t kNavigationStatusDownloadFailed = static_cast<int32_t>(0x800C0008);

namespace platform {

// One connection point of an object: the listeners advised on it, each reached through its IDispatch.
class ConnectionPoint final : public IConnectionPoint {
public:
    static ComPtr<ConnectionPoint> Create();

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    // A listener without IDispatch is refused (CONNECT_E_CANNOTCONNECT).
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;

    // Calls every listener advised when the event starts with the parameters given first to last. A
    // listener may be unadvised, or the firing object let go, by an earlier listener's handler.
    void Fire(DISPID dispid, std::span<const VARIANT> parameters);

private:
    ConnectionPoint() = default;
    ~ConnectionPoint() = default;

    std::atomic<uint32_t> refs_{1};
    std::map<DWORD, ComPtr<IDispatch>> sinks_;
    DWORD nextCookie_ = 1;
};

// The DWebBrowserEvents2 events of one top-level web browser: its connection point, and the events fired
// through it, each for the browser object of the window the event is about (the top window's web browser,
// or the browser object of one of its frames) and the frame name a frame's events carry.
class BrowserEventSource {
public:
    BrowserEventSource();

    IConnectionPoint* Point() const { return point_.Get(); }

    // True when a listener cancelled the navigation.
    bool BeforeNavigate2(IDispatch* browser, std::u16string_view url, std::u16string_view targetFrame);
    void NavigateComplete2(IDispatch* browser, std::u16string_view url);
    void DocumentComplete(IDispatch* browser, std::u16string_view url);
    void DownloadBegin();
    void DownloadComplete();
    void NavigateError(IDispatch* browser, std::u16string_view url, std::u16string_view targetFrame,
                       int32_t status);
    // A navigation has its answer: a page about to replace its window's document (`activeDocument`), or a
    // file to save, which leaves the window's document as it was. True when a listener cancelled it.
    bool FileDownload(bool activeDocument);

private:
    ComPtr<ConnectionPoint> point_;
};

}  // namespace platform
