/*
 * Supplies typed values with profile entries, day and month names, time zones, currencies,
 * exchange rates, phone formats and localised texts, and converts values between internal and
 * display form. Data arrives in bulk through object info or is fetched on first use:
 * FetchLocaleData and the single queries go through AskService, which calls the host and remembers
 * questions that got no usable answer. GiveLocaleData stores a set and rebuilds the map derived
 * from it. A service call can re-enter the locale and replace its data, so callers look their data
 * up again after each question.
 */
#include "busdata/axlocale.h"

#include <cmath>
#include <string_view>
#include <utility>

#include "app/axapp.h"
#include "busdata/axcnv.h"
#include "busdata/axdatetime.h"
#include "busdata/axlocaleapphost.h"
#include "busdata/axlocalehost.h"
#include "busdata/axnumber.h"
#include "busdata/axphone.h"
#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/text.h"
#include "platform/com/call_hold.h"
#include "platform/com/dispatch_call.h"

// The locale constructed last. It is a plain pointer that owns nothing, and it becomes null when
// that locale is destroyed, even if an older one is still alive.
CKXAxLocale* g_pCurrentLocale = nullptr;

namespace {

// The profile of the default locale, US English.
constexpr std::pair<int, std::u16string_view> kDefaultProfile[] = {
    {CKXAxLocale::kProfileNumberFormat, u"#,##0.##"},
    {CKXAxLocale::kProfileIntegerFormat, u"#,##0"},
    {CKXAxLocale::kProfileDateTimeFormat, u"MM/DD/YYYY hh:mm:ss p"},
    {CKXAxLocale::kProfileDateFormat, u"MM/DD/YYYY"},
    {CKXAxLocale::kProfileTimeFormat, u"hh:mm:ss p"},
    {CKXAxLocale::kProfileTimeNoSecFormat, u"hh:mm p"},
    {CKXAxLocale::kProfileCurrencyFormat, u"$#,##0.00"},
    {CKXAxLocale::kProfilePhonePrefix, u"+ "},
    {CKXAxLocale::kProfilePhoneExtension, u" x"},
    {CKXAxLocale::kProfileNumberScale, u"2"},
    {CKXAxLocale::kProfileNumberSeparator, u","},
    {CKXAxLocale::kProfileNumberDecimal, u"."},
    {CKXAxLocale::kProfileDateSeparator, u"/"},
    {CKXAxLocale::kProfileTimeSeparator, u":"},
    {CKXAxLocale::kProfileTimeAM, u"AM"},
    {CKXAxLocale::kProfileTimePM, u"PM"},
    {CKXAxLocale::kProfilePhoneCountry, u"+1"},
    {CKXAxLocale::kProfileCurrencySeparator, u","},
    {CKXAxLocale::kProfileCurrencyDecimal, u"."},
};

// A null set reads like an empty one, so the getters can pass a set that has not been loaded
// without testing it first.
std::u16string PropertyOf(const CKXAxPropertySet* set, std::u16string_view name) {
    return set ? set->GetPropertyOrEmpty(name) : std::u16string();
}

}  // namespace

CKXAxLocale::CKXAxLocale() { g_pCurrentLocale = this; }

void CKXAxLocale::SetHost(IAxLocaleHost* host) {
    // Questions the previous host left unanswered are opened again, since the new one may know the
    // answer. Data already loaded is kept.
    m_pApp = host;
    for (auto& [method, question] : m_serviceQuestions)
        question.unansweredIn.reset();
}

void CKXAxLocale::SetApp(CKXAxApp* app) {
    // The adapter is owned here and m_pApp only points to it, so SetHost must follow at once:
    // until then m_pApp still points to the adapter that was just replaced. A null application
    // leaves the locale without a host, and it then works from loaded data and defaults.
    m_pAppHost = app ? std::make_unique<busdata::AppLocaleHost>(*app) : nullptr;
    SetHost(m_pAppHost.get());
}

HRESULT CKXAxLocale::Create(platform::ComPtr<CKXAxLocale>* locale) {
    return platform::CreateComObject(locale);
}

CKXAxLocale::~CKXAxLocale() {
    // Typed values must never reach a locale that is gone.
    if (g_pCurrentLocale == this) g_pCurrentLocale = nullptr;
}

CKXAxLocale* CKXAxLocale::GetCurrent() { return g_pCurrentLocale; }

// --- Loading ------------------------------------------------------------------------------------------

