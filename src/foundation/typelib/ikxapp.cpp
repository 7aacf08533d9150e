/*
 * Builds the name and dispid tables of the three application interfaces that derive from
 * IDispatch: the one page script calls, the one that takes over message boxes and the one that
 * receives recorder events. Each table is a function-local static, built on the first call of its
 * TypeInfo and handed out by reference from then on. Ids count per interface, so 0x1 means a
 * different method in each table.
 */
#include "foundation/typelib/ikxapp.h"

#include "foundation/copropertyset.h"
#include "foundation/typelib/ikxmenu.h"
#include "foundation/typelib/ikxthreadbar.h"
#include "foundation/typelib/ikxtoolbar.h"

const platform::DispatchTable& IKXAppScript::TypeInfo() {
    using I = IKXAppScript;
    using platform::Method;
    using platform::PropGet;
    using platform::PropPut;
    // A property takes two rows with one name and one id, as with shadow at 0x1f and ZORCount at
    // 0x22; the kind of access, read or write, tells them apart. The numbers 0x24 and 0x2c have no
    // row, so an id can't be worked out from a row's position: OpenPopup follows NewPropertySet
    // (0x23) but is 0x25. GotoView alone is marked Optional(1), for its trailing `target`; the
    // interface still refuses a call that leaves it out.
    static const platform::DispatchTable table{
        Method<&I::GetMainView>(u"GetMainView", 0x1),
        Method<&I::GetService>(u"GetService", 0x2),
        Method<&I::GetName>(u"GetName", 0x3),
        Method<&I::GetLocalString>(u"GetLocalString", 0x4),
        Method<&I::GotoView>(u"GotoView", 0x5).Optional(1),
        Method<&I::AddToolbar>(u"AddToolbar", 0x6),
        Method<&I::ClosePopup>(u"ClosePopup", 0x7),
        Method<&I::GetBusObj>(u"GetBusObj", 0x8),
        Method<&I::GetPageURL>(u"GetPageURL", 0x9),
        Method<&I::GetProfileAttr>(u"GetProfileAttr", 0xa),
        Method<&I::GetToolbarAt>(u"GetToolbarAt", 0xb),
        Method<&I::GetToolbarByName>(u"GetToolbarByName", 0xc),
        Method<&I::GetView>(u"GetView", 0xd),
        Method<&I::GetViewFrame>(u"GetViewFrame", 0xe),
        Method<&I::GotoURL>(u"GotoURL", 0xf),
        Method<&I::HideBrowserFrame>(u"HideBrowserFrame", 0x10),
        Method<&I::OnUnload>(u"OnUnload", 0x11),
        Method<&I::ProcessRPCInfo>(u"ProcessRPCInfo", 0x12),
        Method<&I::InvokeAppletMethod>(u"InvokeAppletMethod", 0x13),
        Method<&I::InvokeControlMethod>(u"InvokeControlMethod", 0x14),
        Method<&I::InvokeMethod>(u"InvokeMethod", 0x15),
        Method<&I::PreloadLayout>(u"PreloadLayout", 0x16),
        Method<&I::SetAlarmMgr>(u"SetAlarmMgr", 0x17),
        Method<&I::SetHistoryNavInProgress>(u"SetHistoryNavInProgress", 0x18),
        Method<&I::SetLayoutLoaded>(u"SetLayoutLoaded", 0x19),
        Method<&I::SetLayoutUnloaded>(u"SetLayoutUnloaded", 0x1a),
        Method<&I::SetMenu>(u"SetMenu", 0x1b),
        Method<&I::SetProfileAttr>(u"SetProfileAttr", 0x1c),
        Method<&I::SetPopupVisible>(u"SetPopupVisible", 0x1d),
        Method<&I::SetThreadbar>(u"SetThreadbar", 0x1e),
        PropGet<&I::get_shadow>(u"shadow", 0x1f),
        PropPut<&I::put_shadow>(u"shadow", 0x1f),
        Method<&I::ShowBrowserFrame>(u"ShowBrowserFrame", 0x20),
        Method<&I::SubmitForm>(u"SubmitForm", 0x21),
        PropGet<&I::get_ZORCount>(u"ZORCount", 0x22),
        PropPut<&I::put_ZORCount>(u"ZORCount", 0x22),
        Method<&I::NewPropertySet>(u"NewPropertySet", 0x23),
        Method<&I::OpenPopup>(u"OpenPopup", 0x25),
        Method<&I::GetTimer>(u"GetTimer", 0x26),
        Method<&I::ShowMessage>(u"ShowMessage", 0x27),
        Method<&I::GetCommandMgr>(u"GetCommandMgr", 0x28),
        Method<&I::SetThreadbarSpan>(u"SetThreadbarSpan", 0x29),
        Method<&I::GetLocale>(u"GetLocale", 0x2a),
        Method<&I::ClearMessage>(u"ClearMessage", 0x2b),
        Method<&I::ShowModalDialog>(u"ShowModalDialog", 0x2d),
        Method<&I::HandleFormSubmitBusyCount>(u"HandleFormSubmitBusyCount", 0x2e),
        Method<&I::KrvlTrace>(u"KrvlTrace", 0x2f),
        Method<&I::DoRefresh>(u"DoRefresh", 0x30),
        Method<&I::RegisterMsgSuppressionObject>(u"RegisterMsgSuppressionObject", 0x31),
        Method<&I::ClearMsgSuppressionObject>(u"ClearMsgSuppressionObject", 0x32),
    };
    return table;
}

const platform::DispatchTable& IKXAppEvents::TypeInfo() {
    using I = IKXAppEvents;
    // The object behind this interface registers with the application and answers its message
    // boxes, so the name and id here have to agree with what that object implements.
    static const platform::DispatchTable table{
        platform::Method<&I::OnAlert>(u"OnAlert", 0x1),
    };
    return table;
}

const platform::DispatchTable& IKXCAS::TypeInfo() {
    using I = IKXCAS;
    // Reserved keeps its row although the application doesn't call it: it holds id 0x1, as it
    // holds the first slot after IDispatch in the interface, and so OnUnload stays at 0x2 and
    // OnRecorderEvent at 0x3.
    static const platform::DispatchTable table{
        platform::Method<&I::Reserved>(u"Reserved", 0x1),
        platform::Method<&I::OnUnload>(u"OnUnload", 0x2),
        platform::Method<&I::OnRecorderEvent>(u"OnRecorderEvent", 0x3),
    };
    return table;
}
