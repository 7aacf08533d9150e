// The text editor a textarea field opens: the user edits in the dialog (the headless back end's dialog
// script acts as the user) and the field takes the text back only after OK with a change.
#include "fieldctrl/texteditor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "fieldctrl/genctrl.h"
#include "foundation/axuiproperty.h"
#include "platform/base/clock.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/controls.h"
#include "platform/ui/headless.h"
#include "platform/ui/ime.h"
#include "platform/ui/inject.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"
#include "support/assert_recorder.h"
#include "support/reference_image.h"
#include "support/trace_capture.h"
#include "support/ui_driver.h"
#include "support/ui_properties.h"

namespace {

using platform::ComPtr;

// Each test starts with a textarea field holding "first line" inside a page window. Edit opens the
// editor through ShowPopup and runs the test's lambda as the dialog script, so what a lambda
// checks is seen while the dialog is up, and what follows Edit is seen after it has closed.
class TextEditorTest : public ::testing::Test {
protected:
    TextEditorTest() {
        page_ =
            platform::CreateWindowEx(0, u"Static", u"page", WS_POPUP | WS_VISIBLE, 0, 0, 600, 400, nullptr);
        platform::CreateComObject(&field_);
        field_->put_ControlType(BSTR(u"textarea"));
        field_->CreateControlWindow(page_, RECT{10, 10, 260, 70});
        driver_.PumpUntilIdle();
        field_->put_value(BSTR(u"first line"));
    }
    // The field goes before the page window that hosts it, and the check for leftovers runs once
    // both are gone. The input method state lives outside the fixture, so it is reset here for the
    // next test.
    ~TextEditorTest() override {
        field_.Reset();
        platform::DestroyWindow(page_);
        testsupport::ExpectNoApplicationLeft();
        platform::ResetInputMethods();
    }

    // Opens the editor; `user` acts in the dialog and ends it.
    void Edit(std::function<void(HWND dialog, HWND edit)> user) {
        backend_.SetDialogScript([&](HWND dialog) {
            // Noted while the dialog is up, so that a test can set the open state against the one
            // after ShowPopup has returned.
            dialogSeen_ = dialog;
            openSeen_ = field_->IsPopupOpen();
            user(dialog, platform::GetDlgItem(dialog, CKXTextEditor::kEditId));
        });
        // S_OK is expected however the dialog ends: the cancelling tests come through here too.
        EXPECT_EQ(field_->ShowPopup(), S_OK);
        // The script holds references to this call's `user`, so it must not outlive the call.
        backend_.SetDialogScript(nullptr);
    }
    // The click is sent, not posted, so the button has handled it by the time Press returns.
    static void Press(HWND dialog, int id) {
        platform::SendMessage(platform::GetDlgItem(dialog, id), BM_CLICK, 0, 0);
    }
    // Reads the field and not the dialog's edit, so it shows what the field took back.
    std::u16string Value() {
        BSTR value;
        field_->get_value(&value);
        return value.Text();
    }
    bool Dirty() {
        // Starts at VARIANT_FALSE, so a getter that fails without writing counts as not dirty.
        VARIANT_BOOL dirty = VARIANT_FALSE;
        field_->get_Dirty(&dirty);
        return dirty == VARIANT_TRUE;
    }