namespace {

// The service method that gives each kind of set, which is also the type of its child in object info.
constexpr std::u16string_view kDataSetMethods[] = {u"Profile",         u"DayOfWeek",       u"Month",
                                                   u"GetPhoneFormats", u"GetCurrencyData", u"GetLocalString"};

bool HoldsAnything(const CKXAxPropertySet& set) {
    return set.GetPropertyCount() > 0 || set.GetChildCount() > 0;
}

// A currency record from a child of the currency list; null when it lacks what a record needs.
std::unique_ptr<CKXAxCurrencyInfo> ReadCurrency(const CKXAxPropertySet& child) {
    std::u16string symbol;
    std::u16string stdScale;
    std::u16string extScale;
    std::u16string minAcctUnit;
    // Only the symbol has to be non-empty; the two scales and the accounting unit just have to be
    // present. The euro flag is optional and is false when absent.
    if (!child.GetProperty(u"symbol", symbol) || symbol.empty() ||
        !child.GetProperty(u"stdScale", stdScale) || !child.GetProperty(u"extScale", extScale) ||
        !child.GetProperty(u"minAcctUnit", minAcctUnit)) {
        return nullptr;
    }
    auto info = std::make_unique<CKXAxCurrencyInfo>();
    info->symbol = symbol;
    info->stdScale = busdata::WideToLong(stdScale);
    info->extScale = busdata::WideToLong(extScale);
    info->minAcctUnit = busdata::WideToDouble(minAcctUnit);
    std::u16string euro;
    info->bEuro = child.GetProperty(u"bEuro", euro) && busdata::WideToLong(euro) != 0;
    return info;
}

// A currency list that names its currency and holds a currency record.
bool HoldsCurrency(const CKXAxPropertySet& list) {
    std::u16string currency;
    if (!list.GetProperty(u"currency", currency)) return false;
    for (int i = 0; i < list.GetChildCount(); ++i) {
        if (ReadCurrency(*list.GetConstChild(i))) return true;
    }
    return false;
}

}  // namespace

// Returns the owning pointer by reference, so that a caller can both test whether the set is
// loaded and replace it.
std::unique_ptr<CKXAxPropertySet>& CKXAxLocale::SetOf(DataSet kind) {
    switch (kind) {
        case DataSet::Profile:
            return m_pProfile;
        case DataSet::DayOfWeek:
            return m_pDayOfWeek;
        case DataSet::Month:
            return m_pMonth;
        case DataSet::PhoneFormats:
            return m_pPhoneFormats;
        case DataSet::CurrencyData:
            return m_pCurrencyData;
        case DataSet::LocalStrings:
            break;
    }
    return m_pLocalStrings;
}

// One raw call to the locale service, with no memory of earlier failures; AskService adds that. No
// host, a failed call and a reply without a "ResultSet" child all give null.
std::unique_ptr<CKXAxPropertySet> CKXAxLocale::CallService(std::u16string_view method,
                                                           CKXAxPropertySet& input) {
    if (!m_pApp) return nullptr;
    input.SetProperty(u"ZORJI", u"false");
    CKXAxPropertySet output;
    if (!m_pApp->InvokeServiceMethod(kServiceName, method, input, output)) return nullptr;
    const int index = output.FindChildByType(u"ResultSet", 0);
    if (index < 0) return nullptr;
    // The child belongs to the local output set, which dies on return, so the caller gets a copy
    // of its own.
    return std::make_unique<CKXAxPropertySet>(*output.GetConstChild(index));
}

// The gate for service calls. The question text is the key under which a failure is remembered,
// and it may leave out details the input carries, such as a date. Null is returned without a call
// when the same question is already out, which stops a reply from asking it recursively, or when
// it went unanswered in the current reply period. An answer that the usable test rejects counts as
// unanswered.
std::unique_ptr<CKXAxPropertySet> CKXAxLocale::AskService(std::u16string_view question,
                                                          std::u16string_view method, CKXAxPropertySet& input,
                                                          Usable usable) {
    if (!m_pApp) return nullptr;
    ServiceQuestion& asked = QuestionOf(question);
    if (asked.asking || asked.unansweredIn == ReplyPeriod()) return nullptr;

    // The reply may let the application, and with it the locale, go.
    const platform::CallHold hold(this);
    // The question is out for the call, and back on every road out of it.
    struct Out {
        Out(ServiceQuestion& question, int& questionsOut)
            : m_question(question), m_questionsOut(questionsOut) {
            m_question.asking = true;
            ++m_questionsOut;
        }
        ~Out() {
            m_question.asking = false;
            --m_questionsOut;
        }
        ServiceQuestion& m_question;
        int& m_questionsOut;
    };
    std::unique_ptr<CKXAxPropertySet> answer;
    {
        const Out out(asked, m_questionsOut);
        answer = CallService(method, input);
    }
    // What came in while the locale's questions were out were their replies: no other reply.
    if (m_questionsOut == 0 && m_pApp) m_periodMark = m_pApp->GetReplyMark();
    if (answer && usable(*answer)) return answer;
    // m_replyPeriod is read directly rather than through ReplyPeriod, so the failure is filed
    // under the period in which the question was asked.
    asked.unansweredIn = m_replyPeriod;
    return nullptr;
}

