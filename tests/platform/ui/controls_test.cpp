/*
 * Drives edits, buttons, list boxes, list views and scroll bars as children of one recording
 * parent window, mostly by sending them the messages a user or program would cause. Results are
 * read back in three ways: from the answers to query messages, from the notifications the parent
 * logged, and from what the control drew, either as pixels of a snapshot or as recorded drawing
 * calls. The drawing tests have the control painted before they look, since a snapshot or
 * recording tells only of painting already done. Several tests replace the parent's part in the
 * painting with a handler of their own. Within a test the steps build on each other, so text,
 * selection, focus and clipboard carry over from one check to the next.
 */
#include "platform/ui/controls.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/recording.h"
#include "platform/ole/clipboard.h"
#include "platform/ui/listbox.h"
#include "platform/ui/listview.h"
#include "platform/ui/menu_tracking.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/window_surface.h"
#include "uitest.h"

namespace {

using uitest::Logged;

// Supplies the parent window and the helpers to create children and read them back.
class ControlsTest : public uitest::UiTest {
protected:
    ControlsTest() { parent_ = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 300, 200}); }

    // Takes edges and passes width and height on: the default rectangle gives a control of 100 by
    // 20 pixels. Every child gets the same identifier, so a test tells them apart by handle only.
    HWND Make(std::u16string_view className, DWORD style, RECT rect = {10, 10, 110, 30}) {
        return platform::CreateWindowEx(0, className, u"", WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                                        rect.right - rect.left, rect.bottom - rect.top, parent_, 5);
    }
    // Counts over the whole log and over all the parent's children, so a later call in the same
    // test includes what earlier steps caused.
    size_t Notifications(WORD code) {
        size_t count = 0;
        for (const Logged& entry : recorder_.Log())
            count +=
                entry.hwnd == parent_ && entry.message == WM_COMMAND && HIWORD(entry.wParam) == code ? 1 : 0;
        return count;
    }
    // EM_GETSEL writes both ends through the pointers. The end is exclusive, and two equal values
    // mean a bare caret.
    static std::pair<DWORD, DWORD> Selection(HWND edit) {
        DWORD start = 0;
        DWORD end = 0;
        platform::SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                              reinterpret_cast<LPARAM>(&end));
        return {start, end};
    }

    HWND parent_ = nullptr;
};

// Follows one edit through typing, deleting, a length limit and the read-only state, with the text
// and selection checked along the way.
TEST_F(ControlsTest, TypingReplacesTheSelectionWithinTheLimit) {
    HWND edit = Make(u"Edit", 0);
    platform::SetWindowText(edit, u"abcdef");
    EXPECT_EQ(Notifications(EN_CHANGE), 1u);
    // Selects the characters 1 and 2, "bc". The X takes their place, which leaves the caret behind
    // it at 2, and the backspace then removes the X again.
    platform::SendMessage(edit, EM_SETSEL, 1, 3);
    platform::SendMessage(edit, WM_CHAR, u'X', 0);
    EXPECT_EQ(platform::GetWindowText(edit), u"aXdef");
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{2}, DWORD{2}));
    platform::SendMessage(edit, WM_CHAR, VK_BACK, 0);
    EXPECT_EQ(platform::GetWindowText(edit), u"adef");

    // The text already has four characters, so the limit leaves no room for the Y.
    platform::SendMessage(edit, EM_LIMITTEXT, 4, 0);
    platform::SendMessage(edit, WM_CHAR, u'Y', 0);
    EXPECT_EQ(platform::GetWindowText(edit), u"adef");
    EXPECT_EQ(platform::SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 4);

    platform::SendMessage(edit, EM_SETREADONLY, 1, 0);
    // An end of -1 stands for the end of the text, here 4. With everything selected, an accepted Z
    // would have replaced the whole text.
    platform::SendMessage(edit, EM_SETSEL, 0, -1);
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{0}, DWORD{4}));
    platform::SendMessage(edit, WM_CHAR, u'Z', 0);
    EXPECT_EQ(platform::GetWindowText(edit), u"adef");
    // One for the text set at the start, one for the X, one for the backspace. The refused Y and Z
    // notify nothing.
    EXPECT_EQ(Notifications(EN_CHANGE), 3u);
}

