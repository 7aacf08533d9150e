/*
 * Builds the tables through which late-bound callers, such as page script, reach the script
 * interfaces. Each entry ties a name and a dispid to a member function, given as a template
 * argument so that its signature is known at compile time. A name leads to a dispid, and the
 * dispid leads to the member to call on the object. The tables hold no object state, so one per
 * interface serves all its implementations.
 */
#include "foundation/typelib/faces.h"

#include "foundation/copropertyset.h"

using platform::Method;
using platform::PropGet;
using platform::PropPut;

const platform::DispatchTable& IKXViewScript::TypeInfo() {
    using I = IKXViewScript;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost no rebuild. The language makes this first construction safe when
    // threads race to it.
    static const platform::DispatchTable table{
        Method<&I::GetActiveApplet>(u"GetActiveApplet", 1),
        Method<&I::GetBusObj>(u"GetBusObj", 2),
        Method<&I::GetApplet>(u"GetApplet", 3),
        Method<&I::GetName>(u"GetName", 4),
    };
    return table;
}

// The getter and setter of shadow share dispid 8, and the kind of access tells them apart: reading
// it runs get_shadow, assigning it runs put_shadow.
const platform::DispatchTable& IKXAppletScript::TypeInfo() {
    using I = IKXAppletScript;
    static const platform::DispatchTable table{
        Method<&I::GetControl>(u"GetControl", 1),
        Method<&I::GetActiveMode>(u"GetActiveMode", 2),
        Method<&I::GetBusComp>(u"GetBusComp", 3),
        Method<&I::GetControlElement>(u"GetControlElement", 4),
        Method<&I::GetControlValueByName>(u"GetControlValueByName", 5),
        Method<&I::SetControlValueByName>(u"SetControlValueByName", 6),
        Method<&I::GetName>(u"GetName", 7),
        PropGet<&I::get_shadow>(u"shadow", 8),
        PropPut<&I::put_shadow>(u"shadow", 8),
        Method<&I::InvokeMethod>(u"InvokeMethod", 9),
    };
    return table;
}

const platform::DispatchTable& IKXBusObjScript::TypeInfo() {
    using I = IKXBusObjScript;
    // The setter of shadow takes an object pointer here, while the applet and the business
    // component take a VARIANT.
    static const platform::DispatchTable table{
        Method<&I::EnumBusComps>(u"EnumBusComps", 1), Method<&I::GetBusCompByName>(u"GetBusCompByName", 2),
        Method<&I::GetName>(u"GetName", 3),           PropGet<&I::get_shadow>(u"shadow", 4),
        PropPut<&I::put_shadow>(u"shadow", 4),
    };
    return table;
}

// Methods are numbered alphabetically from 1 to 10, with shadow at 11. A method added in
// alphabetical place would shift the ids after it and misdirect callers that stored them; 12 is
// the next free number.
const platform::DispatchTable& IKXBusCompScript::TypeInfo() {
    using I = IKXBusCompScript;
    static const platform::DispatchTable table{
        Method<&I::GetBusObj>(u"GetBusObj", 1),
        Method<&I::GetFieldSearchSpec>(u"GetFieldSearchSpec", 2),
        Method<&I::GetFieldValue>(u"GetFieldValue", 3),
        Method<&I::GetFormattedValue>(u"GetFormattedValue", 4),
        Method<&I::GetName>(u"GetName", 5),
        Method<&I::GetSearchSpec>(u"GetSearchSpec", 6),
        Method<&I::InvokeMethod>(u"InvokeMethod", 7),
        Method<&I::SetFieldValue>(u"SetFieldValue", 8),
        Method<&I::SetFormattedValue>(u"SetFormattedValue", 9),
        Method<&I::WriteRecord>(u"WriteRecord", 10),
        PropGet<&I::get_shadow>(u"shadow", 11),
        PropPut<&I::put_shadow>(u"shadow", 11),
    };
    return table;
}

// A dispid has meaning only within its own interface: InvokeMethod is 6 here, 7 on the business
// component and 9 on the applet.
const platform::DispatchTable& IKXServiceScript::TypeInfo() {
    using I = IKXServiceScript;
    static const platform::DispatchTable table{
        Method<&I::CanInvokeMethod>(u"CanInvokeMethod", 1),
        Method<&I::GetFirstProperty>(u"GetFirstProperty", 2),
        Method<&I::GetName>(u"GetName", 3),
        Method<&I::GetNextProperty>(u"GetNextProperty", 4),
        Method<&I::GetProperty>(u"GetProperty", 5),
        Method<&I::InvokeMethod>(u"InvokeMethod", 6),
        Method<&I::PropertyExists>(u"PropertyExists", 7),
        Method<&I::RemoveProperty>(u"RemoveProperty", 8),
        Method<&I::SetProperty>(u"SetProperty", 9),
        PropGet<&I::get_shadow>(u"shadow", 10),
        PropPut<&I::put_shadow>(u"shadow", 10),
    };
    return table;
}

const platform::DispatchTable& IKXControlScript::TypeInfo() {
    using I = IKXControlScript;
    static const platform::DispatchTable table{
        Method<&I::GetLabelProperty>(u"GetLabelProperty", 1),
        Method<&I::GetProperty>(u"GetProperty", 2),
        Method<&I::SetLabelProperty>(u"SetLabelProperty", 3),
        Method<&I::SetProperty>(u"SetProperty", 4),
        Method<&I::GetName>(u"GetName", 5),
    };
    return table;
}

const platform::DispatchTable& IKXHTMLChart::TypeInfo() {
    using I = IKXHTMLChart;
    // Numbering starts at 2, which shows that an id comes from the number written in the entry and
    // not from its position.
    static const platform::DispatchTable table{
        PropGet<&I::get_jsObj>(u"jsObj", 2),
        PropPut<&I::put_jsObj>(u"jsObj", 2),
    };
    return table;
}

const platform::DispatchTable& IKXJavaAutomation::TypeInfo() {
    using I = IKXJavaAutomation;
    static const platform::DispatchTable table{
        Method<&I::SetAutomationProperties>(u"SetAutomationProperties", 1),
        Method<&I::FireRecorderEventByName>(u"FireRecorderEventByName", 2),
        Method<&I::IsRecording>(u"IsRecording", 3),
    };
    return table;
}
