// CKXListCellEditor: what the list grid needs of its in-place cell editor, a field control living in a
// hidden host window over the active cell. The field-control side implements it over the field control's
// own operations and hands it to the list with CKXBriskList::SetCellEditor; the list never owns it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/typelib/ikxautomation.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"

class CKXListCellEditor {
public:
    virtual ~CKXListCellEditor() = default;

    // The field control's IKXJGenCtrl, as the list answers it from GetActiveControl (not counted).
    virtual IDispatch* GetDispatch() = 0;
    // The field control's type code (a check box is 4).
    virtual int32_t GetControlTypeCode() const = 0;
    virtual bool SetValueText(std::u16string_view text) = 0;
    // The editor's current value (IKXJGenCtrl::get_value).
    virtual HRESULT GetValue(BSTR* value) = 0;
    virtual void SetDirty(bool dirty) = 0;
    virtual void SetReadOnly(bool readOnly) = 0;
    virtual bool HasFocusWithin() const = 0;
    virtual bool FocusEditWindow(bool restoreSelection) = 0;
    virtual void ShowEditCaret() = 0;
    virtual void ClosePopup() = 0;
    virtual void CommitImeComposition() = 0;
    virtual void FireRecorderEvent(AUTO_REQID request) = 0;
    virtual bool IsCurrencyPopupOpen() const = 0;
    virtual void SetUpDblClick() = 0;
};
