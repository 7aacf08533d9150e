/*
 * Runs modal dialogs and message boxes against the test backend and checks how they end, where the
 * focus goes, what they paint and whether their owner is disabled. A modal call does not return
 * until its dialog or box is over, so what the user does meanwhile is registered first, as a
 * dialog script, a modal-wait callback or an answerer, and runs from inside that call. Those
 * callbacks write into locals of the test, which are checked once the call has returned. The
 * results passed to EndDialog tell which path ended the dialog.
 */
#include "platform/ui/dialog.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/base/script_budget.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dialog_object.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window_surface.h"
#include "uitest.h"

namespace platform {
namespace {

using uitest::UiTest;

class DialogTest : public UiTest {
protected:
    void SetUp() override { owner_ = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 400, 300}); }

    // A dialog with a text item and two buttons of the test class, OK and Cancel taking tab stops.
    static DialogTemplate CancelDialog() {
        DialogTemplate dialog;
        // Tests look the running dialog up by this caption and the class #32770, so the two must
        // change together. The test with the second thread polls for it and would spin for good if
        // the caption differed.
        dialog.caption = u"Querying...";
        dialog.rect = {100, 100, 373, 200};
        // The order and the WS_TABSTOP styles carry meaning: the text item comes first but takes
        // no tab stop, so the focus starts on OK, and Tab then alternates between OK and Cancel.
        dialog.items = {{uitest::Recorder::kClass, u"", 1001, WS_CHILD | WS_VISIBLE, 0, {15, 24, 261, 53}},
                        {uitest::Recorder::kClass,
                         u"OK",
                         IDOK,
                         WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                         0,
                         {100, 60, 160, 84}},
                        {uitest::Recorder::kClass,
                         u"Cancel Query",
                         IDCANCEL,
                         WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                         0,
                         {204, 60, 264, 84}}};
        return dialog;
    }

    // Ends the dialog with the command's id + 100 on OK or Cancel, and with 7 on WM_DESTROY.
    static INT_PTR EndingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
        switch (message) {
            case WM_INITDIALOG:
                // A nonzero answer leaves the choice of the first focus to the dialog manager;
                // zero would mean the procedure had set it itself.
                return 1;
            case WM_COMMAND:
                if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                    // The offset sets a result given here apart from a bare command id: OK gives
                    // 101 and Cancel 102.
                    EndDialog(dialog, LOWORD(wParam) + 100);
                    return 1;
                }
                return 0;
            case WM_DESTROY:
                // A dialog already ended by a command can get here too while it is being
                // destroyed. The tests that expect 101 or 102 hold only if this later 7 does not
                // replace the first result.
                EndDialog(dialog, 7);
                return 1;
            default:
                return 0;
        }
    }

    HWND owner_ = nullptr;
};

TEST_F(DialogTest, ADialogRunsModallyUntilEndDialogAndTheUserDrivesItWithKeys) {
    struct {
        std::vector<UINT> keys;
        INT_PTR result;
    } cases[] = {
        {{VK_RETURN}, IDOK + 100},
        {{VK_ESCAPE}, IDCANCEL + 100},
        {{VK_TAB, VK_RETURN}, IDOK + 100},  // Enter means OK wherever the focus is
    };
    for (const auto& c : cases) {
        // Both locals start with values that the checks below reject, so a script that never ran
        // fails the test instead of passing unnoticed.
        int focusWhenShown = 0;
        bool ownerEnabledWhileUp = true;
        // Set again on each pass, because the script refers to this pass's key list and locals.
        backend_.SetDialogScript([&](HWND dialog) {
            focusWhenShown = GetDlgCtrlID(GetFocus());
            ownerEnabledWhileUp = IsWindowEnabled(owner_);
            EXPECT_TRUE(IsWindowVisible(dialog));
            for (UINT key : c.keys)
                driver_.PressKey(key);
        });
        EXPECT_EQ(c.result, DialogBoxParam(CancelDialog(), owner_, EndingProc, 0));
        EXPECT_FALSE(ownerEnabledWhileUp);
        EXPECT_TRUE(IsWindowEnabled(owner_));
        EXPECT_EQ(IDOK, focusWhenShown) << "the first tab stop, as WM_INITDIALOG answered TRUE";
        EXPECT_EQ(nullptr, FindWindow(u"#32770", u"Querying...")) << "the dialog is gone";
    }
}

