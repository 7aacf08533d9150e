// IKXApp: the application's custom interface, through which native controls, the command manager and test
// tools reach the application. Declared here with the members the lower subsystems use so far; the
// application object, which implements it, completes it in slot order (the IKXObjectBase methods first).
#pragma once

#include "foundation/typelib/iaxlocale.h"
#include "platform/com/unknown.h"

struct IKXApp : platform::Interface<IUnknown, "{06275D0B-9284-4D13-8439-1E72D2D84F49}"> {
    // 0x10: the locale object's IAxLocale with a reference added; E_FAIL while no locale exists.
    virtual HRESULT GetLocale(IAxLocale** locale) = 0;
};