// Ctrl+C, Ctrl+X and Ctrl+V arrive as their control characters.
TEST_F(ControlsTest, AnEditCopiesCutsAndPastesThroughTheClipboard) {
    HWND from = Make(u"Edit", 0);
    HWND to = Make(u"Edit", 0, {10, 40, 110, 60});
    platform::SetWindowText(from, u"Abbott Ltd");
    platform::SendMessage(from, EM_SETSEL, 0, 6);
    platform::SendMessage(from, WM_CHAR, 0x03, 0);
    EXPECT_EQ(platform::GetClipboardText(), u"Abbott");
    // The length 7 takes in the terminating zero, which is part of the CF_TEXT data.
    EXPECT_EQ(platform::GetClipboardBytes(CF_TEXT), std::string("Abbott", 7)) << "offered as ANSI text too";

    platform::SetWindowText(to, u"Mr ");
    // The caret goes behind "Mr ", so pasting six characters at 3 leaves it at 9.
    platform::SendMessage(to, EM_SETSEL, 3, 3);
    platform::SendMessage(to, WM_CHAR, 0x16, 0);
    EXPECT_EQ(platform::GetWindowText(to), u"Mr Abbott");
    EXPECT_EQ(Selection(to), std::make_pair(DWORD{9}, DWORD{9}));
    EXPECT_EQ(platform::SendMessage(to, EM_GETMODIFY, 0, 0), 1);

    // The characters 6 to 9 are " Ltd" with its leading blank; the cut removes them and puts them
    // on the clipboard.
    platform::SendMessage(from, EM_SETSEL, 6, 10);
    platform::SendMessage(from, WM_CHAR, 0x18, 0);
    EXPECT_EQ(platform::GetWindowText(from), u"Abbott");
    EXPECT_EQ(platform::GetClipboardText(), u" Ltd");

    // An empty selection copies nothing; a single line takes the first line of a text.
    platform::SendMessage(from, EM_SETSEL, 2, 2);
    platform::SendMessage(from, WM_COPY, 0, 0);
    EXPECT_EQ(platform::GetClipboardText(), u" Ltd");
    platform::SetClipboardText(u"one\r\ntwo");
    // Everything is selected so that the paste replaces the old text and the result shows only
    // what was taken from the clipboard.
    platform::SendMessage(to, EM_SETSEL, 0, -1);
    platform::SendMessage(to, WM_PASTE, 0, 0);
    EXPECT_EQ(platform::GetWindowText(to), u"one");
    // The same clipboard text in a multi-line edit keeps both lines and the break between them.
    HWND lines = Make(u"Edit", ES_MULTILINE, {10, 70, 110, 120});
    platform::SendMessage(lines, WM_PASTE, 0, 0);
    EXPECT_EQ(platform::GetWindowText(lines), u"one\r\ntwo");
}

// What a password edit or a read-only one holds stays as it is: nothing copied out, nothing pasted in.
TEST_F(ControlsTest, APasswordIsNeverCopiedAndAReadOnlyEditTakesNoPaste) {
    // A known text on the clipboard makes an unwanted copy visible: it would be overwritten.
    platform::SetClipboardText(u"before");
    HWND password = Make(u"Edit", ES_PASSWORD);
    platform::SetWindowText(password, u"secret");
    platform::SendMessage(password, EM_SETSEL, 0, -1);
    platform::SendMessage(password, WM_COPY, 0, 0);
    platform::SendMessage(password, WM_CUT, 0, 0);
    EXPECT_EQ(platform::GetClipboardText(), u"before");
    HWND readOnly = Make(u"Edit", ES_READONLY, {10, 40, 110, 60});
    platform::SetWindowText(readOnly, u"kept");
    // With the whole text selected, a paste or a cut that got through would leave something other
    // than "kept".
    platform::SendMessage(readOnly, EM_SETSEL, 0, -1);
    platform::SendMessage(readOnly, WM_PASTE, 0, 0);
    // No WM_COPY is sent to this edit, so the clipboard's "kept" below comes from this cut: on a
    // read-only edit it copies and deletes nothing.
    platform::SendMessage(readOnly, WM_CUT, 0, 0);
    EXPECT_EQ(platform::GetWindowText(readOnly), u"kept");
    EXPECT_EQ(platform::GetClipboardText(), u"kept") << "a read-only text may be copied";
}

