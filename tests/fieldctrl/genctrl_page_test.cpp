// The field control in a page: sited through the page's control site, hosted by an OBJECT element that it
// finds itself, placed by the page's layout.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "fieldctrl/genctrl.h"
#include "foundation/axuiproperty.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/resources.h"
#include "platform/kernel/process_launcher.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/editing_browser.h"
#include "platform/page/element.h"
#include "platform/page/html_editing.h"
#include "platform/page/layout_container.h"
#include "platform/page/style.h"
#include "platform/page/window.h"
#include "platform/ui/combobox.h"
#include "platform/ui/headless.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"
#include "radio_options.h"
#include "support/assert_recorder.h"
#include "support/reference_image.h"
#include "support/temp_dir.h"
#include "support/ui_driver.h"
#include "support/ui_properties.h"

namespace {

using platform::ComPtr;

constexpr std::u16string_view kPage = u"http://karvel.test/field.html";

class FieldInPageTest : public ::testing::Test {
protected:
    FieldInPageTest() {
        testsupport::ResetUIProperties();
        browser_->SetResourceLoader([](std::u16string_view url) -> std::optional<std::u16string> {
            if (url != kPage) return std::nullopt;
            return u"<html><body><object id=\"field\" classid=\"clsid:00000000-0000-0000-0000-000000000000\" "
                   u"style=\"width: 150px; height: 24px\"></object></body></html>";
        });
        frame_ = platform::CreateWindowEx(0, u"Static", u"browser", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                          400, 300, nullptr);
        tab_ = platform::CreateWindowEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 380, 260, frame_);
        browser_->MainWebBrowser().SetWindowHandles(frame_, tab_);
        browser_->MainWebBrowser().ShowPage();
        browser_->Top().Navigate(kPage, false);
        driver_.PumpUntilIdle();
        platform::CreateComObject(&field_);
    }
    ~FieldInPageTest() override {
        field_->SetClientSite(nullptr);
        field_.Reset();
        browser_.reset();
        platform::DestroyWindow(frame_);
        testsupport::ExpectNoApplicationLeft();
    }

    platform::Element& Host() { return *browser_->Top().GetDocument()->GetElementById(u"field"); }
    // The field of the type, sited in the page and hosted by its OBJECT element, laid out.
    void Show(std::u16string_view type, RECT rect = {0, 0, 150, 24}) {
        Host().InlineStyle().put_pixelWidth(rect.right - rect.left);
        Host().InlineStyle().put_pixelHeight(rect.bottom - rect.top);
        field_->SetClientSite(platform::ControlSite::Create(*browser_->Top().GetDocument()).Get());
        ASSERT_EQ(field_->put_ControlType(BSTR(type)), S_OK);
        // Sited, the field has its window in the tab; the page places it.
        ASSERT_NE(field_->GetControlWindow(), nullptr);
        ASSERT_EQ(platform::GetParent(field_->GetControlWindow()), tab_);
        field_->SetObjectRects(rect, rect);
        Host().SetHostedObject(field_.Get());
        driver_.PumpUntilIdle();
    }
    std::u16string HostStyle(std::u16string_view name) {
        VARIANT value;
        Host().InlineStyle().getAttribute(BSTR(name), 0, &value);
        return value.vt() == VT_BSTR ? value.bstrVal().Text() : u"";
    }
    size_t HostFocusCount() const {
        const auto& journal = browser_->Journal();
        return static_cast<size_t>(std::count(journal.begin(), journal.end(), u"focus OBJECT#field"));
    }

    platform::FakeClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    platform::HeadlessBackend backend_;
    platform::ScopedBackend scopedBackend_{backend_};
    testsupport::AssertRecorder asserts_;
    testsupport::UiDriver driver_{clock_};
    std::shared_ptr<platform::Browser> browser_ = platform::Browser::Create();
    HWND frame_ = nullptr;
    HWND tab_ = nullptr;
    ComPtr<CKXJGenCtrl> field_;
};

TEST_F(FieldInPageTest, FocusingTheFieldFocusesItsHostElement) {
    Show(u"text");
    ASSERT_EQ(HostFocusCount(), 0u);
    EXPECT_EQ(field_->SetFocus(VARIANT_TRUE), S_OK);
    const size_t focused = HostFocusCount();
    EXPECT_GE(focused, 1u);
    EXPECT_EQ(platform::GetFocus(), field_->GetChildWindow());

    // The focus arriving by itself (a click, the tab key) focuses the host too.
    platform::SetFocus(tab_);
    platform::SetFocus(field_->GetChildWindow());
    EXPECT_EQ(HostFocusCount(), focused + 1);
}

TEST_F(FieldInPageTest, ARadioGroupGivesItsHostTheGroupsHeightAndLaysOutAgain) {
    const ComPtr<IDispatch> options =
        fieldtest::RadioOptions({{u"Yes", u"Y"}, {u"No", u"N"}, {u"Maybe", u"M"}});
    ASSERT_TRUE(options);
    ASSERT_EQ(field_->SetAttribute(JGC_ATTR_RADIOINFO, VARIANT(options.Get())), S_OK);
    Show(u"radiobutton");

    // Three buttons of at least 19 pixels, 5 apart, below the top inset.
    int32_t height = 0;
    ASSERT_EQ(Host().InlineStyle().get_pixelHeight(&height), S_OK);
    EXPECT_GE(height, 3 * 19 + 2 * 5);
    const std::vector<HWND> buttons = field_->GetRadioButtons();
    ASSERT_EQ(buttons.size(), 3u);
    RECT last;
    platform::GetWindowRect(buttons.back(), &last);
    platform::MapWindowPoints(nullptr, field_->GetControlWindow(), &last);
    EXPECT_LE(last.bottom, height) << "the group, laid out again, fits its new height";
}

TEST_F(FieldInPageTest, AHighlightedCheckBoxOutlinesItsHost) {
    Show(u"checkbox");
    EXPECT_EQ(HostStyle(u"border-left-width"), u"");

    ASSERT_EQ(field_->SetAttribute(JGC_ATTR_HIGHLIGHT, VARIANT(VARIANT_TRUE)), S_OK);
    platform::InvalidateRect(field_->GetControlWindow(), nullptr, true);
    driver_.PumpUntilIdle();
    BSTR color;
    Host().InlineStyle().get_borderColor(&color);
    EXPECT_FALSE(color.IsEmpty());
    for (std::u16string_view side :
         {u"border-left-width", u"border-right-width", u"border-top-width", u"border-bottom-width"})
        EXPECT_EQ(HostStyle(side), u"2 px") << platform::ToUtf8(side);

    ASSERT_EQ(field_->SetAttribute(JGC_ATTR_HIGHLIGHT, VARIANT(VARIANT_FALSE)), S_OK);
    platform::InvalidateRect(field_->GetControlWindow(), nullptr, true);
    driver_.PumpUntilIdle();
    EXPECT_EQ(HostStyle(u"border-left-width"), u"0 px");
}

