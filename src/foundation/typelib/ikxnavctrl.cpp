/*
 * Builds the dispatch table of the navigation control, whose settings are properties and whose
 * actions are methods. Getter and setter of a property share a dispid, so 16 rows use dispids 1 to
 * 12.
 */
#include "foundation/typelib/ikxnavctrl.h"

#include "foundation/copropertyset.h"
#include "foundation/typelib/ikxcontrolui.h"

const platform::DispatchTable& IKXNavCtrl::TypeInfo() {
    using I = IKXNavCtrl;
    using platform::Method;
    using platform::PropGet;
    using platform::PropPut;
    // selectState has a setter row only, so script can assign it but has no getter to read it
    // back. The property values are all strings, even indentWidth, so a width of 12 pixels travels
    // as the text "12".
    static const platform::DispatchTable table{
        Method<&I::Initialize>(u"Initialize", 1),
        Method<&I::ProcessObjectInfo>(u"ProcessObjectInfo", 2),
        PropGet<&I::get_type>(u"type", 3),
        PropPut<&I::put_type>(u"type", 3),
        PropGet<&I::get_style>(u"style", 4),
        PropPut<&I::put_style>(u"style", 4),
        PropGet<&I::get_indentWidth>(u"indentWidth", 5),
        PropPut<&I::put_indentWidth>(u"indentWidth", 5),
        Method<&I::SetCallbackInterface>(u"SetCallbackInterface", 6),
        Method<&I::ClearCallbackInterface>(u"ClearCallbackInterface", 7),
        Method<&I::SetFocus>(u"SetFocus", 8),
        PropGet<&I::get_anchorTab>(u"anchorTab", 9),
        PropPut<&I::put_anchorTab>(u"anchorTab", 9),
        PropPut<&I::put_selectState>(u"selectState", 10),
        Method<&I::SetAlphaTabAutomationProp>(u"SetAlphaTabAutomationProp", 11),
        Method<&I::SetAlphaTabActive>(u"SetAlphaTabActive", 12),
    };
    return table;
}
