/*
 * Tests which items the settings switch on and how a run reaches its answer from the stored flag,
 * the item results and the buttons pressed. The flag is a DWORD named after the build, under the
 * key in kFlagKey: the tests seed it, run the check and read it back. RunTest::Run sets up a
 * dialog script and records whether the dialog was shown; the script must end the dialog, and
 * presses Exit when the test gives no actions. The last test runs a check again from inside its
 * own callbacks.
 */
#include <gtest/gtest.h>

#include <functional>

#include "envcheck/cenvchk.h"
#include "envcheck/cenvchkdlg.h"
#include "envcheck/cenvchkimpl.h"
#include "envcheck_fixture.h"
#include "foundation/axprops.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "support/assert_recorder.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

namespace envchecktest {
namespace {

using Dlg = CKXEnvCheckDlg;
constexpr char16_t kFlagKey[] = u"Software\\Karvel Systems, Inc.\\Browser Check";

CKXAxPropertySet Settings(std::initializer_list<std::pair<std::u16string, std::u16string>> values) {
    CKXAxPropertySet settings;
    settings.SetType(u"chc");
    for (const auto& [key, value] : values)
        settings.SetProperty(key, value);
    return settings;
}

// Messages and flags are collected in one pass, so both follow the item order. The flags are
// appended, so the caller passes an empty vector.
std::vector<std::u16string> Messages(const CKXEnvCheck& check, std::vector<bool>* required = nullptr) {
    std::vector<std::u16string> messages;
    for (const auto& item : check.GetItems()) {
        messages.push_back(item->GetMessage());
        if (required) required->push_back(item->IsRequired());
    }
    return messages;
}

TEST_F(EnvCheckTest, SettingsSwitchTheItemsOnInTableOrder) {
    std::vector<bool> required;
    CKXEnvCheck bare(&app_, Settings({}));
    // With no settings, six items remain that no setting controls, all of them required.
    EXPECT_EQ(
        Messages(bare, &required),
        (std::vector<std::u16string>{u"<IDS_BHC_IE55_SP2>", u"<IDS_BHC_IE60_SP1>", u"<IDS_BHC_IE60_SP1>",
                                     u"<IDS_BHC_ACTIVEX>", u"<IDS_BHC_SCRIPT>", u"<IDS_BHC_LAUNCHING>"}));
    EXPECT_EQ(required, std::vector<bool>(6, true));

    // Eleven settings add 13 items, as hcq832894 and hcq824145 bring two each; with the six above
    // that makes 19. The added items are mixed in among the six, so the order is the table's and
    // not that of the settings.
    CKXEnvCheck all(&app_, Settings({{u"hcpbgc", u"required"},
                                     {u"hcds", u"required"},
                                     {u"hcruw", u"required"},
                                     {u"hcjrev", u"required"},
                                     {u"hcq314312", u"required"},
                                     {u"hcq832894", u"required"},
                                     {u"hcq824145", u"required"},
                                     {u"hcq823099", u"required"},
                                     {u"hcfd", u"required"},
                                     {u"hcas", u"required"},
                                     {u"hcpvs", u"required"}}));
    EXPECT_EQ(Messages(all),
              (std::vector<std::u16string>{
                  u"<IDS_BHC_PRNT_BG>", u"<IDS_BHC_DISABLE_DEBUG>", u"<IDS_BHC_REUSE_WINDOW>",
                  u"<IDS_BHC_USE_SUN_JAVA>", u"<IDS_BHC_QFE314312>", u"<IDS_BHC_QFE832894_IE60>",
                  u"<IDS_BHC_QFE832894_IE55>", u"<IDS_BHC_QFE824145_IE55>", u"<IDS_BHC_QFE824145_IE60>",
                  u"<IDS_BHC_IE55_SP2>", u"<IDS_BHC_IE60_SP1>", u"<IDS_BHC_IE60_SP1>", u"<IDS_BHC_QFE823099>",
                  u"<IDS_BHC_ACTIVEX>", u"<IDS_BHC_FILE_DOWNLOAD>", u"<IDS_BHC_SCRIPT>",
                  u"<IDS_BHC_SCRIPT_JAVA>", u"<IDS_BHC_SCRIPT_PASTE>", u"<IDS_BHC_LAUNCHING>"}));
    EXPECT_EQ(all.GetItems()[12]->GetDesiredValue(), u">=6.0.2800.1220(QFE 823099)");
}

TEST_F(EnvCheckTest, AMissingApplicationIsReportedAndTheItemsAreStillBuilt) {
    // The recorder has to exist before the check is built, since the constructor raises the
    // assertion.
    testsupport::AssertRecorder asserts;
    std::unique_ptr<IAxEnvCheck> check =
        std::make_unique<CKXEnvCheck>(static_cast<CKXAxApp*>(nullptr), Settings({}));
    EXPECT_TRUE(asserts.Saw("CKXAxApp object is null"));
    EXPECT_EQ(static_cast<CKXEnvCheck&>(*check).GetItems().size(), 6u);
}

TEST_F(EnvCheckTest, EachSettingValueIgnoresRequiresOrMakesOptional) {
    struct Case {
        const char16_t* value;
        size_t items;  // with the two rows of "hcq832894"
        bool required;
    };
    // Six items are there without any setting, so ignore leaves 6 and the other values give 6 + 2
    // = 8. Case does not matter, and an empty value counts as optional. For the rows with 6 items
    // the last column is not compared.
    const Case cases[] = {
        {u"ignore", 6, false},  {u"IgNoRe", 6, false},   {u"required", 8, true},
        {u"REQUIRED", 8, true}, {u"optional", 8, false}, {u"", 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.value));
        CKXEnvCheck check(&app_, Settings({{u"hcq832894", c.value}}));
        ASSERT_EQ(check.GetItems().size(), c.items);
        if (c.items == 8) {
            EXPECT_EQ(check.GetItems()[0]->IsRequired(), c.required);
            EXPECT_EQ(check.GetItems()[1]->IsRequired(), c.required);
            EXPECT_EQ(check.GetItems()[1]->GetMessage(), u"<IDS_BHC_QFE832894_IE55>");
        }
    }
}

// A browser whose keyless items all pass, with the print option switched on as the test needs.
class RunTest : public EnvCheckTest {
protected:
    RunTest() {
        SetFileVersion(u"shdocvw.dll", u"6.00.2900.2180", 6, 0, 2900, 2180);
        DescribeOption(u"PRINT\\BACKGROUND", u"Print background", u"Print_Background", u"no");
    }

