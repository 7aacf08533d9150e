// The Java automation bridge with the real application as recorder (a fake test tool behind SetCAS) and
// a Java applet played by a real page script object: the bridge made through the module's class object,
// the applet's recorded actions reaching the tool, and the tool's properties and requests reaching the
// applet's "handleAutoRequestByName" with their named arguments, wrong argument arrays refused before it.
#include <memory>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/faces.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/safearray.h"
#include "platform/com/script_object.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/script/script_engine.h"

namespace facestest {
namespace javabridge {

// The class name handed to SetAutomationProperties decides which actions, requests and properties
// a bridge knows. The same action name can therefore mean different ids: "Print" is
// REQID_FLO_PRINT for the flow chart and REQID_FUN_PRINT for the funnel chart.
constexpr std::u16string_view kFlowChart = u"com.karvel.applets.flowchart.CKXFlowChartApplet.class";
constexpr std::u16string_view kFunnelChart = u"com.karvel.applets.funnelchart.FunnelChartApplet.class";
constexpr std::u16string_view kRulesDesigner =
    u"com.karvel.applets.rulesdesigner.CKXRulesDesignerApplet.class";

// The applet as its page script offers it: the two entry points, a log of what it heard, answers a test
// may set per method, and the user's action, which it reports to the bridge the page handed it.
constexpr std::u16string_view kAppletScript =
    uR"(
var log = [];
var answers = {};
var lastArgs = null;
var applet = {
    enableAutomation: function (id) { log.push("enableAutomation " + id); },
    handleAutoRequestByName: function (method, args) {
        log.push(method);
        lastArgs = args;
        return answers.hasOwnProperty(method) ? answers[method] : "did " + method;
    },
    initialize: function () { log.push("initialize"); },
    populate: function () { log.push("populate"); },
    userDid: function (action, args) { return bridge.FireRecorderEventByName(action, args); }
};
applet)";

// A page of its own with the real script engine, in which the applet lives.
class AppletPage {
public:
    // The script ends with the bare expression "applet", so Execute hands that object back as its
    // value. Dropping that last line would leave nothing to store in the applet member.
    AppletPage() {
        browser_->SetScriptHost(engine_);
        VARIANT object;
        EXPECT_EQ(engine_->Execute(browser_->Top(), kAppletScript, u"JScript", &object), S_OK);
        applet = ObjectOf(object);
    }
    // The body of the destructor runs while applet, engine_ and browser_ still exist, so the page
    // is unloaded before any of them is released.
    ~AppletPage() { browser_->UnloadAll(); }

    // Takes an expression, not a statement, because the code is placed inside String(...). The
    // conversion lets arrays and null come back as text too: an empty log joined gives an empty
    // text.
    std::u16string Text(std::u16string_view code) {
        VARIANT value;
        EXPECT_EQ(
            engine_->Execute(browser_->Top(), u"String(" + std::u16string(code) + u")", u"JScript", &value),
            S_OK);
        return TextOf(value);
    }
    // For statements whose value nobody needs. They change the same globals that the applet's
    // functions look up at each call, so "log = []" or a new entry in answers takes effect from
    // the next request on.
    void Run(std::u16string_view code) {
        EXPECT_EQ(engine_->Execute(browser_->Top(), code, u"JScript", nullptr), S_OK);
    }
    // The bridge the applet reports to.
    void HandBridge(IDispatch* bridge) { engine_->AddNamedItem(browser_->Top(), u"bridge", bridge); }
    // The named arguments of the last request, decoded.
    CKXAxPropertySet LastArguments() {
        // lastArgs changes only when handleAutoRequestByName runs. After a request that the bridge
        // refused, this still decodes the arguments of the earlier one, so read it only after a
        // request that reached the applet.
        CKXAxPropertySet set;
        EXPECT_TRUE(set.DecodeFromString(Text(u"lastArgs")));
        return set;
    }

