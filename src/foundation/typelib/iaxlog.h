// IAxLog, the dispatch interface of the client log (coclass AxLog): script appends text and property sets
// to a per-user log file that the registry switches on. Nothing in the client creates the class; it is
// there for script that wants it, created by CLSID once something registers its creator.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/guid.h"
#include "platform/com/variant.h"

inline constexpr CLSID CLSID_AxLog = platform::MakeGuid("{1C5F12C3-E960-479C-A1BB-4915AFC080BA}");

struct IAxLog : platform::Interface<IDispatch, "{3797B65D-512C-4684-A6DF-9E37C3C8197B}"> {
    // Whether the registry switches the log on; creates the client log's key when it is missing.
    virtual HRESULT GetClientLogState(VARIANT_BOOL* enabled) = 0;
    // Appends the header, the time and the decoded set; E_FAIL when the log file cannot be opened.
    virtual HRESULT LogPropSet(const BSTR& header, const BSTR& encodedSet, const BSTR& pathValueName) = 0;
    // Appends the time and the text; E_FAIL when the log file cannot be opened.
    virtual HRESULT LogStr(const BSTR& text, const BSTR& pathValueName) = 0;
    virtual HRESULT InitializeClientLog(VARIANT_BOOL* initialized) = 0;

    static const platform::DispatchTable& TypeInfo();
};
