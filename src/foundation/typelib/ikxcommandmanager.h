// IKXCommandManager: the command manager (coclass CoCommandManager), through which keyboard accelerators,
// barcode input, menu commands, the client's busy state and the top browser's events reach the
// application. There is one per browser thread that shows application pages.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"

struct IKXApp;
struct IKXAppScript;
struct IKXExtObject;
struct IKXPropertySet;

// Flags typed int16_t or int32_t count as set when non-zero. CanInvokeCommand and InvokeCommand answer 1 or
// 0, not VARIANT_TRUE.
struct IKXCommandManager : platform::Interface<IDispatch, "{33613B2B-21A9-4AD5-855A-193087396B42}"> {
    virtual HRESULT CancelEvent() = 0;
    virtual HRESULT Enable(int16_t enable) = 0;
    virtual HRESULT SetAccelerator(int16_t key, int16_t shift, int16_t ctrl, int16_t alt) = 0;
    virtual HRESULT SetupBarcode(int16_t beginKey, int16_t beginShift, int16_t beginCtrl, int16_t beginAlt,
                                 int16_t endKey, int16_t endShift, int16_t endCtrl, int16_t endAlt,
                                 IDispatch* barcodeToolbar, const BSTR& callbackMethod) = 0;
    virtual HRESULT CanInvokeCommand(const BSTR& command, VARIANT_BOOL* canInvoke) = 0;
    virtual HRESULT GetCommandState(const BSTR& command, IKXPropertySet** state) = 0;
    virtual HRESULT InvokeCommand(const BSTR& command, VARIANT_BOOL* invoked) = 0;
    virtual HRESULT PrepareAppletMenu(const BSTR& applet, IKXPropertySet** menu) = 0;
    virtual HRESULT PrepareGlobalMenu(IKXPropertySet** menu) = 0;
    virtual HRESULT ProcessAccelerator(int32_t key, VARIANT_BOOL shift, VARIANT_BOOL ctrl,
                                       VARIANT_BOOL alt) = 0;
    // Updates the item states of the caller's menu set in place.
    virtual HRESULT ProcessMenu(IKXPropertySet* menu) = 0;
    virtual HRESULT ProcessNotifications(IKXPropertySet* notifications) = 0;
    virtual HRESULT Initialize(IKXApp* application, VARIANT_BOOL isInPopup) = 0;
    virtual HRESULT UpdateBatchMethods(IKXPropertySet* methods) = 0;
    virtual HRESULT GetInitializationInfo(IKXPropertySet** info) = 0;
    // `menuCommand` may be left out.
    virtual HRESULT PrepareLinkMenu(const BSTR& toolbar, const BSTR& menu, const BSTR& menuCommand,
                                    IKXPropertySet** linkMenu) = 0;
    virtual HRESULT InvokeTaskCommand(IKXAppScript* application, const BSTR& type, const BSTR& command) = 0;
    // `showPopup` may be left out.
    virtual HRESULT InvokeReportCommand(IKXAppScript* application, const BSTR& type, const BSTR& command,
                                        const BSTR& url, VARIANT_BOOL showPopup) = 0;
    virtual HRESULT InvokeUtilityLinkCommand(IKXAppScript* application, const BSTR& command) = 0;
    virtual HRESULT IsBusy(VARIANT_BOOL* busy) = 0;
    // Non-zero raises the busy count by one, zero lowers it by one.
    virtual HRESULT SetBusy(int32_t busy) = 0;
    virtual HRESULT SetCursor(int16_t type) = 0;
    // `object` learns through OnIdle when the client is no longer busy.
    virtual HRESULT NotifyOnIdle(IKXExtObject* object) = 0;
    virtual HRESULT HoldBusy() = 0;
    virtual HRESULT ResumeBusy() = 0;
    // Milliseconds.
    virtual HRESULT GetLastOperationTime(int32_t* time) = 0;
    virtual HRESULT NotifyTimer(int16_t type) = 0;
    virtual HRESULT DisableKarvelImages(int32_t disable) = 0;
    // Milliseconds.
    virtual HRESULT GetLastPaint(double* time) = 0;

    static const platform::DispatchTable& TypeInfo();
};