    platform::ComPtr<IDispatch> applet;

private:
    // Members are destroyed in reverse order, so browser_ goes before the engine_ that was set as
    // its script host.
    std::shared_ptr<platform::ScriptEngine> engine_ = std::make_shared<platform::ScriptEngine>();
    std::shared_ptr<platform::Browser> browser_ = platform::Browser::Create();
};

// The test tool behind SetCAS: the control events it is told of.
class RecordingTool final : public platform::ComObject<RecordingTool, platform::DispatchImpl<IKXCAS>> {
public:
    HRESULT Reserved() override { return S_OK; }
    HRESULT OnUnload() override { return S_OK; }
    HRESULT OnRecorderEvent(AUTO_REQID request, IKXAutomation* object, AUTO_OBJECTTYPE type,
                            IKXPropertySet* args) override {
        // The properties are copied because the event is examined after this call has returned. A
        // null args is recorded as an empty set, so tests can read args without a check of their
        // own.
        const CKXAxPropertySet* data = args ? CKXCoPropertySet::GetDataFromCOM(args) : nullptr;
        events.push_back({request, object, type, data ? *data : CKXAxPropertySet()});
        return S_OK;
    }
    struct Event {
        AUTO_REQID request;
        // Held without a reference, only to compare identity. A test must keep the bridge alive
        // itself for as long as the comparison is to mean anything.
        IKXAutomation* object;
        AUTO_OBJECTTYPE type;
        CKXAxPropertySet args;
    };
    std::vector<Event> events;
};

// Builds a one-dimensional VT_VARIANT array whose first index is lowerBound: Array({Text(u"2")},
// 1) holds its single element at index 1. An empty list gives an array of no elements.
VARIANT Array(std::initializer_list<VARIANT> elements, int32_t lowerBound = 0) {
    SAFEARRAY array(VT_VARIANT, static_cast<uint32_t>(elements.size()), lowerBound);
    int32_t i = lowerBound;
    for (const VARIANT& element : elements)
        (void)array.PutElement({i++}, element);
    return VARIANT(std::move(array));
}

// Each test starts with a running application, the recording tool attached, recording switched on
// and the applet "Account Form" of the main view as the parent for the bridges. The page with the
// Java applet is separate from the application's own page.
class JavaBridgeTest : public ClientTest {
protected:
    // Start has to come first, since the lines after it use the application object. The checks are
    // EXPECTs because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    JavaBridgeTest() {
        Start();
        EXPECT_EQ(kApp.As(&app), S_OK);
        EXPECT_EQ(platform::CreateComObject(&tool), S_OK);
        EXPECT_EQ(app->SetCAS(static_cast<IDispatch*>(tool.Get())), S_OK);
        EXPECT_EQ(app->EnableRecording(VARIANT_TRUE), S_OK);
        parent = As<IKXAutomation>(CallForObject(CallForObject(kApp.Get(), u"GetMainView").Get(),
                                                 u"GetApplet", {Text(u"Account Form")}));
    }

    template <typename I>
    static platform::ComPtr<I> As(const platform::ComPtr<IDispatch>& object) {
        platform::ComPtr<I> typed;
        EXPECT_EQ(object.As(&typed), S_OK);
        return typed;
    }

    // A bridge as the page makes it (by its ProgID) for the applet of that class, as "flow1"; the page's
    // applet unless another is given.
    platform::ComPtr<IKXJavaAutomation> Bridge(std::u16string_view code, IDispatch* applet = nullptr) {
        // Each call makes a new bridge, but by default they all share the one applet of page_ and
        // so its log and answers. Setting a bridge up already calls the applet's enableAutomation
        // with "flow1", so the log is not empty afterwards.
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"Karvel.JavaAutomation.1", &clsid), S_OK);
        platform::ComPtr<IKXJavaAutomation> bridge;
        EXPECT_EQ(
            CoCreateInstance(clsid, IKXJavaAutomation::kIid, reinterpret_cast<void**>(bridge.Receive())),
            S_OK);
        EXPECT_EQ(bridge->SetAutomationProperties(BSTR(u"Flow"), BSTR(u"flow1"), parent.Get(), BSTR(code),
                                                  applet ? applet : page_.applet.Get()),
                  S_OK);
        return bridge;
    }

    // The time the application's timer measured for a busy period of 250 ms after the last request: 0 while
    // a request's measurement was started and never ended.
    int32_t Measured() {
        // The 250 comes from moving the test clock before the busy state is switched on and off. A
        // result of 250 shows that the request closed its own measurement. Starting time at -1
        // keeps a call that writes nothing apart from both 0 and 250.
        platform::ComPtr<IKXCommandManager> commandManager;
        EXPECT_EQ(App().GetCommandMgr(commandManager.Receive()), S_OK);
        clock.Advance(250);
        App().SetBusy(true);
        App().SetBusy(false);
        int32_t time = -1;
        (void)commandManager->GetLastOperationTime(&time);
        return time;
    }

    // Declared first and so destroyed last: app, tool and parent are released while the applet's
    // page still exists.
    AppletPage page_;
    platform::ComPtr<IKXApp> app;
    platform::ComPtr<RecordingTool> tool;
    platform::ComPtr<IKXAutomation> parent;
};

