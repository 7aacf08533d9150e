/*
 * Drives one field control through its COM-style methods and through window messages on a headless
 * backend, and checks its value, dirty flag, child windows, drop list and painted pixels. The
 * fixture builds a page window, a field and a recording owner; a test sets the type, creates the
 * control window and pumps messages, because the edit, button or radio windows appear only when
 * the control is laid out and painted. Without an owner the field decides for itself; with one,
 * events go to the owner, whose scripted answers can veto them. UI properties and the shared
 * section outlive a single field, so they are reset around the tests that depend on them.
 */
#include "fieldctrl/genctrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "foundation/axprops.h"
#include "foundation/axuiproperty.h"
#include "foundation/copropertyset.h"
#include "foundation/ctrlutil.h"
#include "foundation/typelib/classids.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "platform/com/safearray.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/file_mapping.h"
#include "platform/page/document.h"
#include "platform/page/style.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/headless.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"
#include "radio_options.h"
#include "shared_set_state.h"
#include "support/assert_recorder.h"
#include "support/interface_stubs.h"
#include "support/page_fixture.h"
#include "support/ui_driver.h"
#include "support/ui_properties.h"

namespace {

using platform::ComPtr;

// An owner that writes down each event and answers as told.
class FakeOwner final : public platform::ComObject<FakeOwner, testsupport::ControlUIStub> {
public:
    // Records the event first, then runs onEvent, and looks up the answer last, so a callback can
    // still change the answer to the very event it is told of. An event with no entry in answers
    // gets S_OK and VARIANT_TRUE, which lets the field proceed.
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t, VARIANT_BOOL* proceed) override {
        events.push_back(event);
        lastData = data;
        if (onEvent) onEvent(event);
        auto it = answers.find(event);
        *proceed = it == answers.end() ? VARIANT_TRUE : static_cast<VARIANT_BOOL>(it->second.second);
        return it == answers.end() ? S_OK : it->second.first;
    }
    // S_FALSE is a success code too, so with that answer the text is written although the result
    // is not S_OK. The formatting test uses this to check that the field looks at the exact code.
    HRESULT StringToFormatted(const VARIANT&, VARIANT* formatted) override {
        if (SUCCEEDED(formatAnswer)) *formatted = VARIANT(BSTR(u"from owner"));
        return formatAnswer;
    }

    // By default the owner offers no formatting and leaves the output alone.
    HRESULT formatAnswer = E_NOTIMPL;
    std::vector<EVENTTYPE> events;
    VARIANT lastData;
    // For each event, the HRESULT to return and the proceed value. The second part is a plain
    // int16_t so that a test can also answer with a number that is neither VARIANT_TRUE (-1) nor
    // VARIANT_FALSE (0), such as 1.
    std::map<EVENTTYPE, std::pair<HRESULT, int16_t>> answers;
    // What the owner does while it is told of an event.
    std::function<void(EVENTTYPE)> onEvent;
};

// Gives each test a fresh page window, an unowned field without a type and an owner that is
// connected only when the test calls Own(). The constructor body runs after all members are
// initialised, so the backend and the fake clock are already in place when the first window is
// made.
class FieldControlTest : public ::testing::Test {
protected:
    FieldControlTest() {
        page_ =
            platform::CreateWindowEx(0, u"Static", u"page", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr);
        platform::CreateComObject(&field_);
        platform::CreateComObject(&owner_);
    }
    // The page goes first and takes the control window with it, then the field is released, and
    // only then is the application check made. The backend and the clock are members, so they
    // still exist while this body runs.
    ~FieldControlTest() override {
        platform::DestroyWindow(page_);
        field_.Reset();
        testsupport::ExpectNoApplicationLeft();
    }

    // A field of the type in the page, laid out and painted.
    HWND Make(std::u16string_view type, RECT rect = {10, 10, 160, 34}) {
        // The type is set before the control window exists. The pump at the end is what runs
        // layout and the first paint; before it GetChildWindow() can still be null.
        EXPECT_EQ(field_->put_ControlType(BSTR(type)), S_OK);
        EXPECT_TRUE(field_->CreateControlWindow(page_, rect));
        driver_.PumpUntilIdle();
        return field_->GetControlWindow();
    }
    // The field starts without an owner, so tests that omit this call see how it behaves on its
    // own.
    void Own() { field_->SetCallbackInterface(owner_.Get(), 7); }
    // Sends a key the way the command manager's hook does. The result tells whether the field
    // claimed it: the message's own id means claimed, while 0 or the complement of the id means
    // not claimed.
    LRESULT Accelerator(HWND hwnd, UINT key, UINT keyMessage = WM_KEYDOWN) {
        const UINT id = platform::RegisterWindowMessage(u"WM_KARVEL_ACCELERATOR");
        return platform::SendMessage(hwnd, id, key, keyMessage);
    }
    static LRESULT AcceleratorId() { return platform::RegisterWindowMessage(u"WM_KARVEL_ACCELERATOR"); }
    // The field holds the value, not dirty, and Down in it opens its drop list; the list, open.
    HWND OpenListOn(std::u16string_view value) {
        // Value first, flag second, so that a later IsDirty() reports only what happened in the
        // open list. The value is bound rather than chosen, so the box shows the code itself, for
        // example "Q" and not "Qualification".
        field_->put_value(BSTR(value));
        field_->put_Dirty(VARIANT_FALSE);
        platform::SetFocus(field_->GetChildWindow());
        Accelerator(field_->GetChildWindow(), VK_DOWN);
        const HWND list = field_->GetDropListWindow();
        EXPECT_TRUE(list && platform::IsWindowVisible(list));
        return list;
    }
    // Reads through the public getter, which may differ from the text in the box, as with a chosen
    // entry, a watermark or an open list's preview.
    std::u16string Value() {
        BSTR value;
        field_->get_value(&value);
        return value.Text();
    }

    // No section, no user agent yet: as in a new process, whichever tests ran before in this one.
    fieldtest::FreshSharedSet sharedSet_;
    // Declared before scopedClock_ and driver_, which hold on to it; destruction runs in reverse
    // order, so the clock outlives both.
    platform::FakeClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    platform::HeadlessBackend backend_;
    platform::ScopedBackend scopedBackend_{backend_};
    testsupport::AssertRecorder asserts_;
    testsupport::UiDriver driver_{clock_};
    HWND page_ = nullptr;
    ComPtr<CKXJGenCtrl> field_;
    ComPtr<FakeOwner> owner_;
};

// Names are matched without regard to case, several names can lead to one type, and the getter
// answers with the control's own spelling: "RadioButton" reads back as "radio", "inkdata" as
// "InkData".
TEST_F(FieldControlTest, ControlTypeNamesAreReadAndAnswered) {
    struct Case {
        std::u16string_view put;
        std::u16string_view answered;
        int32_t code;
    };
    const Case cases[] = {
        {u"RadioButton", u"radio", CTRL_RADIO},
        {u"TEXT", u"text", CTRL_TEXT},
        {u"rtcembeddedtextonly", u"textarea", CTRL_TEXTAREA},
        {u"rtcembedded", u"rtcembedded", CTRL_RICHTEXT},
        {u"utcdatetime", u"utcdatetime", CTRL_UTCDATETIME},
        {u"inkdata", u"InkData", CTRL_INKDATA},
    };
    // A new field per row, so that no row can pass on the type set by the one before.
    for (const Case& c : cases) {
        ComPtr<CKXJGenCtrl> field;
        platform::CreateComObject(&field);
        EXPECT_EQ(field->put_ControlType(BSTR(c.put)), S_OK);
        BSTR name;
        field->get_ControlType(&name);
        EXPECT_EQ(name.Text(), c.answered);
        EXPECT_EQ(field->GetControlTypeCode(), c.code);
    }
    // Gives the refusals below a known type to preserve: after both of them the field must still
    // be a date.
    EXPECT_EQ(field_->put_ControlType(BSTR(u"date")), S_OK);
    for (std::u16string_view refused : {u"", u"listbox"})
        EXPECT_EQ(field_->put_ControlType(BSTR(refused)), E_INVALIDARG);
    EXPECT_EQ(field_->GetControlTypeCode(), CTRL_DATE);
}

