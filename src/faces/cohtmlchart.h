// CKXCoHTMLChart: lets test tools see and drive a chart that the page draws in script. The page hosts it
// in the element "K_HTMLChartAx" and hands it the chart's script object (jsObj); the automation interface
// answers by calling that object's methods: its name, its counts, a tooltip and a drill-down. It wraps no
// client object, so none of its calls is refused as out of scope.
#pragma once

#include <cstdint>

#include "faces/cofacerules.h"
#include "foundation/typelib/faces.h"
#include "foundation/typelib/ikxautomation.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_table.h"

class CKXCoHTMLChart final : public platform::ComObject<CKXCoHTMLChart, platform::DispatchImpl<IKXHTMLChart>,
                                                        IKXAutomation, faces::FaceObjectSafety> {
public:
    static HRESULT CreateInstance(const IID& iid, void** object);

    HRESULT get_jsObj(IDispatch** chart) override;
    // A null object keeps the stored one.
    HRESULT put_jsObj(IDispatch* chart) override;

    HRESULT GetParent(IKXAutomation** parent) override;
    HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) override;
    HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) override;
    HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                        VARIANT* value) override;
    HRESULT GetAllProperties(VARIANT* properties) override;
    HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) override;
    HRESULT GetLastErrorCode(int16_t* code) override;
    HRESULT GetLastErrorText(BSTR* text) override;

private:
    // The chart's script method with 2-byte integer arguments; E_FAIL (after `message` is reported) when
    // there is no chart or the call fails.
    HRESULT CallChart(std::u16string_view method, std::initializer_list<int16_t> numbers, VARIANT* result);

    platform::ComPtr<IDispatch> m_jsObj;
};