TEST_F(JavaBridgeTest, EveryActionIsRecordedAndPlayedBackWithItsNamedArguments) {
    // The order of args is the order of the array elements. For "Add_Connector" the elements a0,
    // a1 and a2 must arrive as shpId=a0, frId=a1 and rect=a2. The spelling of the names is part of
    // the contract, since the applet hears exactly this text.
    const struct {
        std::u16string_view code;
        AUTO_REQID id;
        std::u16string_view name;
        std::vector<std::u16string_view> args;  // empty for the alignments and sizings: none is passed on
    } cases[] = {
        {kFlowChart, REQID_FLO_ADD_CONNECTOR, u"Add_Connector", {u"shpId", u"frId", u"rect"}},
        {kFlowChart, REQID_FLO_SELECTION_CHANGED, u"selChanged", {}},
        {kFlowChart, REQID_FLO_ADD_SHAPE, u"Add_Shape", {u"shpId", u"frId", u"rect"}},
        {kFlowChart, REQID_FLO_DELETE_OBJECT, u"Delete", {u"sel"}},
        {kFlowChart, REQID_FLO_DOUBLE_CLICK, u"dblClk", {u"sel"}},
        {kFlowChart, REQID_FLO_GRID_TOGGLE, u"Grid", {}},
        {kFlowChart, REQID_FLO_MOVE_OBJECT, u"move", {u"sel", u"pt", u"ctrl"}},
        {kFlowChart, REQID_FLO_SELECT_OBJECT, u"select_object", {u"xloc", u"yloc"}},
        {kFlowChart, REQID_FLO_CONNECT_SHAPE, u"Connect_Shape", {u"pt", u"ptPos"}},
        {kFlowChart, REQID_FLO_PRINT, u"Print", {}},
        {kFlowChart, REQID_FLO_SNAPTOGRID, u"SnapToGrid", {}},
        {kFlowChart, REQID_FLO_ZOOM, u"Zoom", {u"value"}},
        {kFlowChart, REQID_FLO_HOTSPOTS, u"HotSpots", {}},
        {kFlowChart, REQID_FLO_AUTOSIZE, u"AutoSizePage", {}},
        {kFlowChart, REQID_FLO_SIZEDEFAULT, u"SetDefaultSize", {}},
        {kFlowChart, REQID_FLO_MOVERIGHT1, u"MoveRight1", {u"sel"}},
        {kFlowChart, AUTO_REQID{88}, u"MoveLeft1", {u"sel"}},
        {kFlowChart, AUTO_REQID{89}, u"MoveUp1", {u"sel"}},
        {kFlowChart, AUTO_REQID{90}, u"MoveDown1", {u"sel"}},
        {kFlowChart, AUTO_REQID{91}, u"MoveRight", {u"sel"}},
        {kFlowChart, AUTO_REQID{92}, u"MoveLeft", {u"sel"}},
        {kFlowChart, AUTO_REQID{93}, u"MoveUp", {u"sel"}},
        {kFlowChart, AUTO_REQID{94}, u"MoveDown", {u"sel"}},
        {kFlowChart, AUTO_REQID{95}, u"ExpandRight1", {u"sel"}},
        {kFlowChart, AUTO_REQID{96}, u"ExpandLeft1", {u"sel"}},
        {kFlowChart, AUTO_REQID{97}, u"ExpandUp1", {u"sel"}},
        {kFlowChart, AUTO_REQID{98}, u"ExpandDown1", {u"sel"}},
        {kFlowChart, AUTO_REQID{99}, u"ExpandRight", {u"sel"}},
        {kFlowChart, AUTO_REQID{100}, u"ExpandLeft", {u"sel"}},
        {kFlowChart, AUTO_REQID{101}, u"ExpandUp", {u"sel"}},
        {kFlowChart, AUTO_REQID{102}, u"ExpandDown", {u"sel"}},
        {kFlowChart, AUTO_REQID{103}, u"Undo", {u"sel"}},
        {kFlowChart, REQID_FLO_REDO, u"Redo", {u"sel"}},
        {kFlowChart, REQID_FLO_RESIZE, u"resize", {u"rect"}},
        {kFlowChart, REQID_FLO_ALIGNLEFTS, u"AlignLefts", {}},
        {kFlowChart, AUTO_REQID{107}, u"AlignRights", {}},
        {kFlowChart, AUTO_REQID{108}, u"AlignCenters", {}},
        {kFlowChart, AUTO_REQID{109}, u"AlignTops", {}},
        {kFlowChart, AUTO_REQID{110}, u"AlignMiddles", {}},
        {kFlowChart, AUTO_REQID{111}, u"AlignBottoms", {}},
        {kFlowChart, AUTO_REQID{112}, u"SameSizeWidth", {}},
        {kFlowChart, AUTO_REQID{113}, u"SameSizeHeight", {}},
        {kFlowChart, REQID_FLO_SAMESIZEBOTH, u"SameSizeBoth", {}},
        {kFlowChart, REQID_FLO_ADD_INFLUENCE, u"AddInfluence", {u"sel", u"pt", u"ctrl"}},
        {kFlowChart, REQID_FLO_ADD_REPORT_TO, u"AddReportTo", {u"sel", u"pt", u"ctrl"}},
        {kFunnelChart, REQID_FUN_PRINT, u"Print", {}},
        {kRulesDesigner, REQID_RUL_CLICK_BUTTON, u"click_button", {u"buttonLabel"}},
        {kRulesDesigner, REQID_RUL_SELECT_ITEM, u"select_item", {u"listboxName", u"itemIndex"}},
        {kRulesDesigner, REQID_RUL_SET_EXPRESSION, u"set_expression", {u"Expression"}},
        {kRulesDesigner, REQID_RUL_CLEAR_EXPRESSION, u"clearexpression", {}},
        {kRulesDesigner, REQID_RUL_IS_BUTTON_ENABLED, u"isbuttonenabled", {u"buttonLabel"}},
        {kRulesDesigner, REQID_RUL_ITEM_COUNT, u"itemcount", {u"listboxName"}},
        {kRulesDesigner, REQID_RUL_ENUMERATE_ITEM, u"enumerateitem", {u"listboxName", u"reset"}},
    };
    for (const auto& c : cases) {
        // The id is part of the message because a name alone is ambiguous: "Print" occurs for two
        // kinds of applet.
        const std::string what = platform::ToUtf8(c.name) + " " + std::to_string(c.id);
        const auto bridge = Bridge(c.code);
        // The event carries an IKXAutomation pointer, so the comparison below needs the bridge
        // under that same interface. Two interfaces of one object may have different addresses.
        const auto automation = As<IKXAutomation>(platform::ComPtr<IDispatch>(bridge.Get()));

        // Recorded: the applet's action becomes the application's event with the bridge as its object.
        tool->events.clear();
        CKXAxPropertySet recorded;
        // The same "sel" is sent with every action, even with those that list no arguments, such
        // as "Grid". It must still reach the tool, so recording passes on what the applet gave and
        // does not filter it by the argument names in the table.
        recorded.SetProperty(u"sel", u"shape 4");
        std::u16string text;
        ASSERT_TRUE(recorded.EncodeAsString(text, false));
        ASSERT_EQ(bridge->FireRecorderEventByName(BSTR(c.name), BSTR(text)), S_OK) << what;
        // Stops here on a wrong count, because the following lines index the first event. Exactly
        // one also rules out an action that is reported twice.
        ASSERT_EQ(tool->events.size(), 1u) << what;
        EXPECT_EQ(tool->events[0].request, c.id) << what;
        EXPECT_EQ(tool->events[0].object, automation.Get()) << what;
        EXPECT_EQ(tool->events[0].type, OBJTYPE_CONTROL) << what;
        std::u16string sel;
        EXPECT_TRUE(tool->events[0].args.GetProperty(u"sel", sel)) << what;
        EXPECT_EQ(sel, u"shape 4") << what;

        // Played back: argument i carries element i under its name.
        SAFEARRAY elements(VT_VARIANT, static_cast<uint32_t>(c.args.size()));
        // The elements are texts because a number element is refused for requests that take
        // arguments. With no names in the case the loop does nothing and the request carries an
        // array of zero elements.
        for (size_t i = 0; i < c.args.size(); ++i)
            (void)elements.PutElement({static_cast<int32_t>(i)},
                                      Text(u"a" + platform::FromUtf8(std::to_string(i))));
        VARIANT result;
        ASSERT_EQ(automation->HandleAutoRequest(c.id, VARIANT(std::move(elements)), &result), S_OK) << what;
        EXPECT_EQ(TextOf(result), u"did " + std::u16string(c.name)) << what;
        const CKXAxPropertySet args = page_.LastArguments();
        // The loop below finds only missing or swapped names, so the count is what catches an
        // extra argument. An action without arguments still has to hand the applet a text that
        // decodes to an empty set.
        EXPECT_EQ(args.GetPropertyCount(), static_cast<int>(c.args.size())) << what;
        for (size_t i = 0; i < c.args.size(); ++i) {
            std::u16string value;
            EXPECT_TRUE(args.GetProperty(c.args[i], value)) << what;
            EXPECT_EQ(value, u"a" + platform::FromUtf8(std::to_string(i))) << what;
        }
    }
}