TEST_F(DialogTest, TabMovesTheFocusAmongTheTabStops) {
    std::map<HWND, int> ids;
    backend_.SetDialogScript([&](HWND dialog) {
        for (int id : {IDOK, IDCANCEL})
            ids[GetDlgItem(dialog, id)] = id;
        // Drops the focus messages from the opening of the dialog, so that the log holds just the
        // moves made by the keys below.
        recorder_.Clear();
        for (int i = 0; i < 3; ++i)
            driver_.PressKey(VK_TAB);  // the dialog's own loop takes the keys
        driver_.PressKey(VK_TAB, testsupport::kShift);
        // Posted rather than sent, so it waits in the queue until the dialog's loop takes it,
        // after the Tab keys.
        PostMessage(dialog, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(IDCANCEL + 100, DialogBoxParam(CancelDialog(), owner_, EndingProc, 0))
        << "WM_CLOSE means Cancel";
    std::vector<int> focused;
    // The handles serve only as map keys here, the dialog being gone. A window that is neither
    // button would give 0 and break the comparison.
    for (const auto& entry : recorder_.Log({WM_SETFOCUS}))
        focused.push_back(ids[entry.hwnd]);
    // From OK, three Tabs go to Cancel, OK and Cancel, wrapping at the end; Shift+Tab then steps
    // back to OK.
    EXPECT_EQ((std::vector<int>{IDCANCEL, IDOK, IDCANCEL, IDOK}), focused);
}

// The object a dialog serves is the one it was made for, whatever another hand writes into the dialog's
// user data slot meanwhile, and it is forgotten when the dialog goes.
TEST_F(DialogTest, ADialogFindsItsObjectBesideTheWindowNotInItsUserData) {
    struct Served {
        int commands = 0;
        static INT_PTR Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
            // The lParam is passed on because at WM_INITDIALOG it carries the pointer given to
            // DialogBoxParam, which ties the object to the dialog.
            Served* self = DialogObject<Served>::Route(dialog, message, lParam);
            // A dialog can get messages before WM_INITDIALOG, when no object is tied to it yet;
            // they take the default handling.
            if (!self) return 0;
            if (message == WM_INITDIALOG) {
                Served other;
                // If the object were looked up through this slot, the OK command would be counted
                // on the wrong one and served.commands would stay 0.
                SetWindowLongPtr(dialog, DWL_USER,
                                 reinterpret_cast<LONG_PTR>(&other));  // stale once it returns
                return 1;
            }
            if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
                ++self->commands;
                EndDialog(dialog, LOWORD(wParam));
                return 1;
            }
            return 0;
        }
    } served;
    HWND shown = nullptr;
    backend_.SetDialogScript([&](HWND dialog) {
        shown = dialog;
        EXPECT_EQ(&served, DialogObject<Served>::Of(dialog));
        driver_.PressKey(VK_RETURN);
    });
    EXPECT_EQ(IDOK, DialogBoxParam(CancelDialog(), owner_, Served::Proc, reinterpret_cast<LPARAM>(&served)));
    EXPECT_EQ(1, served.commands);
    EXPECT_EQ(nullptr, DialogObject<Served>::Of(shown)) << "forgotten with the dialog";
}

TEST_F(DialogTest, ADialogOfAnotherThreadEndsOnASentWmDestroy) {
    std::atomic<INT_PTR> result{0};
    // The owner is null because owner_ belongs to the test's thread. The result is atomic as it is
    // written on one thread and read on another.
    Thread dialogThread([&] { result = DialogBoxParam(CancelDialog(), nullptr, EndingProc, 0); });
    HWND dialog = nullptr;
    while (!(dialog = FindWindow(u"#32770", u"Querying...")))
        std::this_thread::yield();
    // Sending waits until the dialog's thread has handled the message. A WM_DESTROY sent by hand
    // does not itself destroy the window; EndingProc answers it with EndDialog, and the modal loop
    // then ends with 7.
    SendMessage(dialog, WM_DESTROY, 0, 0);
    // Only after the join are the result and the window's end settled, so both checks must follow
    // it.
    ASSERT_TRUE(dialogThread.Join(kWaitForever));
    EXPECT_EQ(7, result);
    EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(DialogTest, AMessageBoxAsksTheUserWhileItsOwnerIsDisabled) {
    // Without an answerer a box returns its default button: the second one, No, under
    // MB_DEFBUTTON2. IDOK is no button of a Yes/No box, so that answer falls back to the first
    // button, Yes.
    struct {
        UINT type;
        std::optional<int> answer;  // what the user presses; none: no answerer
        int result;
    } cases[] = {
        {MB_OK, std::nullopt, IDOK},
        {MB_YESNO | MB_DEFBUTTON2, std::nullopt, IDNO},
        {MB_OKCANCEL | MB_ICONQUESTION, IDCANCEL, IDCANCEL},
        {MB_YESNO, IDOK, IDYES},  // not a button of the box: its default
    };
    for (const auto& c : cases) {
        // Stays true when no answerer runs to look, which is why the check below expects
        // !c.answer.
        bool ownerEnabled = true;
        if (c.answer)
            backend_.SetMessageBoxAnswerer([&](const MessageBoxRequest&) {
                ownerEnabled = IsWindowEnabled(owner_);
                return *c.answer;
            });
        else
            backend_.SetMessageBoxAnswerer(nullptr);
        EXPECT_EQ(c.result, MessageBox(owner_, u"Do you want to continue?", u"Karvel", c.type));
        EXPECT_EQ(!c.answer, ownerEnabled) << "disabled while an answerer looked";
        EXPECT_TRUE(IsWindowEnabled(owner_));
    }
    // The backend keeps the requests of all four passes, answered or not, so index 2 is the
    // MB_OKCANCEL case.
    auto boxes = backend_.MessageBoxes();
    ASSERT_EQ(4u, boxes.size());
    EXPECT_EQ(u"Do you want to continue?", boxes[2].text);
    EXPECT_EQ(u"Karvel", boxes[2].caption);
    EXPECT_EQ(MB_OKCANCEL | MB_ICONQUESTION, boxes[2].type);
    EXPECT_EQ(owner_, boxes[2].owner);
}

TEST_F(DialogTest, ATaskModalBoxWithoutOwnerDisablesTheThreadsWindowsAndMayPump) {
    HWND second = recorder_.Create(WS_POPUP);
    // Left in the queue on purpose: nothing but the answerer pumps in this test, so finding it in
    // the log proves that it was handled during the box.
    PostMessage(second, WM_USER, 0, 0);
    std::vector<bool> enabled;
    backend_.SetMessageBoxAnswerer([&](const MessageBoxRequest&) {
        enabled = {IsWindowEnabled(owner_), IsWindowEnabled(second)};
        driver_.PumpUntilIdle();  // as a box's own loop runs the thread's messages while it is up
        return IDOK;
    });
    // With no owner to disable, MB_TASKMODAL disables the thread's top-level windows instead, here
    // owner_ and second.
    EXPECT_EQ(IDOK, MessageBox(nullptr, u"text", u"Karvel", MB_OK | MB_TASKMODAL));
    EXPECT_EQ((std::vector<bool>{false, false}), enabled);
    EXPECT_TRUE(IsWindowEnabled(second));
    EXPECT_EQ(1u, recorder_.Log({WM_USER}).size()) << "handled while the box was up";
    MessageBeep(MB_ICONEXCLAMATION);
    EXPECT_EQ((std::vector<UINT>{MB_ICONEXCLAMATION}), backend_.Beeps());
}

TEST_F(DialogTest, ADialogWithoutABrushOfItsOwnIsFilledInTheFaceColour) {
    driver_.WhenModalWaits([this] {
        HWND dialog = FindWindow(u"#32770", u"Querying...");
        ASSERT_NE(dialog, nullptr);
        // Paints at once, so that the snapshot does not depend on a paint message still waiting.
        // The pixel at 5, 5 lies clear of the items, the nearest of which starts at 15, 24.
        UpdateWindow(dialog);
        const auto shot = SnapshotWindow(dialog);
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->GetPixel(5, 5), GetSysColor(COLOR_3DFACE)) << "opaque, whatever lies under it";
        driver_.PressKey(VK_ESCAPE);
    });
    EXPECT_EQ(DialogBoxParam(CancelDialog(), owner_, EndingProc, 0), IDCANCEL + 100);
}

TEST_F(DialogTest, TheDialogsBrushForWmCtlColorDlgFillsItsBackground) {
    // Static because the dialog procedure below must be a lambda without captures to convert to
    // DLGPROC, and such a lambda can still reach a static local.
    static HBRUSH brush = nullptr;
    UniqueGdiObject<HBRUSH> yellow(CreateSolidBrush(RGB(0xFF, 0xEE, 0x00)));
    brush = yellow.get();
    driver_.WhenModalWaits([this] {
        HWND dialog = FindWindow(u"#32770", u"Querying...");
        ASSERT_NE(dialog, nullptr);
        // The erase flag makes the background be filled again, which is the step that uses the
        // brush.
        InvalidateRect(dialog, nullptr, true);
        UpdateWindow(dialog);
        const auto shot = SnapshotWindow(dialog);
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->GetPixel(5, 5), RGB(0xFF, 0xEE, 0x00));
        driver_.PressKey(VK_ESCAPE);
    });
    const DLGPROC proc = [](HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        // For this message the brush is the procedure's return value itself, not a handled flag
        // with the result stored elsewhere.
        if (message == WM_CTLCOLORDLG) return reinterpret_cast<INT_PTR>(brush);
        return EndingProc(dialog, message, wParam, lParam);
    };
    EXPECT_EQ(DialogBoxParam(CancelDialog(), owner_, proc, 0), IDCANCEL + 100);
}

