/*
 * Builds the running application the business data tests work on, and turns what it does into text
 * that tests can compare. The constructor registers the locale class and creates the application;
 * Start() must then run before BusObj() or Account(), because its two object infos are what give
 * the application its string cache, locale and business object. The helper functions compose those
 * infos as nested property sets, in which fields refer to their names and types by position in the
 * string cache. RecordingSink works apart from this: each notification becomes one line in a log
 * that the test owns. TakeRequests() and Errors() read back what reached the engine and what an
 * object reported.
 */
#include "bus_fixture.h"

#include "busdata/axlocale.h"
#include "busdata/axservice.h"
#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/iaxlocale.h"
#include "platform/base/text.h"

namespace busdata_test {

namespace {

// The application's string cache: field names, data types and currency-field links by index.
const CKXAtlStringArray kStringCache = {
    u"Id",          u"Name",      u"Amount",           u"Currency", u"ExchDate", u"Primary",
    u"Created",     u"text",      u"currency",         u"date",     u"bool",     u"Currency|ExchDate",
    u"utcdatetime", u"Name DESC", u"[Name] LIKE 'A*'",
};

// Start() registers each code with the text "<code>[%1]", so a message names its own code.
// Errors() relies on exactly that placeholder when it strips an unused one.
constexpr std::u16string_view kErrorCodes[] = {
    u"BCErrAtEOF",
    u"BCErrCantDelete",
    u"BCErrCantInsert",
    u"BCErrCantUpdate",
    u"BCErrInvalidFieldName",
    u"BCErrInvalidNtfyId",
    u"BCErrNoActiveRow",
    u"BCErrNoSuchField",
    u"BCErrNoSuchRowId",
    u"BCErrNoTotalsRow",
    u"LocaleErrStringToFormatted",
    u"LocaleErrFormattedToString",
};

std::string Flag(bool value) { return value ? "true" : "false"; }

// Name and type are positions in kStringCache written as decimal text, not the words themselves:
// "2" with "8" gives the field Amount of type currency. Inserting an entry in the middle of the
// cache therefore shifts the fields built in AccountInfo().
CKXAxPropertySet FieldInfo(std::u16string_view name, std::u16string_view type, Properties more = {}) {
    CKXAxPropertySet field = Set(u"f", more);
    field.SetProperty(u"n", name);
    field.SetProperty(u"t", type);
    return field;
}

// The values carry no field names, so they must stand in the order in which AccountInfo() adds the
// fields, with an empty string for a field that has no value.
CKXAxPropertySet RecordInfo(std::u16string_view type, const CKXAtlStringArray& values) {
    return Set(type, {{u"v", Encoded(values)}});
}

}  // namespace

std::u16string Encoded(const CKXAtlStringArray& items) {
    std::u16string text;
    CKXAxUtil::EncodeStringArray(items, text);
    return text;
}

namespace {

// Serves string arrays and records alike, since it needs only GetCount() and indexing. A null
// pointer gives "null" while an empty list gives "[]", so a log tells the two apart; two values
// give "[1-A|Alpha]".
template <typename Values>
std::string JoinedValues(const Values* record) {
    if (!record) return "null";
    std::string text;
    for (size_t i = 0; i < record->GetCount(); ++i)
        text += (i == 0 ? "" : "|") + platform::ToUtf8((*record)[i]);
    return "[" + text + "]";
}

}  // namespace

std::string Joined(const CKXAtlStringArray* record) { return JoinedValues(record); }

std::string Joined(const CKXAxRecord* record) { return JoinedValues(record); }

CKXAxPropertySet Set(std::u16string_view type, Properties properties) {
    CKXAxPropertySet set(type);
    for (const auto& [name, value] : properties)
        set.SetProperty(name, value);
    return set;
}

// ----- Factory -----

std::unique_ptr<IAxBusObj> BusClientFactory::CreateBusObj(CKXAxApp& app) {
    return std::make_unique<CKXAxBusObj>(app);
}

std::unique_ptr<IAxService> BusClientFactory::CreateService(CKXAxApp& app) {
    return std::make_unique<CKXAxService>(app);
}

IAxLocaleObject* BusClientFactory::GetLocaleObject(IAxLocale* locale) {
    return busdata::GetLocaleObject(locale);
}

// ----- Recording sink -----

void RecordingSink::Log(const std::string& call) {
    // The line is stored before the callback runs, so notifications that the callback itself sets
    // off appear after the one that caused them. Sinks given the same vector share one sequence,
    // told apart by their name prefix.
    m_log.push_back(m_name + " " + call);
    // Cuts "DeleteRecord(true,false)" down to "DeleteRecord". For a call without arguments find()
    // returns npos, and substr() then keeps the whole text.
    if (onCall) onCall(call.substr(0, call.find('(')));
}

void RecordingSink::NotifyDeleteRecord(bool bSetup, bool bUp) {
    Log("DeleteRecord(" + Flag(bSetup) + "," + Flag(bUp) + ")");
}

void RecordingSink::NotifyDeleteWorksetRows(int32_t index, int32_t count, const CKXAxRecord* removed) {
    Log("DeleteWorksetRows(" + std::to_string(index) + "," + std::to_string(count) + "," + Joined(removed) +
        ")");
}

void RecordingSink::NotifyGeneric(const std::u16string& type, const CKXAtlStringArray& args) {
    Log("Generic(" + platform::ToUtf8(type) + "," + Joined(&args) + ")");
}

void RecordingSink::NotifyInsertWorksetRow(int32_t index, const CKXAxRecord* record) {
    Log("InsertWorksetRow(" + std::to_string(index) + "," + Joined(record) + ")");
}

void RecordingSink::NotifyLongOperationProgress(const std::u16string& progress) {
    Log("LongOperationProgress(" + platform::ToUtf8(progress) + ")");
}

void RecordingSink::NotifyNewActiveField(const std::u16string& field) {
    Log("NewActiveField(" + platform::ToUtf8(field) + ")");
}

void RecordingSink::NotifyNewDataWorkset(const std::u16string& field) {
    Log("NewDataWorkset(" + platform::ToUtf8(field) + ")");
}

void RecordingSink::NotifyNewFieldData(const std::u16string& field) {
    Log("NewFieldData(" + platform::ToUtf8(field) + ")");
}

void RecordingSink::NotifyNewFieldQuerySpec(const std::u16string& field) {
    Log("NewFieldQuerySpec(" + platform::ToUtf8(field) + ")");
}

void RecordingSink::NotifyNewPrimary(const std::u16string& field) {
    Log("NewPrimary(" + platform::ToUtf8(field) + ")");
}

void RecordingSink::NotifyNewRecord(bool bInsertBefore) { Log("NewRecord(" + Flag(bInsertBefore) + ")"); }

void RecordingSink::NotifyNewSelection(bool bSelected) { Log("NewSelection(" + Flag(bSelected) + ")"); }

void RecordingSink::NotifyNewSelectionIds(const CKXAtlStringArray* selection) {
    Log("NewSelectionIds(" + Joined(selection) + ")");
}

void RecordingSink::NotifyScrollData(bool bUp) { Log("ScrollData(" + Flag(bUp) + ")"); }

void RecordingSink::NotifySelectionModeChange(bool bInMultiSelMode) {
    Log("SelectionModeChange(" + Flag(bInMultiSelMode) + ")");
}

void RecordingSink::NotifyStateChange(const std::u16string& state, int32_t value) {
    Log("StateChange(" + platform::ToUtf8(state) + "," + std::to_string(value) + ")");
}

void RecordingSink::NotifyTotalsChange(const std::u16string& type, const CKXAtlStringArray& pairs) {
    Log("TotalsChange(" + platform::ToUtf8(type) + "," + Joined(&pairs) + ")");
}

// ----- Fixture -----

BusDataTest::BusDataTest()
    : localeClass(CLSID_AxLocale, u"", [](const IID& iid, void** object) {
          // QueryInterface takes the reference that the caller keeps; this local pointer releases
          // its own when the lambda ends.
          platform::ComPtr<CKXAxLocale> locale;
          const HRESULT hr = CKXAxLocale::Create(&locale);
          return FAILED(hr) ? hr : locale->QueryInterface(iid, object);
      }) {
    // The application's attachment folder lies in the test's scratch folder.
    asserts.environment().Set(u"XDG_CACHE_HOME", platform::FromUtf8((asserts.folder() / "cache").string()));
    // Runs in the constructor body because the factory, page, face and alerts passed here are
    // members that must already exist.
    app = testsupport::CreatePageApp(factory, page, face, alerts);
}

// The application goes in the destructor body, while the members it was created with, and the
// scoped clock and backend, are still alive.
BusDataTest::~BusDataTest() { testsupport::DestroyPageApp(app); }

// The order matters: the string cache and locale go in first, then the message texts, and the
// business object last, since its fields point into the cache.
void BusDataTest::Start() {
    CKXAxPropertySet info(u"api");
    info.SetProperty(u"pu", PageUrl());
    info.SetProperty(u"ckn", u"KSID");
    info.SetProperty(u"_sn", u"S1");
    info.SetProperty(u"KRN", u"42");
    info.SetProperty(u"UC", u"0");
    info.SetProperty(u"vsf", u"_zor._zorshadow");
    info.AddNewChild()->SetType(u"sc");
    info.GetChild(0)->SetProperty(u"v", Encoded(kStringCache));
    CKXAxPropertySet* locale = info.AddNewChild();
    locale->SetType(u"nl");
    // The locale description is read here, so a test that wants a different one must change
    // localeData before calling Start(), as UnansweredCurrencyTest does with its currencies.
    locale->AddChild(localeData.ToObjectInfo());
    app->ProcessObjectInfo(info);
    for (std::u16string_view code : kErrorCodes)
        app->AddMessage(code, std::u16string(code) + u"[%1]");

    CKXAxPropertySet busObj = AccountInfo();
    app->ProcessObjectInfo(busObj);
    (void)TakeRequests();
    // With the start-up requests already taken, a test sees only the requests and reports it
    // causes itself. Counters kept in a test's own engine handlers still include the start-up.
    asserts.Clear();
}

// Works from the inside out, filling each set before adding it to its parent. The nesting that
// results is api, nbo, boi, nbc, bci, and within the last the field list and the record list.
CKXAxPropertySet BusDataTest::AccountInfo() const {
    CKXAxPropertySet fields(u"fl");
    fields.AddChild(FieldInfo(u"0", u"7"));
    fields.AddChild(FieldInfo(u"1", u"7"));
    // The "crf" value is a cache position too: entry 11 is "Currency|ExchDate", the two fields
    // that supply this amount's currency code and exchange date.
    fields.AddChild(FieldInfo(u"2", u"8", {{u"crf", u"11"}, {u"sc", u"2"}}));
    fields.AddChild(FieldInfo(u"3", u"7"));
    fields.AddChild(FieldInfo(u"4", u"9"));
    fields.AddChild(FieldInfo(u"5", u"10"));
    fields.AddChild(FieldInfo(u"6", u"12"));

    CKXAxPropertySet records = Set(u"rl", {{u"nmr", u"3"}, {u"inrk", u"1"}, {u"atr", u"0"}, {u"crnm", u"0"}});
    records.AddChild(
        RecordInfo(u"r", {u"1-A", u"Alpha", u"1234.5", u"USD", u"06/15/2024", u"Y", u"06/15/2024 10:20:30"}));
    records.AddChild(RecordInfo(u"r", {u"1-B", u"Beta", u"20", u"EUR", u"", u"N", u""}));
    // Has neither amount nor currency, which lets the display tests check that no currency carries
    // over from a row shown earlier.
    records.AddChild(RecordInfo(u"r", {u"1-C", u"Gamma", u"", u"", u"", u"N", u""}));

    CKXAxPropertySet busComp = Set(u"bci", {{u"n", u"Account"}});
    // This is the id that Account() looks the component up by; change both together.
    busComp.SetValue(u"1");
    busComp.AddChild(Set(u"rfl", {}));
    busComp.AddChild(fields);
    busComp.AddChild(records);

    CKXAxPropertySet newBusComp(u"nbc");
    newBusComp.AddChild(busComp);
    CKXAxPropertySet busObjInfo = Set(u"boi", {{u"n", u"Account BO"}});
    busObjInfo.SetValue(u"Z1");
    busObjInfo.AddChild(newBusComp);
    CKXAxPropertySet newBusObj(u"nbo");
    newBusObj.AddChild(busObjInfo);
    CKXAxPropertySet info(u"api");
    info.AddChild(newBusObj);
    return info;
}

// The cast holds because BusClientFactory::CreateBusObj() makes a CKXAxBusObj; a factory making
// another type would break it. A null pointer stays null through the cast, so the check after it
// still works, and the throw ends the test instead of returning a reference to nothing.
CKXAxBusObj& BusDataTest::BusObj() {
    auto* busObj = static_cast<CKXAxBusObj*>(app->GetBusObj(u""));
    if (!busObj) throw std::logic_error("the application has no business object");
    return *busObj;
}

CKXAxBusComp& BusDataTest::Account() {
    CKXAxBusComp* busComp = nullptr;
    if (!BusObj().GetBusCompByVarName(u"1", busComp)) throw std::logic_error("no component \"1\"");
    return *busComp;
}

// The engine returns its whole list, and seenRequests_ counts those handed out before. With 3 seen
// and 5 in the list, the first 3 are erased, 2 are returned and the count becomes 5. This needs a
// list that only grows; a shorter one would put the erase range past its end.
std::vector<webengine::Request> BusDataTest::TakeRequests() {
    std::vector<webengine::Request> requests = engine.Requests();
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(seenRequests_));
    seenRequests_ += requests.size();
    return requests;
}

// A failed decode marks the test as failed but still returns the set, because the ASSERT macros
// cannot be used in a function that returns a value.
CKXAxPropertySet BusDataTest::InputOf(const webengine::Request& request) {
    CKXAxPropertySet input;
    EXPECT_TRUE(input.DecodeFromString(request.Form(u"ZORIPS")));
    return input;
}

std::string BusDataTest::Utf8(std::u16string_view text) { return platform::ToUtf8(text); }

// A message whose parameter was filled in, such as "BCErrNoSuchField[Nope]", no longer contains
// "[%1]" and is kept whole. An object without errors gives an empty string, so tests can stream
// the result into any expectation.
std::string BusDataTest::Errors(const CKXAxObjectBase& object) {
    std::string text;
    for (size_t i = 0; i < object.GetErrorCount(); ++i) {
        std::string message = platform::ToUtf8(object.GetErrorMsg(static_cast<int>(i)));
        // A code recorded without a parameter keeps its placeholder.
        if (const size_t placeholder = message.find("[%1]"); placeholder != std::string::npos)
            message.erase(placeholder, 4);
        text += (text.empty() ? "" : "; ") + message;
    }
    return text;
}

}  // namespace busdata_test
