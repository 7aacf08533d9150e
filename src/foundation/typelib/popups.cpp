/*
 * Builds the dispatch tables of the three popups and of the ambient-property object. Each TypeInfo
 * holds its own static table, made on its first call and returned by reference afterwards. The
 * popups share many method names, but their ids and signatures are set per interface.
 */
#include "foundation/typelib/popups.h"

#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxcontrolui.h"

using platform::Method;
using platform::PropGet;
using platform::PropPut;

const platform::DispatchTable& IKXDatePopup::TypeInfo() {
    using I = IKXDatePopup;
    // Reading and writing `value` both use id 8; the kind of call tells them apart.
    static const platform::DispatchTable table{
        Method<&I::SetCallbackInterface>(u"SetCallbackInterface", 1),
        Method<&I::ClearCallbackInterface>(u"ClearCallbackInterface", 2),
        Method<&I::GetAttribute>(u"GetAttribute", 3),
        Method<&I::SetAttribute>(u"SetAttribute", 4),
        Method<&I::SetAutomationInterface>(u"SetAutomationInterface", 5),
        Method<&I::HandleAutoRequest>(u"HandleAutoRequest", 6),
        Method<&I::GetProperty>(u"GetProperty", 7),
        PropGet<&I::get_value>(u"value", 8),
        PropPut<&I::put_value>(u"value", 8),
    };
    return table;
}

const platform::DispatchTable& IKXCalcPopup::TypeInfo() {
    using I = IKXCalcPopup;
    // The ids match the date popup's, but SetAutomationInterface (5) takes the application as well
    // as the automation object here, so the two interfaces are not interchangeable for a
    // late-bound caller.
    static const platform::DispatchTable table{
        Method<&I::SetCallbackInterface>(u"SetCallbackInterface", 1),
        Method<&I::ClearCallbackInterface>(u"ClearCallbackInterface", 2),
        Method<&I::GetAttribute>(u"GetAttribute", 3),
        Method<&I::SetAttribute>(u"SetAttribute", 4),
        Method<&I::SetAutomationInterface>(u"SetAutomationInterface", 5),
        Method<&I::HandleAutoRequest>(u"HandleAutoRequest", 6),
        Method<&I::GetProperty>(u"GetProperty", 7),
        PropGet<&I::get_value>(u"value", 8),
        PropPut<&I::put_value>(u"value", 8),
    };
    return table;
}

const platform::DispatchTable& IKXCurcyPopup::TypeInfo() {
    using I = IKXCurcyPopup;
    // Numbered differently from the other two popups: `value` is 5 here and 8 there, while
    // SetAutomationInterface is 8 here and 5 there. An id looked up on one popup must not be used
    // on another.
    static const platform::DispatchTable table{
        Method<&I::SetCallbackInterface>(u"SetCallbackInterface", 1),
        Method<&I::ClearCallbackInterface>(u"ClearCallbackInterface", 2),
        Method<&I::GetAttribute>(u"GetAttribute", 3),
        Method<&I::SetAttribute>(u"SetAttribute", 4),
        PropGet<&I::get_value>(u"value", 5),
        PropPut<&I::put_value>(u"value", 5),
        Method<&I::GetCurcySymbol>(u"GetCurcySymbol", 6),
        Method<&I::Update>(u"Update", 7),
        Method<&I::SetAutomationInterface>(u"SetAutomationInterface", 8),
    };
    return table;
}

const platform::DispatchTable& IKXRTCAmbientProp::TypeInfo() {
    using I = IKXRTCAmbientProp;
    // The id must stay the standard one, since a browser control asks its host for ambient
    // properties by dispid and not by name. With no PropPut entry the property is read-only to
    // late-bound callers.
    static const platform::DispatchTable table{
        PropGet<&I::get_AmbientDLControl>(u"AmbientDLControl", DISPID_AMBIENT_DLCONTROL),
    };
    return table;
}
