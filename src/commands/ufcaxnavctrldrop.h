// CKXAxNavDrop: the drop-down list of the navigation control's items that do not fit in its rows (or of
// every tab in the "Select" style). A popup of the window class "KarvelNavDrop" holds an owner-drawn list
// box of the items' captions, with scroll arrows above and below it when the list is longer than its rows;
// the mouse chooses by hovering and clicking, the keys move and choose, resting the pointer on an arrow
// scrolls. The opener (CKXCoUINavCtrl) places it, fills it, runs it modally and takes the chosen item.
#pragma once

#include <vector>

#include "commands/ufcaxscroll.h"
#include "platform/base/hresult.h"
#include "platform/gdi/gdi_types.h"

struct DRAWITEMSTRUCT;
struct NavCtrlItem;

class CKXAxNavDrop final : public CKXAxScroll {
public:
    static constexpr int kMaxVisibleRows = 19;
    static constexpr int kArrowHeight = 9;

    explicit CKXAxNavDrop(bool rightToLeft);
    ~CKXAxNavDrop() override;

    // The height of an entry in the font: a line with its leading.
    static int EntryHeight(HFONT font);

    // Not owned; set before Create.
    void SetFont(HFONT font) { m_hFont = font; }
    // The opener clears it when every entry fits.
    void SetScrollArrows(bool shown) { m_bScrollArrows = shown; }
    bool HasScrollArrows() const { return m_bScrollArrows; }
    void SetVisibleRows(int rows) { m_visibleRows = rows; }
    // Appends items[first..last] (the items are not owned) and one entry per item to the list box.
    void AddEntries(const std::vector<NavCtrlItem*>& items, size_t first, size_t last);
    // Chooses the entry of the item as keys would: one Down per entry up to it, then Enter, posted to the
    // popup for the modal loop to take. E_FAIL when no entry holds the item.
    HRESULT ChooseByItem(const NavCtrlItem* item);
    // The item the user chose; null when the list was dismissed.
    NavCtrlItem* GetChosenItem() const { return m_pChosenItem; }
    const std::vector<NavCtrlItem*>& GetEntries() const { return m_entries; }

protected:
    bool DoCreate(HWND owner, const RECT& rect) override;
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    int CurrentEntry() const;
    // Moves the current entry up (negative) or down by that many entries, within the list.
    void MoveCurrent(int by);
    void Choose();
    void Dismiss();
    LRESULT EraseBackground(HWND hwnd, HDC hdc);
    LRESULT DrawEntry(const DRAWITEMSTRUCT& item) const;
    void OnTimer();
    LRESULT OnMouseMove(HWND hwnd, LPARAM lParam);
    LRESULT OnLButtonDown(HWND hwnd, LPARAM lParam);
    LRESULT CallListProc(UINT message, WPARAM wParam, LPARAM lParam);

    bool m_bScrollArrows = true;
    bool m_bRightToLeft = false;
    NavCtrlItem* m_pChosenItem = nullptr;
    std::vector<NavCtrlItem*> m_entries;
    HFONT m_hFont = nullptr;
    POINT m_lastMouse{-1, -1};
    int m_visibleRows = kMaxVisibleRows;
    int m_arrowHeight = kArrowHeight;
    RECT m_rcUpArrow{};
    RECT m_rcDownArrow{};
    bool m_bClosing = false;
};