// The user's time in a box or a dialog is not page script's: script that shows one goes on with the
// budget it had.
TEST_F(DialogTest, TheUsersTimeInABoxOrDialogIsNotTheScriptTasks) {
    using namespace std::chrono_literals;
    constexpr auto kBudget = 100ms;
    // Sleeps 300 ms against a budget of 100 ms, so a wait counted even once against the script
    // would make it overdue.
    const auto user = [kBudget] { std::this_thread::sleep_for(kBudget + 200ms); };
    backend_.SetMessageBoxAnswerer([&](const MessageBoxRequest&) {
        user();
        return IDOK;
    });
    backend_.SetDialogScript([&](HWND) {
        user();
        driver_.PressKey(VK_ESCAPE);
    });
    backend_.SetSaveFileAnswerer([&](const SaveFileRequest&) {
        user();
        return std::optional<std::u16string>(u"/tmp/saved.txt");
    });
    backend_.SetOpenFileAnswerer([&](const OpenFileRequest&) {
        user();
        // An empty optional stands for a cancelled dialog, hence the false expected from
        // GetOpenFileName; the path given by the save answerer makes its call succeed.
        return std::optional<std::u16string>();
    });
    const struct {
        const char* wait;
        std::function<void()> show;
    } waits[] = {
        {"a message box", [&] { EXPECT_EQ(IDOK, MessageBox(owner_, u"Continue?", u"Karvel", MB_OKCANCEL)); }},
        {"a dialog",
         [&] { EXPECT_EQ(IDCANCEL + 100, DialogBoxParam(CancelDialog(), owner_, EndingProc, 0)); }},
        {"a save dialog",
         [&] {
             OPENFILENAME ofn;
             EXPECT_TRUE(GetSaveFileName(&ofn));
         }},
        {"an open dialog",
         [&] {
             OPENFILENAME ofn;
             EXPECT_FALSE(GetOpenFileName(&ofn));
         }},
    };
    for (const auto& wait : waits) {
        // Made anew on each pass, so one wait cannot use up the budget of the next, and still
        // alive when the overdue check asks about it.
        const ScriptTask task(kBudget);
        wait.show();
        EXPECT_FALSE(ScriptTaskOverdue()) << wait.wait;
    }
}

}  // namespace
}  // namespace platform