TEST_F(JavaBridgeTest, WrongArgumentsAndForeignRequestsAreRefusedBeforeTheAppletAndTheTimerAlwaysCloses) {
    const auto flow = As<IKXAutomation>(platform::ComPtr<IDispatch>(Bridge(kFlowChart).Get()));
    // One by one, so it holds a single text just like a valid zoom argument and only the number of
    // dimensions can be the reason for the refusal.
    SAFEARRAY square(VT_VARIANT, SAFEARRAYBOUND{1, 0}, SAFEARRAYBOUND{1, 0});
    (void)square.PutElement({0, 0}, Text(u"2"));
    const VARIANT twoDimensional(std::move(square));
    const struct {
        const char* what;
        AUTO_REQID request;  // REQID_NULL: the property below
        // The kind's properties match in any case and reach the applet in lower case behind
        // "get_": "OBJECTCOUNT" is heard as "get_objectcount". The bridge's own "Name" needs its
        // exact spelling, so "name" is refused.
        std::u16string_view property;
        // Must agree with both the property and the array. "objectatloc" takes two: count 2 with
        // two elements passes, while 2 with one element and 1 with one element both fail. With a
        // count of 0 no array is needed. Requests do not use this field.
        int16_t auxCount;
        VARIANT args;
        // E_INVALIDARG means the bridge knows the request but not these arguments. OLE_E_STATIC
        // means the request or property does not belong to this kind of applet, even when the
        // arguments would suit it, as with the rules request given one text.
        HRESULT expected;
        std::u16string_view heard;  // the applet's method, empty when it is not called
    } cases[] = {
        {"zoom", REQID_FLO_ZOOM, {}, 0, Array({Text(u"2")}), S_OK, u"Zoom"},
        {"zoom from a lower bound of 1", REQID_FLO_ZOOM, {}, 0, Array({Text(u"2")}, 1), S_OK, u"Zoom"},
        {"zoom of two elements", REQID_FLO_ZOOM, {}, 0, Array({Text(u"2"), Text(u"3")}), E_INVALIDARG, {}},
        {"zoom without array", REQID_FLO_ZOOM, {}, 0, VARIANT(), E_INVALIDARG, {}},
        {"zoom of a VT_I4", REQID_FLO_ZOOM, {}, 0, Array({VARIANT(int32_t{2})}), E_INVALIDARG, {}},
        {"zoom of two dimensions", REQID_FLO_ZOOM, {}, 0, twoDimensional, E_INVALIDARG, {}},
        {"grid given an element", REQID_FLO_GRID_TOGGLE, {}, 0, Array({Text(u"x")}), E_INVALIDARG, {}},
        {"alignment of anything",
         REQID_FLO_ALIGNLEFTS,
         {},
         0,
         Array({VARIANT(int32_t{1})}),
         S_OK,
         u"AlignLefts"},
        {"funnel print", REQID_FUN_PRINT, {}, 0, VARIANT(), OLE_E_STATIC, {}},
        {"rules request", REQID_RUL_CLICK_BUTTON, {}, 0, Array({Text(u"OK")}), OLE_E_STATIC, {}},
        {"count in capitals", REQID_NULL, u"OBJECTCOUNT", 0, VARIANT(), S_OK, u"get_objectcount"},
        {"name in lower case", REQID_NULL, u"name", 0, VARIANT(), OLE_E_STATIC, {}},
        {"funnel property", REQID_NULL, u"catcount", 0, VARIANT(), OLE_E_STATIC, {}},
        {"object at a point", REQID_NULL, u"objectatloc", 2, Array({Text(u"5"), Text(u"6")}), S_OK,
         u"get_objectatloc"},
        {"count larger than the array", REQID_NULL, u"objectatloc", 2, Array({Text(u"5")}), E_INVALIDARG, {}},
        {"count smaller than the property's",
         REQID_NULL,
         u"objectatloc",
         1,
         Array({Text(u"5")}),
         E_INVALIDARG,
         {}},
        {"null array", REQID_NULL, u"objectname", 1, VARIANT(), E_INVALIDARG, {}},
        {"number element", REQID_NULL, u"objectname", 1, Array({VARIANT(int16_t{1})}), E_INVALIDARG, {}},
    };
    for (const auto& c : cases) {
        // Drops the entry from setting the bridge up and those of earlier cases, so the log holds
        // only what this case causes.
        page_.Run(u"log = []");
        VARIANT value;
        const HRESULT hr = c.request == REQID_NULL
                               ? flow->GetProperty(BSTR(c.property), c.args, c.auxCount, &value)
                               : flow->HandleAutoRequest(c.request, c.args, &value);
        EXPECT_EQ(hr, c.expected) << c.what;
        // Compares the whole log, so a refused case must leave it empty and a second call would
        // show as "Zoom,Zoom".
        EXPECT_EQ(page_.Text(u"log.join()"), c.heard) << c.what;
        // Checked for refused requests as well: a return before the applet is called must still
        // end the measurement, or the result here would be 0.
        if (c.request != REQID_NULL) {
            EXPECT_EQ(Measured(), 250) << c.what;
        }
    }
    // Asked once more because the cases only check which method was heard, not the names under
    // which the two elements travel.
    const CKXAxPropertySet point = [&] {
        VARIANT value;
        EXPECT_EQ(flow->GetProperty(BSTR(u"objectatloc"), Array({Text(u"5"), Text(u"6")}), 2, &value), S_OK);
        return page_.LastArguments();
    }();
    std::u16string x, y;
    EXPECT_TRUE(point.GetProperty(u"xloc", x));
    EXPECT_TRUE(point.GetProperty(u"yloc", y));
    // Joining the texts checks the order as well: 5 as xloc and 6 as yloc give "56", swapped they
    // would give "65".
    EXPECT_EQ(x + y, u"56");
}

