/*
 * Builds the dispatch table for IKXMenu alone; the two custom interfaces of the same header derive
 * from IUnknown and have no table here. Their dispid 0xA doesn't clash with ShowMenu, since
 * dispids count per interface.
 */
#include "foundation/typelib/ikxmenu.h"

#include "foundation/copropertyset.h"

const platform::DispatchTable& IKXMenu::TypeInfo() {
    using I = IKXMenu;
    using platform::Method;
    using platform::PropGet;
    using platform::PropPut;
    // Optional(1) lets a caller give CreatePopupMenu just the background colour and leave out
    // rtlEnabled.
    static const platform::DispatchTable table{
        Method<&I::SetMenuName>(u"SetMenuName", 0x1),
        Method<&I::SetApplication>(u"SetApplication", 0x2),
        Method<&I::RecordEvent>(u"RecordEvent", 0x3),
        Method<&I::IsRecording>(u"IsRecording", 0x4),
        Method<&I::SetHtmlID>(u"SetHtmlID", 0x5),
        PropGet<&I::get_jsObj>(u"jsObj", 0x6),
        PropPut<&I::put_jsObj>(u"jsObj", 0x6),
        PropGet<&I::get_img>(u"img", 0x7),
        PropPut<&I::put_img>(u"img", 0x7),
        Method<&I::CreatePopupMenu>(u"CreatePopupMenu", 0x8).Optional(1),
        Method<&I::AddMenuItems>(u"AddMenuItems", 0x9),
        Method<&I::ShowMenu>(u"ShowMenu", 0xA),
    };
    return table;
}
