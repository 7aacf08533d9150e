// The HTML chart object as test tools drive it: made through the module's class object, given the page's
// chart script object (a fake here, as the page's script lies outside the module), and asked for the
// chart's properties and drill-downs; wrong arguments are refused before the script is called.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "faces/cohtmlchart.h"
#include "foundation/typelib/classids.h"
#include "module/kxmodule.h"
#include "platform/com/class_factory.h"
#include "platform/com/safearray.h"

namespace facestest {
namespace chart {

// The page's chart script: answers its methods by name and records each call with its 2-byte arguments
// in the order the script sees them.
class ChartScript final : public platform::ComObject<ChartScript, PageObjectStub> {
public:
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override {
        for (size_t i = 0; i < names.size(); ++i) {
            const auto known = std::find(std::begin(kMethods), std::end(kMethods), names[i]);
            if (known == std::end(kMethods)) return DISP_E_UNKNOWNNAME;
            dispids[i] = static_cast<DISPID>(known - std::begin(kMethods)) + 1;
        }
        return S_OK;
    }
    HRESULT Invoke(DISPID dispid, uint16_t, DISPPARAMS& params, VARIANT* result) override {
        const std::u16string name(kMethods[dispid - 1]);
        std::vector<int16_t> args;
        for (auto arg = params.args.rbegin(); arg != params.args.rend(); ++arg)
            args.push_back(arg->iVal());
        calls.push_back({name, args});
        if (during) during();
        if (name == failing) return DISP_E_EXCEPTION;
        if (result) *result = VARIANT(BSTR(name == u"GetChartName" ? u"Pipeline" : u"7"));
        return S_OK;
    }

    static constexpr std::u16string_view kMethods[] = {
        u"GetChartName", u"GetCategoryCount", u"GetSeriesCount", u"GetChartTooltip", u"ChartDrilldown"};
    std::vector<std::pair<std::u16string, std::vector<int16_t>>> calls;
    std::u16string failing;
    // Runs inside each call, as a page's handler would.
    std::function<void()> during;
};

VARIANT Array(std::initializer_list<VARIANT> elements) {
    SAFEARRAY array(VT_VARIANT, static_cast<uint32_t>(elements.size()));
    int32_t i = 0;
    for (const VARIANT& element : elements)
        (void)array.PutElement({i++}, element);
    return VARIANT(std::move(array));
}

class ChartTest : public ::testing::Test {
protected:
    ChartTest() {
        platform::ComPtr<IClassFactory> factory;
        EXPECT_EQ(DllGetClassObject(CLSID_CKXCoHTMLChart, IClassFactory::kIid,
                                    reinterpret_cast<void**>(factory.Receive())),
                  S_OK);
        EXPECT_EQ(factory->CreateInstance(nullptr, IKXAutomation::kIid,
                                          reinterpret_cast<void**>(automation.Receive())),
                  S_OK);
        EXPECT_EQ(automation.As(&chart), S_OK);
        EXPECT_EQ(platform::CreateComObject(&script), S_OK);
        EXPECT_EQ(chart->put_jsObj(script.Get()), S_OK);
    }