// Turns the host's reply mark into a counter that rises when a reply from elsewhere has come in.
// While a question is out the counter stands still, because a changed mark may then be the
// locale's own doing.
uint64_t CKXAxLocale::ReplyPeriod() {
    if (m_questionsOut > 0) return m_replyPeriod;
    const std::u16string mark = m_pApp ? m_pApp->GetReplyMark() : std::u16string();
    if (mark != m_periodMark) {
        m_periodMark = mark;
        ++m_replyPeriod;
    }
    return m_replyPeriod;
}

// Finds or creates the memory of a question. AskService keeps the returned reference across the
// service call, during which nested questions may come through here; that is why pruning must skip
// the entries being asked. If every entry is being asked, nothing is dropped and the map grows
// past the bound.
CKXAxLocale::ServiceQuestion& CKXAxLocale::QuestionOf(std::u16string_view question) {
    auto found = m_serviceQuestions.find(question);
    if (found != m_serviceQuestions.end()) return found->second;
    // Questions about zones and currencies are as many as the names typed or scripted: past the bound, what
    // is remembered of the others goes, and each may be asked once more. A question being asked stays.
    if (m_serviceQuestions.size() >= kMaxServiceQuestions)
        std::erase_if(m_serviceQuestions, [](const auto& entry) { return !entry.second.asking; });
    return m_serviceQuestions.emplace(std::u16string(question), ServiceQuestion{}).first->second;
}

// Loads a set on first use. On failure the pointer stays null, so later calls try again, but
// AskService lets the call through only in a new reply period.
void CKXAxLocale::FetchLocaleData(DataSet kind) {
    if (SetOf(kind)) return;
    const std::u16string_view method = kDataSetMethods[static_cast<size_t>(kind)];
    CKXAxPropertySet input;
    const std::unique_ptr<CKXAxPropertySet> answer =
        AskService(method, method, input, kind == DataSet::CurrencyData ? &HoldsCurrency : &HoldsAnything);
    // The set is tested a second time because the reply may have delivered it through object info;
    // the one already stored then wins, and the maps built from it stay valid.
    if (answer && !SetOf(kind)) GiveLocaleData(kind, *answer);
}

// Stores a copy in place of any earlier set of the kind, then rebuilds what is derived from it.
// The set must be stored first, since the two Build methods read the member and not the argument.
// Replacing the currency list destroys the records that GetCurrencyData has handed out.
void CKXAxLocale::GiveLocaleData(DataSet kind, const CKXAxPropertySet& set) {
    SetOf(kind) = std::make_unique<CKXAxPropertySet>(set);
    switch (kind) {
        case DataSet::CurrencyData:
            BuildCurrencyMap();
            break;
        case DataSet::PhoneFormats:
            BuildPhoneFormatMap();
            break;
        case DataSet::LocalStrings: {
            // Texts the page gave or the client added stay beside the new ones.
            std::u16string name;
            std::u16string value;
            CKXAxPropertySet::Position position;
            for (bool first = true; set.GetNextProperty(first, name, value, position); first = false)
                m_localStringMap.Set(name, value);
            break;
        }
        case DataSet::Profile:
        case DataSet::DayOfWeek:
        case DataSet::Month:
            break;
    }
}

void CKXAxLocale::ProcessObjectInfo(const CKXAxPropertySet& set) {
    if (set.GetType() != u"li") {
        KX_ASSERT_FAILED();
        return;
    }
    LoadLocaleInfo(set);
    // The bulk load counts as done whichever children came. Sets that were not among them are
    // fetched one by one when first needed.
    m_bNeedLoad = 0;
}

void CKXAxLocale::LoadLocaleInfo(const CKXAxPropertySet& set) {
    for (int i = 0; i < set.GetChildCount(); ++i) {
        const CKXAxPropertySet& child = *set.GetConstChild(i);
        const std::u16string type = child.GetType();
        for (size_t kind = 0; kind < std::size(kDataSetMethods); ++kind) {
            // Unlike FetchLocaleData, this replaces a set that is already there: what is sent in
            // bulk takes precedence.
            if (type == kDataSetMethods[kind]) GiveLocaleData(static_cast<DataSet>(kind), child);
        }
        // Assigning to the optional marks the zone text as known even when it is empty, and
        // ZoneText then no longer asks the service for it.
        if (type == u"GetTimeZoneList")
            m_timeZoneList = PropertyOf(&child, u"TimeZoneList");
        else if (type == u"GetTimeZoneName")
            m_timeZoneName = PropertyOf(&child, u"TimeZoneName");
    }
}

