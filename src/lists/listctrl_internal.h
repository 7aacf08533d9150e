// Inside the list grid: the page buttons beside its vertical scroll bar.
#pragma once

#include "platform/ui/window_impl.h"
#include "platform/ui/wintypes.h"

class CKXBriskList;

// A page button beside the list's vertical scroll bar: pressing it asks the owner for the previous or next
// set of rows, and holding it repeats the request. The list keeps its two for its life and hooks each
// BUTTON window it makes; every message of the button holds the list, whose owner may let it go (and take
// the buttons away) while it handles the request.
class CKXListPageButton final : public platform::WindowImpl {
public:
    CKXListPageButton(CKXBriskList& list, int scrollCode, UINT_PTR timerId)
        : m_list(list), m_nCode(scrollCode), m_nTimerId(timerId) {}
    ~CKXListPageButton() override = default;

    // Hooks a new button window (in place of the one before).
    void Attach(HWND button);

private:
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    IUnknown* MessageHolder() override;
    void Press();
    void Release();

    CKXBriskList& m_list;
    int m_nCode;
    UINT_PTR m_nTimerId;
    bool m_bPressed = false;
};
