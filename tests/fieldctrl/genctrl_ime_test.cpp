// A field that asks for a keyboard layout and an input-method mode: applied as its edit window takes the
// focus, the user's own given back as it leaves, and a composition still being typed kept in the text.
#include <gtest/gtest.h>

#include "fieldctrl/genctrl.h"
#include "foundation/axuiproperty.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/ui/headless.h"
#include "platform/ui/ime.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "support/assert_recorder.h"
#include "support/trace_capture.h"
#include "support/ui_driver.h"
#include "support/ui_properties.h"

namespace {

using platform::ComPtr;

// Drives field controls on a page window beside a plain edit, other_, that asks for no input
// method. A test makes a field, moves the focus into its edit window and out again, and compares
// the keyboard layout, the IME's open state and its conversion mode at each step. The constructor
// installs the layouts the fields name, and the destructor undoes that and the input-method state,
// so a test starts without the last one's.
class FieldImeTest : public ::testing::Test {
protected:
    FieldImeTest() {
        platform::SetInstalledKeyboardLayouts({u"00000409", u"00000411", u"00000412"});
        page_ =
            platform::CreateWindowEx(0, u"Static", u"page", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr);
        other_ = platform::CreateWindowEx(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 200, 10, 50, 20, page_);
        // Taken before a field has had the focus, so this is the user's layout that the tests
        // expect back.
        english_ = platform::GetKeyboardLayout(0);
    }
    ~FieldImeTest() override {
        // Members outlive the destructor's body, so the fields are let go by hand here, before
        // their parent window is destroyed and the check for leftovers runs.
        fields_.clear();
        platform::DestroyWindow(page_);
        testsupport::ExpectNoApplicationLeft();
        platform::SetInstalledKeyboardLayouts({u"00000409"});
        platform::ResetInputMethods();
    }

    // The reference returned stays good when a later call grows fields_: the vector moves its
    // pointers, not the controls they hold. The type and attributes are set before the window is
    // created.
    CKXJGenCtrl& Make(std::u16string_view inputMethod, int32_t tabletContext = 0) {
        ComPtr<CKXJGenCtrl>& field = fields_.emplace_back();
        platform::CreateComObject(&field);
        field->put_ControlType(BSTR(u"text"));
        EXPECT_EQ(field->SetAttribute(JGC_ATTR_INPUTMETHOD, VARIANT(BSTR(inputMethod))), S_OK);
        // A context of 0 leaves the attribute unset, rather than setting it to 0.
        if (tabletContext != 0) {
            EXPECT_EQ(field->SetAttribute(JGC_ATTR_TABLET_CTRL_CONTEXT, VARIANT(tabletContext)), S_OK);
        }
        // The new field is already counted, so the first lies at 40 to 64 and the second at 70 to
        // 94. They do not overlap, which a click on one of them relies on.
        const int top = 10 + 30 * static_cast<int>(fields_.size());
        EXPECT_TRUE(field->CreateControlWindow(page_, RECT{10, top, 160, top + 24}));
        driver_.PumpUntilIdle();
        return *field;
    }
    // Asks through the page, not the field's edit window, so there is still a context to read when
    // IMEOFF has taken the edit window's away.
    platform::HIMC Context() { return platform::ImmGetContext(page_); }
    DWORD Conversion() {
        DWORD conversion = 0;
        platform::ImmGetConversionStatus(Context(), &conversion, nullptr);
        return conversion;
    }

    // The order matters: the clock and the backend are built before the scopes that install them,
    // and all of them before the constructor's body creates windows.
    platform::FakeClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    platform::HeadlessBackend backend_;
    platform::ScopedBackend scopedBackend_{backend_};
    testsupport::AssertRecorder asserts_;
    testsupport::UiDriver driver_{clock_};
    HWND page_ = nullptr;
    HWND other_ = nullptr;
    platform::HKL english_ = nullptr;
    std::vector<ComPtr<CKXJGenCtrl>> fields_;
};

TEST_F(FieldImeTest, TheFieldsModeHoldsWhileItHasTheFocus) {
    struct Case {
        std::u16string_view inputMethod;
        std::u16string_view layout;  // empty: the user's
        bool open;
        DWORD conversion;
    };
    // A mode replaces the user's conversion bits instead of adding to them: KATAKANA gives 0x03,
    // not 0x13, although the user's 0x10 was set. DIRECT closes the IME.
    const Case cases[] = {
        {u"00000411:HIRAGANA FULL", u"00000411", true, 0x09},
        {u"00000411:KATAKANA", u"00000411", true, 0x03},
        {u"00000412:HANGUL", u"00000412", true, 0x01},
        {u"00000412:HANGUL HANJACONVERT", u"00000412", true, 0x41},
        {u"00000409:ASCII FULL", u"00000409", true, 0x18},
        {u"00000411:DIRECT", u"00000411", false, 0x10},
        {u"00000409", u"00000409", true, 0x10},  // the mode is left as the user had it
    };
    // The user's own IME: open, in roman mode.
    platform::ImmSetOpenStatus(Context(), true);
    // With the IME open beforehand, both the closing by DIRECT and the reopening as the focus
    // leaves can be seen.
    platform::ImmSetConversionStatus(Context(), 0x10, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.inputMethod));
        CKXJGenCtrl& field = Make(c.inputMethod);
        platform::SetFocus(field.GetChildWindow());
        EXPECT_EQ(platform::GetKeyboardLayout(0), platform::LoadKeyboardLayout(c.layout, 0));
        EXPECT_EQ(platform::ImmGetOpenStatus(Context()), c.open);
        EXPECT_EQ(Conversion(), c.conversion);
        // Leaving must restore all three states, which is also what lets the next case start from
        // the same user settings.
        platform::SetFocus(other_);
        EXPECT_EQ(platform::GetKeyboardLayout(0), english_);
        EXPECT_TRUE(platform::ImmGetOpenStatus(Context()));
        EXPECT_EQ(Conversion(), 0x10u);
    }
    EXPECT_EQ(asserts_.count(), 0u);
}