// Called at the start of each conversion. It loads the bulk data if nothing has yet and resets the
// error code to "OK" on every call, loaded or not. A failed load is not reported: the result is
// S_OK, and m_bNeedLoad stays set so that a later call can try again.
HRESULT CKXAxLocale::PreLoadLocale() {
    if (m_bNeedLoad) {
        CKXAxPropertySet input;
        const std::unique_ptr<CKXAxPropertySet> answer =
            AskService(u"PreLoadLocale", u"PreLoadLocale", input,
                       [](const CKXAxPropertySet& locale) { return locale.GetChildCount() > 0; });
        // Object info that came meanwhile loaded it already.
        if (answer && m_bNeedLoad) {
            LoadLocaleInfo(*answer);
            m_bNeedLoad = 0;
        }
    }
    m_errorCode = u"OK";
    return S_OK;
}

HRESULT CKXAxLocale::InitLocale(const BSTR& localeInfo) {
    if (!m_bNeedLoad) return S_OK;
    CKXAxPropertySet set;
    // A text that does not decode loads nothing, so the locale can still be loaded later.
    if (!set.DecodeFromString(localeInfo.Text())) return S_OK;
    LoadLocaleInfo(set);
    m_bNeedLoad = 0;
    return S_OK;
}

// --- Conversions --------------------------------------------------------------------------------------

namespace {

enum class DataTypeKind { None, Phone, Bool, DateTime, Date, Time, UtcDateTime, Number, Integer, Currency };

// The kind a type name (any case) names. Every field's display value asks this, most of them for a text
// field that has none: a name is compared only with the names of its length.
DataTypeKind KindOfDataType(std::u16string_view name) {
    using platform::EqualsNoCase;
    switch (name.size()) {
        case 4:
            if (EqualsNoCase(name, u"Bool")) return DataTypeKind::Bool;
            if (EqualsNoCase(name, u"Date")) return DataTypeKind::Date;
            if (EqualsNoCase(name, u"Time")) return DataTypeKind::Time;
            break;
        case 5:
            if (EqualsNoCase(name, u"Phone")) return DataTypeKind::Phone;
            break;
        case 6:
            if (EqualsNoCase(name, u"Number")) return DataTypeKind::Number;
            break;
        case 7:
            if (EqualsNoCase(name, u"Integer")) return DataTypeKind::Integer;
            break;
        case 8:
            if (EqualsNoCase(name, u"DateTime")) return DataTypeKind::DateTime;
            if (EqualsNoCase(name, u"Currency")) return DataTypeKind::Currency;
            break;
        case 11:
            if (EqualsNoCase(name, u"UtcDateTime")) return DataTypeKind::UtcDateTime;
            break;
        default:
            break;
    }
    return DataTypeKind::None;
}

}  // namespace

// Creates an empty value of the named type, or null for an unknown or empty name, which the
// converters take to mean that the text needs no conversion.
std::unique_ptr<CKXAxDataType> CKXAxLocale::CreateDataType(std::u16string_view typeName) {
    std::unique_ptr<CKXAxDataType> value;
    // A second, non-owning view of the same object, set for the kinds that carry a date so that
    // the day check can be applied once after the switch. A plain time leaves it null.
    CKXAxDateTime* dated = nullptr;
    switch (KindOfDataType(typeName)) {
        case DataTypeKind::Phone:
            value = std::make_unique<CKXAxPhone>();
            break;
        case DataTypeKind::Bool:
            value = std::make_unique<CKXAxBool>();
            break;
        case DataTypeKind::DateTime: {
            auto dateTime = std::make_unique<CKXAxDateTime>();
            dated = dateTime.get();
            value = std::move(dateTime);
            break;
        }
        case DataTypeKind::Date: {
            auto date = std::make_unique<CKXAxDate>();
            dated = date.get();
            value = std::move(date);
            break;
        }
        case DataTypeKind::Time:
            value = std::make_unique<CKXAxTime>();
            break;
        case DataTypeKind::UtcDateTime: {
            auto utc = std::make_unique<CKXAxUtcDateTime>();
            dated = utc.get();
            value = std::move(utc);
            break;
        }
        case DataTypeKind::Number:
            value = std::make_unique<CKXAxNumber>();
            break;
        case DataTypeKind::Integer:
            value = std::make_unique<CKXAxInteger>();
            break;
        case DataTypeKind::Currency: {
            auto currency = std::make_unique<CKXAxCurrency>();
            // Currency code and exchange date are state of the locale, not arguments, so they must
            // be set before the conversion that needs them. The date is read in its internal form.
            if (!m_currCode.empty()) currency->SetCurrencyCode(m_currCode);
            if (!m_exchDate.empty()) currency->GetExchangeDate().FromString(m_exchDate);
            value = std::move(currency);
            break;
        }
        case DataTypeKind::None:
            break;
    }
    if (dated) dated->SetDayCheck(GetDayCheck());
    return value;
}

