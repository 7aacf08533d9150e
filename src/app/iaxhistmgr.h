// The history manager of the view layer as the application sees it: the page-script history of the top
// window and the hidden history frame. The application creates it with its first object info through
// IAxClientFactory and deletes it when it is destroyed.
#pragma once

#include <cstdint>

class CKXAxPropertySet;

class IAxHistMgr {
public:
    virtual ~IAxHistMgr() = default;

    // Creates the page-script history variables of the top window.
    virtual void Initialize() = 0;
    // Takes the navigation info of a reply (child "hui") for the history update that follows.
    virtual void ProcessNavInfo(CKXAxPropertySet& info) = 0;
    virtual void GotoPreviousSelection() = 0;
    // The previous position becomes the current one, the current one `position`; clears the
    // history-navigation flag.
    virtual void SetHistoryNavInProgress(int16_t position) = 0;
    virtual void UpdateHistory() = 0;
    virtual void MarkFormSubmit() = 0;

    // The history-navigation flag: cleared when the hidden history frame reports a back or forward step,
    // set again once the history is updated. While it is clear, requests carry ZORBNAV.
    virtual bool GetHistoryNavFlag() const = 0;
    // The form-submit flag (the manager's first member).
    virtual bool GetFormSubmitFlag() const = 0;
    virtual void SetFormSubmitFlag(bool submitted) = 0;
};
