/*
 * Maps the tree control's late-bound names and dispatch ids to its virtual methods; native callers
 * go through the interface itself and do not need the table.
 */
#include "foundation/typelib/ikxtreectrl.h"

#include "foundation/typelib/ikxcontrolui.h"

const platform::DispatchTable& IKXTreeCtrl::TypeInfo() {
    using I = IKXTreeCtrl;
    using platform::Method;
    // Built on the first call and shared by later ones. Id 9 is left out on purpose:
    // GetDesiredSize stands between ChangeItemText (8) and SetRoot (10) in the interface and has
    // no entry here. The ids are written out because clients may hold on to them, so a new method
    // needs a fresh number and must not shift the others.
    static const platform::DispatchTable table{
        Method<&I::SetCallbackInterface>(u"SetCallbackInterface", 1),
        Method<&I::ClearCallbackInterface>(u"ClearCallbackInterface", 2),
        Method<&I::GetAttribute>(u"GetAttribute", 3),
        Method<&I::SetAttribute>(u"SetAttribute", 4),
        Method<&I::InsertItem>(u"InsertItem", 5),
        Method<&I::DeleteItem>(u"DeleteItem", 6),
        Method<&I::SelectItem>(u"SelectItem", 7),
        Method<&I::ChangeItemText>(u"ChangeItemText", 8),
        Method<&I::SetRoot>(u"SetRoot", 10),
        Method<&I::AddChildItem>(u"AddChildItem", 11),
        Method<&I::DeleteAllItems>(u"DeleteAllItems", 12),
        Method<&I::GoUp>(u"GoUp", 13),
        Method<&I::GoDown>(u"GoDown", 14),
        Method<&I::PositionOnItem>(u"PositionOnItem", 15),
        Method<&I::DeleteChildren>(u"DeleteChildren", 16),
        Method<&I::UnselectItem>(u"UnselectItem", 17),
        Method<&I::UnselectAll>(u"UnselectAll", 18),
        Method<&I::ExpandItem>(u"ExpandItem", 19),
        Method<&I::UpdateTree>(u"UpdateTree", 20),
        Method<&I::Refresh>(u"Refresh", 21),
        Method<&I::SetBitmap>(u"SetBitmap", 22),
        Method<&I::SetAutomationProperties>(u"SetAutomationProperties", 23),
        Method<&I::AddCloseBitmap>(u"AddCloseBitmap", 24),
        Method<&I::AddOpenBitmap>(u"AddOpenBitmap", 25),
        Method<&I::RestoreSelection>(u"RestoreSelection", 26),
    };
    return table;
}
