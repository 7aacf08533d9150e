// The OLE interfaces through which a control and the document that hosts it meet: the host's client site
// of the control, the container the site belongs to (the document), the control's own IOleObject,
// through which the host hands it the site, and its IOleInPlaceObject, through which the page's layout
// moves its window, and its IOleInPlaceActiveObject, to which the browser offers keys and the activation
// of its window. Only the members the system calls are declared.
#pragma once

#include "platform/base/geometry.h"
#include "platform/com/unknown.h"
#include "platform/ui/wintypes.h"

struct MSG;

struct IOleContainer : platform::Interface<IUnknown, "{0000011B-0000-0000-C000-000000000046}"> {};

struct IOleClientSite : platform::Interface<IUnknown, "{00000118-0000-0000-C000-000000000046}"> {
    // The document that holds the control; it also answers IHTMLDocument2.
    virtual HRESULT GetContainer(IOleContainer** container) = 0;
};

struct IOleObject : platform::Interface<IUnknown, "{00000112-0000-0000-C000-000000000046}"> {
    // A null site takes the control out of its host.
    virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
};

struct IOleInPlaceObject : platform::Interface<IUnknown, "{00000113-0000-0000-C000-000000000046}"> {
    // The control's window (IOleWindow's member); E_FAIL while it has none.
    virtual HRESULT GetWindow(HWND* window) = 0;
    // The control's window goes to `position`, in the client coordinates of the site's window; `clip` is
    // the part of it that the page shows. An empty position hides the control.
    virtual HRESULT SetObjectRects(const RECT& position, const RECT& clip) = 0;
};

// IOleInPlaceObject::GetWindow of a control whose window is `hwnd` (null while it has none).
inline HRESULT AnswerControlWindow(HWND hwnd, HWND* window) {
    if (!window) return E_POINTER;
    *window = hwnd;
    return hwnd ? S_OK : E_FAIL;
}

// The browser offers each key for a window of an in-place control to the control before it dispatches
// the key, so that a control can keep keys from the page or carry out shortcuts of its own, and tells the
// control that has the focus when the browser's window loses or regains the activation.
struct IOleInPlaceActiveObject : platform::Interface<IUnknown, "{DCA3BEC9-8325-4B7B-AE48-64381623A056}"> {
    // S_OK when the control handled the key (it is not dispatched again), S_FALSE when it left it.
    virtual HRESULT TranslateAccelerator(MSG* message) = 0;
    // The browser's frame window was activated (true) or deactivated (false).
    virtual HRESULT OnFrameWindowActivate(bool activate) = 0;
};