TEST_F(FieldInPageTest, ThePagesPlacementMovesTheFieldUnlessTheOldBrowserPlacesItsRightToLeftField) {
    struct Case {
        const char* name;
        bool rightToLeft;
        std::u16string_view userAgent;
        bool predefinedQuery;
        bool paintRequired;
        bool moved;
    };
    const Case cases[] = {
        {"left to right", false, u"Mozilla/4.0 (compatible; MSIE 8.0)", false, true, true},
        {"right to left in the old browser", true, u"Mozilla/4.0 (compatible; MSIE 8.0)", false, true, false},
        {"right to left elsewhere", true, u"Mozilla/5.0 (X11; Linux x86_64)", false, true, true},
        {"the predefined-query field", true, u"Mozilla/4.0 (compatible; MSIE 8.0)", true, true, true},
        {"painted by the control", true, u"Mozilla/4.0 (compatible; MSIE 8.0)", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKXAxUIProperty::SetProperty(u"IsInRTLMode", c.rightToLeft ? u"TRUE" : u"FALSE");
        browser_->SetUserAgent(std::u16string(c.userAgent));
        Host().SetHostedObject(nullptr);
        field_->SetClientSite(nullptr);
        platform::CreateComObject(&field_);
        ASSERT_EQ(
            field_->SetAttribute(JGC_ATTR_PDQ_CNTRL, VARIANT(platform::ToVariantBool(c.predefinedQuery))),
            S_OK);
        field_->SetMSFTPaintReqd(platform::ToVariantBool(c.paintRequired));
        Show(u"text");

        Host().PlaceObject(RECT{30, 40, 130, 64}, RECT{30, 40, 130, 64});
        RECT place;
        platform::GetWindowRect(field_->GetControlWindow(), &place);
        platform::MapWindowPoints(nullptr, tab_, &place);
        EXPECT_EQ(place.left == 30 && place.top == 40 && place.right == 130, c.moved);
    }
}

// A plain field keeps its editing keys for its child window: the page hands them over once.
// The page navigated away takes the field out of its site: its window, which lives in the tab window above
// every page, must not stay on show over the page that follows.
TEST_F(FieldInPageTest, AFieldWhosePageIsLeftIsNoLongerOnShow) {
    Show(u"Text");
    const HWND window = field_->GetControlWindow();
    ASSERT_TRUE(platform::IsWindowVisible(window));
    browser_->Top().Navigate(u"about:blank", false);
    driver_.PumpUntilIdle();
    EXPECT_FALSE(platform::IsWindowVisible(window));
}

TEST_F(FieldInPageTest, ThePageHandsTheEditingKeysToTheFieldsChildOnce) {
    Show(u"text");
    field_->SetFocus(VARIANT_TRUE);
    driver_.PumpUntilIdle();
    driver_.Type(u"abc");
    driver_.PressKey(VK_LEFT);
    driver_.PressKey(VK_LEFT);
    driver_.Type(u"x");
    driver_.PressKey(VK_END);
    driver_.PressKey(VK_DELETE);
    driver_.PumpUntilIdle();
    BSTR value;
    ASSERT_EQ(field_->get_value(&value), S_OK);
    EXPECT_EQ(value.Text(), u"axbc");
}

}  // namespace

namespace {

// ---- Rich text ----

class RichTextFieldTest : public FieldInPageTest {
protected:
    RichTextFieldTest() {
        // Room for the replace bar.
        platform::MoveWindow(frame_, 0, 0, 720, 300, true);
        platform::MoveWindow(tab_, 0, 0, 700, 260, true);
        backend_.SetMessageBoxAnswerer([this](const platform::MessageBoxRequest& request) {
            boxes_.push_back(request.text);
            return IDOK;
        });
    }
    void ShowRichText(std::u16string_view value) {
        ASSERT_EQ(field_->put_value(BSTR(value)), S_OK);
        Show(u"rtcembedded", RECT{0, 0, 640, 160});
        ASSERT_NE(field_->GetRTCHostWindow(), nullptr);
        ASSERT_NE(field_->GetRTCDocument(), nullptr) << "the document is ready once the loop came round";
    }
    ComPtr<IHTMLDocumentEditing> Editing() {
        ComPtr<IHTMLDocumentEditing> editing;
        field_->GetRTCDocument()->QueryInterface(IHTMLDocumentEditing::kIid,
                                                 reinterpret_cast<void**>(editing.Receive()));
        return editing;
    }
    // Selects the first match of the text, as a user drags over it.
    void Select(std::u16string_view text) {
        ComPtr<IHTMLTxtRange> range;
        ASSERT_EQ(Editing()->createTextRange(range.Receive()), S_OK);
        VARIANT_BOOL found = VARIANT_FALSE;
        range->findText(BSTR(text), 0, 0, &found);
        ASSERT_EQ(found, VARIANT_TRUE);
        range->select();
    }
    std::u16string Value() {
        BSTR value;
        EXPECT_EQ(field_->get_value(&value), S_OK);
        return value.Text();
    }
    // The middle of the bar's button of the command, in the bar.
    POINT ButtonCentre(int toolbar, int command) {
        const CKXAxRTCToolbar* bar = field_->GetRTCToolbar(toolbar);
        if (!bar) {
            ADD_FAILURE() << "no bar " << toolbar;
            return {-1, -1};
        }
        const auto& items = bar->Items();
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].command != command || items[i].style == BTNS_SEP) continue;
            const RECT rect = bar->ItemRect(i);
            return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        }
        ADD_FAILURE() << "no button " << command;
        return {-1, -1};
    }
    // Clicks the bar's button of the command.
    void ClickButton(int toolbar, int command) {
        const HWND bar = field_->GetRTCToolbar(toolbar)->Window();
        ASSERT_TRUE(platform::IsWindowVisible(bar)) << toolbar;
        driver_.Click(bar, ButtonCentre(toolbar, command));
        driver_.PumpUntilIdle();
    }
    // The bar's drop-down arrow, as the bar reports it.
    void DropDown(int command) {
        struct {
            NMHDR hdr;
            int iItem;
        } notify{{field_->GetRTCToolbar(CKXJGenCtrl::RTC_MAIN)->Window(), 213, 0U - 700U - 10U}, command};
        platform::SendMessage(field_->GetControlWindow(), WM_NOTIFY, 213, reinterpret_cast<LPARAM>(&notify));
    }
    void FillBar(int toolbar, UINT id, std::u16string_view text) {
        platform::SetWindowText(
            platform::GetDlgItem(field_->GetRTCToolbar(toolbar)->Window(), static_cast<int>(id)), text);
    }
    void ClickGo(int toolbar) {
        const HWND go = platform::GetDlgItem(field_->GetRTCToolbar(toolbar)->Window(), 219);
        driver_.Click(go, {5, 5});
        driver_.PumpUntilIdle();
    }
    // The focused field's replace bar, as the user opens it from the find bar.
    void OpenReplaceBar() {
        field_->SetFocus(VARIANT_TRUE);
        driver_.PumpUntilIdle();
        if (field_->GetRTCToolbarRow(1) != CKXJGenCtrl::RTC_REPLACE) {
            DropDown(32769);
            ClickButton(CKXJGenCtrl::RTC_FIND, 32811);
        }
        ASSERT_EQ(field_->GetRTCToolbarRow(1), CKXJGenCtrl::RTC_REPLACE);
    }
    void CheckReplaceAll() {
        platform::SendMessage(
            platform::GetDlgItem(field_->GetRTCToolbar(CKXJGenCtrl::RTC_REPLACE)->Window(), 222), BM_SETCHECK,
            BST_CHECKED, 0);
    }
    // Replace All of the text with the replacement, through the replace bar.
    void ReplaceAll(std::u16string_view wanted, std::u16string_view replacement) {
        OpenReplaceBar();
        FillBar(CKXJGenCtrl::RTC_REPLACE, 220, wanted);
        FillBar(CKXJGenCtrl::RTC_REPLACE, 221, replacement);
        CheckReplaceAll();
        ClickGo(CKXJGenCtrl::RTC_REPLACE);
    }
    // Replace All, which leaves the value and tells the count.
    void ExpectReplaceAll(std::u16string_view wanted, std::u16string_view replacement,
                          std::u16string_view after, std::u16string_view count) {
        boxes_.clear();
        ReplaceAll(wanted, replacement);
        EXPECT_EQ(platform::ToUtf8(Value()), platform::ToUtf8(after));
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_.back(), count);
    }
    // A value, and what Replace All of a text leaves of it with the count it tells.
    struct ReplaceAllCase {
        std::u16string_view before;
        std::u16string_view wanted;
        std::u16string_view replacement;
        std::u16string_view after;
        std::u16string_view count;
    };
    void ExpectReplaceAll(const ReplaceAllCase& c) {
        SCOPED_TRACE(platform::ToUtf8(c.before));
        ASSERT_EQ(field_->put_value(BSTR(c.before)), S_OK);
        ExpectReplaceAll(c.wanted, c.replacement, c.after, c.count);
    }

    std::vector<std::u16string> boxes_;
};

