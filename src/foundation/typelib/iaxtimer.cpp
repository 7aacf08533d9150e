/*
 * Maps the timer's script names to dispids, so that a caller holding only IDispatch can turn a
 * name into a number and call the matching IAxTimer member through it.
 */
#include "foundation/typelib/iaxtimer.h"

const platform::DispatchTable& IAxTimer::TypeInfo() {
    using I = IAxTimer;
    // The ids run without a gap from 0x1 to 0x10, in the order the interface declares its methods.
    // The member pointer ties a row to a declaration at build time, but the text and the number
    // are plain arguments, so they must be kept in step with it by hand.
    static const platform::DispatchTable table{
        platform::Method<&I::GetTimerAnalysis>(u"GetTimerAnalysis", 0x1),
        platform::Method<&I::CreateTimerHookMap>(u"CreateTimerHookMap", 0x2),
        platform::Method<&I::TimeGeneric>(u"TimeGeneric", 0x3),
        platform::Method<&I::TimeGotoView>(u"TimeGotoView", 0x4),
        platform::Method<&I::TimeInvokeMethod>(u"TimeInvokeMethod", 0x5),
        platform::Method<&I::TimePopupApplet>(u"TimePopupApplet", 0x6),
        platform::Method<&I::TimeServerNotification>(u"TimeServerNotification", 0x7),
        platform::Method<&I::TimePopulateApplet>(u"TimePopulateApplet", 0x8),
        platform::Method<&I::TimeRefreshView>(u"TimeRefreshView", 0x9),
        platform::Method<&I::ShowTotal>(u"ShowTotal", 0xa),
        platform::Method<&I::SetSessionId>(u"SetSessionId", 0xb),
        platform::Method<&I::SetViewInfos>(u"SetViewInfos", 0xc),
        platform::Method<&I::AddGotoViewFrame>(u"AddGotoViewFrame", 0xd),
        platform::Method<&I::TimeGotoViewHaveLayout>(u"TimeGotoViewHaveLayout", 0xe),
        platform::Method<&I::SetOutputFileName>(u"SetOutputFileName", 0xf),
        platform::Method<&I::SetApplication>(u"SetApplication", 0x10),
    };
    return table;
}