    platform::FakeClock clock_;
    // The scoped objects come after the clock and back end they refer to and so are destroyed
    // before them. All are in place before the constructor's body creates the first window.
    platform::ScopedClock scopedClock_{clock_};
    platform::HeadlessBackend backend_;
    platform::ScopedBackend scopedBackend_{backend_};
    testsupport::AssertRecorder asserts_;
    testsupport::UiDriver driver_{clock_};
    HWND page_ = nullptr;
    ComPtr<CKXJGenCtrl> field_;
    HWND dialogSeen_ = nullptr;
    bool openSeen_ = false;
};

TEST_F(TextEditorTest, OnlyOkWithAChangeGivesTheFieldItsText) {
    struct Case {
        const char* name;
        std::function<void(HWND, HWND)> user;
        std::u16string_view value;
        bool dirty;
    };
    const Case cases[] = {
        {"cancel after typing",
         [](HWND dialog, HWND edit) {
             platform::SendMessage(edit, WM_CHAR, u'x', 0);
             Press(dialog, IDCANCEL);
         },
         u"first line", false},
        {"the caption's close button after typing",
         [](HWND dialog, HWND edit) {
             platform::SendMessage(edit, WM_CHAR, u'x', 0);
             RECT button{};
             if (!platform::GetCloseButtonRect(dialog, &button)) {
                 // Without a button to hit, Cancel still ends the dialog once the failure is
                 // recorded.
                 ADD_FAILURE() << "the editor's caption has no close button";
                 Press(dialog, IDCANCEL);
                 return;
             }
             const POINT centre{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
             // Press and release at the same point make one click, which takes the mouse's way
             // through the caption and not a message to a button.
             platform::InjectMouseButton(platform::MouseButton::Left, true, centre);
             platform::InjectMouseButton(platform::MouseButton::Left, false, centre);
         },
         u"first line", false},
        {"ok without a change", [](HWND dialog, HWND) { Press(dialog, IDOK); }, u"first line", false},
        {"ok after typing",
         [](HWND dialog, HWND edit) {
             // 0 to -1 selects the whole text, so the first typed character replaces "first line"
             // and the result is "new" alone.
             platform::SendMessage(edit, EM_SETSEL, 0, -1);
             for (char16_t c : std::u16string_view(u"new"))
                 platform::SendMessage(edit, WM_CHAR, c, 0);
             Press(dialog, IDOK);
         },
         u"new", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One field serves all the rows, so flag and text are put back each time. The value is put
        // after the flag is cleared, yet three rows expect the flag to be false: putting a value
        // from code must not set it.
        field_->put_Dirty(VARIANT_FALSE);
        field_->put_value(BSTR(u"first line"));
        Edit(c.user);
        EXPECT_TRUE(openSeen_);
        EXPECT_FALSE(field_->IsPopupOpen());
        EXPECT_EQ(Value(), c.value);
        EXPECT_EQ(Dirty(), c.dirty);
        // However the dialog ended, the focus has to be back in the field's own edit window.
        EXPECT_EQ(platform::GetFocus(), field_->GetChildWindow());
    }
}

TEST_F(TextEditorTest, ACompositionInProgressWhenOkIsPressedEndsUpInTheText) {
    Edit([](HWND dialog, HWND edit) {
        // "first line" has 10 characters, so 10 to 10 puts the caret at the end and the composed
        // characters follow the old text.
        platform::SendMessage(edit, EM_SETSEL, 10, 10);
        platform::ImmSetOpenStatus(platform::ImmGetContext(edit), true);
        ASSERT_TRUE(platform::StartImeComposition(edit, u"\u304B\u306A"));
        // Nothing here commits the composition, so its two characters reach the field only if
        // closing with OK does so.
        Press(dialog, IDOK);
    });
    EXPECT_EQ(Value(), u"first line\u304B\u306A");
    // With no buffer the call answers the length of the composition string; 0 means that none is
    // left over.
    EXPECT_EQ(
        platform::ImmGetCompositionString(platform::ImmGetContext(page_), platform::GCS_COMPSTR, nullptr, 0),
        0);
}

TEST_F(TextEditorTest, TheFieldsSelectionIsAppliedAtTheFirstFocusOnly) {
    platform::SetFocus(field_->GetChildWindow());
    // Selects "rst" of "first line". The editor has to take over these two positions when its edit
    // first gets the focus.
    platform::SendMessage(field_->GetChildWindow(), EM_SETSEL, 2, 5);
    DWORD first[2] = {0, 0};
    DWORD second[2] = {0, 0};
    Edit([&](HWND dialog, HWND edit) {
        platform::SetFocus(edit);
        platform::SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&first[0]),
                              reinterpret_cast<LPARAM>(&first[1]));
        // Moves the caret to the start, then the focus to OK and back. An editor that applied the
        // field's selection at every focus would answer 2 and 5 again and not 0 and 0.
        platform::SendMessage(edit, EM_SETSEL, 0, 0);
        platform::SetFocus(platform::GetDlgItem(dialog, IDOK));
        platform::SetFocus(edit);
        platform::SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&second[0]),
                              reinterpret_cast<LPARAM>(&second[1]));
        Press(dialog, IDCANCEL);
    });
    EXPECT_EQ(first[0], 2u);
    EXPECT_EQ(first[1], 5u);
    EXPECT_EQ(second[0], 0u);
    EXPECT_EQ(second[1], 0u);
}