TEST_F(RichTextFieldTest, AUserMakesATypedWordBoldAndColouredThroughTheBar) {
    ShowRichText(u"");
    ASSERT_EQ(field_->SetFocus(VARIANT_TRUE), S_OK);
    driver_.PumpUntilIdle();
    EXPECT_EQ(field_->GetRTCToolbarRow(0), CKXJGenCtrl::RTC_MAIN)
        << "the bar shows while the field has the focus";
    driver_.Type(u"hello world");
    driver_.PumpUntilIdle();
    Select(u"world");
    ClickButton(CKXJGenCtrl::RTC_MAIN, 32778);  // bold
    DropDown(32777);
    EXPECT_EQ(field_->GetRTCToolbarRow(1), CKXJGenCtrl::RTC_PALETTE);
    ClickButton(CKXJGenCtrl::RTC_PALETTE, 32788 + 7);  // 0x3366FF
    EXPECT_EQ(field_->GetRTCToolbarRow(1), CKXJGenCtrl::RTC_NONE) << "choosing a colour closes the palette";

    // Read as an applet reads it: the body's HTML, the typed text in Arial and the chosen word bold and red.
    const std::u16string value = Value();
    EXPECT_NE(value.find(u"face=\"Arial\""), std::u16string::npos) << platform::ToUtf8(value);
    EXPECT_NE(value.find(u"<STRONG><FONT color=\"#ff6633\">world</FONT></STRONG>"), std::u16string::npos)
        << platform::ToUtf8(value);
    VARIANT_BOOL dirty = VARIANT_FALSE;
    field_->get_Dirty(&dirty);
    EXPECT_EQ(dirty, VARIANT_TRUE);

    platform::SetFocus(tab_);
    driver_.PumpUntilIdle();
    EXPECT_EQ(field_->GetRTCToolbarRow(0), CKXJGenCtrl::RTC_NONE) << "the bar goes with the focus";
}

TEST_F(RichTextFieldTest, AUserGivesASelectedWordAFontAndASizeFromTheBarsCombos) {
    ShowRichText(u"");
    ASSERT_EQ(field_->SetFocus(VARIANT_TRUE), S_OK);
    driver_.PumpUntilIdle();
    driver_.Type(u"hello world");
    driver_.PumpUntilIdle();
    Select(u"world");
    const HWND bar = field_->GetRTCToolbar(CKXJGenCtrl::RTC_MAIN)->Window();
    // Drops the combo's list and clicks its entry `index` rows below the selected one.
    auto choose = [&](UINT id, int below) {
        const HWND combo = platform::GetDlgItem(bar, static_cast<int>(id));
        EXPECT_TRUE(platform::IsWindowVisible(combo)) << id;
        const LRESULT before = platform::SendMessage(combo, CB_GETCURSEL, 0, 0);
        driver_.Click(combo, {10, 8});
        driver_.PumpUntilIdle();
        const HWND list = platform::ComboBoxDropList(combo);
        EXPECT_TRUE(platform::IsWindowVisible(list)) << id;
        const int row = static_cast<int>(platform::SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
        const int top = static_cast<int>(platform::SendMessage(list, LB_GETTOPINDEX, 0, 0));
        const int wanted = static_cast<int>(before) + below;
        driver_.Click(list, {10, (wanted - top) * row + row / 2});
        driver_.PumpUntilIdle();
        EXPECT_EQ(platform::SendMessage(combo, CB_GETCURSEL, 0, 0), wanted) << id;
        EXPECT_FALSE(platform::IsWindowVisible(list));
        EXPECT_TRUE(platform::IsChild(field_->GetRTCHostWindow(), platform::GetFocus()))
            << "the document takes the focus back when the list closes";
        return platform::GetWindowText(combo);
    };
    const std::u16string family = choose(214, 1);
    EXPECT_EQ(choose(215, 3), u"18");

    const std::u16string value = Value();
    EXPECT_NE(value.find(u"hello <FONT face=\"" + family + u"\"><FONT size=\"5\">world</FONT></FONT>"),
              std::u16string::npos)
        << "18 is the fifth of the seven sizes; " << platform::ToUtf8(value);
    EXPECT_EQ(field_->GetRTCToolbarRow(0), CKXJGenCtrl::RTC_MAIN) << "choosing kept the focus in the field";
}

TEST_F(RichTextFieldTest, AButtonsTipShowsWhenTheMouseRestsOnItAndGoesWhenItLeaves) {
    CKXAxUIProperty::SetProperty(u"RTCBold", u"Bold");
    ShowRichText(u"x");
    field_->SetFocus(VARIANT_TRUE);
    driver_.PumpUntilIdle();
    // Rests the mouse on the bar's button of the command; answers the bar's tip window.
    auto rest = [&](int toolbar, int command) {
        CKXAxRTCToolbar* bar = field_->GetRTCToolbar(toolbar);
        driver_.MoveMouse(bar->Window(), ButtonCentre(toolbar, command));
        driver_.PumpUntilIdle();
        EXPECT_FALSE(platform::IsWindowVisible(bar->TooltipWindow())) << "not before the mouse rested";
        driver_.Advance(500);
        return bar->TooltipWindow();
    };
    const HWND tip = rest(CKXJGenCtrl::RTC_MAIN, 32778);
    EXPECT_TRUE(platform::IsWindowVisible(tip));
    EXPECT_EQ(platform::GetWindowText(tip), u"Bold");
    driver_.MoveMouse(field_->GetRTCHostWindow(), {5, 5});
    driver_.PumpUntilIdle();
    EXPECT_FALSE(platform::IsWindowVisible(tip)) << "the tip goes with the mouse";

    DropDown(32777);
    EXPECT_FALSE(platform::IsWindowVisible(rest(CKXJGenCtrl::RTC_PALETTE, 32788))) << "a colour has no tip";
}

TEST_F(RichTextFieldTest, AReadOnlyFieldShowsItsValueWithoutDesignModeOrBar) {
    field_->SetReadOnly(true);
    ShowRichText(u"<B>fixed</B>");
    BSTR mode;
    Editing()->get_designMode(&mode);
    EXPECT_EQ(mode.Text(), u"Off");
    EXPECT_EQ(Value(), u"<B>fixed</B>");
    field_->SetFocus(VARIANT_TRUE);
    driver_.PumpUntilIdle();
    EXPECT_EQ(field_->GetRTCToolbarRow(0), CKXJGenCtrl::RTC_NONE);
}

TEST_F(RichTextFieldTest, FlagsRebuildTheBarKeepingTheCommandNumbers) {
    ShowRichText(u"x");
    auto commands = [this] {
        std::vector<int> ids;
        for (const auto& item : field_->GetRTCToolbar(CKXJGenCtrl::RTC_MAIN)->Items())
            if (item.style != BTNS_SEP) ids.push_back(item.command);
        return ids;
    };
    const std::vector<int> plain = commands();
    EXPECT_EQ(plain.front(), 32769);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), 32770), 0);
    ASSERT_EQ(field_->SetAttribute(JGC_ATTR_RTC_LAUNCHPAD_ENABLED, VARIANT(VARIANT_TRUE)), S_OK);
    ASSERT_EQ(field_->SetAttribute(JGC_ATTR_RTC_EMBED_IMAGE_ENABLED, VARIANT(VARIANT_TRUE)), S_OK);
    const std::vector<int> rebuilt = commands();
    EXPECT_EQ(std::vector<int>(rebuilt.begin(), rebuilt.begin() + 5),
              (std::vector<int>{32769, 32770, 32771, 32773, 32774}))
        << "the link button is left out, the picture keeps 32773";
    EXPECT_EQ(rebuilt.back(), 32787);

    // The find drop-down shows and hides the find bar, and hides the replace bar.
    field_->SetFocus(VARIANT_TRUE);
    driver_.PumpUntilIdle();
    DropDown(32769);
    EXPECT_EQ(field_->GetRTCToolbarRow(1), CKXJGenCtrl::RTC_FIND);
    DropDown(32769);
    EXPECT_EQ(field_->GetRTCToolbarRow(1), CKXJGenCtrl::RTC_NONE);
    DropDown(32769);
    ClickButton(CKXJGenCtrl::RTC_FIND, 32811);
    EXPECT_EQ(field_->GetRTCToolbarRow(1), CKXJGenCtrl::RTC_REPLACE);
    DropDown(32769);
    EXPECT_EQ(field_->GetRTCToolbarRow(1), CKXJGenCtrl::RTC_NONE);
}