TEST_F(JavaBridgeTest, TheAppletsErrorAnswersAndNonTextAnswersFail) {
    const auto flow = As<IKXAutomation>(platform::ComPtr<IDispatch>(Bridge(kFlowChart).Get()));
    // A leading "!" marks an answer as an error. The caller gets E_FAIL with the text unchanged,
    // while GetLastErrorText gives it without the mark. The number 5 stands for an answer that is
    // not text at all.
    page_.Run(uR"(answers.get_objectcount = "!No chart loaded"; answers.Grid = 5;)");
    VARIANT value;
    EXPECT_EQ(flow->GetProperty(BSTR(u"objectcount"), VARIANT(), 0, &value), E_FAIL);
    EXPECT_EQ(TextOf(value), u"!No chart loaded");
    BSTR error;
    EXPECT_EQ(flow->GetLastErrorText(&error), S_OK);
    EXPECT_EQ(error.Text(), u"No chart loaded");

    VARIANT result;
    // The empty VARIANT is a valid argument for a request that takes none, so the failure comes
    // from the applet's answer alone.
    EXPECT_EQ(flow->HandleAutoRequest(REQID_FLO_GRID_TOGGLE, VARIANT(), &result), E_FAIL);
    EXPECT_TRUE(asserts.Saw("The Java applet gave no text for Grid."));
    EXPECT_EQ(Measured(), 250);
    // Only an error answer changes the error text.
    EXPECT_EQ(flow->GetLastErrorText(&error), S_OK);
    EXPECT_EQ(error.Text(), u"No chart loaded");
    // Starts at 1 so that the 0 below proves the method writes its output even though it returns
    // E_NOTIMPL.
    int16_t code = 1;
    EXPECT_EQ(flow->GetLastErrorCode(&code), E_NOTIMPL);
    EXPECT_EQ(code, 0);

    // All properties: the bridge's own and the kind's, leaving out those that fail.
    VARIANT table;
    ASSERT_EQ(flow->GetAllProperties(&table), S_OK);
    ASSERT_NE(table.parray(), nullptr);
    std::vector<std::u16string> rows;
    // Column 0 holds the name and column 1 the value. "objectcount" is missing from the rows
    // because its prepared answer is an error, while "objectid" gets the applet's ordinary "did"
    // answer.
    for (int32_t row = 0; row < 4; ++row) {
        VARIANT name, cell;
        ASSERT_EQ(table.parray()->GetElement({row, 0}, &name), S_OK);
        ASSERT_EQ(table.parray()->GetElement({row, 1}, &cell), S_OK);
        // Any VT_I4 cell is written as 7, so the ObjType row checks that the value is a number and
        // not which one.
        rows.push_back(TextOf(name) + u"=" + (cell.vt() == VT_I4 ? u"7" : TextOf(cell)));
    }
    // A known kind answers "Name" with the name of the kind, FlowChart, and not with the "Flow" it
    // was set up with. HtmlID is the applet's element id with "Ax_" in front.
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"Name=FlowChart", u"ObjType=7", u"HtmlID=Ax_flow1",
                                                 u"objectid=did get_objectid"}));
}