    testsupport::AssertRecorder asserts;
    platform::ComPtr<IKXAutomation> automation;
    platform::ComPtr<IKXHTMLChart> chart;
    platform::ComPtr<ChartScript> script;
};

TEST_F(ChartTest, PropertiesAndRequestsCallTheScriptOrAreRefusedBeforeIt) {
    SAFEARRAY square(VT_VARIANT, SAFEARRAYBOUND{2, 0}, SAFEARRAYBOUND{2, 0});
    (void)square.PutElement({0, 0}, VARIANT(int16_t{1}));
    (void)square.PutElement({1, 0}, VARIANT(int16_t{2}));
    const VARIANT twoDimensional(std::move(square));
    const struct {
        const char* what;
        std::u16string property;  // empty: the drill-down request
        VARIANT args;
        HRESULT expected;
        std::vector<int16_t> called;  // the script's arguments; {-1} when it is not called
    } cases[] = {
        {"name in lower case", u"getchartname", VARIANT(), S_OK, {}},
        {"ObjType in lower case", u"objtype", VARIANT(), OLE_E_WRONGCOMPOBJ, {-1}},
        {"series count", u"GetSeriesCount", Array({VARIANT(int16_t{3})}), S_OK, {3}},
        {"series count of a VT_I4", u"GetSeriesCount", Array({VARIANT(int32_t{3})}), S_OK, {3}},
        {"series count of a real", u"GetSeriesCount", Array({VARIANT(3.0)}), DISP_E_TYPEMISMATCH, {-1}},
        {"series count without array", u"GetSeriesCount", VARIANT(), DISP_E_TYPEMISMATCH, {-1}},
        {"tooltip", u"GetChartTooltip", Array({VARIANT(int16_t{1}), VARIANT(int16_t{2})}), S_OK, {1, 2}},
        {"tooltip of one element",
         u"GetChartTooltip",
         Array({VARIANT(int16_t{1})}),
         DISP_E_TYPEMISMATCH,
         {-1}},
        {"tooltip of texts",
         u"GetChartTooltip",
         Array({VARIANT(BSTR(u"1")), VARIANT(BSTR(u"2"))}),
         DISP_E_TYPEMISMATCH,
         {-1}},
        {"tooltip of two dimensions", u"GetChartTooltip", twoDimensional, DISP_E_TYPEMISMATCH, {-1}},
        {"drill-down", u"", Array({VARIANT(int16_t{4}), VARIANT(int16_t{5})}), S_OK, {4, 5}},
        {"drill-down of 4-byte and unsigned integers",
         u"",
         Array({VARIANT(int32_t{-32768}), VARIANT(uint8_t{200})}),
         S_OK,
         {-32768, 200}},
        {"drill-down of a number too large",
         u"",
         Array({VARIANT(int32_t{1}), VARIANT(int32_t{32768})}),
         DISP_E_OVERFLOW,
         {-1}},
        {"drill-down of one element", u"", Array({VARIANT(int16_t{4})}), DISP_E_TYPEMISMATCH, {-1}},
        {"drill-down of a null array", u"", VARIANT(), DISP_E_TYPEMISMATCH, {-1}},
    };
    for (const auto& c : cases) {
        script->calls.clear();
        VARIANT value;
        const HRESULT hr = c.property.empty()
                               ? automation->HandleAutoRequest(REQID_CHARTDRILLDOWN, c.args, &value)
                               : automation->GetProperty(BSTR(c.property), c.args, 0, &value);
        EXPECT_EQ(hr, c.expected) << c.what;
        if (c.called == std::vector<int16_t>{-1}) {
            EXPECT_TRUE(script->calls.empty()) << c.what;
        } else {
            ASSERT_EQ(script->calls.size(), 1u) << c.what;
            EXPECT_EQ(script->calls[0].second, c.called) << c.what;
        }
    }
    EXPECT_TRUE(asserts.Saw("The chart's arguments are whole numbers from -32768 to 32767."));
    VARIANT value;
    EXPECT_EQ(automation->HandleAutoRequest(REQID_SETFOCUS, VARIANT(), &value), OLE_E_STATIC);
}

TEST_F(ChartTest, AllPropertiesOrTheFirstFailure) {
    VARIANT table;
    ASSERT_EQ(automation->GetAllProperties(&table), S_OK);
    ASSERT_NE(table.parray(), nullptr);
    VARIANT name;
    ASSERT_EQ(table.parray()->GetElement({0, 1}, &name), S_OK);
    EXPECT_EQ(name.bstrVal().Text(), u"Pipeline");
    VARIANT type;
    ASSERT_EQ(table.parray()->GetElement({2, 1}, &type), S_OK);
    EXPECT_EQ(type.lVal(), OBJTYPE_CHARTCONTROL);

    script->failing = u"GetCategoryCount";
    VARIANT untouched;
    EXPECT_EQ(automation->GetAllProperties(&untouched), E_FAIL);
    EXPECT_EQ(untouched.vt(), VT_EMPTY);
    int16_t code = 1;
    EXPECT_EQ(automation->GetLastErrorCode(&code), S_OK);
    EXPECT_EQ(code, 0);

    // A null object keeps the chart's script.
    EXPECT_EQ(chart->put_jsObj(nullptr), S_OK);
    platform::ComPtr<IDispatch> kept;
    EXPECT_EQ(chart->get_jsObj(kept.Receive()), S_OK);
    EXPECT_EQ(kept.Get(), static_cast<IDispatch*>(script.Get()));
}

// The chart's script may drop the page's last reference to the chart while the chart asks it for one of
// its properties: the chart goes on to the next property on memory that is still its own.
TEST_F(ChartTest, AScriptThatLetsGoOfTheChartLeavesAllPropertiesWhole) {
    script->during = [this] {
        automation.Reset();
        chart.Reset();
    };
    IKXAutomation& held = *automation;
    VARIANT table;
    EXPECT_EQ(held.GetAllProperties(&table), S_OK);
    EXPECT_FALSE(automation);
    EXPECT_EQ(script->calls.size(), 2u);
}

}  // namespace chart
}  // namespace facestest
