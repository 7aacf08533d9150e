// A business object in a running application: the application object talking to the stand-in web engine
// over loopback HTTP, the real locale loaded from the locale fixture's description, and a client factory
// that makes the real business object and services (the layers above the business data get small fakes).
// The business object "Account BO" (zone "Z1") holds the component "Account" (id "1") with the fields
//   0 Id, 1 Name, 2 Amount (currency, its code in Currency and its date in ExchDate), 3 Currency,
//   4 ExchDate (date), 5 Primary (bool), 6 Created (utcdatetime)
// and three records whose ids are "1-A", "1-B" and "1-C"; the first one is active.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/axapp.h"
#include "app/axclientfactory.h"
#include "app/iaxenvcheck.h"
#include "app/iaxhistmgr.h"
#include "app/iaxlayouthandler.h"
#include "app/iaxnavctrlmgr.h"
#include "app/iaxview.h"
#include "busdata/axbuscomp.h"
#include "busdata/axbusobj.h"
#include "busdata/axrecord.h"
#include "foundation/typelib/ikxapp.h"
#include "locale_fixture.h"
#include "platform/base/clock.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_object.h"
#include "platform/ui/headless.h"
#include "support/assert_recorder.h"
#include "support/page_app.h"
#include "support/page_fixture.h"
#include "support/web_engine_fixture.h"

namespace busdata_test {

using testsupport::FakeAlerts;
using testsupport::FakeAppFace;

// Makes the real business object and services; nothing of the view layer.
class BusClientFactory final : public IAxClientFactory {
public:
    std::unique_ptr<IAxView> CreateView(CKXAxApp&) override { return nullptr; }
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
    IAxLocaleObject* GetLocaleObject(IAxLocale* locale) override;
};

// A sink that writes every notification it hears into a shared log as "<name> <Method>(<arguments>)";
// records show in their string-array form, a missing record or list as "null".
class RecordingSink : public CKXAxBusCompNotify {
public:
    RecordingSink(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}

    void NotifyBeginNotifications() override { Log("BeginNotifications"); }
    void NotifyBeginQuery() override { Log("BeginQuery"); }
    void NotifyChangeSelection() override { Log("ChangeSelection"); }
    void NotifyDeleteRecord(bool bSetup, bool bUp) override;
    void NotifyDeleteWorksetRows(int32_t index, int32_t count, const CKXAxRecord* removed) override;
    void NotifyEndNotifications() override { Log("EndNotifications"); }
    void NotifyEndQuery() override { Log("EndQuery"); }
    void NotifyExecute() override { Log("Execute"); }
    void NotifyGeneric(const std::u16string& type, const CKXAtlStringArray& args) override;
    void NotifyInsertWorksetRow(int32_t index, const CKXAxRecord* record) override;
    void NotifyLongOperationProgress(const std::u16string& progress) override;
    void NotifyNewActiveField(const std::u16string& field) override;
    void NotifyNewActiveRow() override { Log("NewActiveRow"); }
    void NotifyNewData() override { Log("NewData"); }
    void NotifyNewDataWorkset(const std::u16string& field) override;
    void NotifyNewFieldData(const std::u16string& field) override;
    void NotifyNewFieldList() override { Log("NewFieldList"); }
    void NotifyNewFieldQuerySpec(const std::u16string& field) override;
    void NotifyNewPrimary(const std::u16string& field) override;
    void NotifyNewQuery() override { Log("NewQuery"); }
    void NotifyNewRecord(bool bInsertBefore) override;
    void NotifyNewRecordData() override { Log("NewRecordData"); }
    void NotifyNewRecordDataWorkset() override { Log("NewRecordDataWorkset"); }
    void NotifyNewSelection(bool bSelected) override;
    void NotifyNewSelectionIds(const CKXAtlStringArray* selection) override;
    void NotifyPageRefresh() override { Log("PageRefresh"); }
    void NotifyScrollData(bool bUp) override;
    void NotifyRecordChanged() override { Log("RecordChanged"); }
    void NotifySelectionModeChange(bool bInMultiSelMode) override;
    void NotifyStateChange(const std::u16string& state, int32_t value) override;
    void NotifyTotalsChange(const std::u16string& type, const CKXAtlStringArray& pairs) override;

    // Runs after each call has been logged, with the call's method name.
    std::function<void(const std::string&)> onCall;

private:
    void Log(const std::string& call);

    std::string m_name;
    std::vector<std::string>& m_log;
};

using Properties = std::initializer_list<std::pair<std::u16string, std::u16string>>;

// The string-array form of the items, as records and string lists travel.
std::u16string Encoded(const CKXAtlStringArray& items);
// A record as readable text: its values joined by "|".
std::string Joined(const CKXAtlStringArray* record);
std::string Joined(const CKXAxRecord* record);
// A property set with these properties, in the order given.
CKXAxPropertySet Set(std::u16string_view type, Properties properties);

class BusDataTest : public testsupport::WebEngineTest {
protected:
    BusDataTest();
    ~BusDataTest() override;

    // The application's first object info: session, string cache, locale and the view-shadow frame
    // "_zor._zorshadow"; then the business object.
    // Assertion reports made by the start-up of the application (which has no command manager here) are
    // dropped.
    void Start();
    // The "api" object info that creates the business object with the component "Account".
    CKXAxPropertySet AccountInfo() const;
    // The component "Account" of the started application.
    CKXAxBusComp& Account();
    CKXAxBusObj& BusObj();

    // The requests the engine got since the last call.
    std::vector<webengine::Request> TakeRequests();
    // The decoded "ZORIPS" of a request.
    static CKXAxPropertySet InputOf(const webengine::Request& request);
    static std::string Utf8(std::u16string_view text);
    // The object's error messages, newest first, joined by "; ". Every error code of the business data
    // layer has the localised text "<code>[%1]", so a message shows its parameter: "BCErrNoSuchField[Nope]",
    // or just "BCErrAtEOF" without one.
    static std::string Errors(const CKXAxObjectBase& object);

    platform::FakeClock clock{kNowMs, 0};
    platform::ScopedClock scopedClock{clock};
    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend{backend};
    testsupport::AssertRecorder asserts;
    testsupport::PageFixture page;
    BusClientFactory factory;
    platform::ScopedClassRegistration localeClass;
    LocaleData localeData;
    platform::ComPtr<FakeAppFace> face;
    platform::ComPtr<FakeAlerts> alerts;
    std::unique_ptr<CKXAxApp> app;

private:
    size_t seenRequests_ = 0;
};

}  // namespace busdata_test