// The applet's handler may drop the page's last reference to the bridge while the bridge asks it: the
// bridge still keeps the error the applet answered, on memory that is still its own.
TEST_F(JavaBridgeTest, AnAppletThatLetsGoOfItsBridgeDuringARequestLeavesTheRequestWhole) {
    const platform::ComPtr<platform::ScriptObject> applet = platform::ScriptObject::Create();
    platform::ComPtr<IKXAutomation> flow;
    // Captures flow by reference because it is filled only after the handler is in place. This
    // applet offers no enableAutomation, and setting up the bridge is still expected to succeed.
    applet->SetFunction(u"handleAutoRequestByName", [&flow](std::span<VARIANT>, VARIANT* result) {
        flow.Reset();
        if (result) *result = VARIANT(u"!Applet gone");
        return S_OK;
    });
    flow = As<IKXAutomation>(platform::ComPtr<IDispatch>(Bridge(kFlowChart, applet.Get()).Get()));
    // A plain reference adds no count, so the handler's Reset gives up the last reference this
    // test holds, in the middle of the call. Nothing may use held once GetProperty has returned.
    IKXAutomation& held = *flow;
    VARIANT value;
    EXPECT_EQ(held.GetProperty(BSTR(u"objectcount"), VARIANT(), 0, &value), E_FAIL);
    // An empty pointer proves that the handler ran and let go of the bridge, so the E_FAIL above
    // comes from the applet's answer.
    EXPECT_FALSE(flow);
}

