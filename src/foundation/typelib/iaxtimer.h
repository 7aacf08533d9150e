// IAxTimer, the interface of the performance timer (coclass AxTimer): the objects that carry out a user's
// operations report named stages to it, and it appends a timing report to a text file. The application
// creates the timer by CLSID when its object info asks for timing, hands it to the command manager and
// to the page's script; nothing registers the class for creation from outside.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/guid.h"

inline constexpr CLSID CLSID_AxTimer = platform::MakeGuid("{EC6942AA-3FC2-4664-A7F5-34ABDE30B66D}");

// Every method answers S_OK except for a null out-pointer (E_POINTER) and the argument checks its comment
// names. The I2 results of the Time* methods are 1 when the stage was taken and 0 when it did not fit the
// operation in progress.
struct IAxTimer : platform::Interface<IDispatch, "{0BD18E3F-F4C8-471D-BCF8-A4EAB9869560}"> {
    // Writes the report text to the output file and empties it; 1 when it was written.
    virtual HRESULT GetTimerAnalysis(int16_t* written) = 0;
    // Takes the operations to time from an encoded property set; its "plg" names the output file.
    virtual HRESULT CreateTimerHookMap(const BSTR& encodedSet, int16_t* created) = 0;
    virtual HRESULT TimeGeneric(const BSTR& stage, int16_t* result) = 0;
    virtual HRESULT TimeGotoView(const BSTR& view, const BSTR& stage, int16_t* result) = 0;
    virtual HRESULT TimeInvokeMethod(const BSTR& view, const BSTR& applet, const BSTR& method,
                                     const BSTR& stage, int16_t* result) = 0;
    virtual HRESULT TimePopupApplet(const BSTR& applet, const BSTR& stage, int16_t* result) = 0;
    virtual HRESULT TimeServerNotification(const BSTR& stage, int16_t* result) = 0;
    virtual HRESULT TimePopulateApplet(const BSTR& applet, const BSTR& stage, int16_t* result) = 0;
    virtual HRESULT TimeRefreshView(const BSTR& view, const BSTR& applet, const BSTR& stage,
                                    int16_t* result) = 0;
    virtual HRESULT ShowTotal() = 0;
    virtual HRESULT SetSessionId(const BSTR& sessionId) = 0;
    virtual HRESULT SetViewInfos(const BSTR& cacheMode, int32_t cacheable) = 0;
    virtual HRESULT AddGotoViewFrame(const BSTR& frame, const BSTR& view) = 0;
    virtual HRESULT TimeGotoViewHaveLayout(const BSTR& frame) = 0;
    // E_INVALIDARG for a name that is not a plain file name.
    virtual HRESULT SetOutputFileName(const BSTR& fileName) = 0;
    // The application, asked for its automation interface; E_INVALIDARG for null.
    virtual HRESULT SetApplication(IUnknown* application) = 0;

    static const platform::DispatchTable& TypeInfo();
};
