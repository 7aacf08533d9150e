// CoJavaAutomation: lets test tools see into a Java applet of a view (the flow chart editor, the funnel
// chart, the rules designer). The page makes one bridge per applet and introduces the applet to it; the
// applet reports the user's actions by name, which become recorder events of the application, and a test
// tool's properties and requests reach the applet through its two script entry points, "enableAutomation"
// and "handleAutoRequestByName". The applet answers with text; a leading "!" marks an error.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/typelib/faces.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxautomation.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_table.h"

class CoJavaAutomation final
    : public platform::ComObject<CoJavaAutomation, platform::DispatchImpl<IKXJavaAutomation>, IKXAutomation> {
public:
    static HRESULT CreateInstance(const IID& iid, void** object);

    // Every call replaces what an earlier one stored; a null parent stores nothing.
    HRESULT SetAutomationProperties(const BSTR& name, const BSTR& htmlId, IKXAutomation* parent,
                                    const BSTR& code, IDispatch* applet) override;
    HRESULT FireRecorderEventByName(const BSTR& action, const BSTR& args) override;
    HRESULT IsRecording(BSTR* recording) override;

    HRESULT GetParent(IKXAutomation** parent) override;
    HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) override;
    HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) override;
    HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                        VARIANT* value) override;
    HRESULT GetAllProperties(VARIANT* properties) override;
    HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) override;
    HRESULT GetLastErrorCode(int16_t* code) override;
    HRESULT GetLastErrorText(BSTR* text) override;

    // The applet kinds, told by the applet's class name.
    enum class Kind { Unknown, FlowChart, FunnelChart, RulesDesigner };

private:
    // The applet's "handleAutoRequestByName" with the named arguments as a property set's text; the answer
    // goes into `result`, an error answer ("!" and its text) becomes the last error text and E_FAIL.
    HRESULT AskApplet(std::u16string_view method, std::span<const std::u16string_view> argumentNames,
                      std::span<const std::u16string> values, VARIANT* result);

    platform::ComPtr<IDispatch> m_spJavaApplet;
    platform::ComPtr<IKXApp> m_spApp;
    platform::ComPtr<IKXAutomation> m_spParent;
    std::u16string m_code;
    Kind m_kind = Kind::Unknown;
    std::u16string m_automationId;
    std::u16string m_name;
    std::u16string m_lastErrorText;
};