TEST_F(RichTextFieldTest, ReplaceGoesOnAcrossPressesThenReplacesAllWithItsCount) {
    CKXAxUIProperty::SetProperty(u"RTCReplaceCount", u"%1 replaced (%d stays)");
    CKXAxUIProperty::SetProperty(u"RTCFindEOF", u"End of text");
    ShowRichText(u"a cat, a cat, a cat, a cat");
    field_->SetFocus(VARIANT_TRUE);
    driver_.PumpUntilIdle();
    DropDown(32769);
    ClickButton(CKXJGenCtrl::RTC_FIND, 32811);
    ASSERT_EQ(field_->GetRTCToolbarRow(1), CKXJGenCtrl::RTC_REPLACE);
    FillBar(CKXJGenCtrl::RTC_REPLACE, 220, u"CAT");
    FillBar(CKXJGenCtrl::RTC_REPLACE, 221, u"<B>dog</B>");
    ClickGo(CKXJGenCtrl::RTC_REPLACE);
    ClickGo(CKXJGenCtrl::RTC_REPLACE);
    EXPECT_EQ(Value(), u"a &lt;B&gt;dog&lt;/B&gt;, a &lt;B&gt;dog&lt;/B&gt;, a cat, a cat")
        << "one per press, as the text typed";
    EXPECT_TRUE(boxes_.empty());

    CheckReplaceAll();
    ClickGo(CKXJGenCtrl::RTC_REPLACE);
    EXPECT_EQ(Value(),
              u"a &lt;B&gt;dog&lt;/B&gt;, a &lt;B&gt;dog&lt;/B&gt;, a &lt;B&gt;dog&lt;/B&gt;, a "
              u"&lt;B&gt;dog&lt;/B&gt;");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_.back(), u"2 replaced (%d stays)") << "the count goes in as text";
    ClickGo(CKXJGenCtrl::RTC_REPLACE);
    EXPECT_EQ(boxes_.back(), u"0 replaced (%d stays)");

    // Find past the last match says so and starts at the top again.
    ClickButton(CKXJGenCtrl::RTC_REPLACE, 32811);
    FillBar(CKXJGenCtrl::RTC_FIND, 220, u"dog");
    for (int i = 0; i < 5; ++i)
        ClickGo(CKXJGenCtrl::RTC_FIND);
    ASSERT_EQ(boxes_.size(), 3u);
    EXPECT_EQ(boxes_.back(), u"End of text");
}

// What the user types into the replace bar is text, put in once for each match of the document as it was:
// a replacement that holds markup, or the text searched for, is neither applied nor found again.
TEST_F(RichTextFieldTest, ReplaceAllEndsAfterOnePassWhateverTheReplacementHolds) {
    CKXAxUIProperty::SetProperty(u"RTCReplaceCount", u"%1 replaced");
    const ReplaceAllCase cases[] = {
        {u"x y x", u"x", u"<script>x</script>",
         u"&lt;script&gt;x&lt;/script&gt; y &lt;script&gt;x&lt;/script&gt;", u"2 replaced"},
        {u"<P>ab</P><P>b</P>", u"b", u"<P>bb</P>",
         u"<P>a&lt;P&gt;bb&lt;/P&gt;</P><P>&lt;P&gt;bb&lt;/P&gt;</P>", u"2 replaced"},
        {u"cat", u"CAT", u"cat cat", u"cat cat", u"1 replaced"},
    };
    ShowRichText(u"");
    for (const ReplaceAllCase& c : cases)
        ExpectReplaceAll(c);
}

// A match lies within one paragraph, list item, table cell and line, as the user sees the text: Replace
// All neither joins the end of one to the start of the next nor reports such a match.
TEST_F(RichTextFieldTest, ReplaceAllFindsNoMatchAcrossParagraphsItemsCellsOrLines) {
    CKXAxUIProperty::SetProperty(u"RTCReplaceCount", u"%1 replaced");
    struct Case {
        std::u16string_view before;
        std::u16string_view after;
        std::u16string_view count;
    };
    const Case cases[] = {
        {u"<P>Renewal</P><P>As agreed, a flat fee.</P>", u"<P>Renewal</P><P>As agreed, a fLAt fee.</P>",
         u"1 replaced"},
        {u"Renewal<BR>As agreed", u"Renewal<BR>As agreed", u"0 replaced"},
        {u"<UL><LI>al</LI><LI>as</LI></UL>", u"<UL><LI>al</LI><LI>as</LI></UL>", u"0 replaced"},
        {u"<TABLE><TBODY><TR><TD>l</TD><TD>a</TD></TR></TBODY></TABLE>",
         u"<TABLE><TBODY><TR><TD>l</TD><TD>a</TD></TR></TBODY></TABLE>", u"0 replaced"},
        {u"<B>l</B>a", u"<B>LA</B>", u"1 replaced"},
        // Any element laid out as a block cuts the text, whatever its tag.
        {u"<SECTION>l</SECTION>a", u"<SECTION>l</SECTION>a", u"0 replaced"},
        {u"<FIELDSET>l</FIELDSET>a", u"<FIELDSET>l</FIELDSET>a", u"0 replaced"},
        {u"<FORM>l</FORM>a", u"<FORM>l</FORM>a", u"0 replaced"},
        {u"<SPAN style=\"display: block\">l</SPAN>a", u"<SPAN style=\"display: block\">l</SPAN>a",
         u"0 replaced"},
    };
    ShowRichText(u"");
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.before));
        ASSERT_EQ(field_->put_value(BSTR(c.before)), S_OK);
        ExpectReplaceAll(u"la", u"LA", c.after, c.count);
    }
}

