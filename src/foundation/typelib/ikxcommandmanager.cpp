/*
 * Builds the table that ties the script names and dispids of the command manager to the C++
 * members that answer them. A late-bound caller turns a name into a dispid and invokes by that
 * number, so a member without a row here has neither. The ikxtaskpane.h include defines
 * IKXExtObject, the argument of NotifyOnIdle, which the interface header only forward-declares.
 */
#include "foundation/typelib/ikxcommandmanager.h"

#include "foundation/copropertyset.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxtaskpane.h"

const platform::DispatchTable& IKXCommandManager::TypeInfo() {
    using I = IKXCommandManager;
    using platform::Method;
    // Dispids run in four groups: 1 to 4, 0x64 to 0x72, 0xc9 to 0xd0 and 0x385 to 0x386. Each is
    // written out, so moving a row changes nothing, but a new number breaks callers that stored
    // the old one. Optional(1) covers the last input: menuCommand, which stands before the result
    // pointer, and showPopup.
    static const platform::DispatchTable table{
        Method<&I::CancelEvent>(u"CancelEvent", 1),
        Method<&I::Enable>(u"Enable", 2),
        Method<&I::SetAccelerator>(u"SetAccelerator", 3),
        Method<&I::SetupBarcode>(u"SetupBarcode", 4),
        Method<&I::CanInvokeCommand>(u"CanInvokeCommand", 0x64),
        Method<&I::GetCommandState>(u"GetCommandState", 0x65),
        Method<&I::InvokeCommand>(u"InvokeCommand", 0x66),
        Method<&I::PrepareAppletMenu>(u"PrepareAppletMenu", 0x67),
        Method<&I::PrepareGlobalMenu>(u"PrepareGlobalMenu", 0x68),
        Method<&I::ProcessAccelerator>(u"ProcessAccelerator", 0x69),
        Method<&I::ProcessMenu>(u"ProcessMenu", 0x6a),
        Method<&I::ProcessNotifications>(u"ProcessNotifications", 0x6b),
        Method<&I::Initialize>(u"Initialize", 0x6c),
        Method<&I::UpdateBatchMethods>(u"UpdateBatchMethods", 0x6d),
        Method<&I::GetInitializationInfo>(u"GetInitializationInfo", 0x6e),
        Method<&I::PrepareLinkMenu>(u"PrepareLinkMenu", 0x6f).Optional(1),
        Method<&I::InvokeTaskCommand>(u"InvokeTaskCommand", 0x70),
        Method<&I::InvokeReportCommand>(u"InvokeReportCommand", 0x71).Optional(1),
        Method<&I::InvokeUtilityLinkCommand>(u"InvokeUtilityLinkCommand", 0x72),
        Method<&I::IsBusy>(u"IsBusy", 0xc9),
        Method<&I::SetBusy>(u"SetBusy", 0xca),
        Method<&I::SetCursor>(u"SetCursor", 0xcb),
        Method<&I::NotifyOnIdle>(u"NotifyOnIdle", 0xcc),
        Method<&I::HoldBusy>(u"HoldBusy", 0xcd),
        Method<&I::ResumeBusy>(u"ResumeBusy", 0xce),
        Method<&I::GetLastOperationTime>(u"GetLastOperationTime", 0xcf),
        Method<&I::NotifyTimer>(u"NotifyTimer", 0xd0),
        Method<&I::DisableKarvelImages>(u"DisableKarvelImages", 0x385),
        Method<&I::GetLastPaint>(u"GetLastPaint", 0x386),
    };
    return table;
}