    // Runs a check; `user` acts in the dialog when it is shown (it must end it).
    bool Run(std::initializer_list<std::pair<std::u16string, std::u16string>> settings,
             std::function<void(HWND)> user = {}, std::u16string_view version = u"8.1.0") {
        // Cleared first, so the value read afterwards belongs to this run and not to an earlier
        // one.
        dialogShown_ = false;
        backend_.SetDialogScript([&](HWND dialog) {
            dialogShown_ = true;
            if (user) {
                user(dialog);
            } else {
                Click(dialog, Dlg::IDC_EXIT);
            }
        });
        CKXEnvCheck check(&app_, Settings(settings));
        return check.Run(version, false);
    }
    static void Click(HWND dialog, int id) {
        platform::SendMessage(platform::GetDlgItem(dialog, id), BM_CLICK, 0, 0);
    }
    // An absent value gives nullopt, which the tests keep apart from a stored 0.
    std::optional<DWORD> StoredFlag(std::u16string_view version = u"8.1.0") {
        return ReadDword(HKEY_CURRENT_USER, kFlagKey, version);
    }

    bool dialogShown_ = false;
};

TEST_F(RunTest, TheStoredFlagDecidesWhetherTheDialogIsShown) {
    struct Case {
        const char* name;
        std::optional<DWORD> stored;
        const char16_t* printSetting;  // null: nothing fails
        bool dialog;
        bool answer;  // the dialog, when shown, ends with Exit
        DWORD written;
    };
    // A stored 0 silences optional failures only: a required one brings the dialog back and the
    // flag returns to 1. A stored 2 hides a required failure as well and stays 2. A missing value
    // acts like 1 and is written as 1.
    const Case cases[] = {
        {"no value and an optional failure", std::nullopt, u"optional", true, false, 1},
        {"1 and an optional failure", 1, u"optional", true, false, 1},
        {"0 and only an optional failure", 0, u"optional", false, true, 0},
        {"0 and a required failure", 0, u"required", true, false, 1},
        {"2 and a required failure", 2, u"required", false, true, 2},
        {"1 and nothing failing", 1, nullptr, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own registry, or the flag written by one would decide the next. What
        // the fixture put into its registry is not in this one, so the browser version and the
        // option are set again.
        platform::Registry fresh;
        platform::ScopedRegistry scoped(fresh);
        SetBrowserVersion(u"6.0.2900.2180");
        DescribeOption(u"PRINT\\BACKGROUND", u"Print background", u"Print_Background", u"no");
        if (c.stored) SetDword(HKEY_CURRENT_USER, kFlagKey, u"8.1.0", *c.stored);
        const bool answer = c.printSetting ? Run({{u"hcpbgc", c.printSetting}}) : Run({});
        EXPECT_EQ(dialogShown_, c.dialog);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(StoredFlag(), c.written);
    }
}

TEST_F(RunTest, ExitWithTheBoxCheckedStopsAndStoresZeroForThisBuildOnly) {
    testsupport::TempDir folder;
    // This registry is kept in a folder. The inner scope ends before a second one is opened on the
    // same folder, so the values read below have come through the files.
    platform::Registry onDisk(folder.path());
    {
        platform::ScopedRegistry scoped(onDisk);
        SetBrowserVersion(u"6.0.2900.2180");
        DescribeOption(u"PRINT\\BACKGROUND", u"Print background", u"Print_Background", u"no");
        const bool answer = Run({{u"hcpbgc", u"optional"}}, [](HWND dialog) {
            // The box is checked before Exit, because Exit ends the dialog and the flag is taken
            // from the box.
            Click(dialog, Dlg::IDC_NO_FUTURE_CHECK);
            Click(dialog, Dlg::IDC_EXIT);
        });
        EXPECT_FALSE(answer);
    }
    platform::Registry reloaded(folder.path());
    platform::ScopedRegistry scoped(reloaded);
    EXPECT_EQ(StoredFlag(u"8.1.0"), 0u);
    EXPECT_EQ(StoredFlag(u"8.2.0"), std::nullopt);

    SetBrowserVersion(u"6.0.2900.2180");
    DescribeOption(u"PRINT\\BACKGROUND", u"Print background", u"Print_Background", u"no");
    EXPECT_TRUE(Run({{u"hcpbgc", u"optional"}}, {}, u"8.1.0"));  // only optional: not shown again
    EXPECT_FALSE(dialogShown_);
    EXPECT_FALSE(Run({{u"hcpbgc", u"optional"}}, {}, u"8.2.0"));  // a new build starts again from 1
    EXPECT_TRUE(dialogShown_);
}

TEST_F(RunTest, AProbeThatFailsAlertsAndLetsTheApplicationStart) {
    app_.texts[u"IDS_BHC_UNABLE_CHECK"] = u"Cannot check: %s";
    app_.texts[u"IDS_BHC_UNABLE_GET_SECURITY_ZONE"] = u"no zone for %s";
    // A 2 hides the dialog, but the probes still run and alert, and the flag must come through all
    // three failures unchanged.
    SetDword(HKEY_CURRENT_USER, kFlagKey, u"8.1.0", 2);

    testsupport::TraceCapture trace;
    app_.pageUrl = u"";
    EXPECT_TRUE(Run({{u"hcpbgc", u"required"}}));
    EXPECT_FALSE(dialogShown_);
    ASSERT_EQ(app_.alerts.size(), 1u);
    // The URL is empty, so the inner text ends after "for "; it then replaces the %s of the outer
    // text.
    EXPECT_EQ(app_.alerts[0], u"Cannot check: no zone for ");
    EXPECT_EQ(trace.CountLinesEndingWith("Unable to get security zone for URL "), 1);

    app_.pageUrl = u"http://crm.example.com/start.zor";
    // One probe is broken per run: the page URL is valid again, and now the Windows version
    // reports an error, for the length of the block.
    windowsXp_.error = ERROR_INVALID_DATA;
    {
        platform::ScopedOsVersion broken(windowsXp_);
        EXPECT_TRUE(Run({{u"hcpbgc", u"required"}}));
    }
    EXPECT_EQ(app_.alerts.back(), u"Cannot check: <IDS_BHC_UNABLE_GET_WINDOW_VER>");
    EXPECT_EQ(trace.CountLinesEndingWith("Unable to get Windows version."), 1);

    SetBrowserVersion(u"");
    EXPECT_TRUE(Run({{u"hcpbgc", u"required"}}));
    EXPECT_EQ(app_.alerts.back(), u"Cannot check: <IDS_BHC_UNABLE_GET_BROWSER_VER>");
    EXPECT_FALSE(dialogShown_);
    EXPECT_EQ(StoredFlag(), 2u);  // untouched
}

TEST_F(RunTest, FailuresAreTracedAndItemsThatDoNotApplyAreNeverTested) {
    testsupport::TraceCapture trace;
    // Row 10 (Windows up to 5.0) would fail on the missing file: on XP it does not apply.
    files_.Remove(std::u16string(kSystemFolder) + u"/mshtml.dll");
    EXPECT_FALSE(Run({{u"hcpbgc", u"optional"}, {u"hcq314312", u"required"}}));  // 5.5 only: not applicable
    EXPECT_EQ(trace.CountLinesEndingWith(
                  "Client Environment Check: Your browser is not configured correctly to run "
                  "Karvel Web Client.  Please review the following for details.\n"),
              1);
    EXPECT_EQ(trace.CountLinesEndingWith("Setting: Print background, Optional, Desired Settings/Version: "
                                         "<IDS_BHC_CHECKED>, Current Setting/Version: <IDS_BHC_UNCHECKED>"),
              1);
    // The removed file would make an unsuitable row report an unknown value, so a count of 0 shows
    // that no such row was tested.
    EXPECT_EQ(trace.CountLinesEndingWith("Current Setting/Version: <IDS_BHC_VALUE_UNKNOWN>"), 0);
}

// The dialog's message loop and the application's callbacks can run anything, this check again included.
// The nested run must leave the running one's items and dialog alone; the outer run gives the answer.
TEST_F(RunTest, ACheckReenteredFromItsOwnCallbacksLeavesTheRunningOneWhole) {
    class ReenteringApp final : public IAxEnvCheckApp {
    public:
        explicit ReenteringApp(FakeApp& base) : base_(base) {}
        std::u16string GetPageURL() const override { return base_.GetPageURL(); }
        int AlertMessage(std::u16string_view text, int type) override {
            return base_.AlertMessage(text, type);
        }
        HWND GetBrowserWindowHandle() override { return nullptr; }
        std::u16string LookupLocalString(std::u16string_view key) override {
            // The hook runs before the text is looked up, so the nested check starts in the middle
            // of the outer one's work.
            if (onLookup) onLookup();
            return base_.LookupLocalString(key);
        }
        std::function<void()> onLookup;

    private:
        FakeApp& base_;
    };
    for (const bool fromDialog : {false, true}) {
        SCOPED_TRACE(fromDialog ? "from the dialog" : "from a string lookup while an item is tested");
        ReenteringApp app(app_);
        CKXEnvCheck check(&app, Settings({{u"hcpbgc", u"required"}}));
        int reentered = 0;
        bool nestedAnswer = false;
        const auto reenter = [&] {
            // The count goes up before the nested run starts, so lookups made by that run do not
            // start a third.
            if (reentered++ == 0) nestedAnswer = check.Run(u"8.1.0", false);
        };
        if (!fromDialog) app.onLookup = reenter;
        dialogShown_ = false;
        backend_.SetDialogScript([&](HWND dialog) {
            dialogShown_ = true;
            if (fromDialog) reenter();
            Click(dialog, Dlg::IDC_EXIT);
        });
        EXPECT_FALSE(check.Run(u"8.1.0", false));
        app.onLookup = {};
        // The dialog path re-enters once, while the lookup hook is called for each text, so the
        // count is only a lower bound.
        EXPECT_GE(reentered, 1);
        // A nested run that showed a dialog would have had Exit pressed by the script and answered
        // false; true means that it let the application start without one.
        EXPECT_TRUE(nestedAnswer);
        EXPECT_TRUE(dialogShown_);
        // The items made by the constructor are released once the run is over.
        EXPECT_TRUE(check.GetItems().empty());
    }
}

}  // namespace
}  // namespace envchecktest
