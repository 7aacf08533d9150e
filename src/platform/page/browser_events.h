// The events a web browser object fires to the objects that listen to it (DWebBrowserEvents2), and the
// connection points through which a listener is attached: the browser offers a connection point per event
// interface, a listener's IDispatch is advised on it and the browser calls its Invoke with the event's
// dispid and parameters (last first, the by-reference ones as VT_BYREF). The ids are the model's own.
#pragma once

#include <cstdint>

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
// (browser IDispatch, URL, flags, target frame name, post data, headers, cancel VARIANT_BOOL), all by
// reference
inline constexpr DISPID DISPID_BEFORENAVIGATE2 = 250;
// (browser IDispatch, URL)
inline constexpr DISPID DISPID_NAVIGATECOMPLETE2 = 252;
inline constexpr DISPID DISPID_DOCUMENTCOMPLETE = 259;
inline constexpr DISPID DISPID_DOWNLOADBEGIN = 106;
inline constexpr DISPID DISPID_DOWNLOADCOMPLETE = 104;
// (browser IDispatch, URL, target frame name, status code, cancel VARIANT_BOOL)
inline constexpr DISPID DISPID_NAVIGATEERROR = 271;
// (active document VARIANT_BOOL, cancel VARIANT_BOOL), both by reference
inline constexpr DISPID DISPID_FILEDOWNLOAD = 270;