TEST_F(JavaBridgeTest, AnUnknownAppletKeepsItsNameAndAnswersNothingElse) {
    const auto bridge = Bridge(u"com.other.Applet.class");
    EXPECT_TRUE(asserts.Saw(
        "Cannot set up automation for control Flow.\nCodebase com.other.Applet.class is not supported."));
    // The applet is told to enable automation even though its class is not supported.
    EXPECT_EQ(page_.Text(u"log.join()"), u"enableAutomation flow1");
    const auto automation = As<IKXAutomation>(platform::ComPtr<IDispatch>(bridge.Get()));
    VARIANT value;
    ASSERT_EQ(automation->GetProperty(BSTR(u"Name"), VARIANT(), 0, &value), S_OK);
    EXPECT_EQ(TextOf(value), u"Flow");
    EXPECT_EQ(automation->GetProperty(BSTR(u"objectcount"), VARIANT(), 0, &value), OLE_E_STATIC);
    EXPECT_EQ(automation->HandleAutoRequest(REQID_FLO_ZOOM, Array({Text(u"2")}), &value), OLE_E_STATIC);
    // The action is still recorded. Only its id is missing, because names are turned into ids by
    // the kind of applet and this bridge has none.
    EXPECT_EQ(bridge->FireRecorderEventByName(BSTR(u"Zoom"), BSTR(u"")), S_OK);
    ASSERT_EQ(tool->events.size(), 1u);
    EXPECT_EQ(tool->events[0].request, REQID_NULL);

    // A flow chart's action of another kind is recorded without an id.
    const auto flow = Bridge(kFlowChart);
    EXPECT_EQ(flow->FireRecorderEventByName(BSTR(u"click_button"), BSTR(u"")), S_OK);
    // Looks at the last event because the one from the unknown applet is still in the list.
    EXPECT_EQ(tool->events.back().request, REQID_NULL);
}

TEST_F(JavaBridgeTest, SetUpParentRecordingAndChildren) {
    const auto bridge = Bridge(kFlowChart);
    const auto automation = As<IKXAutomation>(platform::ComPtr<IDispatch>(bridge.Get()));
    platform::ComPtr<IKXAutomation> up;
    ASSERT_EQ(automation->GetParent(up.Receive()), S_OK);
    EXPECT_EQ(up.Get(), parent.Get());
    EXPECT_EQ(automation->GetParent(nullptr), E_POINTER);
    // The bridge has no children, so both child calls give the same refusal, whatever name is
    // asked for.
    EXPECT_EQ(automation->GetChild(OBJTYPE_CONTROL, BSTR(u"x"), up.Receive()), OLE_E_PROMPTSAVECANCELLED);
    VARIANT names;
    EXPECT_EQ(automation->GetChildNames(OBJTYPE_CONTROL, &names), OLE_E_PROMPTSAVECANCELLED);

    BSTR recording;
    ASSERT_EQ(bridge->IsRecording(&recording), S_OK);
    EXPECT_EQ(recording.Text(), u"Y");
    // The same bridge is asked again after the switch: the answer follows the application's
    // present state and is not fixed when the bridge is set up.
    ASSERT_EQ(app->EnableRecording(VARIANT_FALSE), S_OK);
    ASSERT_EQ(bridge->IsRecording(&recording), S_OK);
    EXPECT_EQ(recording.Text(), u"N");
    EXPECT_EQ(bridge->IsRecording(nullptr), E_POINTER);

    // A null parent stores nothing: a fresh bridge still has no parent.
    platform::ComPtr<IKXJavaAutomation> fresh;
    ASSERT_EQ(CoCreateInstance(CLSID_CoJavaAutomation, IKXJavaAutomation::kIid,
                               reinterpret_cast<void**>(fresh.Receive())),
              S_OK);
    EXPECT_EQ(fresh->SetAutomationProperties(BSTR(u"Flow"), BSTR(u"flow1"), nullptr, BSTR(kFlowChart),
                                             page_.applet.Get()),
              E_INVALIDARG);
    // Here the out pointer is valid, so E_FAIL tells of the missing parent, unlike the E_POINTER
    // for a null argument above.
    EXPECT_EQ(As<IKXAutomation>(platform::ComPtr<IDispatch>(fresh.Get()))->GetParent(up.Receive()), E_FAIL);
    BSTR no;
    // Without a parent the question still succeeds and is answered "N", so the applet's script
    // need not handle an error.
    ASSERT_EQ(fresh->IsRecording(&no), S_OK);
    EXPECT_EQ(no.Text(), u"N");
}