// A right click shows the edit's own menu, each item greyed where it would do nothing; the item chosen
// runs as its message.
TEST_F(ControlsTest, ARightClickShowsTheEditsMenuWhoseItemRunsOnTheSelection) {
    // Writes the open menu as a list of texts that one comparison can check: "-" for a separator,
    // parentheses around a greyed item. With no menu open the list is empty.
    const auto items = [] {
        std::vector<std::u16string> texts;
        const std::optional<platform::TrackedMenu> open = platform::LastTrackedMenu();
        for (int i = 0; open && i < platform::GetMenuItemCount(open->menu); ++i) {
            MENUITEMINFO item;
            item.fMask = MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
            (void)platform::GetMenuItemInfo(open->menu, static_cast<UINT>(i), true, &item);
            // The state is compared with the whole of MFS_GRAYED because that value has more than
            // one bit in Win32; a plain test for non-zero would also accept a part of it.
            texts.push_back(item.fType & MFT_SEPARATOR                 ? u"-"
                            : (item.fState & MFS_GRAYED) == MFS_GRAYED ? u"(" + item.text + u")"
                                                                       : item.text);
        }
        return texts;
    };
    // Chooses by position, with the separator counted, so Select All is 5. The lambda returns
    // nothing because ASSERT_TRUE needs a void function, and a failed one leaves only the lambda,
    // not the test.
    const auto choose = [](HWND edit, UINT position) {
        const std::optional<platform::TrackedMenu> open = platform::LastTrackedMenu();
        ASSERT_TRUE(open);
        EXPECT_EQ(open->owner, edit);
        ASSERT_TRUE(platform::ChooseTrackedMenuItem(open->menu, position));
        MSG message;
        // Empties the queue without waiting for more, so that anything the choice posted has been
        // handled before the caller looks at the edit.
        while (platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
            platform::DispatchMessage(&message);
    };
    platform::SetClipboardText(u"before");
    HWND edit = Make(u"Edit", 0);
    platform::SetWindowText(edit, u"Abbott Ltd");
    platform::SendMessage(edit, EM_SETSEL, 0, 6);
    platform::SendMessage(edit, WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(platform::GetFocus(), edit) << "the menu acts where the keys go, and shows the selection";
    EXPECT_EQ(items(),
              (std::vector<std::u16string>{u"Cut", u"Copy", u"Paste", u"Delete", u"-", u"Select All"}));
    // Position 0 is Cut, which acts on the selected "Abbott".
    choose(edit, 0);
    EXPECT_EQ(platform::GetWindowText(edit), u" Ltd");
    EXPECT_EQ(platform::GetClipboardText(), u"Abbott");
    EXPECT_FALSE(platform::LastTrackedMenu()) << "the menu closed with the choice";

    // The position (-1, -1) is how Windows marks a context menu asked for from the keyboard. The
    // cut has left an empty selection, so Cut, Copy and Delete are greyed, while Paste has
    // "Abbott" to offer.
    platform::SendMessage(edit, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(edit), MAKELPARAM(-1, -1));
    EXPECT_EQ(items(),
              (std::vector<std::u16string>{u"(Cut)", u"(Copy)", u"Paste", u"(Delete)", u"-", u"Select All"}));
    choose(edit, 5);
    // Select All covers the four characters of the remaining " Ltd".
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{0}, DWORD{4}));

    // A read-only text may be copied only; a greyed item chosen all the same changes nothing.
    HWND readOnly = Make(u"Edit", ES_READONLY, {10, 40, 110, 60});
    platform::SetWindowText(readOnly, u"kept");
    platform::SendMessage(readOnly, EM_SETSEL, 0, -1);
    platform::SendMessage(readOnly, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(readOnly), MAKELPARAM(5, 45));
    EXPECT_EQ(items(),
              (std::vector<std::u16string>{u"(Cut)", u"Copy", u"(Paste)", u"(Delete)", u"-", u"Select All"}));
    // Position 3 is the greyed Delete.
    choose(readOnly, 3);
    EXPECT_EQ(platform::GetWindowText(readOnly), u"kept");

    // The menu goes with its edit.
    platform::SendMessage(readOnly, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(readOnly), MAKELPARAM(5, 45));
    // The handle is kept because it is needed after the edit, and with it the tracked menu, has
    // gone.
    const HMENU menu = platform::LastTrackedMenu()->menu;
    platform::DestroyWindow(readOnly);
    EXPECT_FALSE(platform::IsMenu(menu));
}

// Checks line counting, the limit of scrolling and a typed line break on one three-line text.
TEST_F(ControlsTest, AMultiLineEditCountsAndScrollsItsLines) {
    HWND edit = Make(u"Edit", ES_MULTILINE | ES_WANTRETURN, {10, 10, 110, 80});
    platform::SetWindowText(edit, u"one\r\ntwo\r\nthree");
    // Setting the text of a multi-line edit sends no EN_CHANGE, whereas the single-line edit in
    // the typing test does send one.
    EXPECT_EQ(Notifications(EN_CHANGE), 0u);
    EXPECT_EQ(platform::SendMessage(edit, EM_GETLINECOUNT, 0, 0), 3);
    // Five lines down would pass the end; the scroll stops with the last line, index 2, at the
    // top.
    platform::SendMessage(edit, EM_LINESCROLL, 0, 5);
    EXPECT_EQ(platform::SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 2);
    platform::SendMessage(edit, EM_SETSEL, 0, 0);
    // With ES_WANTRETURN the Return becomes a line break at the caret, which was just put in front
    // of the text.
    platform::SendMessage(edit, WM_CHAR, VK_RETURN, 0);
    EXPECT_EQ(platform::GetWindowText(edit), u"\r\none\r\ntwo\r\nthree");
}

