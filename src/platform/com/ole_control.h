// The OLE interfaces through which a control and the document that hosts it meet: the host's client site
// of the control, the container the site belongs to (the document), the control's own IOleObject,
// through which the host hands it the site, and its IOleInPlaceObject, through which the page's layout
// moves its window. Only the members the system calls are declared.
#pragma once

#include "platform/base/geometry.h"
#include "platform/com/unknown.h"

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
    // The control's window goes to `position`, in the client coordinates of the site's window; `clip` is
    // the part of it that the page shows. An empty position hides the control.
    virtual HRESULT SetObjectRects(const RECT& position, const RECT& clip) = 0;
};
