// The field control in a page: sited through the page's control site, hosted by an OBJECT element that it
// finds itself, placed by the page's layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "fieldctrl/genctrl.h"
#include "foundation/axuiproperty.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/style.h"
#include "platform/page/window.h"
#include "platform/ui/headless.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "radio_options.h"
#include "support/assert_recorder.h"
#include "support/ui_driver.h"

namespace {

using platform::ComPtr;

constexpr std::u16string_view kPage = u"http://karvel.test/field.html";

class FieldInPageTest : public ::testing::Test {
protected:
    FieldInPageTest() {
        CKXAxUIProperty::ReleaseAll();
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
        CKXAxUIProperty::ReleaseAll();
    }

    platform::Element& Host() { return *browser_->Top().GetDocument()->GetElementById(u"field"); }
    // The field of the type, sited in the page and hosted by its OBJECT element, laid out.
    void Show(std::u16string_view type) {
        field_->SetClientSite(platform::ControlSite::Create(*browser_->Top().GetDocument()).Get());
        ASSERT_EQ(field_->put_ControlType(BSTR(type)), S_OK);
        // Sited, the field has its window in the tab; the page places it.
        ASSERT_NE(field_->GetControlWindow(), nullptr);
        ASSERT_EQ(platform::GetParent(field_->GetControlWindow()), tab_);
        field_->SetObjectRects(RECT{0, 0, 150, 24}, RECT{0, 0, 150, 24});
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

}  // namespace
