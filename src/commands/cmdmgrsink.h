// CKXCmdMgrBrowserSink: the listener that the command manager advises on its top browser for the browser's
// events (DWebBrowserEvents2). It turns each event it handles into a call of the manager's handler, and
// does nothing once the manager has let it go.
#pragma once

#include "platform/com/com_object.h"
#include "platform/com/dispatch.h"

class CKXCoCommandManager;

class CKXCmdMgrBrowserSink final : public platform::ComObject<CKXCmdMgrBrowserSink, IDispatch> {
public:
    explicit CKXCmdMgrBrowserSink(CKXCoCommandManager& manager) : m_pManager(&manager) {}
    static platform::ComPtr<CKXCmdMgrBrowserSink> Create(CKXCoCommandManager& manager);

    // The manager no longer receives events.
    void Detach() { m_pManager = nullptr; }

    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override;
    // Events the sink does not handle are answered S_OK and ignored.
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override;

private:
    CKXCoCommandManager* m_pManager;
};