// Font sizes come from scripts and style sheets: one the control cannot make a font of is refused, and the
// control lays out and draws with the size it had.
TEST_F(FieldControlTest, FontSizesOutsideWhatTheControlDrawsAreRefused) {
    ASSERT_EQ(field_->SetAttribute(JGC_ATTR_FONTSIZE, VARIANT(int32_t{10})), S_OK);
    // Zero, negative, one past the maximum, and both ends of the int32 range, which would show up
    // an overflow in any size calculation.
    for (int32_t size : {0, -3, kMaxFontPoints + 1, INT32_MAX, INT32_MIN})
        EXPECT_EQ(field_->SetAttribute(JGC_ATTR_FONTSIZE, VARIANT(size)), E_INVALIDARG) << size;
    // Reads back the 10 set above, so a refused size must leave the earlier one untouched, not
    // fall back to a default.
    VARIANT kept;
    ASSERT_EQ(field_->GetAttribute(JGC_ATTR_FONTSIZE, &kept), S_OK);
    EXPECT_EQ(kept.dblVal(), 10.0);

    for (std::u16string_view size : {u"0", u"-2", u"1639", u"2147483647"}) {
        // The properties are reached through static calls and outlive a field, so each size starts
        // from a clean set and not from the previous round's sheet.
        testsupport::ResetUIProperties();
        testsupport::PageFixture page;
        platform::Document& document = page.Document(u"");
        document.AddStyleSheet(u"css/karvel.css",
                               u".clsJGCTextArea3D { JFONT-SIZE: " + std::u16string(size) + u" }");
        // Must be loaded before the field is created below, since the size is checked without any
        // further call that could bring the sheet in.
        ASSERT_TRUE(CKXAxUIProperty::LoadStyleSheet(document.StyleSheets().back()));
        ComPtr<CKXJGenCtrl> field;
        ASSERT_EQ(platform::CreateComObject(&field), S_OK);
        ASSERT_EQ(field->put_ControlType(BSTR(u"textarea")), S_OK);
        VARIANT font;
        ASSERT_EQ(field->GetAttribute(JGC_ATTR_FONTSIZE, &font), S_OK);
        // A size from the sheet that cannot be used leaves the field at its default of 8 points.
        EXPECT_EQ(font.dblVal(), 8.0) << platform::ToUtf8(size);
        // Layout and painting must also get through with the bad size in the sheet, which is why
        // the field is given a window and pumped.
        ASSERT_TRUE(field->CreateControlWindow(page_, {10, 10, 160, 80}));
        driver_.PumpUntilIdle();
    }
    // Takes the last round's sheet away again, so that the next test does not inherit it.
    testsupport::ResetUIProperties();
}

// Each attribute accepts one variant type and converts nothing. The font size is set as an int32
// but read back as a double, so a value that was read cannot be handed straight back to the
// setter.
TEST_F(FieldControlTest, AttributesTakeOnlyTheirOwnVariantType) {
    EXPECT_EQ(field_->SetAttribute(JGC_ATTR_FONTSIZE, VARIANT(10.0)), E_INVALIDARG);
    EXPECT_EQ(field_->SetAttribute(JGC_ATTR_FONTSIZE, VARIANT(int32_t{10})), S_OK);
    VARIANT size;
    EXPECT_EQ(field_->GetAttribute(JGC_ATTR_FONTSIZE, &size), S_OK);
    EXPECT_EQ(size.vt(), VT_R8);
    EXPECT_EQ(size.dblVal(), 10.0);

    // The type is right but the word is not: the tests that align a field pass "left", "right" and
    // "center" in lower case.
    EXPECT_EQ(field_->SetAttribute(JGC_ATTR_TEXTALIGNMENT, VARIANT(u"Left")), E_INVALIDARG);
    // This attribute reports a wrong type with its own code, DISP_E_TYPEMISMATCH, where the others
    // here answer E_INVALIDARG.
    EXPECT_EQ(field_->SetAttribute(JGC_ATTR_RTC_LAUNCHPAD_ENABLED, VARIANT(int32_t{1})), DISP_E_TYPEMISMATCH);
    // Highlight can be set but not read, and the border colour cannot be read either; a null
    // output pointer gets the same E_INVALIDARG.
    EXPECT_EQ(field_->SetAttribute(JGC_ATTR_HIGHLIGHT, VARIANT(VARIANT_TRUE)), S_OK);
    VARIANT refused;
    EXPECT_EQ(field_->GetAttribute(JGC_ATTR_HIGHLIGHT, &refused), E_INVALIDARG);
    EXPECT_EQ(field_->GetAttribute(JGC_ATTR_BORDERCOLOR, &refused), E_INVALIDARG);
    EXPECT_EQ(field_->GetAttribute(JGC_ATTR_AUTOPOPUP, nullptr), E_INVALIDARG);

    EXPECT_EQ(field_->SetAttribute(JGC_ATTR_BGCOLOR, VARIANT(u"#102030")), S_OK);
    // The refused name leaves the colour set just before, as the read below shows.
    EXPECT_EQ(field_->SetAttribute(JGC_ATTR_BGCOLOR, VARIANT(u"teal")), E_INVALIDARG);
    VARIANT color;
    field_->GetAttribute(JGC_ATTR_BGCOLOR, &color);
    EXPECT_EQ(color.bstrVal().Text(), u"#102030");
    // The text colour answers differently from the background: the same name is accepted with
    // S_OK, and what reads back is black.
    EXPECT_EQ(field_->SetAttribute(JGC_ATTR_TEXTCOLOR, VARIANT(u"teal")), S_OK);
    field_->GetAttribute(JGC_ATTR_TEXTCOLOR, &color);
    EXPECT_EQ(color.bstrVal().Text(), u"#000000");
}

TEST_F(FieldControlTest, LayoutInsetsTheEditAndSkipsAnEmptyControl) {
    // 24 pixels high, 8 points at 96 dpi (11 pixels), line border: (24 - 11 - 4) / 2 = 4, inset 3.
    Make(u"text", {10, 10, 160, 34});
    RECT child;
    platform::GetWindowRect(field_->GetChildWindow(), &child);
    RECT control;
    platform::GetWindowRect(field_->GetControlWindow(), &control);
    // Both rectangles are in screen coordinates, so the difference is the edit's offset inside the
    // control, 5 pixels here.
    EXPECT_EQ(child.top - control.top, 1 + 1 + 3);
    EXPECT_FALSE(field_->NeedsLayout());

    ComPtr<CKXJGenCtrl> empty;
    platform::CreateComObject(&empty);
    empty->put_ControlType(BSTR(u"text"));
    // The rectangle has a height but no width. Layout is skipped and stays pending, so no edit
    // window exists and NeedsLayout() remains true after the pump.
    empty->CreateControlWindow(page_, {0, 0, 0, 20});
    driver_.PumpUntilIdle();
    EXPECT_EQ(empty->GetChildWindow(), nullptr);
    EXPECT_TRUE(empty->NeedsLayout());
}

// At 30 pixels neither the scroll bar window nor the editor button is made; an empty button
// rectangle, with its right edge at 0, stands for no button.
TEST_F(FieldControlTest, ATextareaTwoLinesHighHasNoScrollBar) {
    Make(u"textarea", {0, 0, 200, 30});
    EXPECT_EQ(platform::GetDlgItem(field_->GetControlWindow(), kTextareaScrollBarId), nullptr);
    EXPECT_EQ(field_->GetEditorButtonRect().right, 0);
}