void CKXAxLocale::EndConversion(const CKXAxDataType& typed, std::u16string_view errorCode) {
    // Set last: the conversion may have asked the web engine for locale data, and the reply may have shown
    // other values, each with an outcome of its own.
    m_errorCode = typed.GetStatus() != 0 ? errorCode : u"OK";
}

// Goes from internal text to display text. The preload comes first because it resets the error
// code that EndConversion sets at the end. A text of no known type is returned unchanged.
std::u16string CKXAxLocale::ConvertStringToFormatted(std::u16string_view type, std::u16string_view value,
                                                     std::u16string_view format) {
    PreLoadLocale();
    std::unique_ptr<CKXAxDataType> typed = CreateDataType(type);
    if (!typed) return std::u16string(value);
    std::u16string display;
    // Format may write the expanded pattern back into its argument, so it works on a copy.
    std::u16string displayFormat(format);
    typed->FromString(value);
    typed->Format(display, displayFormat);
    EndConversion(*typed, u"LocaleErrStringToFormatted");
    return display;
}

// The way back: the typed text is parsed against the pattern, and the value then writes its
// internal form. A text that does not parse shows in the error code, so callers should read that
// and not just the result.
std::u16string CKXAxLocale::ConvertFormattedToString(std::u16string_view type, std::u16string_view value,
                                                     std::u16string_view format) {
    PreLoadLocale();
    std::unique_ptr<CKXAxDataType> typed = CreateDataType(type);
    if (!typed) return std::u16string(value);
    std::u16string internal;
    std::u16string displayFormat(format);
    typed->Parse(value, displayFormat);
    typed->ToString(internal);
    EndConversion(*typed, u"LocaleErrFormattedToString");
    return internal;
}

std::u16string CKXAxLocale::ConvertDateTimeString(std::u16string_view value, std::u16string_view formatIn,
                                                  std::u16string_view formatOut) {
    PreLoadLocale();
    // This conversion reports nothing: what it runs on the way leaves the code as the preload set it.
    const std::u16string errorCode = m_errorCode;
    // The result is used without a null test because "DateTime" is one of the names CreateDataType
    // knows.
    std::unique_ptr<CKXAxDataType> typed = CreateDataType(u"DateTime");
    std::u16string inFormat(formatIn);
    std::u16string outFormat(formatOut);
    std::u16string result;
    typed->Parse(value, inFormat);
    typed->Format(result, outFormat);
    m_errorCode = errorCode;
    return result;
}

// --- Profile and names --------------------------------------------------------------------------------

std::u16string CKXAxLocale::GetProfileValue(int id) {
    FetchLocaleData(DataSet::Profile);
    if (m_pProfile) return PropertyOf(m_pProfile.get(), platform::ToU16(id));
    // Until the web engine gives a profile, values are shown and read in the default one rather than
    // with no format, separators or patterns at all.
    for (const auto& [entry, value] : kDefaultProfile) {
        if (entry == id) return std::u16string(value);
    }
    return std::u16string();
}

int CKXAxLocale::GetNumberScale() {
    const std::u16string scale = GetProfileValue(kProfileNumberScale);
    // The default profile has a scale, so the fallback to 2 is for a loaded profile that lacks the
    // entry or has it empty.
    return scale.empty() ? 2 : busdata::WideToLong(scale);
}

// Names are stored under "day:kind", so day 0 of kind 1 is read from the key "0:1". There are no
// built-in names: the result is empty while the set is not loaded.
std::u16string CKXAxLocale::GetDayName(int day, int kind) {
    FetchLocaleData(DataSet::DayOfWeek);
    return PropertyOf(m_pDayOfWeek.get(), platform::ToU16(day) + u":" + platform::ToU16(kind));
}

// The key is the month and a form digit: month 3 is read from "3:1" for the short name and from
// "3:0" for the long one.
std::u16string CKXAxLocale::GetMonthName(int month, bool shortName) {
    FetchLocaleData(DataSet::Month);
    return PropertyOf(m_pMonth.get(), platform::ToU16(month) + (shortName ? u":1" : u":0"));
}

// A temporary value is passed just for its kind, which decides the default pattern that GetFormat
// reports.
std::u16string CKXAxLocale::GetDateFormatString() { return KeptFormat(m_dateFormat, CKXAxDate()); }

std::u16string CKXAxLocale::GetTimeFormatString() { return KeptFormat(m_timeFormat, CKXAxTime()); }

