// IKXCoDetect: the control (coclass CKXCoDetect) through which page script learns whether it runs in a given
// browser window and tab, and so whether a second window or tab is in use.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"

struct IKXCoDetect : platform::Interface<IDispatch, "{85DD0611-0953-4D5E-B4A9-421A88AB7F6C}"> {
    // The handles are compared as signed decimal text, exactly.
    virtual HRESULT CheckMultipleBrowser(const BSTR& browserHandle, const BSTR& tabHandle,
                                         VARIANT_BOOL* same) = 0;

    static const platform::DispatchTable& TypeInfo();
};
