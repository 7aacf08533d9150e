// The browser around the page, as a control or the page's own code reaches it: the service provider of a
// document or a control's site, the web browser object of a top-level window (its window handle, its
// document), the command target that takes browser commands such as the begin and end of a user action, and
// the window of the browser's tab. The ids of our interfaces and services are the model's own.
#pragma once

#include <cstdint>

#include "platform/base/hresult.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/ui/wintypes.h"

struct IServiceProvider : platform::Interface<IUnknown, "{601B505C-469F-483C-A45D-8AA573AA4172}"> {
    // The service's object asked for `iid`; E_NOINTERFACE for a service the provider does not offer.
    virtual HRESULT QueryService(const GUID& service, const IID& iid, void** object) = 0;
};

struct IOleWindow : platform::Interface<IUnknown, "{3E85A5BD-382B-4ED9-939F-20DF44F160AF}"> {
    virtual HRESULT GetWindow(HWND* window) = 0;
};

struct IOleCommandTarget : platform::Interface<IUnknown, "{63C8B962-6D63-4837-B1C4-DFC6F2F023C4}"> {
    // Runs command `id` of the command group (null for the standard group). `in` and `out` may be null.
    virtual HRESULT Exec(const GUID* group, DWORD id, DWORD options, VARIANT* in, VARIANT* out) = 0;
};

struct IWebBrowser2 : platform::Interface<IDispatch, "{EF6E739F-8DA5-497E-AA0A-C7A9A24441ED}"> {
    // The top-level window of the browser.
    virtual HRESULT get_HWND(HWND* window) = 0;
    virtual HRESULT get_Document(IDispatch** document) = 0;
    virtual HRESULT get_LocationURL(BSTR* url) = 0;
};

// Services a document or a control's site answers.
inline constexpr GUID SID_STopLevelBrowser = platform::MakeGuid("{9FA8554A-4756-437A-86D2-B7C4B5A8D339}");
inline constexpr GUID SID_SWebBrowserApp = platform::MakeGuid("{E4051C9B-868E-4C04-86B5-4D07CE608ACE}");
inline constexpr GUID SID_SShellBrowser = platform::MakeGuid("{85735E6C-3763-47A1-9152-E0E9F28BD89A}");

// The command group of the HTML engine, and the commands that bracket a user action: between them the
// browser lets script do what only a user may (open a window, follow a link) without blocking it.
inline constexpr GUID CGID_MSHTML = platform::MakeGuid("{DE4BA900-59CA-11CF-9592-444553540000}");
inline constexpr DWORD IDM_BEGINUSERACTION = 2432;
inline constexpr DWORD IDM_ENDUSERACTION = 2433;

inline constexpr DWORD OLECMDEXECOPT_DODEFAULT = 0;
