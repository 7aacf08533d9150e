// CKXDropSource: the drag-source face of a control whose rows are dragged out. It shares the control's
// identity and reference count: the control lists it among the interfaces its QueryInterface answers.
// Letting go of the left button drops; Escape cancels.
#pragma once

#include "platform/ole/drag_drop.h"

class CKXDropSource : public IDropSource {
public:
    using ImplementedInterface = IDropSource;

    CKXDropSource();
    ~CKXDropSource() override;
    CKXDropSource(const CKXDropSource&) = delete;
    CKXDropSource& operator=(const CKXDropSource&) = delete;

    HRESULT QueryContinueDrag(bool escapePressed, DWORD keyState) override;
    HRESULT GiveFeedback(DWORD effect) override;
};
