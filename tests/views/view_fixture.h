// A view in a running application: the application object talking to the stand-in web engine over
// loopback HTTP, the real business object, and a client factory that makes the real main view (the other
// layers above the application get small fakes or nothing).
//
// The business object "Account BO" (zone "Z1") holds the component "Account" (id "1") with the text fields
// Id and Name, sorted by " Name (DESCENDING), Id", and the records "1-A" (Alpha, active), "1-B" (Beta) and
// "1-C" (Gamma). Object-info texts that are string-cache indices are written with Cached(text), which finds
// the text in the cache the application got at start.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/axapp.h"
#include "app/axclientfactory.h"
#include "app/iaxenvcheck.h"
#include "app/iaxhistmgr.h"
#include "app/iaxlayouthandler.h"
#include "app/iaxnavctrlmgr.h"
#include "busdata/axbuscomp.h"
#include "busdata/axbusobj.h"
#include "foundation/axprops.h"
#include "foundation/typelib/ikxapp.h"
#include "platform/base/clock.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_object.h"
#include "platform/ui/headless.h"
#include "support/assert_recorder.h"
#include "support/page_app.h"
#include "support/page_fixture.h"
#include "support/web_engine_fixture.h"
#include "views/axapplet.h"
#include "views/axcontrol.h"
#include "views/axview.h"

namespace views_test {

using Properties = std::initializer_list<std::pair<std::u16string, std::u16string>>;

// Names that hold what script and HTML read as their own: quotes, character references, "%", a backslash,
// markup. The fixture's string cache has each.
inline constexpr std::u16string_view kTrickyNames[] = {
    u"Say \"Hi\" &#39;",
    u"x&#39;);alert(1);//",
    u"&quot;);alert(1);//",
    u"Say \"Hi\" it's",
    u"Tom & Jerry &amp;",
    u"50%22 off %27",
    u"a\\b\\",
    u"</span><img src=x onerror=alert(1)>",
};

// Names and types of fields of every data type, and a currency field's link to its code and date fields
// ("Code|ExchDate"), for a component of typed fields. The fixture's string cache has each.
inline constexpr std::u16string_view kTypedFieldTexts[] = {
    u"Count",  u"Quantity", u"Rate",        u"Amount", u"Code",   u"ExchDate",      u"Born",     u"Seen",
    u"Opened", u"Logged",   u"Phone",       u"Active", u"number", u"integer",       u"currency", u"date",
    u"time",   u"datetime", u"utcdatetime", u"phone",  u"bool",   u"Code|ExchDate", u"Name|",
};

// Names and captions of buttons near the edges of what the page reads as written: blanks, "%", non-ASCII,
// control characters.
inline constexpr std::u16string_view kButtonTexts[] = {
    u"Query Button", u"Add  Record", u" a%s{}()=;:/? ", u"50% off, (ok)", u" New",
    u"New ",         u"Neu\u00e9",   u"a\nb",           u"a\tb",
};

// A property set with these properties, in the order given.
CKXAxPropertySet Set(std::u16string_view type, Properties properties = {});
// The string-array form of the items.
std::u16string Encoded(const CKXAtlStringArray& items);
// The string-cache index of a text of the fixture's cache, as decimal text; throws for an unknown text.
std::u16string Cached(std::u16string_view text);
// A "c" set of a button control named `name`, written into the span `span`, that invokes `method`; with the
// caption `caption` (none when empty) and `more` properties ("sq", "eb" ...). Its texts are cached.
CKXAxPropertySet ButtonInfo(std::u16string_view name, std::u16string_view caption, Properties more = {},
                            std::u16string_view span = u"b1", std::u16string_view method = u"NewRecord");
std::string Utf8(std::u16string_view text);

using testsupport::FakeAlerts;
using testsupport::FakeAppFace;

// The real main view, business object and services; nothing else of the layers above.
class ViewClientFactory final : public IAxClientFactory {
public:
    std::unique_ptr<IAxView> CreateView(CKXAxApp& app) override;
    std::unique_ptr<IAxHistMgr> CreateHistMgr(CKXAxApp&) override {
        return std::make_unique<testsupport::IdleHistMgr>();
    }
    std::unique_ptr<IAxLayoutHandler> CreateLayoutHandler(CKXAxApp&, int) override { return nullptr; }
    std::unique_ptr<IAxNavCtrlMgr> CreateNavCtrlMgr(CKXAxApp&) override { return nullptr; }
    std::unique_ptr<IAxEnvCheck> CreateEnvCheck(CKXAxApp&, const CKXAxPropertySet&) override {
        return nullptr;
    }
    std::unique_ptr<IAxBusObj> CreateBusObj(CKXAxApp& app) override;
    std::unique_ptr<IAxService> CreateService(CKXAxApp& app) override;
    // The real locale, which the application makes once object info brings one (GiveLocale).
    IAxLocaleObject* GetLocaleObject(IAxLocale* locale) override;
};

class ViewTest : public testsupport::WebEngineTest {
protected:
    ViewTest();
    ~ViewTest() override;

    // The application's first object info (session, string cache, the view-shadow frame), the business
    // object, then a main view built from `view` (a "vi" set whose value is "Z1" is made when it is
    // null). A "bci" set `account` takes the place of the component "Account". Assertion reports of the
    // start-up are dropped.
    void Start(const CKXAxPropertySet* view = nullptr, const CKXAxPropertySet* account = nullptr);
    // Gives the started application a locale whose own texts are empty: the texts of messages are the
    // page's or the client's own.
    void GiveLocale();
    // A "vi" set of zone "Z1" named "Account View".
    static CKXAxPropertySet ViewInfo();
    // A new-applet child ("na", "nla" ...) holding the applet's "ai" set with the variable name `varName`,
    // the name `name`, the id `id` and the business component "1", plus `more` properties and `children`.
    static CKXAxPropertySet NewApplet(std::u16string_view name, std::u16string_view varName,
                                      Properties more = {}, std::vector<CKXAxPropertySet> children = {},
                                      std::u16string_view kind = u"na");
    // A "cl" set of form controls, each a "c" set with these properties.
    static CKXAxPropertySet Controls(std::initializer_list<Properties> controls);
    // The same of controls made whole.
    static CKXAxPropertySet ControlsOf(std::vector<CKXAxPropertySet> controls);

    CKXAxView& View();
    CKXAxApplet& Applet(std::u16string_view name);
    CKXAxBusComp& Account();

    // Loads `html` as the body of the view frame and tells the view its layout has loaded.
    void LoadLayout(std::u16string_view html, std::u16string_view frameMap = u"");
    platform::Document& ViewDocument() const;
    // The inner HTML of the element of the view document with this id; "<none>" without such an element.
    std::string InnerHtml(std::u16string_view id) const;

    // The requests the engine got since the last call.
    std::vector<webengine::Request> TakeRequests();
    // The decoded "ZORIPS" of a request.
    static CKXAxPropertySet InputOf(const webengine::Request& request);

    platform::FakeClock clock{1'718'445'600'000, 0};
    platform::ScopedClock scopedClock{clock};
    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend{backend};
    testsupport::AssertRecorder asserts;
    testsupport::PageFixture page;
    ViewClientFactory factory;
    platform::ScopedClassRegistration localeClass;
    platform::ComPtr<FakeAppFace> face;
    platform::ComPtr<FakeAlerts> alerts;
    std::unique_ptr<CKXAxApp> app;

private:
    size_t seenRequests_ = 0;
};

}  // namespace views_test
