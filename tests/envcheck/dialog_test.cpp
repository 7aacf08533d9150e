/*
 * Drives the check's dialog through window messages and compares what it shows, what lands in the
 * registry and what the run answers. DialogTest::Run installs the user's actions as the backend's
 * dialog script, builds a check from the given settings and runs it; the script acts through a
 * DialogView and has to close the dialog at its end. Registry values, files and texts are set
 * before Run, since the check reads them while it runs. A text in angle brackets is a string key
 * for which the fake application was given no text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "envcheck/cenvchk.h"
#include "envcheck/cenvchkdlg.h"
#include "envcheck/cenvchkimpl.h"
#include "envcheck_fixture.h"
#include "foundation/axprops.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/recording.h"
#include "platform/gdi/resources.h"
#include "platform/ui/listview.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"
#include "support/reference_image.h"

namespace envchecktest {
namespace {

using Dlg = CKXEnvCheckDlg;
using platform::GetDlgItem;
using platform::SendMessage;

// The dialog as a user and a test see it.
struct DialogView {
    HWND dialog;

    HWND Item(int id) const { return GetDlgItem(dialog, id); }
    HWND List() const { return Item(Dlg::IDC_LIST); }
    int Rows() const { return static_cast<int>(SendMessage(List(), LVM_GETITEMCOUNT, 0, 0)); }
    // The list keeps the state image number in bits 12 to 15 of the item state, so 0x3000 comes
    // back as 3. The number counts from 1, and 0 means no image.
    UINT State(int row) const {
        return STATEIMAGEMASKTOINDEX(static_cast<UINT>(
            SendMessage(List(), LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK)));
    }
    std::u16string Cell(int row, int column) const {
        // The list writes into this buffer, so a cell is read up to 127 characters; the zero fill
        // makes the result empty when nothing is written.
        char16_t buffer[128] = {};
        LVITEM item;
        item.iSubItem = column;
        item.pszTextOut = buffer;
        item.cchTextMax = 128;
        SendMessage(List(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        return buffer;
    }
    std::u16string Text(int id) const { return platform::GetWindowText(Item(id)); }
    bool Enabled(int id) const { return platform::IsWindowEnabled(Item(id)); }
    void Click(int id) const { SendMessage(Item(id), BM_CLICK, 0, 0); }
    // A click on the row's mark, which the list steps on by one.
    void ClickMark(int row) const {
        // The point is 4 pixels into the mark and 4 below the top of the row. For row 1 that is
        // the header height, plus one row height, plus 4.
        SendMessage(List(), WM_LBUTTONDOWN, MK_LBUTTON,
                    MAKELPARAM(4, platform::kListHeaderHeight + row * platform::kListRowHeight + 4));
    }
    void SelectRow(int row) const {
        // At x = 60 the click lands to the right of the mark, so it selects the row and leaves the
        // state as it is.
        SendMessage(List(), WM_LBUTTONDOWN, MK_LBUTTON,
                    MAKELPARAM(60, platform::kListHeaderHeight + row * platform::kListRowHeight + 4));
    }
    HIMAGELIST StateImages() const {
        return reinterpret_cast<HIMAGELIST>(SendMessage(List(), LVM_GETIMAGELIST, LVSIL_STATE, 0));
    }
    // The dialog as the screen shows it once every window has painted.
    std::optional<platform::Bitmap> Shot() const {
        // UpdateWindow paints just the window it is given, and only if part of it is invalid, so
        // the children are painted one by one; the callback returns true to keep the enumeration
        // going.
        platform::UpdateWindow(dialog);
        platform::EnumChildWindows(dialog, [](HWND child) {
            platform::UpdateWindow(child);
            return true;
        });
        return platform::SnapshotWindow(dialog);
    }
};

class DialogTest : public EnvCheckTest {
protected:
    DialogTest() {
        // This version is above the 6.0.2800.1106 that the browser row asks for, so that row
        // passes. Both options start as no and therefore fail as soon as a test's settings switch
        // them on.
        SetFileVersion(u"shdocvw.dll", u"6.00.2900.2180", 6, 0, 2900, 2180);
        DescribeOption(u"PRINT\\BACKGROUND", u"Print background", u"Print_Background", u"no");
        DescribeOption(u"BROWSE\\REUSEWINDOWS", u"Reuse windows", u"AllowWindowReuse", u"no");
    }

    // Runs the check with the user's actions; the last action must end the dialog.
    bool Run(std::initializer_list<std::pair<std::u16string, std::u16string>> values,
             std::function<void(const DialogView&)> user, bool rtl = false) {
        // The script refers to this call's own user parameter, so it is good only until Run
        // returns; each call installs its own.
        backend_.SetDialogScript([&](HWND dialog) { user(DialogView{dialog}); });
        CKXAxPropertySet settings;
        for (const auto& [key, value] : values)
            settings.SetProperty(key, value);
        CKXEnvCheck check(&app_, settings);
        return check.Run(u"8.1.0", rtl);
    }

    void ExpectReviewedPicture(bool rtl, const char* name);
};

TEST_F(DialogTest, OptionalRowsStartPickedAndUnpickingThemAllOffersRun) {
    std::vector<int> answers = {IDNO, IDYES};
    // The answers are taken in order, so the first click on Run gets No and the second gets Yes.
    // The list is as long as the number of boxes expected below.
    backend_.SetMessageBoxAnswerer([&](const platform::MessageBoxRequest&) {
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    const bool answer = Run({{u"hcpbgc", u"optional"}, {u"hcruw", u"optional"}}, [](const DialogView& view) {
        ASSERT_EQ(view.Rows(), 2);
        EXPECT_EQ(view.State(0), Dlg::kStatePicked);
        EXPECT_EQ(view.State(1), Dlg::kStatePicked);
        EXPECT_EQ(view.Cell(0, 0), u"Print background");
        EXPECT_EQ(view.Cell(0, 1), u"<IDS_BHC_OPTIONAL>");
        EXPECT_EQ(view.Cell(0, 2), u"<IDS_BHC_CHECKED>");
        EXPECT_EQ(view.Cell(0, 3), u"<IDS_BHC_UNCHECKED>");
        EXPECT_EQ(view.Text(Dlg::IDC_AUTO_CORRECT_OR_RUN), u"<IDS_BHC_AUTO_CORRECT>");
        EXPECT_EQ(view.Text(Dlg::IDC_DETAILS), u"<IDS_BHC_VIEW_DETAILS>");
        EXPECT_EQ(platform::GetWindowText(view.dialog), u"<IDS_BHC_DLG_TITLE>");

        view.ClickMark(0);
        EXPECT_EQ(view.State(0), Dlg::kStateOptional);
        view.ClickMark(0);
        EXPECT_EQ(view.State(0), Dlg::kStatePicked);  // back and forth
        view.ClickMark(0);
        view.ClickMark(1);
        EXPECT_EQ(view.Text(Dlg::IDC_AUTO_CORRECT_OR_RUN), u"<IDS_BHC_RUN>");
        EXPECT_TRUE(view.Enabled(Dlg::IDC_AUTO_CORRECT_OR_RUN));

        view.Click(Dlg::IDC_AUTO_CORRECT_OR_RUN);  // No: stays open
        EXPECT_TRUE(platform::IsWindowVisible(view.dialog));
        view.Click(Dlg::IDC_AUTO_CORRECT_OR_RUN);  // Yes: runs uncorrected
    });
    EXPECT_TRUE(answer);
    ASSERT_EQ(backend_.MessageBoxes().size(), 2u);
    EXPECT_EQ(backend_.MessageBoxes()[0].text, u"<IDS_BHC_SKIP_CONFIRM>");
    EXPECT_EQ(backend_.MessageBoxes()[0].caption, u"<IDS_BHC_DLG_TITLE>");
    EXPECT_EQ(backend_.MessageBoxes()[0].type & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kIeMain, u"Print_Background"), u"no");
}

TEST_F(DialogTest, CorrectingEveryRowWritesTheSettingsAndRunsWithoutAQuestion) {
    const bool answer = Run({{u"hcpbgc", u"required"}, {u"hcruw", u"optional"}}, [](const DialogView& view) {
        ASSERT_EQ(view.Rows(), 2);
        EXPECT_EQ(view.Cell(0, 0), u"Print background");  // required before optional
        EXPECT_EQ(view.State(0), Dlg::kStateRequired);
        view.ClickMark(0);
        EXPECT_EQ(view.State(0), Dlg::kStateRequired);  // a required row cannot be unpicked
        // An enabled Run button is what must not appear while a required row fails; the Run text
        // on a disabled button would be allowed, as would the enabled correction button.
        EXPECT_FALSE(view.Enabled(Dlg::IDC_AUTO_CORRECT_OR_RUN) &&
                     view.Text(Dlg::IDC_AUTO_CORRECT_OR_RUN) == u"<IDS_BHC_RUN>");

        view.SelectRow(1);
        // The details are the row's explanation, a line holding one space, and what to do about
        // it. Once the row is corrected, the last part turns into the note checked further down.
        EXPECT_EQ(view.Text(Dlg::IDC_DETAILS),
                  u"<IDS_BHC_REUSE_WINDOW>\r\n \r\n<IDS_BHC_ADVANCED_INSTRUCTIONS_CHECK>");

        // One click corrects the required row and the picked optional row together. The button
        // then becomes Run, and with nothing left to skip the second click closes the dialog
        // without a question.
        view.Click(Dlg::IDC_AUTO_CORRECT_OR_RUN);
        EXPECT_EQ(view.State(0), Dlg::kStateCorrected);
        EXPECT_EQ(view.State(1), Dlg::kStateCorrected);
        EXPECT_EQ(view.Cell(0, 3), u"<IDS_BHC_CHECKED>");
        EXPECT_EQ(view.Text(Dlg::IDC_DETAILS), u"<IDS_BHC_ALL_FIXED>");
        EXPECT_EQ(view.Text(Dlg::IDC_AUTO_CORRECT_OR_RUN), u"<IDS_BHC_RUN>");
        EXPECT_TRUE(view.Enabled(Dlg::IDC_AUTO_CORRECT_OR_RUN));
        view.SelectRow(0);
        EXPECT_EQ(view.Text(Dlg::IDC_DETAILS), u"<IDS_BHC_PRNT_BG>\r\n \r\n<IDS_BHC_SETTING_FIXED>");
        view.Click(Dlg::IDC_AUTO_CORRECT_OR_RUN);
    });
    EXPECT_TRUE(answer);
    EXPECT_TRUE(backend_.MessageBoxes().empty());
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kIeMain, u"Print_Background"), u"yes");
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kIeMain, u"AllowWindowReuse"), u"yes");
}

TEST_F(DialogTest, ARequiredRowThatCannotBeCorrectedLeavesOnlyExit) {
    // The file is there, but its version cannot be read.
    files_.Set(std::u16string(kSystemFolder) + u"/shdocvw.dll", {0x02, 0x00});
    const bool answer = Run({{u"hcpbgc", u"optional"}}, [](const DialogView& view) {
        ASSERT_EQ(view.Rows(), 2);
        EXPECT_EQ(view.Cell(0, 0), u"<IDS_BHC_BROWSER>");
        EXPECT_EQ(view.Cell(0, 2), u">=6.0.2800.1106(IE 6.0 SP1)");
        // A version that cannot be read counts as a failure with an unknown value, not as a pass.
        EXPECT_EQ(view.Cell(0, 3), u"<IDS_BHC_VALUE_UNKNOWN>");
        EXPECT_EQ(view.State(0), Dlg::kStateNotCorrectable);
        view.ClickMark(1);  // unpick the optional row: run mode, but disabled
        EXPECT_EQ(view.Text(Dlg::IDC_AUTO_CORRECT_OR_RUN), u"<IDS_BHC_RUN>");
        // Nothing is left to correct, hence the Run text, but the required row still fails and
        // bars the start.
        EXPECT_FALSE(view.Enabled(Dlg::IDC_AUTO_CORRECT_OR_RUN));
        view.Click(Dlg::IDC_AUTO_CORRECT_OR_RUN);  // a disabled button does nothing
        EXPECT_TRUE(platform::IsWindowVisible(view.dialog));
        view.Click(Dlg::IDC_EXIT);
    });
    EXPECT_FALSE(answer);
}

TEST_F(DialogTest, TheButtonsAreFramedAndTheHotOneIsWhite) {
    files_.Set(std::u16string(kSystemFolder) + u"/shdocvw.dll", {0x02, 0x00});
    Run({{u"hcpbgc", u"optional"}}, [](const DialogView& view) {
        view.ClickMark(1);  // run mode, disabled: its text is grey and it never turns white
        struct Case {
            int hot;  // the button the mouse is over
            COLORREF exitFill;
            COLORREF runFill;
        };
        const COLORREF face = RGB(213, 213, 212);
        // Each case moves the mouse to one button and then looks at both. Exit is white in the
        // first case and back to the face colour in the second, so losing the mouse has to repaint
        // it as well.
        const Case cases[] = {{Dlg::IDC_EXIT, RGB(255, 255, 255), face},
                              {Dlg::IDC_AUTO_CORRECT_OR_RUN, face, face}};
        for (const Case& c : cases) {
            SendMessage(view.Item(c.hot), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
            for (int id : {Dlg::IDC_EXIT, Dlg::IDC_AUTO_CORRECT_OR_RUN}) {
                platform::UpdateWindow(view.Item(id));
                const auto shot = platform::SnapshotWindow(view.Item(id));
                ASSERT_TRUE(shot);
                // The corner pixel lies on the frame and (2, 2) just inside it, where the fill
                // shows.
                EXPECT_EQ(shot->GetPixel(0, 0), RGB(0, 0, 0)) << id << " framed";
                EXPECT_EQ(shot->GetPixel(2, 2), id == Dlg::IDC_EXIT ? c.exitFill : c.runFill)
                    << id << " " << c.hot;
            }
        }
        view.Click(Dlg::IDC_EXIT);
    });
}

TEST_F(DialogTest, AButtonCaptionIsCutAfterItsNineteenthCharacter) {
    // The caption has 26 characters. Cut at 19 it reads "Leave the health ch" and at 18 "Leave the
    // health c": a limit below 19 would make the last two pictures equal, and a higher one would
    // make the first two differ.
    const std::u16string caption = u"Leave the health check now";
    app_.texts[u"IDS_BHC_EXIT"] = caption;
    Run({{u"hcpbgc", u"optional"}}, [&](const DialogView& view) {
        const HWND exit = view.Item(Dlg::IDC_EXIT);
        auto shot = [&](const std::u16string& text) {
            platform::SetWindowText(exit, text);
            // UpdateWindow paints nothing when no part is invalid, so the button is marked invalid
            // first and each picture shows the new text.
            platform::InvalidateRect(exit, nullptr, false);
            platform::UpdateWindow(exit);
            return platform::SnapshotWindow(exit);
        };
        const auto whole = shot(caption);
        const auto cut = shot(caption.substr(0, 19));
        const auto shorter = shot(caption.substr(0, 18));
        ASSERT_TRUE(whole && cut && shorter);
        EXPECT_TRUE(std::ranges::equal(whole->pixels(), cut->pixels()));
        EXPECT_FALSE(std::ranges::equal(cut->pixels(), shorter->pixels()));
        view.Click(Dlg::IDC_EXIT);
    });
}

// The list's own two boxes come first, then the module's icons, mirrored right to left.
TEST_F(DialogTest, TheStateImagesAreTheModulesIconsInTheReadingDirection) {
    struct Case {
        bool rtl;
        int icons[6];
    };
    // Right to left, 185, 188 and 183 give way to 192, 191 and 193, while 181, 186 and 184 serve
    // both directions.
    const Case cases[] = {{false, {181, 185, 188, 186, 183, 184}}, {true, {181, 192, 191, 186, 193, 184}}};
    for (const Case& c : cases) {
        Run(
            {{u"hcpbgc", u"optional"}},
            [&](const DialogView& view) {
                ASSERT_EQ(platform::ImageList_GetImageCount(view.StateImages()), 8);
                for (int i = 0; i < 6; ++i) {
                    // Images count from 0, so the offset of 2 steps over the list's two boxes. A
                    // state number counts from 1, so the image at index 2 belongs to state 3.
                    const HICON icon = platform::ImageList_GetIcon(view.StateImages(), i + 2, 0);
                    EXPECT_EQ(icon, platform::LoadIcon(c.icons[i])) << c.rtl << " " << i;
                    EXPECT_NE(platform::GetIconPicture(icon), nullptr);
                }
                view.Click(Dlg::IDC_EXIT);
            },
            c.rtl);
    }
}

TEST_F(DialogTest, EveryLaidOutControlHasTheDialogsFont) {
    Run({{u"hcpbgc", u"optional"}}, [](const DialogView& view) {
        const LRESULT font = SendMessage(view.Item(Dlg::IDC_TITLE), WM_GETFONT, 0, 0);
        // WM_GETFONT gives 0 for the system font; without this line the loop would pass if no
        // control had been given a font.
        EXPECT_NE(font, 0);
        for (int id : {Dlg::IDC_DETAILS_LABEL, Dlg::IDC_AUTO_CORRECT_OR_RUN, Dlg::IDC_EXIT,
                       Dlg::IDC_NO_FUTURE_CHECK, Dlg::IDC_LIST, Dlg::IDC_DETAILS})
            EXPECT_EQ(SendMessage(view.Item(id), WM_GETFONT, 0, 0), font) << id;
        view.Click(Dlg::IDC_EXIT);
    });
}

// Print background is corrected (a tick in column 4); reuse windows, picked afterwards, cannot be written
// (a cross); the mouse rests on Exit.
void DialogTest::ExpectReviewedPicture(bool rtl, const char* name) {
    Run(
        {{u"hcpbgc", u"optional"}, {u"hcruw", u"optional"}},
        [&](const DialogView& view) {
            // Row 1 is unpicked so that the first correction touches row 0 alone. Writes are
            // denied only after that click, because both settings live under the same key and row
            // 0 could not be corrected otherwise.
            view.ClickMark(1);
            view.Click(Dlg::IDC_AUTO_CORRECT_OR_RUN);
            registry_.DenyWrites(platform::RegistryRoot::CurrentUser, kIeMain);
            view.ClickMark(1);
            view.Click(Dlg::IDC_AUTO_CORRECT_OR_RUN);
            ASSERT_EQ(view.State(0), Dlg::kStateCorrected);
            ASSERT_EQ(view.State(1), Dlg::kStatePicked);
            SendMessage(view.Item(Dlg::IDC_EXIT), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
            const auto shot = view.Shot();
            ASSERT_TRUE(shot);
            EXPECT_TRUE(testsupport::MatchesReference(
                *shot, std::filesystem::path(KARVEL_ENVCHECK_TEST_DIR) / "data" / name, KARVEL_REVIEW_DIR));
            view.Click(Dlg::IDC_EXIT);
        },
        rtl);
}

// The width a text drawn with the recorded call's font takes.
int DrawnWidth(const platform::DrawOperation& call) {
    platform::UniqueDC dc(platform::CreateCompatibleDC(nullptr));
    platform::UniqueGdiObject<HFONT> font(platform::CreateFontIndirect(&call.font));
    // The locals are undone in reverse order: the old font is selected back before the new one is
    // deleted, and the DC goes last. A font must not be deleted while it is selected into a DC.
    platform::ScopedSelectObject select(dc.get(), font.get());
    SIZE size{};
    platform::GetTextExtentPoint32(dc.get(), call.text, &size);
    return size.cx;
}

TEST_F(DialogTest, TheListHeadsItsColumnsAndEveryTextIsShownWholeWhereThereIsRoom) {
    // Replaces the short name from the constructor with a longer one, so that the first column has
    // a wide text to fit.
    DescribeOption(u"PRINT\\BACKGROUND", u"Print background colors and images", u"Print_Background", u"no");
    app_.texts = {{u"IDS_BHC_DLG_TITLE", u"Browser Check"},
                  {u"IDS_BHC_COL_SETTINGS", u"Setting"},
                  {u"IDS_BHC_COL_TYPE", u"Type"},
                  {u"IDS_BHC_COL_REQUIRED_VALUE", u"Required value"},
                  {u"IDS_BHC_COL_USER_VALUE", u"Your value"},
                  {u"IDS_BHC_FIXED", u"Corrected"},
                  {u"IDS_BHC_REQUIRED", u"Required"},
                  {u"IDS_BHC_CHECKED", u"Checked"},
                  {u"IDS_BHC_UNCHECKED", u"Unchecked"},
                  {u"IDS_BHC_NO_FUTURE_CHECK", u"Do not check again unless a required setting is wrong"}};
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        Run(
            {{u"hcpbgc", u"required"}},
            [](const DialogView& view) {
                const auto recorder = std::make_shared<platform::DrawingRecorder>();
                // The recorder is attached before the shot, because it sees only what is drawn
                // from then on.
                for (int id : {Dlg::IDC_HEADER, Dlg::IDC_LIST, Dlg::IDC_NO_FUTURE_CHECK})
                    platform::RecordWindowDrawing(view.Item(id), recorder);
                ASSERT_TRUE(view.Shot());
                const std::vector<platform::DrawOperation> texts = recorder->Calls("DrawText");
                struct Case {
                    const char16_t* text;
                    bool heading;  // drawn in the list's heading band
                };
                // The text is compared as a whole, so Required does not match the heading Required
                // value. For a heading the rectangle must also end within the header band.
                const Case cases[] = {
                    {u"Browser Check", false},
                    {u"Setting", true},
                    {u"Type", true},
                    {u"Required value", true},
                    {u"Your value", true},
                    {u"Corrected", true},
                    {u"Print background colors and images", false},
                    {u"Required", false},
                    {u"Checked", false},
                    {u"Unchecked", false},
                    {u"Do not check again unless a required setting is wrong", false},
                };
                for (const Case& c : cases) {
                    SCOPED_TRACE(platform::ToUtf8(c.text));
                    const auto drawn = std::find_if(texts.begin(), texts.end(), [&](const auto& call) {
                        return call.text == c.text &&
                               (!c.heading || call.rect.bottom <= platform::kListHeaderHeight);
                    });
                    ASSERT_NE(drawn, texts.end()) << "not drawn";
                    // Room is measured by the width of the rectangle given to DrawText: one
                    // narrower than the text in the same font would cut it.
                    EXPECT_GE(drawn->rect.right - drawn->rect.left, DrawnWidth(*drawn)) << "cut";
                }
                for (int id : {Dlg::IDC_HEADER, Dlg::IDC_LIST, Dlg::IDC_NO_FUTURE_CHECK})
                    platform::RecordWindowDrawing(view.Item(id), nullptr);
                view.Click(Dlg::IDC_EXIT);
            },
            rtl);
    }
}

TEST_F(DialogTest, TheDialogMatchesItsReviewedPicture) { ExpectReviewedPicture(false, "check_dialog.png"); }

TEST_F(DialogTest, TheMirroredDialogMatchesItsReviewedPicture) {
    ExpectReviewedPicture(true, "check_dialog_rtl.png");
}

// A setting kept for the whole machine is the administrator's: the row shows it for manual correction
// and the dialog never writes it.
TEST_F(DialogTest, AMachineWideSettingIsListedForManualCorrectionOnly) {
    const std::u16string description = std::u16string(kAdvancedOptions) + u"PRINT\\BACKGROUND";
    // 0x80000002 is the value of HKEY_LOCAL_MACHINE, so this option's setting is looked up there
    // and not under the current user.
    SetDword(HKEY_LOCAL_MACHINE, description, u"HKeyRoot", 0x80000002);
    SetString(HKEY_LOCAL_MACHINE, kIeMain, u"Print_Background", u"no");
    const bool answer = Run({{u"hcpbgc", u"required"}}, [](const DialogView& view) {
        ASSERT_EQ(view.Rows(), 1);
        EXPECT_EQ(view.Cell(0, 0), u"Print background");
        EXPECT_EQ(view.State(0), Dlg::kStateNotCorrectable);
        // Clicked on purpose although the row cannot be corrected: the registry check at the end
        // shows that nothing was written. The dialog stays open, so Exit is still needed.
        view.Click(Dlg::IDC_AUTO_CORRECT_OR_RUN);
        view.Click(Dlg::IDC_EXIT);
    });
    EXPECT_FALSE(answer);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kIeMain, u"Print_Background"), u"no");
}

TEST_F(DialogTest, AFailedCorrectionKeepsTheRowPicked) {
    registry_.DenyWrites(platform::RegistryRoot::CurrentUser, kIeMain);
    const bool answer = Run({{u"hcpbgc", u"optional"}}, [](const DialogView& view) {
        view.Click(Dlg::IDC_AUTO_CORRECT_OR_RUN);
        EXPECT_EQ(view.State(0), Dlg::kStatePicked);
        // With its write refused the row still counts as failing, so the button keeps offering the
        // correction and does not turn into Run.
        EXPECT_EQ(view.Text(Dlg::IDC_AUTO_CORRECT_OR_RUN), u"<IDS_BHC_AUTO_CORRECT>");
        view.Click(Dlg::IDC_EXIT);
    });
    EXPECT_FALSE(answer);
}

TEST_F(DialogTest, RightToLeftMirrorsTheDialogAndItsMessageBoxes) {
    const std::u16string plugin = u"CLSID\\{8AD9C840-044E-11D1-B3E9-00805F499D93}";
    SetString(HKEY_CLASSES_ROOT, plugin, u"", u"Java Plug-in 1.6.0_03");
    // No keeps the dialog open after the question, so the script still has to press Exit.
    backend_.SetMessageBoxAnswerer([](const platform::MessageBoxRequest&) { return IDNO; });
    Run(
        {{u"hcruw", u"optional"}},
        [](const DialogView& view) {
            EXPECT_TRUE(platform::GetWindowLongPtr(view.dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
            view.ClickMark(0);
            view.Click(Dlg::IDC_AUTO_CORRECT_OR_RUN);
            view.Click(Dlg::IDC_EXIT);
        },
        true);
    ASSERT_EQ(backend_.MessageBoxes().size(), 1u);
    EXPECT_TRUE(backend_.MessageBoxes()[0].type & MB_RTLREADING);
}

TEST_F(DialogTest, TheBorderKeepsTheDialogWithinItsLimits) {
    Run({{u"hcpbgc", u"optional"}}, [](const DialogView& view) {
        struct Case {
            RECT dragged;
            RECT kept;
        };
        // The top left corner stays at (10, 10), so the smallest size is 500 by 340 and the
        // largest 690 by 480. The first rectangle is grown to 510, 350, the second is cut to 700,
        // 490, and the third, 600 by 400, is left alone.
        const Case cases[] = {
            {{10, 10, 300, 200}, {10, 10, 510, 350}},
            {{10, 10, 900, 700}, {10, 10, 700, 490}},
            {{10, 10, 610, 410}, {10, 10, 610, 410}},
        };
        for (const Case& c : cases) {
            RECT rect = c.dragged;
            // 8 is WMSZ_BOTTOMRIGHT: the bottom right corner is dragged, so the right and bottom
            // edges are the ones to move, in place in the rectangle.
            SendMessage(view.dialog, WM_SIZING, 8, reinterpret_cast<LPARAM>(&rect));
            EXPECT_EQ(rect.right, c.kept.right);
            EXPECT_EQ(rect.bottom, c.kept.bottom);
        }
        // Growing the dialog keeps the buttons in the far corner and stretches the list.
        RECT before;
        platform::GetWindowRect(view.Item(Dlg::IDC_EXIT), &before);
        RECT window;
        platform::GetWindowRect(view.dialog, &window);
        // 60 and 40 are added to the outer size; the frame does not change, so the client area and
        // the corner buttons move by the same amounts.
        platform::MoveWindow(view.dialog, window.left, window.top, window.right - window.left + 60,
                             window.bottom - window.top + 40, false);
        RECT after;
        platform::GetWindowRect(view.Item(Dlg::IDC_EXIT), &after);
        EXPECT_EQ(after.left - before.left, 60);
        EXPECT_EQ(after.top - before.top, 40);
        RECT client;
        platform::GetClientRect(view.dialog, &client);
        RECT list;
        platform::GetWindowRect(view.List(), &list);
        EXPECT_EQ(list.right - list.left, client.right - 20);
        view.Click(Dlg::IDC_EXIT);
    });
}

}  // namespace
}  // namespace envchecktest