TEST_F(TextEditorTest, AReadOnlyEditorShowsOkOnlyOnTheGreyBackground) {
    // Set up before the editor opens, so that the count at the end includes the dialog's
    // initialisation.
    testsupport::TraceCapture trace;
    field_->SetReadOnly(true);
    Edit([](HWND dialog, HWND edit) {
        EXPECT_FALSE(platform::IsWindowVisible(platform::GetDlgItem(dialog, IDCANCEL)));
        EXPECT_EQ(platform::GetFocus(), platform::GetDlgItem(dialog, IDOK));
        EXPECT_TRUE(platform::GetWindowLongPtr(edit, GWL_STYLE) & ES_READONLY);
        HDC hdc = platform::GetDC(edit);
        // A read-only edit asks its parent for colours with WM_CTLCOLORSTATIC, not
        // WM_CTLCOLOREDIT. The test sends that message itself: the answer has to be a brush, and
        // the handler must also set the background colour of the device context, which text is
        // drawn on.
        const auto brush = platform::SendMessage(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc),
                                                 reinterpret_cast<LPARAM>(edit));
        EXPECT_NE(brush, 0);
        EXPECT_EQ(platform::GetBkColor(hdc), CKXTextEditor::kReadOnlyBackground);
        platform::ReleaseDC(edit, hdc);
        // OK takes Cancel's place at the right.
        RECT client;
        RECT ok;
        platform::GetClientRect(dialog, &client);
        platform::GetWindowRect(platform::GetDlgItem(dialog, IDOK), &ok);
        // GetWindowRect answers in screen coordinates. `right` and `bottom` lie next to each other
        // like a POINT, so this converts just that corner; `left` and `top` stay in screen
        // coordinates and are not used.
        platform::ScreenToClient(dialog, reinterpret_cast<POINT*>(&ok.right));
        EXPECT_EQ(ok.right, client.right - 3);
        // The user cannot make it smaller than its least size.
        platform::SetWindowPos(dialog, nullptr, 0, 0, 100, 50, SWP_NOMOVE | SWP_NOZORDER);
        // 100 by 50 was asked for; the size read back has to be the least size in both directions.
        RECT window;
        platform::GetWindowRect(dialog, &window);
        EXPECT_EQ(window.right - window.left, CKXTextEditor::kMinimumSize.cx);
        EXPECT_EQ(window.bottom - window.top, CKXTextEditor::kMinimumSize.cy);
        Press(dialog, IDOK);
    });
    // Shows that the script ran at all; otherwise the checks inside it would have been skipped
    // without a failure.
    EXPECT_NE(dialogSeen_, nullptr);
    EXPECT_EQ(Value(), u"first line");
    EXPECT_EQ(trace.CountLinesEndingWith("CKXTextEditor::OnInitDialog()"), 1);
}

}  // namespace

namespace {

TEST_F(TextEditorTest, TheEditorMatchesItsReviewedPictures) {
    const std::filesystem::path data = std::filesystem::path(KARVEL_FIELDCTRL_TEST_DIR) / "data";
    // The line break makes the pictures cover more than one line. Both rounds use this text, as OK
    // without a change leaves it in place.
    field_->put_value(BSTR(u"A longer note\r\nover two lines"));
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "editable");
        field_->SetReadOnly(readOnly);
        Edit([&](HWND dialog, HWND) {
            platform::UpdateWindow(dialog);
            // UpdateWindow paints only the window it is given, so each direct child is painted in
            // turn before the picture is taken.
            for (HWND child = platform::GetWindow(dialog, GW_CHILD); child;
                 child = platform::GetWindow(child, GW_HWNDNEXT))
                platform::UpdateWindow(child);
            // Taken inside the script, while the dialog still exists.
            auto shot = platform::SnapshotWindow(dialog);
            ASSERT_TRUE(shot);
            EXPECT_TRUE(testsupport::MatchesReference(
                *shot, data / (readOnly ? "texteditor_readonly.png" : "texteditor_editable.png"),
                KARVEL_REVIEW_DIR));
            Press(dialog, IDOK);
        });
    }
}

}  // namespace
