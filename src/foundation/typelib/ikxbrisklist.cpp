/*
 * Gives the list control's methods and properties the names and dispids by which late-bound
 * callers reach them. One table, built on the first call and shared by every later one, holds a
 * row for each method and a pair of rows for each read-write property. The ids are fixed numbers
 * written out row by row, not derived from the order of the rows.
 */
#include "foundation/typelib/ikxbrisklist.h"

#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxcontrolui.h"

const platform::DispatchTable& IKXBriskList::TypeInfo() {
    using I = IKXBriskList;
    using platform::Method;
    using platform::PropGet;
    using platform::PropPut;
    // The rows open with the block 0x65 to 0x6d and then drop back to 0x12, rising with gaps to
    // 0x4a. Position therefore says nothing about the id: AddColumn is the fifteenth row but has
    // id 0x1b, which is 27. A new row needs a number that no other member uses, and the last row
    // is no guide to the highest one, which is 0x6d at SetAutomationProperties. ActiveRow (0x16),
    // Bookmarks (0x39) and HasFocus (0x3a) each use one id twice, once to read and once to write,
    // so those repeats are intended.
    static const platform::DispatchTable table{
        Method<&I::SetCallbackInterface>(u"SetCallbackInterface", 0x65),
        Method<&I::ClearCallbackInterface>(u"ClearCallbackInterface", 0x66),
        Method<&I::GetAttribute>(u"GetAttribute", 0x67),
        Method<&I::SetAttribute>(u"SetAttribute", 0x68),
        Method<&I::GetColAttribute>(u"GetColAttribute", 0x69),
        Method<&I::SetColAttribute>(u"SetColAttribute", 0x6a),
        Method<&I::GetRowAttribute>(u"GetRowAttribute", 0x6b),
        Method<&I::SetRowAttribute>(u"SetRowAttribute", 0x6c),
        Method<&I::SetAutomationProperties>(u"SetAutomationProperties", 0x6d),
        Method<&I::SetCellValue>(u"SetCellValue", 0x12),
        Method<&I::GetCellValue>(u"GetCellValue", 0x13),
        PropGet<&I::get_ActiveRow>(u"ActiveRow", 0x16),
        PropPut<&I::put_ActiveRow>(u"ActiveRow", 0x16),
        Method<&I::SelectRow>(u"SelectRow", 0x19),
        Method<&I::AddColumn>(u"AddColumn", 0x1b),
        Method<&I::SetSortState>(u"SetSortState", 0x1c),
        Method<&I::SetRowEditable>(u"SetRowEditable", 0x21),
        Method<&I::SetCellEditable>(u"SetCellEditable", 0x25),
        Method<&I::GetActiveControl>(u"GetActiveControl", 0x26),
        Method<&I::SetTotalsValue>(u"SetTotalsValue", 0x28),
        Method<&I::SetHierarchyInfo>(u"SetHierarchyInfo", 0x2c),
        Method<&I::GetColumnWidth>(u"GetColumnWidth", 0x2d),
        Method<&I::SetActiveCell>(u"SetActiveCell", 0x2e),
        Method<&I::SetCellHTML>(u"SetCellHTML", 0x2f),
        Method<&I::GetCellEditValue>(u"GetCellEditValue", 0x30),
        Method<&I::SetBitmap>(u"SetBitmap", 0x31),
        Method<&I::SetListColDef>(u"SetListColDef", 0x32),
        Method<&I::GetNaturalHeight>(u"GetNaturalHeight", 0x34),
        Method<&I::Notify>(u"Notify", 0x35),
        Method<&I::FreeResources>(u"FreeResources", 0x36),
        Method<&I::UpdateVScrollbar>(u"UpdateVScrollbar", 0x37),
        Method<&I::GetTargetCol>(u"GetTargetCol", 0x38),
        PropGet<&I::get_Bookmarks>(u"Bookmarks", 0x39),
        PropPut<&I::put_Bookmarks>(u"Bookmarks", 0x39),
        PropGet<&I::get_HasFocus>(u"HasFocus", 0x3a),
        PropPut<&I::put_HasFocus>(u"HasFocus", 0x3a),
        Method<&I::SetColActivatable>(u"SetColActivatable", 0x3b),
        Method<&I::EnableDropTarget>(u"EnableDropTarget", 0x3c),
        Method<&I::GetTargetRow>(u"GetTargetRow", 0x3e),
        Method<&I::SetBusyCursor>(u"SetBusyCursor", 0x40),
        Method<&I::SetTipText>(u"SetTipText", 0x41),
        Method<&I::IsCurrencyPopupOpen>(u"IsCurrencyPopupOpen", 0x42),
        Method<&I::CanColumnBeShown>(u"CanColumnBeShown", 0x43),
        Method<&I::ToggleFrozenColumns>(u"ToggleFrozenColumns", 0x44),
        Method<&I::ScrollLeftEdge>(u"ScrollLeftEdge", 0x45),
        Method<&I::IsColumnVisible>(u"IsColumnVisible", 0x46),
        Method<&I::DoLayout>(u"DoLayout", 0x47),
        Method<&I::SetDataObject>(u"SetDataObject", 0x48),
        Method<&I::DoSetDropTypes>(u"DoSetDropTypes", 0x49),
        Method<&I::SetForceRowSelect>(u"SetForceRowSelect", 0x4a),
    };
    // The reference stays good until the program shuts down, because the table is static; callers
    // needn't copy it.
    return table;
}