TEST_F(FieldImeTest, AnUnknownLocaleIsReportedAndTurnsTheHandlingOff) {
    // Capturing starts before the field exists, so a report made at any point from its creation on
    // is counted.
    testsupport::TraceCapture trace;
    // The text begins with the separator, so no locale stands before it. The HIRAGANA further on
    // is not applied either: the IME stays closed.
    CKXJGenCtrl& field = Make(u":00000411:HIRAGANA");
    platform::SetFocus(field.GetChildWindow());
    EXPECT_EQ(trace.CountLinesEndingWith("Error: IME - Invalid input locale!"), 1);
    EXPECT_EQ(asserts_.count(), 1u);
    EXPECT_FALSE(platform::ImmGetOpenStatus(Context()));
    platform::SetFocus(other_);
    // A second visit would report again if the handling were still on; the count stays at 1.
    platform::SetFocus(field.GetChildWindow());
    EXPECT_EQ(trace.CountLinesEndingWith("Error: IME - Invalid input locale!"), 1);
    EXPECT_EQ(platform::GetKeyboardLayout(0), english_);
}

TEST_F(FieldImeTest, ImeOffDetachesTheIMEFromTheEditWindow) {
    platform::ImmSetOpenStatus(Context(), true);
    CKXJGenCtrl& field = Make(u"IMEOFF");
    platform::SetFocus(field.GetChildWindow());
    EXPECT_EQ(platform::ImmGetContext(field.GetChildWindow()), nullptr);
    // Without a context no composition can start, yet plain keys still reach the text, as the
    // typed "ka" shows.
    EXPECT_FALSE(platform::StartImeComposition(field.GetChildWindow(), u"\u304B"));
    driver_.Type(u"ka");
    driver_.PumpUntilIdle();
    BSTR value;
    platform::SetFocus(other_);
    field.get_value(&value);
    EXPECT_EQ(value.Text(), u"ka");
}

TEST_F(FieldImeTest, ACompositionInProgressIsKeptWhenTheUserClicksAnotherField) {
    CKXJGenCtrl& first = Make(u"00000411:HIRAGANA");
    CKXJGenCtrl& second = Make(u"");
    platform::SetFocus(first.GetChildWindow());
    driver_.Type(u"ab");
    driver_.PumpUntilIdle();
    // The composition is left unfinished, so only the click that follows can end it.
    ASSERT_TRUE(platform::StartImeComposition(first.GetChildWindow(), u"\u304B\u306A"));
    driver_.Click(second.GetChildWindow(), POINT{2, 2});
    driver_.PumpUntilIdle();
    EXPECT_EQ(platform::GetFocus(), second.GetChildWindow());
    BSTR value;
    first.get_value(&value);
    EXPECT_EQ(value.Text(), u"ab\u304B\u306A");
    // Nothing is left pending: the two characters went into the text after "ab", once, and the
    // composition is empty.
    EXPECT_EQ(platform::ImmGetCompositionString(Context(), platform::GCS_COMPSTR, nullptr, 0), 0);
    EXPECT_EQ(platform::GetKeyboardLayout(0), english_);
    // This test never opened the IME, so giving back the user's state means closing it after
    // HIRAGANA.
    EXPECT_FALSE(platform::ImmGetOpenStatus(Context()));
    // Typed as the user types: the field knows it changed.
    VARIANT_BOOL dirty = VARIANT_FALSE;
    first.get_Dirty(&dirty);
    EXPECT_EQ(dirty, VARIANT_TRUE);
}

TEST_F(FieldImeTest, TheEditWindowGetsTheTabletContextAsItsInputScopeOnlyOnATablet) {
    const struct {
        int tablet;
        int32_t context;
        int32_t scope;
    } cases[] = {
        {1, 21, 21},
        {1, 0, 0},
        {0, 21, 0},
    };
    for (const auto& c : cases) {
        // Set before the field is made, since the scope is read straight after creation, without
        // the focus ever entering the field.
        backend_.SetSystemMetric(SM_TABLETPC, c.tablet);
        const CKXJGenCtrl& field = Make(u"", c.context);
        EXPECT_EQ(platform::GetInputScope(field.GetChildWindow()), c.scope)
            << "tablet " << c.tablet << ", context " << c.context;
    }
}

TEST_F(FieldImeTest, AnInputScopeNeedsAWindow) {
    // A destroyed window's handle is not null, so this checks that the window still exists, not
    // merely that a handle was given.
    const HWND gone = platform::CreateWindowEx(0, u"Edit", u"", WS_CHILD, 0, 0, 10, 10, page_);
    platform::DestroyWindow(gone);
    EXPECT_EQ(CKXJGenCtrl::SetInputScope(gone, 1), E_INVALIDARG);
    EXPECT_EQ(CKXJGenCtrl::SetInputScope(other_, -1), E_INVALIDARG);
    // Read before the call that succeeds, to show that the refused -1 left the scope untouched.
    EXPECT_EQ(platform::GetInputScope(other_), 0);
    EXPECT_EQ(CKXJGenCtrl::SetInputScope(other_, 5), S_OK);
    EXPECT_EQ(platform::GetInputScope(other_), 5);
}

}  // namespace