// Replace All changes what the user sees, and counts it: text that does not show (a style sheet, a hidden
// element) stays as it is, and a phrase the markup writes over a line end or with more blanks than show
// is found as it shows.
TEST_F(RichTextFieldTest, ReplaceAllChangesTheTextTheUserSees) {
    CKXAxUIProperty::SetProperty(u"RTCReplaceCount", u"%1 replaced");
    const ReplaceAllCase cases[] = {
        {u"<STYLE>b { color: red }</STYLE><P>a red <B>rose</B></P>", u"red", u"blue",
         u"<STYLE>b { color: red }</STYLE><P>a blue <B>rose</B></P>", u"1 replaced"},
        {u"<P>red<SPAN hidden=\"\"> red</SPAN></P>", u"red", u"blue",
         u"<P>blue<SPAN hidden=\"\"> red</SPAN></P>", u"1 replaced"},
        {u"<P>a flat\r\n    fee</P>", u"flat fee", u"fee", u"<P>a fee</P>", u"1 replaced"},
        {u"<P>a c<B>a</B>t, a ca<I>t</I></P>", u"cat", u"dog", u"<P>a dog, a dog</P>", u"2 replaced"},
    };
    ShowRichText(u"");
    for (const ReplaceAllCase& c : cases)
        ExpectReplaceAll(c);
}

// Where a find or a replace stopped is where the next one goes on, while the text stays as it was: a new
// value (the next record) or a change of the text sends the next search to the top.
TEST_F(RichTextFieldTest, TheSearchStartsAtTheTopOfANewValueOrAChangedText) {
    CKXAxUIProperty::SetProperty(u"RTCReplaceCount", u"%1 replaced");
    struct Case {
        const char* name;
        std::function<void()> change;
        std::u16string_view after;
        std::u16string_view count;
    };
    const Case cases[] = {
        {"the next record's value", [this] { ASSERT_EQ(field_->put_value(BSTR(u"<P>cat</P>")), S_OK); },
         u"<P>dog</P>", u"1 replaced"},
        {"typed text in place of the match",
         [this] {
             platform::SetFocus(field_->GetChildWindow());
             driver_.Type(u"x");
             driver_.PumpUntilIdle();
         },
         u"x dog dog", u"2 replaced"},
        {"no change: the search goes on after the match", [] {}, u"cat dog dog", u"2 replaced"},
    };
    ShowRichText(u"");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(field_->put_value(BSTR(u"cat cat cat")), S_OK);
        OpenReplaceBar();
        ClickButton(CKXJGenCtrl::RTC_REPLACE, 32811);  // the find bar
        FillBar(CKXJGenCtrl::RTC_FIND, 220, u"cat");
        ClickGo(CKXJGenCtrl::RTC_FIND);
        c.change();
        ClickButton(CKXJGenCtrl::RTC_FIND, 32811);  // the replace bar again
        ExpectReplaceAll(u"cat", u"dog", c.after, c.count);
    }
}

// The count of a Replace All waits for the user, and meanwhile the owner may give the field a new value,
// let the field go or leave its page: the pass ends with the field as the owner left it, and a new value
// is the user's to search from its top.
TEST_F(RichTextFieldTest, TheOwnerMayChangeOrDropTheFieldWhileReplaceAllTellsItsCount) {
    CKXAxUIProperty::SetProperty(u"RTCReplaceCount", u"%1 replaced");
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        std::u16string_view after;  // the value left, for a field still on show
    };
    const Case cases[] = {
        {"a new value", [this] { ASSERT_EQ(field_->put_value(BSTR(u"cat cat")), S_OK); }, u"cat cat"},
        {"the field is let go",
         [this] {
             field_->SetClientSite(nullptr);
             const ComPtr<CKXJGenCtrl> gone = std::move(field_);
             platform::CreateComObject(&field_);
         },
         u""},
        {"the page goes", [this] { browser_->Top().Navigate(u"about:blank", false); }, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowRichText(u"cat");
        bool first = true;
        backend_.SetMessageBoxAnswerer([&](const platform::MessageBoxRequest& request) {
            boxes_.push_back(request.text);
            if (std::exchange(first, false)) c.meanwhile();
            return IDOK;
        });
        ReplaceAll(u"cat", u"dog");
        driver_.PumpUntilIdle();
        backend_.SetMessageBoxAnswerer(nullptr);
        EXPECT_EQ(boxes_, std::vector<std::u16string>{u"1 replaced"});
        boxes_.clear();
        if (!c.after.empty()) {
            EXPECT_EQ(platform::ToUtf8(Value()), platform::ToUtf8(c.after));
        }
    }
}

// What Find found shows selected while the user is in the field's find bar, and goes when the user leaves
// the field.
TEST_F(RichTextFieldTest, AFoundMatchShowsSelectedWhileTheFocusIsInTheField) {
    ShowRichText(u"<P>one two</P>");
    field_->SetFocus(VARIANT_TRUE);
    driver_.PumpUntilIdle();
    DropDown(32769);
    FillBar(CKXJGenCtrl::RTC_FIND, 220, u"two");
    const auto highlighted = [this] {
        driver_.PumpUntilIdle();
        const auto picture = platform::SnapshotWindow(field_->GetControlWindow());
        int count = 0;
        for (int y = 0; picture && y < picture->height(); ++y)
            for (int x = 0; x < picture->width(); ++x)
                count += picture->GetPixel(x, y) == platform::GetSysColor(COLOR_HIGHLIGHT) ? 1 : 0;
        return count;
    };
    EXPECT_EQ(highlighted(), 0);
    ClickGo(CKXJGenCtrl::RTC_FIND);
    ASSERT_TRUE(
        platform::IsChild(field_->GetRTCToolbar(CKXJGenCtrl::RTC_FIND)->Window(), platform::GetFocus()));
    EXPECT_GT(highlighted(), 0);
    platform::SetFocus(tab_);
    EXPECT_EQ(highlighted(), 0);
}

// A replace changes the matched text and nothing else of the document: the paragraphs, list items and
// runs around a match stay, wherever the match lies in them.
TEST_F(RichTextFieldTest, ReplaceKeepsEveryElementAroundTheMatch) {
    struct Case {
        const char* name;
        std::u16string_view before;
        std::u16string_view after;
    };
    const Case cases[] = {
        {"a paragraph that is the whole match", u"<P>one cat</P><P>cat</P>",
         u"<P>one CAT cat</P><P>CAT cat</P>"},
        {"a whole paragraph between two", u"<P>a</P><P>cat</P><P>b</P>", u"<P>a</P><P>CAT cat</P><P>b</P>"},
        {"list items", u"<UL><LI>cat</LI><LI>a cat</LI></UL>",
         u"<UL><LI>CAT cat</LI><LI>a CAT cat</LI></UL>"},
        {"a bold run", u"a <B>cat</B> b", u"a <B>CAT cat</B> b"},
        {"a match across the end of a run", u"<B>ca</B>t!", u"<B>CAT cat</B>!"},
        {"at the start and at the end", u"cat or cat", u"CAT cat or CAT cat"},
        {"a paragraph and its neighbour's start", u"<P>a cat</P><P>cat b</P>",
         u"<P>a CAT cat</P><P>CAT cat b</P>"},
    };
    ShowRichText(u"");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(field_->put_value(BSTR(c.before)), S_OK);
        ReplaceAll(u"cat", u"CAT cat");
        EXPECT_EQ(platform::ToUtf8(Value()), platform::ToUtf8(c.after));
    }
}