// While it has the focus an edit shows where the keys go: the caret, a line inverting what lies under it,
// and the selection in the highlight's colour; a text wider than the edit scrolls to keep the caret shown.
TEST_F(ControlsTest, AFocusedEditShowsItsCaretAndSelectionAndScrollsToTheCaret) {
    // The edit is 60 pixels wide, the number the pixel positions below are worked out from.
    HWND edit = Make(u"Edit", ES_AUTOHSCROLL, {10, 10, 70, 30});
    // Exists to take the focus away from the first edit later on.
    HWND other = Make(u"Edit", 0, {10, 40, 70, 60});
    // Blanks at both ends: the caret there lies on white, away from the letters' ink.
    const std::u16string text = u" a text wider than the edit ";
    platform::SetWindowText(edit, text);
    int textHeight = 0;
    {
        HDC hdc = platform::GetDC(edit);
        platform::ScopedSelectObject font(hdc, platform::GetStockObject(DEFAULT_GUI_FONT));
        SIZE size{};
        platform::GetTextExtentPoint32(hdc, text, &size);
        // If the text fitted, End would not have to scroll and the checks after it would prove
        // nothing.
        ASSERT_GT(size.cx, 60) << "the text must not fit";
        textHeight = size.cy;
        platform::ReleaseDC(edit, hdc);
    }
    // Invalidating and then updating paints the edit at once, so the snapshot shows the state of
    // this moment and not that of an earlier paint.
    const auto shot = [&] {
        platform::InvalidateRect(edit, nullptr, false);
        platform::UpdateWindow(edit);
        return platform::SnapshotWindow(edit);
    };
    const COLORREF caretInk = RGB(0, 0, 0);  // white inverted
    // The caret's column: the pixels of a line's height at x, from the top of the text.
    const auto caretAt = [&](const platform::Bitmap& pixels, int x) {
        // The full height of the line must be black: a single pixel of another colour rules the
        // caret out, so a shorter stroke of a letter does not count as one.
        for (int y = 0; y < textHeight; ++y)
            if (pixels.GetPixel(x, y) != caretInk) return false;
        return true;
    };
    // Counts exact matches with the highlight colour only; pixels covered by the letters drop out.
    const auto highlighted = [&](const platform::Bitmap& pixels) {
        int count = 0;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                count += pixels.GetPixel(x, y) == platform::GetSysColor(COLOR_HIGHLIGHT) ? 1 : 0;
        return count;
    };

    // Before the text: the caret at its first pixel.
    std::optional<platform::Bitmap> pixels = shot();
    ASSERT_TRUE(pixels);
    EXPECT_FALSE(caretAt(*pixels, 1)) << "no caret without the focus";
    // The only change between the two shots is the focus, so the black column at x = 1 must be the
    // caret.
    platform::SetFocus(edit);
    pixels = shot();
    ASSERT_TRUE(pixels);
    EXPECT_TRUE(caretAt(*pixels, 1));

    // End: the text scrolls until its end is the last thing shown, the caret on the edit's last text pixel.
    platform::SendMessage(edit, WM_KEYDOWN, VK_END, 0);
    pixels = shot();
    ASSERT_TRUE(pixels);
    // The pixels run from 0 to 59 and the last one is margin, which leaves 58 for the caret.
    EXPECT_TRUE(caretAt(*pixels, 60 - 2));
    EXPECT_FALSE(caretAt(*pixels, 1));
    platform::SendMessage(edit, WM_KEYDOWN, VK_HOME, 0);
    pixels = shot();
    ASSERT_TRUE(pixels);
    EXPECT_TRUE(caretAt(*pixels, 1)) << "and back";

    // The whole text selected: the highlight shows while the edit has the focus, and goes with it.
    platform::SendMessage(edit, EM_SETSEL, 0, -1);
    pixels = shot();
    ASSERT_TRUE(pixels);
    // A quarter of the edit's width times the line height is a loose lower bound, since the
    // letters cover part of the highlight. With a line of 16 pixels it asks for more than 240.
    EXPECT_GT(highlighted(*pixels), 60 * textHeight / 4);
    // Only the focus moves; the selection is not touched, so the highlight must vanish by itself.
    platform::SetFocus(other);
    pixels = shot();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(highlighted(*pixels), 0);
    EXPECT_FALSE(caretAt(*pixels, 60 - 2));

    // A multi-line edit two lines high: the caret at the end of the last of four lines, which scroll so
    // that it shows on the second line of the edit.
    HWND lines = Make(u"Edit", ES_MULTILINE | ES_WANTRETURN, {10, 80, 110, 80 + 2 * textHeight});
    // Each line ends in a blank for the same reason as above: the caret behind it stands clear of
    // the letters.
    platform::SetWindowText(lines, u"one \r\ntwo \r\nthree \r\nfour ");
    platform::SetFocus(lines);
    platform::SendMessage(lines, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(platform::SendMessage(lines, EM_GETFIRSTVISIBLELINE, 0, 0), 2);
    int fourWidth = 0;
    {
        HDC hdc = platform::GetDC(lines);
        platform::ScopedSelectObject font(hdc, platform::GetStockObject(DEFAULT_GUI_FONT));
        SIZE size{};
        platform::GetTextExtentPoint32(hdc, u"four ", &size);
        // The width of the last line tells where its end lies; the one-pixel margin is added when
        // the column is read.
        fourWidth = size.cx;
        platform::ReleaseDC(lines, hdc);
    }
    platform::InvalidateRect(lines, nullptr, false);
    platform::UpdateWindow(lines);
    const std::optional<platform::Bitmap> multi = platform::SnapshotWindow(lines);
    ASSERT_TRUE(multi);
    int inked = 0;
    // Rows from textHeight up to twice that are the edit's second line. Every one of them must be
    // black in the caret's column, so the count has to equal textHeight.
    for (int y = textHeight; y < 2 * textHeight; ++y)
        inked += multi->GetPixel(1 + fourWidth, y) == caretInk ? 1 : 0;
    EXPECT_EQ(inked, textHeight) << "the caret on the second line";
}

// Covers how a click moves the mark on, and which marks a button accepts.
TEST_F(ControlsTest, CheckBoxesAndRadioButtonsSetTheirMarkThroughBmSetCheck) {
    HWND triState = Make(u"Button", BS_AUTO3STATE);
    // Starting from a clear box, three clicks go through all three states and end where they
    // began.
    for (WPARAM expected : {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}) {
        platform::SendMessage(triState, BM_CLICK, 0, 0);
        EXPECT_EQ(platform::SendMessage(triState, BM_GETCHECK, 0, 0), static_cast<LRESULT>(expected));
    }
    HWND twoState = Make(u"Button", BS_AUTOCHECKBOX);
    // A two-state box has no indeterminate mark; asked for one, it stays clear.
    platform::SendMessage(twoState, BM_SETCHECK, BST_INDETERMINATE, 0);
    EXPECT_EQ(platform::SendMessage(twoState, BM_GETCHECK, 0, 0), BST_UNCHECKED);

    HWND first = Make(u"Button", BS_AUTORADIOBUTTON);
    HWND second = Make(u"Button", BS_AUTORADIOBUTTON);
    platform::SendMessage(first, BM_CLICK, 0, 0);
    // Both radio buttons belong to one group, so choosing the second must clear the first without
    // any message from the test.
    platform::SendMessage(second, BM_CLICK, 0, 0);
    EXPECT_EQ(platform::SendMessage(first, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(platform::SendMessage(second, BM_GETCHECK, 0, 0), BST_CHECKED);
}

// The mark shows the state: a tick in a checked box, a grey square in an indeterminate one, a dot in a
// chosen radio button, nothing in a clear one. A press takes the focus, tab stop or not.
TEST_F(ControlsTest, CheckBoxesAndRadioButtonsDrawTheirStateAndTakeTheFocusWhenPressed) {
    // Paints the button afresh and returns one pixel of it, so each call shows the check state set
    // just before.
    const auto markAt = [](HWND button, int x, int y) {
        platform::InvalidateRect(button, nullptr, false);
        platform::UpdateWindow(button);
        const std::optional<platform::Bitmap> shot = platform::SnapshotWindow(button);
        return shot ? shot->GetPixel(x, y) : CLR_INVALID;
    };
    const COLORREF ink = platform::GetSysColor(COLOR_WINDOWTEXT);
    HWND box = Make(u"Button", BS_AUTO3STATE, {10, 10, 90, 23});
    // The tick's middle column runs through (6, 6) of the 13-pixel box.
    EXPECT_NE(markAt(box, 6, 6), ink);
    platform::SendMessage(box, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(markAt(box, 6, 6), ink);
    platform::SendMessage(box, BM_SETCHECK, BST_INDETERMINATE, 0);
    EXPECT_EQ(markAt(box, 6, 6), platform::GetSysColor(COLOR_BTNSHADOW));

    // The radio button is 12 pixels high, which puts (6, 6) within its central dot.
    HWND radio = Make(u"Button", BS_AUTORADIOBUTTON, {10, 40, 90, 52});
    EXPECT_NE(markAt(radio, 6, 6), ink);
    platform::SendMessage(radio, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(markAt(radio, 6, 6), ink);

    // The focus is checked between press and release, as it comes with the press. The release
    // completes the click, which takes the box from indeterminate on to clear.
    platform::SendMessage(box, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    EXPECT_EQ(platform::GetFocus(), box);
    platform::SendMessage(box, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    EXPECT_EQ(platform::SendMessage(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

// A push button shows its face: its picture (BS_BITMAP) centred, a larger picture's middle, moved a
// pixel down and right while held; or its text. The picture stays the caller's; BM_SETIMAGE answers the
// one before.
TEST_F(ControlsTest, APushButtonDrawsItsPictureOrTextOnItsFaceAndSinksWhileHeld) {
    // A COLORREF holds red in its lowest byte, while the bitmaps below are filled with 0xRRGGBB
    // values; RGB(255, 0, 0) and 0xFF0000 are the same red.
    constexpr COLORREF kRed = RGB(255, 0, 0);
    const auto shot = [](HWND button) {
        platform::InvalidateRect(button, nullptr, false);
        platform::UpdateWindow(button);
        return platform::SnapshotWindow(button);
    };
    // A 6-pixel square red picture with a black middle column, on a 16-pixel button: the face inside the
    // two-pixel edge is 12 pixels, so the picture starts at 5.
    platform::Bitmap pixels(6, 6, platform::Bitmap::Format::Color, 0xFF0000);
    // The right and bottom edges are exclusive, so this fills column 3 alone. On the button it
    // shows at 5 + 3 = 8.
    pixels.Fill({3, 0, 4, 6}, 0);
    // The test owns the bitmap through this object; the button is only given the handle.
    const platform::UniqueGdiObject<HBITMAP> picture(platform::CreateBitmapFrom(pixels));
    HWND button = Make(u"Button", BS_BITMAP, {10, 10, 26, 26});
    // The answer is 0 because no picture was set before.
    EXPECT_EQ(platform::SendMessage(button, BM_SETIMAGE, 0, reinterpret_cast<LPARAM>(picture.get())), 0);
    std::optional<platform::Bitmap> up = shot(button);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->GetPixel(5, 5), kRed);
    EXPECT_EQ(up->GetPixel(8, 5), RGB(0, 0, 0));
    // One pixel left of the picture the face must show, which pins its start to exactly 5.
    EXPECT_EQ(up->GetPixel(4, 5), platform::GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(up->GetPixel(0, 0), platform::GetSysColor(COLOR_3DLIGHT)) << "raised";
    platform::SendMessage(button, BM_SETSTATE, 1, 0);
    std::optional<platform::Bitmap> down = shot(button);
    ASSERT_TRUE(down);
    // Held down, the picture starts at (6, 6): the pixel where it began before is face again, and
    // the black column has moved from 8 to 9.
    EXPECT_EQ(down->GetPixel(5, 5), platform::GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(down->GetPixel(6, 6), kRed);
    EXPECT_EQ(down->GetPixel(9, 6), RGB(0, 0, 0));
    EXPECT_NE(down->GetPixel(0, 0), up->GetPixel(0, 0)) << "sunken";
    // Passing 0 takes the picture off and hands back the handle set earlier.
    EXPECT_EQ(platform::SendMessage(button, BM_SETIMAGE, 0, 0), reinterpret_cast<LRESULT>(picture.get()));

    // A picture larger than the face shows its middle: a 16-pixel picture whose middle column is black.
    platform::Bitmap large(16, 16, platform::Bitmap::Format::Color, 0xFF0000);
    large.Fill({8, 0, 9, 16}, 0);
    const platform::UniqueGdiObject<HBITMAP> largePicture(platform::CreateBitmapFrom(large));
    // Released first, or the large picture would be drawn a pixel further down and right.
    platform::SendMessage(button, BM_SETSTATE, 0, 0);
    platform::SendMessage(button, BM_SETIMAGE, 0, reinterpret_cast<LPARAM>(largePicture.get()));
    up = shot(button);
    ASSERT_TRUE(up);
    // Of the picture's 16 pixels the face shows the middle 12, so two are cut off on each side.
    // The edge is two pixels wide as well, so picture and button columns coincide and column 8
    // stays at 8.
    EXPECT_EQ(up->GetPixel(8, 8), RGB(0, 0, 0));
    EXPECT_EQ(up->GetPixel(2, 2), kRed);

    HWND labelled = Make(u"Button", BS_DEFPUSHBUTTON, {10, 40, 90, 64});
    platform::SetWindowText(labelled, u"Open");
    const std::optional<platform::Bitmap> text = shot(labelled);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetPixel(0, 0), platform::GetSysColor(COLOR_3DDKSHADOW)) << "the default button's frame";
    int ink = 0;
    // Three pixels are left out on every side to keep the dark frame and edge from being counted
    // as text.
    for (int y = 3; y < text->height() - 3; ++y) {
        for (int x = 3; x < text->width() - 3; ++x) {
            const COLORREF pixel = text->GetPixel(x, y);
            // Counts a pixel as ink when its three components add up to less than 200 of the
            // possible 765.
            ink += GetRValue(pixel) + GetGValue(pixel) + GetBValue(pixel) < 200 ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 20) << "the text";
}

// Checks prefix search, hit testing and the arrow keys on a list that keeps its entries in the
// order added.
TEST_F(ControlsTest, AListBoxFindsEntriesByPrefixAfterAnEntry) {
    HWND list = Make(u"ListBox", LBS_HASSTRINGS, {10, 10, 110, 110});
    for (const char16_t* entry : {u"Apple", u"banana", u"Apricot", u""})
        platform::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    struct Case {
        WPARAM after;
        const char16_t* prefix;
        LRESULT found;
    };
    // The search ignores case, starts behind the given entry and wraps around. From 2 it passes
    // the empty entry at 3, which does not match, and comes back to Apple at 0; "cherry" goes all
    // the way round and fails.
    const Case cases[] = {{static_cast<WPARAM>(-1), u"ap", 0},
                          {0, u"AP", 2},
                          {2, u"ap", 0},
                          {static_cast<WPARAM>(-1), u"B", 1},
                          {0, u"cherry", LB_ERR}};
    for (const Case& c : cases)
        EXPECT_EQ(platform::SendMessage(list, LB_FINDSTRING, c.after, reinterpret_cast<LPARAM>(c.prefix)),
                  c.found)
            << c.after << " " << platform::ToUtf8(c.prefix);

    const auto height = static_cast<int>(platform::SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    // One pixel below the first row is in the second. In Win32 the answer's high word flags a
    // point outside the list, so a plain 1 means both entry 1 and inside.
    const LRESULT hit = platform::SendMessage(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, height + 1));
    EXPECT_EQ(hit, 1);
    // Nothing is selected yet: the first key picks entry 0 and the second moves on to 1.
    platform::SendMessage(list, WM_KEYDOWN, VK_DOWN, 0);
    platform::SendMessage(list, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(platform::SendMessage(list, LB_GETCURSEL, 0, 0), 1);
}

// Lets the parent do the painting for an owner-drawn button and a custom-drawn list, and looks for
// its colours in the controls' own pixels.
TEST_F(ControlsTest, OwnerDrawingAndCustomDrawHandTheParentTheControlsPaintContext) {
    INITCOMMONCONTROLSEX init;
    init.dwICC = ICC_LISTVIEW_CLASSES;
    // Registers the list view class, which has to be there before Make can create a SysListView32.
    platform::InitCommonControlsEx(&init);
    HWND button = Make(u"Button", BS_OWNERDRAW, {10, 10, 60, 40});
    HWND list = Make(u"SysListView32", LVS_REPORT, {100, 10, 200, 80});
    LVCOLUMN column;
    column.mask = LVCF_WIDTH;
    column.cx = 100;
    platform::SendMessage(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    LVITEM row;
    platform::SendMessage(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row));
    struct Case {
        HWND control;
        COLORREF fill;
        POINT inside;
    };
    // The points are relative to each control. The list's lies five pixels below the header,
    // inside the first row.
    const Case cases[] = {{button, RGB(200, 0, 0), {25, 15}},
                          {list, RGB(0, 0, 200), {50, platform::kListHeaderHeight + 5}}};
    // The parent paints what each control hands it: the button's item, the list's row.
    recorder_.Handle(parent_, [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_DRAWITEM) {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            platform::UniqueGdiObject<HBRUSH> brush(platform::CreateSolidBrush(cases[0].fill));
            platform::FillRect(item->hDC, &item->rcItem, brush.get());
            // Reports the item as drawn.
            return 1;
        }
        if (message != WM_NOTIFY) return std::nullopt;
        const auto* draw = reinterpret_cast<const NMCUSTOMDRAW*>(lParam);
        if (draw->hdr.code != NM_CUSTOMDRAW) return 0;
        // The list asks once before it paints. Only this answer makes it ask again for each row,
        // which is when the fill below happens.
        if (draw->dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        platform::UniqueGdiObject<HBRUSH> brush(platform::CreateSolidBrush(cases[1].fill));
        platform::FillRect(draw->hdc, &draw->rc, brush.get());
        // Keeps the list from drawing its own row over the fill.
        return CDRF_SKIPDEFAULT;
    });
    driver_.PumpUntilIdle();
    for (const Case& c : cases) {
        const auto shot = platform::SnapshotWindow(c.control);
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->GetPixel(c.inside.x, c.inside.y), c.fill);
    }
}

// Records the list's text output to see which cells it draws itself, and where.
TEST_F(ControlsTest, AListViewDrawsEachRowsTextInItsCellsUnlessCustomDrawingSkipsTheRow) {
    INITCOMMONCONTROLSEX init;
    init.dwICC = ICC_LISTVIEW_CLASSES;
    platform::InitCommonControlsEx(&init);
    HWND list = Make(u"SysListView32", LVS_REPORT, {10, 10, 210, 90});
    for (int i = 0; i < 2; ++i) {
        LVCOLUMN column;
        column.mask = LVCF_WIDTH;
        column.cx = 80;
        platform::SendMessage(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    const char16_t* texts[3][2] = {{u"Alpha", u"one"}, {u"Beta", u"two"}, {u"Gamma", u"three"}};
    for (int row = 0; row < 3; ++row) {
        LVITEM item;
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = texts[row][0];
        // Inserting the row sets the text of its first column; the second column needs a message
        // of its own, with the row in wParam and the column in iSubItem.
        platform::SendMessage(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        item.iSubItem = 1;
        item.pszText = texts[row][1];
        platform::SendMessage(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    }
    // The parent draws the second row itself and leaves the others to the list.
    recorder_.Handle(parent_, [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_NOTIFY) return std::nullopt;
        const auto* draw = reinterpret_cast<const NMCUSTOMDRAW*>(lParam);
        if (draw->hdr.code != NM_CUSTOMDRAW) return 0;
        if (draw->dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        // dwItemSpec is the row's index, so 1 is the Beta row.
        return draw->dwItemSpec == 1 ? CDRF_SKIPDEFAULT : CDRF_DODEFAULT;
    });
    auto drawing = std::make_shared<platform::DrawingRecorder>();
    // Attached before the repaint, so the recording holds the whole of it.
    platform::RecordWindowDrawing(list, drawing);
    platform::InvalidateRect(list, nullptr, true);
    platform::UpdateWindow(list);

    std::vector<std::pair<std::u16string, int>> drawn;  // text, left edge
    for (const platform::DrawOperation& text : drawing->Calls("DrawText"))
        drawn.emplace_back(text.text, static_cast<int>(text.rect.left));
    // The text starts four pixels inside its cell: 0 + 4 in the first column, 80 + 4 in the
    // second. Rows come from top to bottom with their cells from left to right, and both Beta
    // cells are missing.
    EXPECT_EQ(drawn, (std::vector<std::pair<std::u16string, int>>{
                         {u"Alpha", 4}, {u"one", 84}, {u"Gamma", 4}, {u"three", 84}}));
}

// A position too far down is pulled back, both in the answer and in what is stored.
TEST_F(ControlsTest, AScrollBarKeepsItsPositionInsideTheRange) {
    HWND bar = Make(u"ScrollBar", SBS_VERT, {10, 10, 26, 110});
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMax = 9;
    info.nPage = 4;
    info.nPos = 8;
    // A page of 4 in the range 0 to 9 can start at 9 - 4 + 1 = 6 at the latest, so the requested 8
    // becomes 6.
    EXPECT_EQ(platform::SetScrollInfo(bar, SB_CTL, &info, false), 6);
    SCROLLINFO read;
    read.fMask = SIF_ALL;
    ASSERT_TRUE(platform::GetScrollInfo(bar, SB_CTL, &read));
    EXPECT_EQ(read.nPos, 6);
    EXPECT_EQ(read.nPage, 4u);
}

// Compares the raised edges a scroll bar draws with arrow and thumb rectangles worked out by hand.
TEST_F(ControlsTest, AScrollBarDrawsItsArrowsAndAThumbWhereItsPositionIs) {
    struct Case {
        const char* name;
        DWORD style;
        RECT rect;
        int max;
        UINT page;
        int position;
        std::optional<RECT> thumb;
    };
    // Vertical bars leave 100 - 2 * 16 = 68 pixels between the arrows. Without a page the thumb is
    // 16 long and can travel 52, so halfway is 16 + 26 = 42. The horizontal bar leaves 200 - 2 *
    // 17 = 166; a page of 50 out of 100 makes the thumb 83 long, and position 25 of at most 50
    // moves it by 41, from 17 to 58. An empty range has no thumb.
    const Case cases[] = {
        {"vertical at the top", SBS_VERT, {0, 0, 16, 100}, 100, 0, 0, RECT{0, 16, 16, 32}},
        {"vertical halfway", SBS_VERT, {0, 0, 16, 100}, 100, 0, 50, RECT{0, 42, 16, 58}},
        {"vertical at the bottom", SBS_VERT, {0, 0, 16, 100}, 100, 0, 100, RECT{0, 68, 16, 84}},
        {"horizontal with a page", SBS_HORZ, {0, 0, 200, 17}, 99, 50, 25, RECT{58, 0, 141, 17}},
        {"an empty range", SBS_VERT, {0, 0, 16, 100}, 0, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND bar = Make(u"ScrollBar", c.style, c.rect);
        SCROLLINFO info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMax = c.max;
        info.nPage = c.page;
        info.nPos = c.position;
        platform::SetScrollInfo(bar, SB_CTL, &info, false);
        auto drawing = std::make_shared<platform::DrawingRecorder>();
        platform::RecordWindowDrawing(bar, drawing);
        platform::InvalidateRect(bar, nullptr, true);
        platform::UpdateWindow(bar);
        // Two raised arrow buttons at the ends, each with its black glyph, and the raised thumb.
        std::vector<RECT> raised;
        // The rectangles are collected in drawing order, and the comparison below depends on it:
        // first arrow, last arrow, then the thumb.
        for (const platform::DrawOperation& edge : drawing->Calls("DrawEdge"))
            raised.push_back(edge.rect);
        const bool vertical = c.style == SBS_VERT;
        const int length = vertical ? c.rect.bottom : c.rect.right;
        // The arrows are squares with the bar's thickness as their side, whichever way it runs.
        const int thickness = vertical ? c.rect.right : c.rect.bottom;
        std::vector<RECT> expected = {RECT{0, 0, thickness, thickness},
                                      vertical ? RECT{0, length - thickness, thickness, length}
                                               : RECT{length - thickness, 0, length, thickness}};
        if (c.thumb) expected.push_back(*c.thumb);
        EXPECT_EQ(raised, expected);
        const auto shot = platform::SnapshotWindow(bar);
        ASSERT_TRUE(shot);
        // Reads the centre of the first arrow button; the mask keeps only the three colour bytes
        // of the pixel.
        EXPECT_EQ(shot->row(thickness / 2)[thickness / 2] & 0xFFFFFF, 0u) << "the first arrow's glyph";
        // Ends the recording before the bar is destroyed; the next case starts with a new bar and
        // a new recorder.
        platform::RecordWindowDrawing(bar, nullptr);
        platform::DestroyWindow(bar);
    }
}

}  // namespace
