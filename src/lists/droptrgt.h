// CKXDropTarget: the drop-target face of a control that takes files and data of chosen clipboard formats.
// It is the control's own object (its IUnknown calls are the control's), but the control's QueryInterface
// does not answer IDropTarget: the target is handed to the system directly. It chooses the format of a
// drop and hands it, with the data object, to the control (OnDropData); what the data means is the
// control owner's business.
#pragma once

#include <string>
#include <string_view>

#include "platform/ole/drag_drop.h"

class CKXDropTarget : public IDropTarget {
public:
    // `outer` is the control whose reference count the target shares; it outlives the target.
    explicit CKXDropTarget(IUnknown* outer);
    ~CKXDropTarget() override;
    CKXDropTarget(const CKXDropTarget&) = delete;
    CKXDropTarget& operator=(const CKXDropTarget&) = delete;

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT DragEnter(IDataObject* data, DWORD keyState, POINT point, DWORD* effect) override;
    HRESULT DragOver(DWORD keyState, POINT point, DWORD* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* data, DWORD keyState, POINT point, DWORD* effect) override;

    // Chooses the format of `data`: the first of the drop types it offers, else a file list or virtual
    // files. S_OK with the format chosen, else E_FAIL.
    virtual HRESULT CanDrop(IDataObject* data);

    void SetDropEnabled(bool enabled);
    void SetDropTypes(std::u16string_view types);
    const FORMATETC& ChosenFormat() const { return m_format; }

protected:
    // A drop of data in the chosen format, while the data can still be read.
    virtual void OnDropData(uint32_t format, IDataObject* data) = 0;

private:
    IUnknown* m_outer;
    bool m_accepted = false;
    bool m_enabled = false;
    std::u16string m_dropTypes;
    FORMATETC m_format;
};
