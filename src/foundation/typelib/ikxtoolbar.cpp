/*
 * Maps the toolbar's script-visible names and dispatch ids to its virtual methods, so that a
 * late-bound IDispatch call can reach the native implementation.
 */
#include "foundation/typelib/ikxtoolbar.h"

#include "foundation/copropertyset.h"

const platform::DispatchTable& IKXToolbar::TypeInfo() {
    using I = IKXToolbar;
    using platform::Method;
    using platform::PropGet;
    using platform::PropPut;
    // The two jsObj entries share 0xD because a property has one dispid, and the kind of call
    // picks the getter or the setter. Optional(1) on CreatePopupMenu lets a caller leave out
    // rtlEnabled.
    static const platform::DispatchTable table{
        Method<&I::SetName>(u"SetName", 0x1),
        Method<&I::SetHtmlID>(u"SetHtmlID", 0x2),
        Method<&I::GoToItem>(u"GoToItem", 0x3),
        Method<&I::SetIndex>(u"SetIndex", 0x4),
        Method<&I::GetIndex>(u"GetIndex", 0x5),
        Method<&I::GetName>(u"GetName", 0x6),
        Method<&I::Update>(u"Update", 0x7),
        Method<&I::HandleEvent>(u"HandleEvent", 0x8),
        Method<&I::Draw>(u"Draw", 0x9),
        Method<&I::SetApplication>(u"SetApplication", 0xA),
        Method<&I::RecordEvent>(u"RecordEvent", 0xB),
        Method<&I::IsRecording>(u"IsRecording", 0xC),
        PropGet<&I::get_jsObj>(u"jsObj", 0xD),
        PropPut<&I::put_jsObj>(u"jsObj", 0xD),
        Method<&I::CreatePopupMenu>(u"CreatePopupMenu", 0xE).Optional(1),
        Method<&I::AddMenuItems>(u"AddMenuItems", 0xF),
        Method<&I::ShowMenu>(u"ShowMenu", 0x10),
    };
    return table;
}