// The applet's Java control in a real view: the page hosts the bridge in "Ax_flow1" and the applet in
// "flow1"; binding sets the bridge up as the control's automation child, and the user's action in the
// applet reaches the test tool with that child as its object.
TEST_F(JavaBridgeTest, AViewsJavaControlGetsItsBridgeAndItsActionsAreRecorded) {
    CKXAxPropertySet view = ViewInfo();
    CKXAxPropertySet* applet = view.GetChild(0)->GetChild(0);
    // Adds the control to the applet's "cl" list. Its "sp" value, flow1, has to match the element
    // id of the applet in the page below, and "Ax_flow1" is the element for its bridge.
    applet->GetChild(applet->FindChildByType(u"cl", 0))
        ->AddChild(Set(u"c", {{u"n", Cached(u"Flow")},
                              {u"t", Cached(u"JavaApplet")},
                              {u"sp", u"flow1"},
                              {u"dn", Cached(kFlowChart)}}));
    platform::Window& frame = GotoViewWithInfo(
        uR"(<html><body><div id="k_v1_rc"></div><object id="k_v1_name"></object>
<object id="flow1"></object><object id="Ax_flow1"></object></body></html>)",
        view);
    // Both objects are hosted before LayoutLoaded so that binding finds them in their elements.
    // HandBridge gives the script the name "bridge", without which userDid could not report
    // anything.
    const platform::ComPtr<IDispatch> bridge = Host(frame, u"Ax_flow1", CLSID_CoJavaAutomation);
    frame.GetDocument()->GetElementById(u"flow1")->SetHostedObject(page_.applet.Get());
    page_.HandBridge(bridge.Get());
    LayoutLoaded(u"View", u"Account View", frame);
    driver.PumpUntilIdle();
    // The applet must be told to enable automation before it is initialised. Only the first two
    // entries are compared, so later calls such as populate do not matter.
    EXPECT_EQ(page_.Text(u"log[0] + ',' + log[1]"), u"enableAutomation flow1,initialize");

    const auto face = As<IKXAutomation>(CallForObject(CallForObject(kApp.Get(), u"GetMainView").Get(),
                                                      u"GetApplet", {Text(u"Account Form")}));
    platform::ComPtr<IKXAutomation> child;
    // The child is found under the control's name, "Flow", and not under its element id.
    ASSERT_EQ(face->GetChild(OBJTYPE_CONTROL, BSTR(u"Flow"), child.Receive()), S_OK);
    ASSERT_TRUE(child);
    VARIANT id;
    ASSERT_EQ(child->GetProperty(BSTR(u"HtmlID"), VARIANT(), 0, &id), S_OK);
    EXPECT_EQ(TextOf(id), u"Ax_flow1");

    // Discards whatever was recorded while the view loaded, so the count below covers only the
    // user's action.
    tool->events.clear();
    CKXAxPropertySet shape;
    shape.SetProperty(u"shpId", u"Decision");
    std::u16string text;
    ASSERT_TRUE(shape.EncodeAsString(text, false));
    (void)Call(page_.applet.Get(), u"userDid", {Text(u"Add_Shape"), Text(text)});
    ASSERT_EQ(tool->events.size(), 1u);
    EXPECT_EQ(tool->events[0].request, REQID_FLO_ADD_SHAPE);
    // The tool must receive the very object that GetChild returned, so a recorded action can be
    // played back on the control it came from.
    EXPECT_EQ(tool->events[0].object, child.Get());
}

}  // namespace javabridge
}  // namespace facestest
