// CKXCoNavCtrl: the callback face of a logical navigation control (CKXAxNavCtrl), whose native control is
// one of the page's navigation controls; every event of that control reaches the logical control.
#pragma once

#include "faces/cocallbackface.h"

class CKXCoNavCtrl final : public CKXCoCallbackFace<CKXCoNavCtrl> {
private:
    template <typename T, typename... Args>
    friend HRESULT platform::CreateComObject(platform::ComPtr<T>* object, Args&&... args);

    CKXCoNavCtrl() = default;
    ~CKXCoNavCtrl() override = default;
};