// Kept once the web engine's profile gave it: a format of the default profile gives way to the engine's
// when it comes.
std::u16string CKXAxLocale::KeptFormat(std::u16string& kept, const CKXAxDateTime& kind) {
    if (!kept.empty()) return kept;
    PreLoadLocale();
    std::u16string format;
    kind.GetFormat(format);
    if (m_pProfile) kept = format;
    return format;
}

// --- Time zones ---------------------------------------------------------------------------------------

std::u16string CKXAxLocale::ZoneText(std::optional<std::u16string>& kept, std::u16string_view method,
                                     std::u16string_view property, Usable usable) {
    if (!kept) {
        CKXAxPropertySet input;
        const std::unique_ptr<CKXAxPropertySet> answer = AskService(method, method, input, usable);
        if (answer && !kept) kept = PropertyOf(answer.get(), property);
    }
    return kept.value_or(u"");
}

std::u16string CKXAxLocale::GetTimeZoneListText() {
    return ZoneText(m_timeZoneList, u"GetTimeZoneList", u"TimeZoneList", [](const CKXAxPropertySet& answer) {
        return !answer.GetPropertyView(u"TimeZoneList").empty();
    });
}

std::u16string CKXAxLocale::GetTimeZoneNameText() {
    return ZoneText(m_timeZoneName, u"GetTimeZoneName", u"TimeZoneName", [](const CKXAxPropertySet& answer) {
        return !answer.GetPropertyView(u"TimeZoneName").empty();
    });
}

// On success the offset is also kept in m_utcOffset; on failure that member keeps the last good
// value, so callers must go by the returned optional.
std::optional<int> CKXAxLocale::QueryUtcOffset(std::u16string_view timeZoneName, bool local,
                                               std::u16string_view timeStamp) {
    CKXAxPropertySet input;
    input.SetProperty(u"TimeZoneName", timeZoneName);
    input.SetProperty(u"bLocal", local ? u"1" : u"0");
    input.SetProperty(u"TimeStamp", timeStamp);
    // A missing answer is no offset: the previous one belongs to another zone or moment. A zone the
    // service does not answer for is asked about again only after another reply, at whatever moment. No
    // zone is a day or more from UTC: an offset out there (up to the ends of the 32-bit range, whose lowest
    // has no negative) is no answer either.
    const std::u16string question =
        std::u16string(u"GetUtcOffset\n") + (local ? u"1\n" : u"0\n") + std::u16string(timeZoneName);
    const std::unique_ptr<CKXAxPropertySet> result =
        AskService(question, u"GetUtcOffset", input, [](const CKXAxPropertySet& answer) {
            constexpr int kMinutesPerDay = 24 * 60;
            const std::optional<int32_t> offset = platform::ParseInt32(answer.GetPropertyView(u"UtcOffset"));
            // The accepted range is -1439 to 1439 minutes.
            return offset && *offset > -kMinutesPerDay && *offset < kMinutesPerDay;
        });
    if (!result) return std::nullopt;
    // The second parse can be dereferenced untested because the usable test has already parsed the
    // same text.
    m_utcOffset = *platform::ParseInt32(result->GetPropertyView(u"UtcOffset"));
    return m_utcOffset;
}

// --- Currencies ---------------------------------------------------------------------------------------

void CKXAxLocale::BuildCurrencyMap() {
    // Emptied before anything is read, so that a new list without a currency name does not leave
    // the old records in use. The exchange rates cached inside the records go with them.
    m_currencyMap = {};
    m_currency.clear();
    // A list that does not name its currency holds no record the client uses.
    if (!m_pCurrencyData->GetProperty(u"currency", m_currency)) return;
    for (int i = 0; i < m_pCurrencyData->GetChildCount(); ++i) {
        const CKXAxPropertySet& child = *m_pCurrencyData->GetConstChild(i);
        if (std::unique_ptr<CKXAxCurrencyInfo> info = ReadCurrency(child))
            m_currencyMap.Set(PropertyOf(&child, u"code"), std::move(info));
    }
}

// The record stays owned by the map and lives until the next currency list arrives, so do not keep
// the pointer across anything that may ask the service. An unknown code gives null.
CKXAxCurrencyInfo* CKXAxLocale::GetCurrencyData(std::u16string_view code) {
    FetchLocaleData(DataSet::CurrencyData);
    std::unique_ptr<CKXAxCurrencyInfo>* info = m_currencyMap.Find(code);
    return info ? info->get() : nullptr;
}

std::u16string CKXAxLocale::GetCurrencyListText() {
    FetchLocaleData(DataSet::CurrencyData);
    std::u16string text;
    if (m_pCurrencyData) m_pCurrencyData->EncodeAsString(text, false);
    return text;
}

std::u16string CKXAxLocale::GetFunctionalCurrencyCode() {
    FetchLocaleData(DataSet::CurrencyData);
    return PropertyOf(m_pCurrencyData.get(), u"currencyCode");
}