// The bar shows where the user is: the face of the text at the caret or of the selected text in the font
// name box (none for text in several faces), and Bold, Italic and Underline pressed in where the text has
// them, as the user moves through the text and chooses a format for the next typed text.
TEST_F(RichTextFieldTest, TheBarShowsTheFontAndTheFormatsWhereTheUserIs) {
    ShowRichText(u"<FONT face=\"DejaVu Sans Mono\">plain</FONT> <B>bold</B> <I><U>both</U></I>");
    field_->SetFocus(VARIANT_TRUE);
    driver_.PumpUntilIdle();
    const CKXAxRTCToolbar* bar = field_->GetRTCToolbar(CKXJGenCtrl::RTC_MAIN);
    const HWND name = platform::GetDlgItem(bar->Window(), 214);
    auto shown = [&] {
        std::string state = platform::ToUtf8(platform::GetWindowText(name));
        for (const auto& [command, letter] :
             {std::pair{32778, 'B'}, std::pair{32779, 'I'}, std::pair{32780, 'U'}})
            if (bar->IsButtonChecked(command)) state += std::string(" ") + letter;
        return state;
    };
    // The face the markup keeps, as the saved document names it, even where another family stands in for
    // it on the screen.
    EXPECT_EQ(shown(), "Arial") << "the face the field gives the text typed first";

    // The caret moved with the keys: the text before it.
    const std::string plain = platform::ToUtf8(platform::PageContainer::ChooseFamily(""));
    const std::pair<int, std::string> carets[] = {
        {3, "DejaVu Sans Mono"}, {8, plain + " B"}, {13, plain + " I U"}, {10, plain + " B"}, {11, plain}};
    for (const auto& [rights, expected] : carets) {
        driver_.PressKey(VK_HOME);
        for (int i = 0; i < rights; ++i)
            driver_.PressKey(VK_RIGHT);
        driver_.PumpUntilIdle();
        EXPECT_EQ(shown(), expected) << rights;
    }
    // A selection: what all of its text has.
    const std::pair<std::u16string_view, std::string> selections[] = {
        {u"bold", plain + " B"}, {u"bold both", plain}, {u"plain bold", ""}};
    for (const auto& [text, expected] : selections) {
        Select(text);
        driver_.PumpUntilIdle();
        EXPECT_EQ(shown(), expected) << platform::ToUtf8(text);
    }
    // Bold chosen at a caret in bold text: the next typed text goes without it.
    driver_.PressKey(VK_HOME);
    for (int i = 0; i < 8; ++i)
        driver_.PressKey(VK_RIGHT);
    ClickButton(CKXJGenCtrl::RTC_MAIN, 32778);
    EXPECT_EQ(shown(), plain);
    driver_.Type(u"x");
    driver_.PumpUntilIdle();
    EXPECT_EQ(shown(), plain);
    EXPECT_EQ(Value(),
              u"<FONT face=\"DejaVu Sans Mono\">plain</FONT> <B>bo</B>x<B>ld</B> <I><U>both</U></I>");
}

// The page offers each key to the field before it dispatches it: in the document the browser's own
// shortcuts work (Ctrl+B twice: bold and off again), Tab goes into the open find bar and round it, and
// Shift+Tab from the bar's first stop comes back to the document.
TEST_F(RichTextFieldTest, ThePageOffersKeysToTheFieldWhichRoutesThemAsTheUserExpects) {
    ShowRichText(u"make this bold");
    field_->SetFocus(VARIANT_TRUE);
    driver_.PumpUntilIdle();
    const HWND server = platform::GetFocus();
    ASSERT_EQ(platform::GetClassName(server), u"Internet Explorer_Server");
    Select(u"this");
    driver_.PressKey('B', testsupport::kCtrl);
    driver_.PumpUntilIdle();
    EXPECT_EQ(Value(), u"make <STRONG>this</STRONG> bold");
    driver_.PressKey('B', testsupport::kCtrl);
    driver_.PumpUntilIdle();
    EXPECT_EQ(Value(), u"make this bold");
    driver_.PressKey(VK_RIGHT);
    driver_.Type(u"!");
    driver_.PumpUntilIdle();
    EXPECT_EQ(Value(), u"make this! bold") << "the caret keys reach the document once";

    DropDown(32769);
    ASSERT_EQ(field_->GetRTCToolbarRow(1), CKXJGenCtrl::RTC_FIND);
    const HWND bar = field_->GetRTCToolbar(CKXJGenCtrl::RTC_FIND)->Window();
    platform::SetFocus(server);
    driver_.PressKey(VK_TAB);
    driver_.PumpUntilIdle();
    EXPECT_EQ(platform::GetFocus(), platform::GetDlgItem(bar, 220)) << "Tab goes to the find text";
    driver_.PressKey(VK_TAB);
    driver_.PumpUntilIdle();
    EXPECT_EQ(platform::GetFocus(), platform::GetDlgItem(bar, 219)) << "and on round the bar";
    driver_.PressKey(VK_TAB, testsupport::kShift);
    driver_.PressKey(VK_TAB, testsupport::kShift);
    driver_.PumpUntilIdle();
    EXPECT_EQ(platform::GetFocus(), server) << "Shift+Tab from the first stop: back to the document";
}

class RecordingLauncher final : public platform::ProcessLauncher {
public:
    bool Launch(std::u16string_view program, std::span<const std::u16string> arguments) override {
        launched.emplace_back(program, std::vector<std::u16string>(arguments.begin(), arguments.end()));
        return true;
    }
    std::vector<std::pair<std::u16string, std::vector<std::u16string>>> launched;
};

