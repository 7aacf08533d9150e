/*
 * Builds the dispatch table of the task pane, with its load, event, automation and window-handling
 * methods side by side. ProcessObjectInfo and OnIdle are bound to the members of IKXTaskPane, not
 * to the like-named ones of IKXExtObject.
 */
#include "foundation/typelib/ikxtaskpane.h"

#include "foundation/copropertyset.h"

const platform::DispatchTable& IKXTaskPane::TypeInfo() {
    using I = IKXTaskPane;
    using platform::Method;
    // Dispids 0xE, 0x11 and 0x13 have no row. Closing the gaps would move HandleResize from 0xF to
    // 0xE and break callers that hold the old number.
    static const platform::DispatchTable table{
        Method<&I::OnLoad>(u"OnLoad", 0x1),
        Method<&I::OnUnload>(u"OnUnload", 0x2),
        Method<&I::RecordEvent>(u"RecordEvent", 0x3),
        Method<&I::ProcessObjectInfo>(u"ProcessObjectInfo", 0x4),
        Method<&I::OnIdle>(u"OnIdle", 0x5),
        Method<&I::GetAllProperties>(u"GetAllProperties", 0x6),
        Method<&I::GetChild>(u"GetChild", 0x7),
        Method<&I::GetChildNames>(u"GetChildNames", 0x8),
        Method<&I::GetLastErrorCode>(u"GetLastErrorCode", 0x9),
        Method<&I::GetLastErrorText>(u"GetLastErrorText", 0xA),
        Method<&I::GetParent>(u"GetParent", 0xB),
        Method<&I::GetProperty>(u"GetProperty", 0xC),
        Method<&I::HandleAutoRequest>(u"HandleAutoRequest", 0xD),
        Method<&I::HandleResize>(u"HandleResize", 0xF),
        Method<&I::HandleClose>(u"HandleClose", 0x10),
        Method<&I::HandleGotoInbox>(u"HandleGotoInbox", 0x12),
        Method<&I::SetLocaleInfo>(u"SetLocaleInfo", 0x14),
        Method<&I::ShowPaneInfo>(u"ShowPaneInfo", 0x15),
    };
    return table;
}
