/*
 * Builds the dispatch table of the field control, mixing plain methods with properties that script
 * reads and assigns. A property has a getter row and a setter row under one name and one dispid,
 * and the kind of access in the call tells them apart. The 25 rows therefore use only dispids 1 to
 * 21.
 */
#include "foundation/typelib/ikxjgenctrl.h"

#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxcontrolui.h"

const platform::DispatchTable& IKXJGenCtrl::TypeInfo() {
    using I = IKXJGenCtrl;
    using platform::Method;
    using platform::PropGet;
    using platform::PropPut;
    // ControlType, value, Dirty and DisplayText are the paired names; giving the two halves
    // different dispids would split one property in two. HasFocus and SetFocus are separate
    // methods with dispids 9 and 10, so script calls them and can't assign focus.
    static const platform::DispatchTable table{
        Method<&I::SetCallbackInterface>(u"SetCallbackInterface", 1),
        Method<&I::ClearCallbackInterface>(u"ClearCallbackInterface", 2),
        Method<&I::GetAttribute>(u"GetAttribute", 3),
        Method<&I::SetAttribute>(u"SetAttribute", 4),
        Method<&I::SetAutomationProperties>(u"SetAutomationProperties", 5),
        PropGet<&I::get_ControlType>(u"ControlType", 6),
        PropPut<&I::put_ControlType>(u"ControlType", 6),
        PropGet<&I::get_value>(u"value", 7),
        PropPut<&I::put_value>(u"value", 7),
        PropGet<&I::get_Dirty>(u"Dirty", 8),
        PropPut<&I::put_Dirty>(u"Dirty", 8),
        Method<&I::HasFocus>(u"HasFocus", 9),
        Method<&I::SetFocus>(u"SetFocus", 10),
        Method<&I::GetSelText>(u"GetSelText", 11),
        Method<&I::SetUpDblClick>(u"SetUpDblClick", 12),
        Method<&I::ShowPopup>(u"ShowPopup", 13),
        Method<&I::HidePopup>(u"HidePopup", 14),
        Method<&I::SetComboValues>(u"SetComboValues", 15),
        Method<&I::GetComboValues>(u"GetComboValues", 16),
        Method<&I::UpdateCurrencyInfo>(u"UpdateCurrencyInfo", 17),
        Method<&I::FreeResources>(u"FreeResources", 18),
        Method<&I::FireRecorderEvent>(u"FireRecorderEvent", 19),
        PropPut<&I::put_DisplayText>(u"DisplayText", 20),
        PropGet<&I::get_DisplayText>(u"DisplayText", 20),
        Method<&I::SetMSFTPaintReqd>(u"SetMSFTPaintReqd", 21),
    };
    return table;
}
