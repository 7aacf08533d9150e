// The chart of the largest annual revenues in the Accounts screen: a form beside the page's bar chart, whose
// chart object test tools read. The page that holds the chart must go as any page goes when the user moves
// on to another view.
#include <string>
#include <vector>

#include "app/axapp.h"
#include "app/iaxview.h"
#include "fieldctrl/genctrl.h"
#include "platform/base/text.h"
#include "platform/com/dispatch_call.h"
#include "platform/page/html_dom.h"
#include "platform/ui/window.h"
#include "session_fixture.h"
#include "views/axapplet.h"
#include "views/axcontrol.h"

namespace acceptance {
namespace {

using ChartTest = SessionTest;

// The windows of an applet's field controls in the view on show, by control name.
std::vector<HWND> FieldWindows(karvel::Session& session, std::u16string_view appletName,
                               const std::vector<std::u16string>& controls) {
    std::vector<HWND> windows;
    auto* view = session.Application() ? session.Application()->GetMainView() : nullptr;
    auto* applet = view ? dynamic_cast<CKXAxApplet*>(view->GetApplet(appletName)) : nullptr;
    for (const std::u16string& name : controls) {
        CKXAxControl* control = applet ? applet->GetControl(name) : nullptr;
        auto* field = control ? static_cast<CKXJGenCtrl*>(control->GetCtrl()) : nullptr;
        windows.push_back(field ? field->GetControlWindow() : nullptr);
    }
    return windows;
}

// Whether the user sees the window: it exists, is visible and has a size.
bool OnShow(HWND window) {
    RECT rect{};
    return window && platform::IsWindow(window) && platform::IsWindowVisible(window) &&
           platform::GetWindowRect(window, &rect) && rect.right > rect.left && rect.bottom > rect.top;
}

TEST_F(ChartTest, TheViewAfterTheChartShowsItsOwnFieldsAndNoneOfTheCharts) {
    ASSERT_TRUE(Play(R"(
goto-view "Account Revenue Chart View"
wait-view "Account Revenue Chart View"
)"));
    // The chart object of the applet's page answers with the chart's name.
    auto* view = Session().Application()->GetMainView();
    auto* applet =
        view ? dynamic_cast<CKXAxApplet*>(view->GetApplet(u"Account Revenue Chart Applet")) : nullptr;
    ASSERT_NE(applet, nullptr);
    platform::ComPtr<IHTMLElement> element;
    platform::ComPtr<IHTMLObjectElement> objectElement;
    platform::ComPtr<IDispatch> chart;
    ASSERT_TRUE(applet->GetElementById(u"K_HTMLChartAx", element.Receive()) && element);
    ASSERT_TRUE(SUCCEEDED(element.As(&objectElement)) &&
                SUCCEEDED(objectElement->get_object(chart.Receive())));
    VARIANT script;
    VARIANT name;
    ASSERT_EQ(platform::GetPropertyByName(chart.Get(), u"jsObj", &script), S_OK);
    ASSERT_EQ(script.vt(), VT_DISPATCH);
    ASSERT_EQ(platform::InvokeByName(script.pdispVal(), u"GetChartName", {}, &name), S_OK);
    EXPECT_EQ(name.bstrVal().Text(), u"Largest Annual Revenues");
    const std::vector<HWND> chartFields =
        FieldWindows(Session(), u"Account Revenue Chart Applet", {u"Name", u"Annual Revenue"});
    for (const HWND window : chartFields)
        ASSERT_TRUE(OnShow(window));

    const std::string lastName =
        QueryText("SELECT last_name FROM contacts ORDER BY last_name, first_name, id LIMIT 1");
    ASSERT_TRUE(Play(R"(
goto-view "Contact List View"
wait-view "Contact List View"
expect "Contact Form Applet" "Last Name" ")" +
                     lastName + R"("
)"));
    for (const HWND window :
         FieldWindows(Session(), u"Contact Form Applet", {u"Last Name", u"First Name", u"Job Title"}))
        EXPECT_TRUE(OnShow(window));
    // The chart's page has gone, and its fields with it.
    for (const HWND window : chartFields)
        EXPECT_FALSE(OnShow(window));
    EXPECT_TRUE(LooksLikeReference("chart_next_view"));
}
// The tooltip the chart object gives a test tool for a bar of the revenue chart; empty where there is none.
std::u16string BarTooltip(karvel::Session& session, int32_t bar) {
    auto* view = session.Application()->GetMainView();
    auto* applet =
        view ? dynamic_cast<CKXAxApplet*>(view->GetApplet(u"Account Revenue Chart Applet")) : nullptr;
    platform::ComPtr<IHTMLElement> element;
    platform::ComPtr<IHTMLObjectElement> object;
    platform::ComPtr<IDispatch> chart;
    VARIANT script;
    VARIANT tooltip;
    if (!applet || !applet->GetElementById(u"K_HTMLChartAx", element.Receive()) || !element ||
        FAILED(element.As(&object)) || FAILED(object->get_object(chart.Receive())) ||
        platform::GetPropertyByName(chart.Get(), u"jsObj", &script) != S_OK || script.vt() != VT_DISPATCH ||
        platform::InvokeByName(script.pdispVal(), u"GetChartTooltip", {VARIANT(int32_t{0}), VARIANT(bar)},
                               &tooltip) != S_OK ||
        tooltip.vt() != VT_BSTR)
        return {};
    return std::u16string(tooltip.bstrVal().Text());
}

// A test tool's drill-down into a bar shows the view again on that bar's record: the form beside the chart
// holds the account the bar stands for. A bar the chart does not have, or a series it does not draw, leaves
// the form as it was.
TEST_F(ChartTest, ADrillDownIntoABarShowsItsRecordInTheForm) {
    ASSERT_TRUE(Play(R"(
start-automation
goto-view "Account Revenue Chart View"
wait-view "Account Revenue Chart View"
)"));
    // The revenues are in several currencies: the bars compare them in the user's own, euros (the rates
    // into euros move alike from year to year, so the order is that of any year's rates).
    const std::string inEuros =
        "SELECT name FROM accounts a ORDER BY a.annual_revenue * CASE WHEN a.currency_code = 'EUR' THEN 1.0 "
        "ELSE (SELECT r.rate FROM exchange_rates r WHERE r.from_code = a.currency_code AND r.to_code = 'EUR' "
        "ORDER BY r.start_date DESC LIMIT 1) END DESC, id LIMIT 1";
    ASSERT_EQ(QueryText("SELECT currency_code FROM users WHERE login = 'demo'"), "EUR");
    ASSERT_GT(std::stoi(QueryText("SELECT count(DISTINCT currency_code) FROM accounts")), 1);
    const std::string first = QueryText(inEuros);
    const std::string second = QueryText(inEuros + " OFFSET 1");
    ASSERT_NE(first, second);
    // Each bar's amount shows in that currency, as the chart object tells a test tool.
    EXPECT_TRUE(platform::ToUtf8(BarTooltip(Session(), 0)).starts_with(first + ": \xE2\x82\xAC"))
        << platform::ToUtf8(BarTooltip(Session(), 0));
    const std::string before = Shown("Account Revenue Chart Applet", "Name");
    ASSERT_NE(before, second);
    for (const char* bar : {"#0|#99", "#1|#1"}) {
        SCOPED_TRACE(bar);
        ASSERT_TRUE(Play(std::string("auto-request \"Account Revenue Chart Applet/Largest Annual Revenues\" "
                                     "CHARTDRILLDOWN \"") +
                         bar + "\""));
        EXPECT_EQ(Shown("Account Revenue Chart Applet", "Name"), before);
    }
    ASSERT_TRUE(Play(R"(
auto-request "Account Revenue Chart Applet/Largest Annual Revenues" CHARTDRILLDOWN "#0|#1"
wait-view "Account Revenue Chart View"
expect "Account Revenue Chart Applet" Name ")" +
                     second + R"("
)"));
    EXPECT_EQ(Shown("Account Revenue Chart Applet", "Name"), second);
}

}  // namespace
}  // namespace acceptance