TEST_F(FieldControlTest, PaintsTheReadOnlyBackgroundAndTheLineBorder) {
    // Set before the windows exist, so the very first paint must already use the read-only colour.
    field_->SetReadOnly(true);
    Make(u"text", {0, 0, 150, 24});
    auto pixels = platform::SnapshotWindow(field_->GetControlWindow());
    ASSERT_TRUE(pixels);
    // Column 0 lies on the one-pixel border and (1, 1) is the first pixel inside it, so the two
    // reads tell border and background apart.
    EXPECT_EQ(pixels->GetPixel(0, 10), 0xC0C0C0u & 0xFFFFFF);  // the border colour
    EXPECT_EQ(pixels->GetPixel(1, 1), 0xDEDEDEu);
}

TEST_F(FieldControlTest, TheValueIsDrawnInTheTextColour) {
    Make(u"text", {0, 0, 150, 24});
    field_->SetAttribute(JGC_ATTR_TEXTCOLOR, VARIANT(u"blue"));
    field_->put_value(BSTR(u"HHHH"));
    driver_.PumpUntilIdle();
    auto pixels = platform::SnapshotWindow(field_->GetControlWindow());
    ASSERT_TRUE(pixels);
    int blue = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 150; ++x) {
            const COLORREF c = pixels->GetPixel(x, y);
            // A COLORREF keeps blue in bits 16 to 23 and red in the lowest byte. Pure blue,
            // 0xFF0000, passes both conditions; white, 0xFFFFFF, has the blue but fails on red, so
            // the background is not counted. The margins let softened glyph edges count too.
            blue += ((c >> 16) & 0xFF) > 0xC0 && (c & 0xFF) < 0x40 ? 1 : 0;
        }
    }
    // A handful of pixels is enough: the test is about the colour, not about the exact shape of
    // the glyphs, which depends on the font.
    EXPECT_GT(blue, 10);
}

TEST_F(FieldControlTest, TheFirstPaintMakesTheChildrenAndDrawsTheControlOnce) {
    // The value reaches the edit the first paint makes, which asks for the control to be painted again:
    // that paint drew all of it already, and the picture is what a full paint draws.
    field_->put_value(BSTR(u"HHHH"));
    ASSERT_EQ(field_->put_ControlType(BSTR(u"text")), S_OK);
    ASSERT_TRUE(field_->CreateControlWindow(page_, {0, 0, 150, 24}));
    const HWND control = field_->GetControlWindow();
    // UpdateWindow paints at once, without the message loop, so the next checks see the state
    // straight after the first paint.
    platform::UpdateWindow(control);
    ASSERT_NE(field_->GetChildWindow(), nullptr);
    // Nothing may be left to repaint: false means that the update region is empty.
    EXPECT_FALSE(platform::GetUpdateRect(control, nullptr));
    driver_.PumpUntilIdle();
    const std::optional<platform::Bitmap> first = platform::SnapshotWindow(control);
    // Forces a complete repaint to compare with. If the first paint had missed a part, the two
    // pictures would differ there.
    platform::InvalidateRect(control, nullptr, true);
    driver_.PumpUntilIdle();
    const std::optional<platform::Bitmap> again = platform::SnapshotWindow(control);
    ASSERT_TRUE(first && again);
    EXPECT_TRUE(std::ranges::equal(first->pixels(), again->pixels()));
}

// The value and the button's state are two views of one thing: "Y" checks the button, and a click
// on the checked button turns the value to "N" and marks the field dirty.
TEST_F(FieldControlTest, CheckBoxValuesFollowTheButton) {
    Make(u"checkbox");
    field_->put_value(BSTR(u"Y"));
    EXPECT_EQ(platform::SendMessage(field_->GetChildWindow(), BM_GETCHECK, 0, 0), BST_CHECKED);
    platform::SendMessage(field_->GetChildWindow(), BM_CLICK, 0, 0);
    EXPECT_EQ(Value(), u"N");
    EXPECT_TRUE(field_->IsDirty());

    // Switching to three states moves the button to the third one, whose value is the empty
    // string, although the value was "N" just before.
    field_->SetAttribute(JGC_ATTR_TRISTATECHECKBOX, VARIANT(VARIANT_TRUE));
    EXPECT_EQ(platform::SendMessage(field_->GetChildWindow(), BM_GETCHECK, 0, 0), BST_INDETERMINATE);
    EXPECT_EQ(Value(), u"");
}