// Returns the rate for the given day, or for today when the date is missing or null. The result is
// 1.0 for an empty code, for equal codes in any case, for a source currency not in the list and
// when the service has no rate, so 1.0 does not prove that a rate was found.
double CKXAxLocale::GetExchangeRate(std::u16string_view from, std::u16string_view to, const CKXAxDate* date) {
    if (from.empty() || to.empty() || platform::EqualsNoCase(from, to) || !GetCurrencyData(from)) return 1.0;
    CKXAxDate day;
    if (date && !date->IsNull())
        day = *date;
    else
        day.SetNow();
    const int julianDay = day.GetJulianDay();

    // The currency's record, found again after each question: the reply may give a new currency list.
    auto rates = [&]() -> std::vector<CKXAxRateRange>* {
        CKXAxCurrencyInfo* info = GetCurrencyData(from);
        if (!info) return nullptr;
        std::vector<CKXAxRateRange>* list = info->rateCache.Find(to);
        // A pair asked for the first time gets an empty list, so null here means only that the
        // source currency is no longer known.
        return list ? list : &info->rateCache.Set(to, {});
    };
    if (const std::vector<CKXAxRateRange>* known = rates()) {
        for (const CKXAxRateRange& range : *known) {
            // Both ends belong to the range, and the first range that fits wins.
            if (range.startDay <= julianDay && julianDay <= range.endDay) return range.rate;
        }
    }

    CKXAxPropertySet input;
    std::u16string dateText;
    day.ToString(dateText);
    input.SetProperty(u"from", from);
    input.SetProperty(u"to", to);
    input.SetProperty(u"date", dateText);
    // A pair the service gives no rate for is asked about again only after another reply, for any day.
    const std::u16string question = u"GetExchangeRate\n" + std::u16string(from) + u"\n" + std::u16string(to);
    const std::unique_ptr<CKXAxPropertySet> result =
        AskService(question, u"GetExchangeRate", input, [](const CKXAxPropertySet& answer) {
            const std::u16string_view rate = answer.GetPropertyView(u"rate");
            // Infinity and NaN are turned away so that they cannot spread into converted amounts.
            return !rate.empty() && std::isfinite(busdata::WideToDouble(rate));
        });
    if (!result) return 1.0;
    const double rate = busdata::WideToDouble(result->GetPropertyView(u"rate"));

    std::u16string firstDay;
    std::vector<CKXAxRateRange>* list = rates();
    // The rate is known to hold from "date1" up to the day asked for, but not beyond it. If day
    // 150 is asked for and the rate began on day 140, the range 140 to 150 is cached: day 145 is
    // then answered here, while day 151 goes to the service. Without a valid start day the rate is
    // returned but not cached.
    if (list && result->GetProperty(u"date1", firstDay)) {
        CKXAxDate start;
        start.FromString(firstDay);
        if (start.GetStatus() == 0 && !start.IsNull()) {
            auto at = list->begin();
            // Keeps the list in rising order of last day: with ranges ending on days 100 and 200,
            // one ending on day 150 goes between them.
            while (at != list->end() && at->endDay <= julianDay)
                ++at;
            list->insert(at, CKXAxRateRange{start.GetJulianDay(), julianDay, rate});
        }
    }
    return rate;
}

// --- Phone numbers ------------------------------------------------------------------------------------

void CKXAxLocale::BuildPhoneFormatMap() {
    m_phoneFormatMap = {};
    // The longest code is reset with the map, since it bounds the prefix search in
    // FindPhoneFormat; too small a value would make long codes unfindable.
    m_maxCountryCodeLen = 0;
    std::u16string name;
    std::u16string value;
    CKXAxPropertySet::Position position;
    for (bool first = true; m_pPhoneFormats->GetNextProperty(first, name, value, position); first = false) {
        m_phoneFormatMap.Set(name, value);
        m_maxCountryCodeLen = std::max(m_maxCountryCodeLen, static_cast<int>(name.size()));
    }
}