TEST_F(RichTextFieldTest, ExportWritesAPrivateFileForTheEditorAndImportLoadsAChosenFile) {
    CKXJGenCtrl::RemoveRTCExportFolder();
    RecordingLauncher launcher;
    platform::ScopedProcessLauncher scopedLauncher(launcher);
    ASSERT_EQ(field_->SetAttribute(JGC_ATTR_RTC_LAUNCHPAD_ENABLED, VARIANT(VARIANT_TRUE)), S_OK);
    ShowRichText(u"<I>caf\u00e9</I>");
    field_->SetFocus(VARIANT_TRUE);
    driver_.PumpUntilIdle();
    ClickButton(CKXJGenCtrl::RTC_MAIN, 32771);
    ASSERT_EQ(launcher.launched.size(), 1u);
    ASSERT_EQ(launcher.launched[0].second.size(), 1u);
    const std::filesystem::path file(platform::ToUtf8(launcher.launched[0].second[0]));
    EXPECT_EQ(file.filename(), "template.htm");
    struct stat folder;
    ASSERT_EQ(::stat(file.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    std::ifstream in(file, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(saved.starts_with("<HTML>")) << "no byte-order mark";
    EXPECT_NE(saved.find("<I>caf\xC3\xA9</I>"), std::string::npos);

    testsupport::TempDir dir;
    const auto chosen = dir / "chosen.htm";
    std::ofstream(chosen) << "<html><body><u>imported</u></body></html>";
    backend_.SetOpenFileAnswerer([&](const platform::OpenFileRequest&) -> std::optional<std::u16string> {
        return platform::FromUtf8(chosen.string());
    });
    ClickButton(CKXJGenCtrl::RTC_MAIN, 32770);
    EXPECT_EQ(Value(), u"<U>imported</U>");
    CKXJGenCtrl::RemoveRTCExportFolder();
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
}

TEST_F(RichTextFieldTest, ExportFromAReadOnlyDocumentWritesNothing) {
    CKXJGenCtrl::RemoveRTCExportFolder();
    RecordingLauncher launcher;
    platform::ScopedProcessLauncher scopedLauncher(launcher);
    field_->SetReadOnly(true);
    ASSERT_EQ(field_->SetAttribute(JGC_ATTR_RTC_LAUNCHPAD_ENABLED, VARIANT(VARIANT_TRUE)), S_OK);
    ShowRichText(u"x");
    platform::SendMessage(field_->GetControlWindow(), WM_COMMAND, 32771, 0);
    EXPECT_TRUE(asserts_.Saw("IHTMLDocument2::put_charset failed! Possibly, the document is read only!"));
    EXPECT_TRUE(launcher.launched.empty());
    EXPECT_FALSE(std::filesystem::exists(platform::ToUtf8(CKXJGenCtrl::RTCExportFolder()) + "/template.htm"));
}

TEST_F(RichTextFieldTest, LinkWithACaretMarksTheWordAndTellsTheOwner) {
    ASSERT_EQ(field_->SetAttribute(JGC_ATTR_RTC_EMBED_LINK_ENABLED, VARIANT(VARIANT_TRUE)), S_OK);
    ShowRichText(u"see docs here");
    Editing();
    ComPtr<IHTMLTxtRange> range;
    Editing()->createTextRange(range.Receive());
    VARIANT_BOOL found = VARIANT_FALSE;
    range->findText(BSTR(u"ocs"), 0, 0, &found);
    range->collapse(VARIANT_TRUE);
    range->select();
    field_->SetFocus(VARIANT_TRUE);
    driver_.PumpUntilIdle();
    ClickButton(CKXJGenCtrl::RTC_MAIN, 32772);
    EXPECT_EQ(Value(), u"see <A name=\"RTCLinkInsertionPoint\">docs</A> here");
}

TEST_F(RichTextFieldTest, TheFieldShowsFormattedTextWithItsBars) {
    const std::filesystem::path data = std::filesystem::path(KARVEL_FIELDCTRL_TEST_DIR) / "data";
    for (auto [name, text] : {std::pair{u"RTCReplaceTxt", u"Find"},
                              {u"RTCReplaceWith", u"with"},
                              {u"RTCReplaceGo", u"Replace"},
                              {u"RTCReplaceAll", u"All"}})
        CKXAxUIProperty::SetProperty(name, text);
    ShowRichText(
        u"<P>Plain, <STRONG>bold</STRONG>, <EM>italic</EM> and <FONT color=\"#cc0000\">red</FONT>.</P>"
        u"<UL><LI>a list item</LI></UL><P align=\"center\"><FONT size=\"5\">Large</FONT></P>");
    field_->SetFocus(VARIANT_TRUE);
    driver_.PumpUntilIdle();
    const struct {
        int dropDown;
        const char* file;
    } shots[] = {
        {0, "richtext_main_bar.png"}, {32777, "richtext_palette.png"}, {32769, "richtext_replace_bar.png"}};
    // The main bar with the mouse on its bold button, which the field highlights.
    driver_.MoveMouse(field_->GetRTCToolbar(CKXJGenCtrl::RTC_MAIN)->Window(),
                      ButtonCentre(CKXJGenCtrl::RTC_MAIN, 32778));
    for (const auto& shot : shots) {
        if (shot.dropDown) DropDown(shot.dropDown);
        if (shot.dropDown == 32769) ClickButton(CKXJGenCtrl::RTC_FIND, 32811);
        platform::InvalidateRect(field_->GetControlWindow(), nullptr, true);
        driver_.PumpUntilIdle();
        const auto picture = platform::SnapshotWindow(field_->GetControlWindow());
        ASSERT_TRUE(picture);
        EXPECT_TRUE(testsupport::MatchesReference(*picture, data / shot.file, KARVEL_REVIEW_DIR))
            << shot.file;
    }
}

// A field narrower than its bars shows every button all the same: the bars go on in a line below, each
// line a row, the document above them, and a button of a second line works.
TEST_F(RichTextFieldTest, ANarrowFieldsBarsGoOnInALineBelow) {
    for (auto [name, text] : {std::pair{u"RTCReplaceTxt", u"Replace:"},
                              {u"RTCReplaceWith", u"Replace with:"},
                              {u"RTCReplaceGo", u"Replace"},
                              {u"RTCReplaceAll", u"Replace All"}})
        CKXAxUIProperty::SetProperty(name, text);
    ASSERT_EQ(field_->SetAttribute(JGC_ATTR_RTC_LAUNCHPAD_ENABLED, VARIANT(VARIANT_TRUE)), S_OK);
    ShowRichText(u"<P>first</P>");
    Host().InlineStyle().put_pixelWidth(400);
    field_->SetObjectRects({0, 0, 400, 200}, {0, 0, 400, 200});
    driver_.PumpUntilIdle();
    OpenReplaceBar();
    const HWND control = field_->GetControlWindow();
    const auto placed = [control](HWND window) {
        RECT rect;
        platform::GetWindowRect(window, &rect);
        platform::MapWindowPoints(nullptr, control, &rect);
        return rect;
    };
    const RECT document = placed(field_->GetRTCHostWindow());
    const RECT replace = placed(field_->GetRTCToolbar(CKXJGenCtrl::RTC_REPLACE)->Window());
    const RECT main = placed(field_->GetRTCToolbar(CKXJGenCtrl::RTC_MAIN)->Window());
    EXPECT_EQ(main.bottom - main.top, 2 * 27);
    EXPECT_EQ(replace.bottom - replace.top, 2 * 27);
    EXPECT_EQ(document.bottom, replace.top);
    EXPECT_EQ(replace.bottom, main.top);
    for (const int toolbar : {CKXJGenCtrl::RTC_MAIN, CKXJGenCtrl::RTC_REPLACE}) {
        const CKXAxRTCToolbar* bar = field_->GetRTCToolbar(toolbar);
        for (size_t i = 0; i < bar->Items().size(); ++i)
            EXPECT_LE(bar->ItemRect(i).right, main.right - main.left) << toolbar << " " << i;
        for (HWND child = platform::GetWindow(bar->Window(), GW_CHILD); child;
             child = platform::GetWindow(child, GW_HWNDNEXT)) {
            if (!(platform::GetWindowLongPtr(child, GWL_STYLE) & WS_CHILD)) continue;
            const RECT rect = placed(child);
            EXPECT_LE(rect.right, main.right) << platform::ToUtf8(platform::GetWindowText(child));
        }
    }
    Select(u"first");
    ClickButton(CKXJGenCtrl::RTC_MAIN, 32787);  // align right, on the second line
    EXPECT_EQ(Value(), u"<P align=\"right\">first</P>");
}

// The page may paint the field before it has placed it, at the size its OBJECT had before: the bars made then
// end in the rows of the placed field, the document above them, as though the field had been placed first.
TEST_F(RichTextFieldTest, TheBarsFitThePlacedFieldWhateverSizeItFirstPaintedAt) {
    const RECT placed{0, 0, 640, 160};
    struct Shown {
        std::vector<RECT> windows;  // the document's host and the four bars, in the field's window
        std::optional<platform::Bitmap> picture;
    };
    // A new field, painted first at `first` when given, then placed, focused, with its find bar open.
    const auto show = [&](std::optional<RECT> first) {
        Host().SetHostedObject(nullptr);
        field_->SetClientSite(nullptr);
        platform::CreateComObject(&field_);
        EXPECT_EQ(field_->put_value(BSTR(u"<B>bold</B> text")), S_OK);
        Host().InlineStyle().put_pixelWidth(placed.right);
        Host().InlineStyle().put_pixelHeight(placed.bottom);
        field_->SetClientSite(platform::ControlSite::Create(*browser_->Top().GetDocument()).Get());
        EXPECT_EQ(field_->put_ControlType(BSTR(u"rtcembedded")), S_OK);
        if (first) {
            field_->SetObjectRects(*first, *first);
            driver_.PumpUntilIdle();
            EXPECT_NE(field_->GetRTCToolbar(CKXJGenCtrl::RTC_MAIN), nullptr) << "the paint made the bars";
        }
        field_->SetObjectRects(placed, placed);
        Host().SetHostedObject(field_.Get());
        driver_.PumpUntilIdle();
        field_->SetFocus(VARIANT_TRUE);
        driver_.PumpUntilIdle();
        DropDown(32769);
        driver_.PumpUntilIdle();
        Shown shown;
        const HWND control = field_->GetControlWindow();
        std::vector<HWND> windows{field_->GetRTCHostWindow()};
        for (int bar = CKXJGenCtrl::RTC_MAIN; bar <= CKXJGenCtrl::RTC_REPLACE; ++bar)
            windows.push_back(field_->GetRTCToolbar(bar) ? field_->GetRTCToolbar(bar)->Window() : nullptr);
        for (HWND window : windows) {
            RECT rect{};
            if (window) {
                platform::GetWindowRect(window, &rect);
                platform::MapWindowPoints(nullptr, control, &rect);
            }
            shown.windows.push_back(rect);
        }
        shown.picture = platform::SnapshotWindow(control);
        return shown;
    };
    const Shown expected = show(std::nullopt);
    ASSERT_TRUE(expected.picture);
    // Placed first: the find bar's row under the document, the main bar's under it, each as wide as it.
    const RECT& document = expected.windows[0];
    const RECT& main = expected.windows[1];
    const RECT& find = expected.windows[3];
    EXPECT_EQ(document.bottom, find.top);
    EXPECT_EQ(find.bottom, main.top);
    EXPECT_GT(main.bottom, placed.bottom - 5);
    EXPECT_TRUE(main.left == document.left && main.right == document.right && find.right == document.right);
    const struct {
        const char* name;
        RECT first;
    } cases[] = {
        {"smaller than a bar's row", {0, 0, 150, 24}},
        {"larger", {0, 0, 700, 220}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Shown shown = show(c.first);
        const auto edges = [](const RECT& r) { return std::array{r.left, r.top, r.right, r.bottom}; };
        for (size_t i = 0; i < expected.windows.size(); ++i)
            EXPECT_EQ(edges(shown.windows[i]), edges(expected.windows[i])) << "window " << i;
        ASSERT_TRUE(shown.picture);
        EXPECT_TRUE(shown.picture->width() == expected.picture->width() &&
                    shown.picture->height() == expected.picture->height() &&
                    std::equal(shown.picture->pixels().begin(), shown.picture->pixels().end(),
                               expected.picture->pixels().begin()))
            << "the field shows as when it was placed first";
    }
}

TEST_F(RichTextFieldTest, EachButtonOfTheMainBarShowsItsOwnCommandsPicture) {
    for (JGC_ATTRIBUTE flag :
         {JGC_ATTR_RTC_LAUNCHPAD_ENABLED, JGC_ATTR_RTC_EMBED_LINK_ENABLED, JGC_ATTR_RTC_EMBED_IMAGE_ENABLED})
        ASSERT_EQ(field_->SetAttribute(flag, VARIANT(VARIANT_TRUE)), S_OK);
    ASSERT_EQ(field_->put_value(BSTR(u"x")), S_OK);
    Show(u"rtcembedded", RECT{0, 0, 700, 160});
    field_->SetFocus(VARIANT_TRUE);
    driver_.PumpUntilIdle();
    const CKXAxRTCToolbar* bar = field_->GetRTCToolbar(CKXJGenCtrl::RTC_MAIN);
    ASSERT_NE(bar, nullptr);
    const auto shot = platform::SnapshotWindow(bar->Window());
    ASSERT_TRUE(shot);
    using P = platform::RichTextPicture;
    const struct {
        int command;
        P picture;
    } cases[] = {
        {32769, P::FindReplace},  {32770, P::Import},       {32771, P::Export},     {32772, P::Link},
        {32773, P::Picture},      {32774, P::Cut},          {32775, P::Copy},       {32776, P::Paste},
        {32777, P::FontColor},    {32778, P::Bold},         {32779, P::Italic},     {32780, P::Underline},
        {32781, P::NumberedList}, {32782, P::BulletedList}, {32783, P::Indent},     {32784, P::Outdent},
        {32785, P::AlignLeft},    {32786, P::Center},       {32787, P::AlignRight},
    };
    const uint32_t mask = platform::PixelFromColor(CKXAxRTCToolbar::kMaskColor) & 0xFFFFFF;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const POINT centre = ButtonCentre(CKXJGenCtrl::RTC_MAIN, c.command);
        const auto& items = bar->Items();
        const auto item = std::find_if(items.begin(), items.end(), [&](const CKXAxRTCToolbar::Item& i) {
            return i.command == c.command && i.style != BTNS_SEP;
        });
        ASSERT_NE(item, items.end());
        const RECT rect = bar->ItemRect(static_cast<size_t>(item - items.begin()));
        ASSERT_LE(rect.right, shot->width()) << "the bar shows every button";
        ASSERT_TRUE(centre.x > rect.left && centre.x < rect.right);
        // The picture's own pixels, where the bar draws it on the button.
        const platform::Bitmap picture = platform::DrawRichTextPicture(c.picture, false);
        const int left = rect.left + 3;
        const int top = rect.top + (rect.bottom - rect.top - CKXAxRTCToolbar::kImageSize) / 2;
        int differing = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const uint32_t pixel = picture.row(y)[x] & 0xFFFFFF;
                if (pixel != mask && (shot->row(top + y)[left + x] & 0xFFFFFF) != pixel) ++differing;
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

TEST(RichTextStrip, HtmlBecomesTheUsersText) {
    struct Case {
        std::u16string_view html, text;
    };
    const Case cases[] = {
        {u"a &lt; b", u"a < b"},      {u"x<br/>y", u"xy"},
        {u"x<BR>y", u"x\r\ny"},       {u"<p class=a>one</P>two", u"\r\n\r\nonetwo"},
        {u"&copy; x", u"&copy; x"},   {u"&nbsp;&amp;&quot;&gt;&emdash;", u" &\">-"},
        {u"1 < 2 & 3", u"1 < 2 & 3"}, {u"open <b", u"open "},
        {u"open &amp", u"open "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ToUtf8(CKXJGenCtrl::HTMLToText(c.html)), platform::ToUtf8(c.text))
            << platform::ToUtf8(c.html);
}

TEST_F(RichTextFieldTest, TheStripButtonAsksAndTurnsATextareasHtmlIntoText) {
    ASSERT_EQ(field_->put_value(BSTR(u"a &lt; b<BR>c")), S_OK);
    Show(u"rtcembeddedtextonly", RECT{0, 0, 200, 60});
    const HWND control = field_->GetControlWindow();
    // A release without a press on the strip button asks nothing.
    driver_.Click(control, {10, 30});
    driver_.PumpUntilIdle();
    EXPECT_TRUE(boxes_.empty());
    driver_.Click(control, {195, 4});
    driver_.PumpUntilIdle();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(Value(), u"a < b\r\nc");
}

}  // namespace
