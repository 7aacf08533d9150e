// CKXCoToggle: the callback face of an applet toggle (CKXAxToggle), whose native control is a field control
// shown as a drop-down; every event of that control reaches the toggle.
#pragma once

#include "faces/cocallbackface.h"

class CKXCoToggle final : public CKXCoCallbackFace<CKXCoToggle> {
private:
    template <typename T, typename... Args>
    friend HRESULT platform::CreateComObject(platform::ComPtr<T>* object, Args&&... args);

    CKXCoToggle() = default;
    ~CKXCoToggle() override = default;
};
