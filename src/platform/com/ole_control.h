// The OLE interfaces through which a control and the document that hosts it meet: the host's client site
// of the control, the container the site belongs to (the document), and the control's own IOleObject,
// through which the host hands it the site. Only the members the system calls are declared.
#pragma once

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