TEST_F(FieldControlTest, SpaceInAReadOnlyCheckBoxIsClaimedAndChangesNothing) {
    Make(u"checkbox");
    field_->SetReadOnly(true);
    // The key is claimed even though it has no effect, so it does not travel on to anything else.
    EXPECT_EQ(Accelerator(field_->GetControlWindow(), VK_SPACE), AcceleratorId());
    EXPECT_EQ(platform::SendMessage(field_->GetChildWindow(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_FALSE(field_->IsDirty());
    // A key that the check box has no use for is answered with the complement of the id, not with
    // 0.
    EXPECT_EQ(Accelerator(field_->GetControlWindow(), 'A'), ~AcceleratorId());
}

TEST_F(FieldControlTest, TextareaValuesGetCarriageReturns) {
    Make(u"textarea", {0, 0, 200, 80});
    field_->put_value(BSTR(u"a\nb\r\nc"));
    // Only the bare line feed gains a carriage return; the pair that was already there is not
    // doubled.
    EXPECT_EQ(Value(), u"a\r\nb\r\nc");
    // The counterpart: a single-line field returns the text exactly as it was put, and it does so
    // without ever having a window.
    ComPtr<CKXJGenCtrl> text;
    platform::CreateComObject(&text);
    text->put_ControlType(BSTR(u"text"));
    text->put_value(BSTR(u"a\nb"));
    BSTR value;
    text->get_value(&value);
    EXPECT_EQ(value.Text(), u"a\nb");
}

TEST_F(FieldControlTest, ComboValuesKeepAnEmptySlotFirst) {
    // A text without a value to pair it with is refused.
    EXPECT_EQ(field_->SetComboValues(BSTR(u""), BSTR(u"3*One")), E_INVALIDARG);
    // Each item is its length, a star and that many characters, with nothing in between.
    // "0*1*11*2" therefore reads as an empty item, "1" and "2", and "0*3*One3*Two" as an empty
    // item, "One" and "Two".
    EXPECT_EQ(field_->SetComboValues(BSTR(u"0*1*11*2"), BSTR(u"0*3*One3*Two")), S_OK);
    BSTR joined;
    field_->GetComboValues(&joined);
    // The texts are joined with a backquote between them. The empty first text is kept, which is
    // why the result starts with the separator.
    EXPECT_EQ(joined.Text(), u"`One`Two");
}

TEST_F(FieldControlTest, AChosenEntryShowsItsTextUntilTheUserTypes) {
    Make(u"combo");
    // Decodes to the values A and B with the texts Alpha and Beta; the value read later is the
    // code, while the box shows the text.
    field_->SetComboValues(BSTR(u"1*A1*B"), BSTR(u"5*Alpha4*Beta"));
    HWND child = field_->GetChildWindow();
    platform::SetFocus(child);
    // No owner: Down opens the list at once.
    EXPECT_EQ(Accelerator(child, VK_DOWN), AcceleratorId());
    HWND list = field_->GetDropListWindow();
    ASSERT_TRUE(list && platform::IsWindowVisible(list));
    EXPECT_EQ(platform::SendMessage(list, LB_GETCOUNT, 0, 0), 2);
    // Moving the selection by message only sets the highlight; the Enter that follows is what
    // takes the entry.
    platform::SendMessage(list, LB_SETCURSEL, 1, 0);
    platform::SendMessage(list, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_FALSE(platform::IsWindowVisible(list));
    EXPECT_EQ(platform::GetWindowText(child), u"Beta");
    EXPECT_EQ(Value(), u"B");

    field_->put_Dirty(VARIANT_FALSE);
    // The character lands at the start of the box. From here on the box no longer stands for entry
    // B, so the value becomes the literal text "xBeta".
    platform::SendMessage(child, WM_CHAR, u'x', 0);
    EXPECT_TRUE(field_->IsDirty());
    EXPECT_EQ(Value(), u"xBeta");
}

// Typing into the open list chooses the first entry that begins with the typed text, and the box shows
// that entry (the part not typed selected), not the typed text put into the text it had. Enter takes the
// entry; Escape, or the focus leaving, leaves the field as it was; text no entry begins with is the
// user's own.
TEST_F(FieldControlTest, TypingIntoTheOpenListShowsTheEntryItChooses) {
    Make(u"combo");
    field_->SetComboValues(BSTR(u"1*Q1*W1*L"), BSTR(u"13*Qualification10*Closed Won11*Closed Lost"));
    const HWND child = field_->GetChildWindow();
    // Refetches the list on each opening and puts the focus back on the edit first, since the
    // earlier round ended with the list closed.
    auto open = [&] {
        platform::SetFocus(child);
        Accelerator(child, VK_DOWN);
        const HWND list = field_->GetDropListWindow();
        EXPECT_TRUE(list && platform::IsWindowVisible(list));
        return list;
    };
    HWND list = open();
    // Brings the field to a chosen entry, with the text "Qualification" in the box, before the
    // table runs; the flag is then cleared so that the first row starts undirtied.
    platform::SendMessage(list, LB_SETCURSEL, 0, 0);
    driver_.PressKey(VK_RETURN);
    driver_.PumpUntilIdle();
    ASSERT_EQ(platform::GetWindowText(child), u"Qualification");
    field_->put_Dirty(VARIANT_FALSE);

    struct Case {
        std::u16string_view typed;
        // The box and the entry the list highlights while the list is open.
        std::u16string_view shown;
        // -1 is LB_ERR, the list's answer when no entry is selected.
        int highlighted;
        UINT key;
        std::u16string_view boxAfter;
        std::u16string_view valueAfter;
        bool dirty;
    };
    // The rows build on each other. The third ends with Escape and expects "Closed Lost" and L
    // because that is what the second row chose. It also types an x that matches no entry and
    // deletes it again, after which the completion must come back.
    const Case cases[] = {
        {u"Closed W", u"Closed Won", 1, VK_RETURN, u"Closed Won", u"W", true},
        {u"closed l", u"Closed Lost", 2, VK_RETURN, u"Closed Lost", u"L", true},
        {u"Closed Wx\b", u"Closed Won", 1, VK_ESCAPE, u"Closed Lost", u"L", false},
        {u"Closed X", u"Closed X", -1, VK_RETURN, u"Closed X", u"Closed X", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.typed));
        list = open();
        driver_.Type(c.typed);
        driver_.PumpUntilIdle();
        EXPECT_EQ(platform::GetWindowText(child), c.shown);
        EXPECT_EQ(platform::SendMessage(list, LB_GETCURSEL, 0, 0), c.highlighted);
        DWORD start = 0;
        DWORD end = 0;
        platform::SendMessage(child, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                              reinterpret_cast<LPARAM>(&end));
        // Counts the characters that remain typed: each backspace cancels itself and the character
        // before it. "Closed Wx\b" has 10 characters and one backspace, so 8 remain.
        const size_t typed =
            c.typed.size() - 2 * static_cast<size_t>(std::count(c.typed.begin(), c.typed.end(), u'\b'));
        // The selection runs from the end of the typed text to the end of the entry, for example 8
        // to 10 in "Closed Won". When nothing matches, both ends are 8 and nothing is selected.
        EXPECT_EQ(start, typed);
        EXPECT_EQ(end, c.shown.size()) << "what the typed text did not choose is selected";
        EXPECT_FALSE(field_->IsDirty()) << "showing the choice changes nothing";
        driver_.PressKey(c.key);
        driver_.PumpUntilIdle();
        EXPECT_FALSE(platform::IsWindowVisible(list));
        EXPECT_EQ(platform::GetWindowText(child), c.boxAfter);
        EXPECT_EQ(Value(), c.valueAfter);
        EXPECT_EQ(field_->IsDirty(), c.dirty);
        field_->put_Dirty(VARIANT_FALSE);
    }
    // The focus leaving the open list takes nothing typed.
    field_->put_value(BSTR(u"Q"));
    list = open();
    driver_.Type(u"Closed");
    platform::SetFocus(page_);
    driver_.PumpUntilIdle();
    // The box shows "Q", not "Qualification": a value that was put, unlike an entry that was
    // chosen, is shown as it is.
    EXPECT_EQ(platform::GetWindowText(child), u"Q");
    EXPECT_EQ(Value(), u"Q");
}

// A select's value is always one of its entries. Text typed into its open list that no entry begins with
// chooses nothing: whichever road closes the list (Enter, Tab, a click off the entries, the focus leaving),
// the box shows the field's own value again, and so does the value, read at once or after the field is
// left. Text an entry begins with chooses that entry, as in a combo.
TEST_F(FieldControlTest, ASelectTakesNoTypedTextOnAnyRoad) {
    Make(u"select");
    field_->SetComboValues(BSTR(u"1*Q1*W1*L"), BSTR(u"13*Qualification10*Closed Won11*Closed Lost"));
    const HWND child = field_->GetChildWindow();
    // The inner function copies the key, because it is called long after the parameter of the
    // outer one has gone.
    const auto press = [&](UINT key) { return [this, key](HWND) { driver_.PressKey(key); }; };
    struct Case {
        const char* road;
        std::u16string_view typed;
        std::function<void(HWND list)> close;
        std::u16string_view value;
    };
    const Case cases[] = {
        {"Enter", u"zz top", press(VK_RETURN), u"Q"},
        {"Tab", u"zz top", press(VK_TAB), u"Q"},
        {"a click off the entries", u"zz top",
         [](HWND list) {
             RECT client;
             platform::GetClientRect(list, &client);
             // The point lies 40 pixels below the list's client area but is sent to the list
             // itself, as happens to a window that has captured the mouse.
             platform::SendMessage(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, client.bottom + 40));
         },
         u"Q"},
        {"the focus leaving", u"zz top", [this](HWND) { platform::SetFocus(page_); }, u"Q"},
        {"Enter on the entry it begins", u"closed l", press(VK_RETURN), u"L"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        // Binds Q and clears the flag again, so unlike the combo test the rows here do not depend
        // on their order.
        const HWND list = OpenListOn(u"Q");
        ASSERT_TRUE(list);
        driver_.Type(c.typed);
        driver_.PumpUntilIdle();
        c.close(list);
        driver_.PumpUntilIdle();
        EXPECT_FALSE(platform::IsWindowVisible(list));
        EXPECT_EQ(Value(), c.value);
        // Only the row that really picks another entry may leave the field dirty; falling back to
        // the own value is no change.
        EXPECT_EQ(field_->IsDirty(), c.value != u"Q");
        EXPECT_NE(platform::GetWindowText(child), u"zz top");
        // Leaving the field is checked separately, because the box could be read back as the value
        // at that point.
        platform::SetFocus(page_);
        driver_.PumpUntilIdle();
        EXPECT_EQ(Value(), c.value) << "read back once the field is left";
    }
}

// Whatever the open list's highlight did meanwhile (the mouse over another entry or off the list), a key
// takes the entry the box shows; a key that moves the highlight moves what the box shows with it, and
// Escape gives the box its own text back. Up and Down reach the list as keys and, through the command
// manager's hook, as accelerators.
TEST_F(FieldControlTest, AKeyInTheOpenListTakesWhatTheBoxShows) {
    Make(u"combo");
    field_->SetComboValues(BSTR(u"1*Q1*W1*L"), BSTR(u"13*Qualification10*Closed Won11*Closed Lost"));
    const HWND child = field_->GetChildWindow();
    // The rectangle and so the returned point are in the list's own client coordinates, which is
    // what MoveMouse is given together with the list window.
    const auto rowCentre = [](HWND list, int row) {
        RECT rect;
        platform::SendMessage(list, LB_GETITEMRECT, static_cast<WPARAM>(row),
                              reinterpret_cast<LPARAM>(&rect));
        return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    };
    struct Case {
        const char* name;
        std::function<void(HWND list)> user;
        std::u16string_view shown;  // the box while the list is still open
        UINT key;
        std::u16string_view value;
    };
    const Case cases[] = {
        {"typed, then the mouse leaves the list",
         [&](HWND list) {
             driver_.Type(u"Closed W");
             driver_.PumpUntilIdle();
             platform::SendMessage(list, WM_MOUSELEAVE, 0, 0);
         },
         u"Closed Won", VK_RETURN, u"W"},
        {"typed, then the mouse rests on another entry",
         [&](HWND list) {
             driver_.Type(u"Closed W");
             driver_.PumpUntilIdle();
             driver_.MoveMouse(list, rowCentre(list, 0));
             driver_.PumpUntilIdle();
             // Confirms that the mouse did move the highlight to row 0. The box still shows
             // "Closed Won", so list and box now disagree, and Tab must follow the box.
             EXPECT_EQ(platform::SendMessage(list, LB_GETCURSEL, 0, 0), 0);
         },
         u"Closed Won", VK_TAB, u"W"},
        {"Down twice", [&](HWND) { driver_.PressKey(VK_DOWN), driver_.PressKey(VK_DOWN); }, u"Closed Lost",
         VK_RETURN, u"L"},
        {"Down as the hook gives it, then the mouse leaves",
         [&](HWND list) {
             // The hook's key-down is claimed and moves the highlight exactly one row; the key-up
             // sent after it must not move it again.
             EXPECT_EQ(Accelerator(list, VK_DOWN), AcceleratorId());
             Accelerator(list, VK_DOWN, WM_KEYUP);
             platform::SendMessage(list, WM_MOUSELEAVE, 0, 0);
         },
         u"Closed Won", VK_RETURN, u"W"},
        {"typed, then Up", [&](HWND) { driver_.Type(u"Closed L"), driver_.PressKey(VK_UP); }, u"Closed Won",
         VK_RETURN, u"W"},
        {"Down, then Escape", [&](HWND) { driver_.PressKey(VK_DOWN); }, u"Closed Won", VK_ESCAPE, u"Q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HWND list = OpenListOn(u"Q");
        ASSERT_TRUE(list);
        // Puts the highlight on row 0 so that the arrow keys have a known start: two Downs end on
        // row 2, "Closed Lost". For the rows that type, it gives a highlight that the typed text
        // has to move.
        platform::SendMessage(list, LB_SETCURSEL, 0, 0);
        c.user(list);
        driver_.PumpUntilIdle();
        EXPECT_EQ(platform::GetWindowText(child), c.shown);
        // The box already shows the entry under consideration, but until a key takes it the getter
        // must not report that preview.
        EXPECT_EQ(Value(), u"Q") << "the value read meanwhile is the field's own";
        EXPECT_FALSE(field_->IsDirty()) << "showing the entry changes nothing";
        driver_.PressKey(c.key);
        driver_.PumpUntilIdle();
        EXPECT_FALSE(platform::IsWindowVisible(list));
        EXPECT_EQ(Value(), c.value);
        // Every key in the table except Escape takes an entry other than Q, so the flag follows
        // from the key alone.
        EXPECT_EQ(field_->IsDirty(), c.key != VK_ESCAPE);
        platform::SetFocus(page_);
    }
}

// New values while the list is open (a pick-list reply binds them and opens the list again), or new
// windows, take the open list's preview with the list: the value stays, and so does a chosen entry's text,
// which the box never reads back as the value.
TEST_F(FieldControlTest, ValuesOrWindowsMadeAgainTakeThePreviewAwayAndKeepTheValue) {
    Make(u"combo");
    const BSTR values(u"1*Q1*W1*L");
    const BSTR texts(u"13*Qualification10*Closed Won11*Closed Lost");
    field_->SetComboValues(values, texts);
    struct Case {
        const char* name;
        // Decides what the box has to return to: the text "Qualification" after a choice, or the
        // plain "Q" after a bound value. The value is Q in both cases.
        bool chosen;  // Qualification was chosen from the list, else the value was bound
        std::function<void()> again;
    };
    const Case cases[] = {
        {"values bound again, the list opened again", false,
         [&] {
             field_->SetComboValues(values, texts);
             field_->ShowPopup();
         }},
        {"values bound again after a choice", true, [&] { field_->SetComboValues(values, texts); }},
        {"windows made again", true,
         [&] {
             // Each change of alignment makes the windows again, and the pump between them lets
             // the first set come into being. Going back to the left leaves the field as it was.
             field_->SetAttribute(JGC_ATTR_TEXTALIGNMENT, VARIANT(u"right"));
             driver_.PumpUntilIdle();
             field_->SetAttribute(JGC_ATTR_TEXTALIGNMENT, VARIANT(u"left"));
             driver_.PumpUntilIdle();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field_->put_value(BSTR(u"Q"));
        platform::SetFocus(field_->GetChildWindow());
        Accelerator(field_->GetChildWindow(), VK_DOWN);
        if (c.chosen) {
            platform::SendMessage(field_->GetDropListWindow(), LB_SETCURSEL, 0, 0);
            driver_.PressKey(VK_RETURN);
            driver_.PumpUntilIdle();
            // The choice closed the list, so it is opened a second time; the preview typed below
            // then lies over a chosen entry instead of a bound value.
            Accelerator(field_->GetChildWindow(), VK_DOWN);
        }
        // The choice above marked the field dirty. Without clearing the flag here, the check at
        // the end could not tell whether the preview did.
        field_->put_Dirty(VARIANT_FALSE);
        driver_.Type(u"Closed W");
        driver_.PumpUntilIdle();
        // Makes sure that there is a preview to lose; without it the rest would pass trivially.
        ASSERT_EQ(platform::GetWindowText(field_->GetChildWindow()), u"Closed Won");
        c.again();
        const std::u16string_view own = c.chosen ? u"Qualification" : u"Q";
        EXPECT_EQ(platform::GetWindowText(field_->GetChildWindow()), own);
        EXPECT_EQ(Value(), u"Q");
        // Only a row that leaves the list open, as the reopening one does, needs the Escape. Box
        // and value are checked again afterwards, because closing the list must not bring the old
        // preview back.
        if (HWND list = field_->GetDropListWindow(); list && platform::IsWindowVisible(list)) {
            driver_.PressKey(VK_ESCAPE);
            driver_.PumpUntilIdle();
        }
        EXPECT_EQ(platform::GetWindowText(field_->GetChildWindow()), own);
        EXPECT_EQ(Value(), u"Q");
        EXPECT_FALSE(field_->IsDirty());
        platform::SetFocus(page_);
    }
}

// An owner told of the choice may bind new values, another value or new windows before the list has
// closed: the field ends with what the owner left, and the list closes.
TEST_F(FieldControlTest, AnOwnerThatRebindsOnTheChoiceLeavesTheFieldAsItLeftIt) {
    Make(u"combo");
    Own();
    // Needed because this test has an owner: with none, Down opens the list at once, and here it
    // has to open as well.
    field_->SetAttribute(JGC_ATTR_AUTOPOPUP, VARIANT(VARIANT_TRUE));
    const BSTR values(u"1*Q1*W1*L");
    const BSTR texts(u"13*Qualification10*Closed Won11*Closed Lost");
    struct Case {
        const char* name;
        std::function<void()> rebind;
        std::u16string_view box;
        std::u16string_view value;
    };
    // In the first and third rows the choice stands, since the owner replaces only the list or the
    // windows. In the second the owner's later value wins, and the box shows it as "L" because it
    // was bound, not chosen.
    const Case cases[] = {
        {"new values", [&] { field_->SetComboValues(values, texts); }, u"Closed Won", u"W"},
        {"another value", [&] { field_->put_value(BSTR(u"L")); }, u"L", u"L"},
        {"new windows", [&] { field_->ReleaseChildWindows(); }, u"Closed Won", u"W"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field_->SetComboValues(values, texts);
        field_->put_value(BSTR(u"Q"));
        driver_.PumpUntilIdle();
        platform::SetFocus(field_->GetChildWindow());
        // Keeps the rebinding out of the set-up, so that it happens only in answer to the choice
        // made below.
        owner_->onEvent = nullptr;
        Accelerator(field_->GetChildWindow(), VK_DOWN);
        const HWND list = field_->GetDropListWindow();
        ASSERT_TRUE(list && platform::IsWindowVisible(list));
        driver_.Type(u"Closed W");
        driver_.PumpUntilIdle();
        owner_->onEvent = [&](EVENTTYPE event) {
            // Runs from inside the field's own notification, while the list is still closing. The
            // field must therefore not rely on windows or entries it fetched before the call.
            if (event == EVENT_ONLBSELECT) c.rebind();
        };
        driver_.PressKey(VK_RETURN);
        driver_.PumpUntilIdle();
        // The callback refers to locals of this test, while the owner lives on until the fixture
        // is destroyed, so it is removed before those locals go.
        owner_->onEvent = nullptr;
        EXPECT_FALSE(field_->IsPopupOpen());
        EXPECT_EQ(platform::GetWindowText(field_->GetChildWindow()), c.box);
        EXPECT_EQ(Value(), c.value);
        platform::SetFocus(page_);
    }
}

// Text typed into the open list keeps to the field's length as text typed into the box does; the part of
// the entry the typed text completes shows selected in the box while the list has the focus.
TEST_F(FieldControlTest, TypingIntoTheOpenListKeepsTheLengthAndShowsTheCompletionSelected) {
    // Set before the windows exist; both the edit and the text typed into the list have to respect
    // it.
    field_->SetAttribute(JGC_ATTR_MAXLENGTH, VARIANT(int32_t{5}));
    Make(u"combo");
    field_->SetComboValues(BSTR(u"1*Q1*W"), BSTR(u"13*Qualification10*Closed Won"));
    const HWND child = field_->GetChildWindow();
    platform::SetFocus(child);
    Accelerator(child, VK_DOWN);
    HWND list = field_->GetDropListWindow();
    driver_.Type(u"Abcdefgh");
    driver_.PumpUntilIdle();
    // Eight characters were typed and five are kept. No entry begins with them, so the text stays
    // the user's own and Enter takes it as the value.
    EXPECT_EQ(platform::GetWindowText(child), u"Abcde");
    driver_.PressKey(VK_RETURN);
    driver_.PumpUntilIdle();
    EXPECT_EQ(Value(), u"Abcde");

    // Counts the pixels in the system highlight colour, which shows whether a selection is really
    // drawn and not merely set. The loop tests the snapshot again because a failed EXPECT does not
    // stop the test.
    const auto highlighted = [&] {
        const auto shot = platform::SnapshotWindow(child);
        EXPECT_TRUE(shot);
        int count = 0;
        for (int y = 0; shot && y < shot->height(); ++y)
            for (int x = 0; x < shot->width(); ++x)
                count += shot->GetPixel(x, y) == platform::GetSysColor(COLOR_HIGHLIGHT) ? 1 : 0;
        return count;
    };
    Accelerator(child, VK_DOWN);
    list = field_->GetDropListWindow();
    driver_.Type(u"Clo");
    driver_.PumpUntilIdle();
    // The focus is in the list, not in the edit, so the edit has to draw its selection without
    // having the focus.
    ASSERT_EQ(platform::GetFocus(), list);
    // The limit of 5 applies to what is typed, not to the entry: three typed characters bring up
    // all ten of "Closed Won".
    EXPECT_EQ(platform::GetWindowText(child), u"Closed Won");
    EXPECT_GT(highlighted(), 0) << "\"sed Won\" is selected";
    driver_.PressKey(VK_ESCAPE);
    driver_.PumpUntilIdle();
    platform::SetFocus(page_);
    driver_.PumpUntilIdle();
    EXPECT_EQ(highlighted(), 0) << "a field without the focus shows no selection";
}

TEST_F(FieldControlTest, TheOwnersAnswerDecidesWhetherTabIsClaimed) {
    struct Case {
        HRESULT hr;
        int16_t answer;
        bool claimed;
    };
    // The field lets Tab pass only for S_OK together with exactly VARIANT_TRUE. A proceed value of
    // 1 counts as a refusal, and so does S_FALSE even with VARIANT_TRUE.
    const Case cases[] = {{S_OK, VARIANT_TRUE, false}, {S_OK, 1, true}, {S_FALSE, VARIANT_TRUE, true}};
    Make(u"text");
    Own();
    for (const Case& c : cases) {
        owner_->answers[EVENT_ONTAB] = {c.hr, c.answer};
        const LRESULT answer = Accelerator(field_->GetControlWindow(), VK_TAB);
        EXPECT_EQ(answer, c.claimed ? AcceleratorId() : 0);
    }
    // Guards the reads of lastData below, which would otherwise look at a variant that no event
    // had filled.
    ASSERT_FALSE(owner_->events.empty());
    EXPECT_EQ(owner_->lastData.vt(), VT_BOOL);
    EXPECT_EQ(owner_->lastData.boolVal(), VARIANT_TRUE);
}

TEST_F(FieldControlTest, EnterInATextareaIsLeftToTheEdit) {
    Make(u"textarea", {0, 0, 200, 80});
    Own();
    // Enter has to make a new line in the edit, so the field neither claims the key nor tells the
    // owner about it.
    EXPECT_EQ(Accelerator(field_->GetControlWindow(), VK_RETURN), 0);
    EXPECT_TRUE(owner_->events.empty());
}

TEST_F(FieldControlTest, ARefusedBlurKeepsTheFocusAndFiresNoSecondFocus) {
    Make(u"text");
    Own();
    HWND other = platform::CreateWindowEx(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 200, 200, 50, 20, page_);
    platform::SetFocus(field_->GetChildWindow());
    driver_.PumpUntilIdle();
    EXPECT_EQ(std::count(owner_->events.begin(), owner_->events.end(), EVENT_ONFOCUS), 1);

    // From now on the owner refuses to let the focus go.
    owner_->answers[EVENT_ONBLUR] = {S_OK, VARIANT_FALSE};
    platform::SetFocus(other);
    driver_.PumpUntilIdle();
    EXPECT_EQ(platform::GetFocus(), field_->GetChildWindow());
    // The focus did leave and was brought back, but the owner is not told of a second arrival:
    // from its side the field never lost it. The refused blur itself is reported once.
    EXPECT_EQ(std::count(owner_->events.begin(), owner_->events.end(), EVENT_ONFOCUS), 1);
    EXPECT_EQ(std::count(owner_->events.begin(), owner_->events.end(), EVENT_ONBLUR), 1);
}

// The field's text written into windows made for it, the first or again (a new alignment, number format or
// type), is no change of the user's: an owner that bound a value and cleared the flag finds it clear.
TEST_F(FieldControlTest, WindowsMadeForTheFieldLeaveItUnchanged) {
    // Each entry is an action that makes windows. The first does nothing, because there the pump
    // after it creates them for the first time.
    const std::pair<const char*, std::function<void()>> makings[] = {
        {"the first windows", [] {}},
        {"a new alignment", [&] { field_->SetAttribute(JGC_ATTR_TEXTALIGNMENT, VARIANT(u"right")); }},
        {"a new number format", [&] { field_->SetNumberFormat(2, u'.', u'-', u',', 3, 1); }},
    };
    for (const auto& [name, make] : makings) {
        SCOPED_TRACE(name);
        field_.Reset();
        platform::CreateComObject(&field_);
        EXPECT_EQ(field_->put_ControlType(BSTR(u"text")), S_OK);
        ASSERT_TRUE(field_->CreateControlWindow(page_, {10, 10, 160, 34}));
        // For the first windows the value must be put before any exist, so the pump is left out.
        // The other rows need windows already there, to be replaced by make().
        if (std::string_view(name) != "the first windows") driver_.PumpUntilIdle();
        field_->put_value(BSTR(u"Berlin"));
        field_->put_Dirty(VARIANT_FALSE);
        make();
        driver_.PumpUntilIdle();
        ASSERT_NE(field_->GetChildWindow(), nullptr);
        EXPECT_EQ(platform::GetWindowText(field_->GetChildWindow()), u"Berlin");
        EXPECT_FALSE(field_->IsDirty());
        // Shows that the flag still works in the new window: writing the field's text into it is
        // no change, while a typed character is.
        platform::SendMessage(field_->GetChildWindow(), WM_CHAR, u'x', 0);
        EXPECT_TRUE(field_->IsDirty());
    }
}

// A new number format remakes the edit window: the new one takes the focus back when the old one had it
// (the user goes on typing into it), and takes nothing when the focus was elsewhere.
TEST_F(FieldControlTest, AnEditRemadeForANewFormatKeepsTheFocusItHad) {
    Make(u"number");
    platform::SetFocus(field_->GetChildWindow());
    driver_.PumpUntilIdle();
    const HWND before = field_->GetChildWindow();
    field_->SetNumberFormat(0, u'.', u'-', u',', 3, 1);
    driver_.PumpUntilIdle();
    ASSERT_TRUE(field_->GetChildWindow());
    // A different handle proves that the edit was really replaced; otherwise the focus check below
    // would say nothing.
    EXPECT_NE(field_->GetChildWindow(), before);
    EXPECT_EQ(platform::GetFocus(), field_->GetChildWindow());

    HWND other = platform::CreateWindowEx(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 200, 200, 50, 20, page_);
    platform::SetFocus(other);
    driver_.PumpUntilIdle();
    // Different from the format set above, so there is again a new format to apply, this time
    // while another window has the focus.
    field_->SetNumberFormat(2, u'.', u'-', u',', 3, 1);
    driver_.PumpUntilIdle();
    EXPECT_EQ(platform::GetFocus(), other);
}

TEST_F(FieldControlTest, PopupsOpenOnlyWhereTheTypeAllows) {
    Make(u"time");
    // A time field has no popup to offer, and a read-only date is refused with the same code
    // further down.
    EXPECT_EQ(field_->ShowPopup(), E_NOINTERFACE);
    // Changes the type of a field that already has its windows.
    field_->put_ControlType(BSTR(u"textarea"));
    // A textarea's popup is its text editor, which the user closes at once.
    backend_.SetDialogScript([](HWND dialog) { platform::EndDialog(dialog, 2); });
    EXPECT_EQ(field_->ShowPopup(), S_OK);
    // The script applies to any dialog the backend runs, so it is removed as soon as the editor
    // has been closed.
    backend_.SetDialogScript(nullptr);
    ComPtr<CKXJGenCtrl> date;
    platform::CreateComObject(&date);
    date->put_ControlType(BSTR(u"date"));
    date->SetReadOnly(true);
    EXPECT_EQ(date->ShowPopup(), E_NOINTERFACE);
}

TEST_F(FieldControlTest, StringToFormattedTakesOnlyATextTheOwnerGave) {
    const VARIANT data = VARIANT(u"5");
    // Filled beforehand, so that any write by a call that reports S_FALSE would be noticed.
    VARIANT formatted(u"kept");
    EXPECT_EQ(field_->StringToFormatted(data, &formatted), S_FALSE) << "no owner";
    EXPECT_EQ(formatted.bstrVal().Text(), u"kept");
    Own();
    // S_FALSE matters most here: the owner does write a text with it, yet the caller's variant
    // must keep its own, so only S_OK counts as an answer.
    for (HRESULT answer : {E_NOTIMPL, E_FAIL, S_FALSE}) {
        owner_->formatAnswer = answer;
        EXPECT_EQ(field_->StringToFormatted(data, &formatted), S_FALSE) << answer;
        EXPECT_EQ(formatted.bstrVal().Text(), u"kept") << answer;
    }
    owner_->formatAnswer = S_OK;
    EXPECT_EQ(field_->StringToFormatted(data, &formatted), S_OK);
    EXPECT_EQ(formatted.bstrVal().Text(), u"from owner");
    EXPECT_EQ(field_->StringToFormatted(data, nullptr), E_POINTER);
}

TEST_F(FieldControlTest, AProcessWithoutUIPropertiesTakesThePublishedSet) {
    CKXAxPropertySet published;
    published.SetProperty(u"RTCStripHTML", u"Strip it");
    published.SetProperty(u"CharSet", u"0");
    std::u16string text;
    published.EncodeAsString(text, false);
    // Two bytes for each UTF-16 unit and two more for the terminator, so 10 characters need 22
    // bytes. The copy below leaves out the terminator, because a new mapping is filled with zeros.
    // The mapping object has to stay alive while the reader is created.
    auto mapping = platform::FileMapping::Create(kSharedUIPropertyMapping, 2 * text.size() + 2);
    std::memcpy(mapping->View().data(), text.c_str(), 2 * text.size());

    // The fixture's own field was created before the section existed and found nothing, so a
    // second field is needed to read it.
    ComPtr<CKXJGenCtrl> reader;
    platform::CreateComObject(&reader);
    std::u16string value;
    EXPECT_TRUE(CKXAxUIProperty::GetProperty(u"RTCStripHTML", value));
    EXPECT_EQ(value, u"Strip it");
    EXPECT_TRUE(CKXJGenCtrl::SharedSetHandled());
}

TEST_F(FieldControlTest, ARadioGroupChecksTheOptionOfTheValue) {
    const ComPtr<IDispatch> options = fieldtest::RadioOptions({{u"Yes please", u"Y"}, {u"No", u"N"}});
    ASSERT_TRUE(options);
    // The options are given before the windows are made, which lets the first layout create one
    // button for each.
    EXPECT_EQ(field_->SetAttribute(JGC_ATTR_RADIOINFO, VARIANT(options.Get())), S_OK);
    // The cast picks the VARIANT constructor for an object pointer; a bare nullptr would not say
    // which one is meant. A missing option list is refused and the earlier one stays.
    EXPECT_EQ(field_->SetAttribute(JGC_ATTR_RADIOINFO, VARIANT(static_cast<IDispatch*>(nullptr))),
              E_INVALIDARG);
    Make(u"radiobutton", {10, 10, 160, 80});
    const std::vector<HWND> buttons = field_->GetRadioButtons();
    // The buttons are indexed below, so the test has to stop here if there are not two.
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(platform::GetWindowText(buttons[0]), u"Yes please");

    field_->put_value(BSTR(u"N"));
    EXPECT_EQ(platform::SendMessage(buttons[1], BM_GETCHECK, 0, 0), BST_CHECKED);
    platform::SendMessage(buttons[0], BM_CLICK, 0, 0);
    EXPECT_EQ(Value(), u"Y");
    // For a radio group the child window is the button that is checked, so it changes with the
    // value.
    EXPECT_EQ(field_->GetChildWindow(), buttons[0]);

    field_->SetReadOnly(true);
    // A click on a read-only group has to leave the value where it was.
    platform::SendMessage(buttons[1], BM_CLICK, 0, 0);
    EXPECT_EQ(Value(), u"Y");
}

TEST_F(FieldControlTest, ContextMenuAndDoubleClickCarryTheScreenPoint) {
    Make(u"text", {10, 10, 160, 34});
    Own();
    platform::SendMessage(field_->GetControlWindow(), WM_CONTEXTMENU, 0, MAKELPARAM(300, 200));
    ASSERT_EQ(owner_->events.back(), EVENT_ONCONTEXTMENU);
    VARIANT x;
    // For the context menu, element 0 of the array is the horizontal position, taken unchanged
    // from the message, which already carries screen coordinates.
    owner_->lastData.parray()->GetElement({0}, &x);
    EXPECT_EQ(x.lVal(), 300);

    platform::SetFocus(field_->GetChildWindow());
    field_->SetUpDblClick();
    clock_.Advance(100);
    // Only 100 milliseconds after SetUpDblClick(), the press counts as the second click of a
    // double click.
    platform::SendMessage(field_->GetChildWindow(), WM_LBUTTONDOWN, 0, MAKELPARAM(2, 3));
    ASSERT_EQ(owner_->events.back(), EVENT_ONDBLCLKROW);
    VARIANT y;
    // The order differs from the context menu's: element 0 is the vertical position here. The
    // click at 3 in the edit has been converted to the screen, hence child.top + 3.
    owner_->lastData.parray()->GetElement({0}, &y);
    RECT child;
    platform::GetWindowRect(field_->GetChildWindow(), &child);
    EXPECT_EQ(y.lVal(), child.top + 3);

    driver_.KeyDown(VK_CONTROL);
    driver_.KeyDown(VK_MENU);
    driver_.PumpUntilIdle();
    // Cleared after the keys have been pumped, so that only the context menu could add an event.
    // With Ctrl and Alt held down the owner must not be told of it.
    owner_->events.clear();
    platform::SendMessage(field_->GetControlWindow(), WM_CONTEXTMENU, 0, MAKELPARAM(300, 200));
    EXPECT_TRUE(owner_->events.empty());
    driver_.KeyUp(VK_MENU);
    driver_.KeyUp(VK_CONTROL);
    driver_.PumpUntilIdle();
}

TEST_F(FieldControlTest, TheMaximumLengthReachesTheEditWhenItIsMade) {
    field_->SetAttribute(JGC_ATTR_MAXLENGTH, VARIANT(int32_t{5}));
    Make(u"text");
    EXPECT_EQ(platform::SendMessage(field_->GetChildWindow(), EM_GETLIMITTEXT, 0, 0), 5);
    // Zero takes the field's own limit away, and the edit goes back to 30000 characters, not to a
    // limit of nothing.
    field_->SetAttribute(JGC_ATTR_MAXLENGTH, VARIANT(int32_t{0}));
    EXPECT_EQ(platform::SendMessage(field_->GetChildWindow(), EM_GETLIMITTEXT, 0, 0), 30000);
}

TEST_F(FieldControlTest, AnEmptyFieldShowsItsWatermarkWithoutTheFocus) {
    Make(u"text");
    HWND other = platform::CreateWindowEx(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 200, 200, 50, 20, page_);
    field_->SetAttribute(JGC_ATTR_WATERMARKTEXT, VARIANT(u"Search"));
    // The watermark is real text in the edit window, so the getter has to tell it apart from a
    // value: the box reads "Search" and the value is empty.
    EXPECT_EQ(platform::GetWindowText(field_->GetChildWindow()), u"Search");
    EXPECT_EQ(Value(), u"");
    platform::SetFocus(field_->GetChildWindow());
    // Taken out as soon as the focus arrives, so that the user does not type into it.
    EXPECT_EQ(platform::GetWindowText(field_->GetChildWindow()), u"");
    platform::SetFocus(other);
    EXPECT_EQ(platform::GetWindowText(field_->GetChildWindow()), u"Search");
    EXPECT_EQ(Value(), u"");
}

// Without a border, a check box or a radio group keeps its marks three pixels off its box's edges, as a
// text field's border and margin keep its text.
TEST_F(FieldControlTest, TheCheckBoxFollowsTheAlignment) {
    Make(u"checkbox", {0, 0, 100, 24});
    RECT left;
    platform::GetWindowRect(field_->GetChildWindow(), &left);
    field_->SetAttribute(JGC_ATTR_TEXTALIGNMENT, VARIANT(u"right"));
    // The new alignment is applied by the pump. The child window is asked for again afterwards,
    // because the old handle may no longer be valid.
    driver_.PumpUntilIdle();
    RECT right;
    platform::GetWindowRect(field_->GetChildWindow(), &right);
    field_->SetAttribute(JGC_ATTR_TEXTALIGNMENT, VARIANT(u"center"));
    driver_.PumpUntilIdle();
    RECT centre;
    platform::GetWindowRect(field_->GetChildWindow(), &centre);
    EXPECT_EQ(right.right - right.left, 12);
    EXPECT_EQ(left.left, 3);
    // The control starts at 0 and the page has no border, so screen and control positions agree:
    // 100 - 3 - 12 = 85 for the right, and (100 - 12) / 2 = 44 for the centre.
    EXPECT_EQ(right.left, 100 - 3 - 12);
    EXPECT_EQ(centre.left, (100 - 12) / 2);
}

TEST_F(FieldControlTest, RadioButtonsKeepOffTheGroupsEdges) {
    field_->SetAttribute(JGC_ATTR_RADIOINFO,
                         VARIANT(fieldtest::RadioOptions({{u"E-mail", u"E"}, {u"Phone", u"P"}}).Get()));
    Make(u"radiobutton", {10, 10, 160, 80});
    for (HWND button : field_->GetRadioButtons()) {
        RECT place;
        platform::GetWindowRect(button, &place);
        // The group spans 10 to 160 on the screen, so each button runs from 13 to 157 whatever the
        // length of its label.
        EXPECT_EQ(place.left, 10 + 3);
        EXPECT_EQ(place.right, 160 - 3);
    }
    // Without this check an empty list would let the loop above pass unnoticed.
    EXPECT_EQ(field_->GetRadioButtons().size(), 2u);
}

TEST_F(FieldControlTest, TheDropListIsAsHighAsItsEntriesAndReopensOnePixelLower) {
    Make(u"select", {10, 10, 160, 34});
    field_->SetComboValues(BSTR(u"1*a1*b1*c"), BSTR(u"3*One3*Two5*Three"));
    field_->ShowPopup();
    HWND list = field_->GetDropListWindow();
    ASSERT_TRUE(list);
    const auto item = static_cast<int>(platform::SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    RECT first;
    platform::GetWindowRect(list, &first);
    RECT client;
    platform::GetClientRect(list, &client);
    EXPECT_EQ(client.bottom, item * 3) << "no strip below the last entry";
    // The two extra pixels are the list's border, one above and one below the three rows.
    EXPECT_EQ(first.bottom - first.top, item * 3 + 2);
    // The field ends at 34; the list starts one pixel higher, at 33, and so overlaps the field's
    // bottom border.
    EXPECT_EQ(first.top, 10 + 24 - 1);
    platform::SendMessage(list, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(field_->IsPopupOpen());
    field_->ShowPopup();
    RECT second;
    platform::GetWindowRect(list, &second);
    // Opened again, the list starts at 34 instead of 33. The window is the same one, since the
    // handle from the first opening still works.
    EXPECT_EQ(second.top, first.top + 1);
}

TEST_F(FieldControlTest, NoSectionIsPublishedBeforeTheUserAgentIsKnown) {
    // Gives the field something that it could publish, so the missing section below can only come
    // from the unknown user agent.
    CKXAxUIProperty::SetProperty(u"RTCStripHTML", u"Remove it");
    ComPtr<CKXJGenCtrl> field;
    platform::CreateComObject(&field);
    EXPECT_EQ(platform::FileMapping::Open(kSharedUIPropertyMapping), nullptr);
}

}  // namespace