// Splits a phone text into country code and the rest, and returns the rest. With "+44" in the map,
// "+441234" gives country "+44" and returns "1234". A text without "+" is returned whole, with the
// default country and its format if the map has it. With an unknown code the text also comes back
// whole, but country and format stay empty.
std::u16string CKXAxLocale::FindPhoneFormat(std::u16string_view text, std::u16string& country,
                                            std::u16string& format) {
    FetchLocaleData(DataSet::PhoneFormats);
    country.clear();
    format.clear();
    if (text.empty()) return std::u16string(text);
    if (text[0] == u'+') {
        // The shortest code that matches wins.
        const size_t longest = std::min(static_cast<size_t>(m_maxCountryCodeLen), text.size());
        // The search starts at length 2 because the keys include the plus sign. If both "+1" and
        // "+1242" are in the map, "+1242555" is split after "+1".
        for (size_t length = 2; length <= longest; ++length) {
            if (const std::u16string* found = m_phoneFormatMap.Find(text.substr(0, length))) {
                country = text.substr(0, length);
                format = *found;
                return std::u16string(text.substr(length));
            }
        }
        return std::u16string(text);
    }
    const std::u16string defaultCountry = GetProfileValue(kProfilePhoneCountry);
    if (const std::u16string* found = m_phoneFormatMap.Find(defaultCountry)) {
        country = defaultCountry;
        format = *found;
    }
    return std::u16string(text);
}

// Without a host this answers false, as do the day check and the UI property lookup below.
bool CKXAxLocale::IsPhoneLeadingZeroAllowed(std::u16string_view countryCode) {
    return m_pApp && m_pApp->IsPhoneLeadingZeroAllowed(countryCode);
}

bool CKXAxLocale::GetDayCheck() { return m_pApp && m_pApp->GetDayCheck(); }

bool CKXAxLocale::GetUIProperty(std::u16string_view name, std::u16string& value) {
    return m_pApp && m_pApp->GetUIProperty(name, value);
}

// --- Localised texts ----------------------------------------------------------------------------------

std::u16string CKXAxLocale::LookupLocalString(std::u16string_view key) {
    FetchLocaleData(DataSet::LocalStrings);
    std::u16string text;
    if (const std::u16string* known = m_localStringMap.Find(key)) {
        text = *known;
    } else if (LoadLocalizedStr(key, text)) {
        m_localStringMap.Set(key, text);
    }
    // A message of the client's own that neither the web engine nor the page gives (its message script did
    // not load, or lacks the key) is the client's own text: never an empty box, on whatever road it is
    // asked for. It is not kept, so that the page's text comes first once it can give one.
    if (text.empty()) text = CKXAxApp::ClientText(key);
    return text;
}

void CKXAxLocale::AddLocalString(std::u16string_view key, std::u16string_view text) {
    // The assertion only reports a duplicate key; the text is passed to the map either way. Texts
    // not yet fetched from the service are not seen by this test.
    KX_ASSERT_MSG(
        m_localStringMap.Find(key) == nullptr,
        u"CKXAxLocale::AddLocalString - the message with key " + std::u16string(key) + u"' already exists.");
    m_localStringMap.Set(key, std::u16string(text));
}

bool CKXAxLocale::LoadLocalizedStr(std::u16string_view key, std::u16string& text) {
    // Cleared first so that every failing path leaves the text empty, which is what
    // LookupLocalString tests before it falls back on the built-in text.
    text.clear();
    platform::ComPtr<IDispatch> script;
    const AxFrameLookup lookup =
        m_pApp ? m_pApp->GetFrameScript(u"top._zor._zorapp", script) : AxFrameLookup::NoTopWindow;
    switch (lookup) {
        case AxFrameLookup::NoTopWindow:
            KX_ASSERT_FAILED_MSG(u"CKXAxLocale::LoadLocalizedStr - App.GetTopWindow() failed.");
            return false;
        case AxFrameLookup::NoFrame:
            KX_ASSERT_FAILED_MSG(u"CKXAxLocale::LoadLocalizedStr - Unable to get frame top._zor._zorapp.");
            return false;
        case AxFrameLookup::NoDispatch:
            KX_ASSERT_FAILED_MSG(
                u"CKXAxLocale::LoadLocalizedStr - IHTMLWindow2::QueryInterface (IDispatch) failed.");
            return false;
        case AxFrameLookup::Found:
            break;
    }
    if (!script) {
        KX_ASSERT_FAILED_MSG(
            u"CKXAxLocale::LoadLocalizedStr - IHTMLWindow2::QueryInterface (IDispatch) failed.");
        return false;
    }
    VARIANT result;
    if (FAILED(platform::InvokeByName(script.Get(), u"_ZORgetMessage", {VARIANT(BSTR(key))}, &result))) {
        KX_ASSERT_FAILED_MSG(u"CKXAxLocale::LoadLocalizedStr - _ZORgetMessage failed.");
        return false;
    }
    // A string is the one result accepted. An empty variant means that the script had nothing for
    // the key, so it returns false without an assertion, while any other type is asserted as a
    // wrong return value.
    if (result.vt() == VT_BSTR) {
        text = result.bstrVal().Text();
        return true;
    }
    if (result.vt() != VT_EMPTY)
        KX_ASSERT_FAILED_MSG(u"CKXAxLocale::LoadLocalizedStr - incorrect return value from _ZORgetMessage.");
    return false;
}
