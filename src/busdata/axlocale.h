// The locale object: the user's locale as the web engine describes it (profile entries, day and month
// names, phone formats, currencies, time zones, localised texts). It converts field values between their
// internal and display forms through the typed values, answers lookups of its data, and gives every part
// of the client its localised message texts. Its data comes from the application's object info, from a
// locale text the page's script hands over, or piece by piece from the web engine's locale service.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/iaxlocaleobject.h"
#include "foundation/axpropmap.h"
#include "foundation/axprops.h"
#include "foundation/typelib/iaxlocale.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch_table.h"

class CKXAxApp;
class CKXAxDataType;
class CKXAxDate;
class CKXAxDateTime;
class CKXAxLocale;
class IAxLocaleHost;

// The way from the locale's COM interface to the object behind it; not in the type library.
struct IKXLocaleInternal : platform::Interface<IUnknown, "{541D3C33-E7FD-11D4-8BE1-00D0B7E61414}"> {
    // The locale object itself, borrowed: valid while the caller holds a reference.
    virtual HRESULT GetLocaleObject(CKXAxLocale** locale) = 0;
};

// One exchange rate known for a span of days (Julian day numbers, both ends included).
struct CKXAxRateRange {
    int startDay = 0;
    int endDay = 0;
    double rate = 1.0;
};

struct CKXAxCurrencyInfo {
    std::u16string symbol;
    int stdScale = 0;
    int extScale = 0;
    double minAcctUnit = 0.0;
    bool bEuro = false;
    // Target currency code -> rates already fetched, in ascending order of end day.
    CKXAxPropertyMap<std::vector<CKXAxRateRange>> rateCache;
};

// The COM class AxLocale. The application creates it (CLSID_AxLocale), keeps it for its life, reaches it
// as its locale object (IAxLocaleObject) and gives it to native controls and script through its IAxLocale.
class CKXAxLocale : public platform::ComObject<CKXAxLocale, platform::DispatchImpl<IAxLocale>,
                                               IKXLocaleInternal, IAxLocaleCurrencyScopes>,
                    public IAxLocaleObject {
public:
    // Profile ids of the entries the client reads.
    enum ProfileId {
        kProfileNumberFormat = 0,
        kProfileIntegerFormat = 1,
        kProfileDateTimeFormat = 2,
        kProfileDateFormat = 3,
        kProfileTimeFormat = 4,
        kProfileTimeNoSecFormat = 5,
        kProfileCurrencyFormat = 6,
        kProfilePhonePrefix = 8,
        kProfilePhoneExtension = 9,
        kProfileNumberScale = 10,
        kProfileNumberSeparator = 11,
        kProfileNumberDecimal = 12,
        kProfileDateSeparator = 14,
        kProfileTimeSeparator = 15,
        kProfileTimeAM = 16,
        kProfileTimePM = 17,
        kProfilePhoneCountry = 18,
        kProfileCurrencySeparator = 21,
        kProfileCurrencyDecimal = 22,
    };

    static constexpr std::u16string_view kServiceName = u"ZOR Locale Service";

    // Becomes the process-wide current locale.
    CKXAxLocale();

    // A new locale object; the caller owns the one reference.
    static HRESULT Create(platform::ComPtr<CKXAxLocale>* locale);

    // The locale the typed values read; null before the first locale exists.
    static CKXAxLocale* GetCurrent();

    // What the locale asks of its application; tests give it a fake. Data the old host's service did not
    // give may be asked of the new one at once.
    void SetHost(IAxLocaleHost* host);
    IAxLocaleHost* GetHost() const { return m_pApp; }
    // The application object that owns the locale (null detaches it), reached through a host of its own.
    void SetApp(CKXAxApp* app) override;

    // Loading (PreLoadLocale and InitLocale are methods of IAxLocale).
    void ProcessObjectInfo(const CKXAxPropertySet& set) override;
    void LoadLocaleInfo(const CKXAxPropertySet& set);
    bool NeedsLoad() const { return m_bNeedLoad != 0; }

    // Conversions.
    std::unique_ptr<CKXAxDataType> CreateDataType(std::u16string_view typeName);
    std::u16string ConvertStringToFormatted(std::u16string_view type, std::u16string_view value,
                                            std::u16string_view format);
    std::u16string ConvertFormattedToString(std::u16string_view type, std::u16string_view value,
                                            std::u16string_view format);
    std::u16string ConvertDateTimeString(std::u16string_view value, std::u16string_view formatIn,
                                         std::u16string_view formatOut);
    bool HasError() const { return !m_errorCode.empty() && m_errorCode != u"OK"; }
    const std::u16string& GetLastErrorCode() const { return m_errorCode; }

    // Settings of the next conversions.
    void SetCurrCode(std::u16string_view code) { m_currCode = code; }
    void SetExchangeDate(std::u16string_view date) { m_exchDate = date; }
    // The decimals every numeric display shows: those of the field a currency scope converts, else the scale
    // set through IAxLocale::SetScale; 0 when the values decide (CKXAxNumber::DecideScales).
    int GetConversionScale() const {
        return m_fieldScale != 0 && m_fieldScale != kEveryDecimalScale ? m_fieldScale : m_scale;
    }
    // Whether the innermost currency scope's display shows every decimal of its amount (kEveryDecimalScale).
    bool ShowsEveryDecimal() const { return m_fieldScale == kEveryDecimalScale; }

    // Profile entries.
    std::u16string GetProfileValue(int id) override;
    std::u16string GetDateSeparator() { return GetProfileValue(kProfileDateSeparator); }
    std::u16string GetTimeSeparator() { return GetProfileValue(kProfileTimeSeparator); }
    std::u16string GetNumberDecimal() { return GetProfileValue(kProfileNumberDecimal); }
    std::u16string GetNumberSeparator() { return GetProfileValue(kProfileNumberSeparator); }
    std::u16string GetCurrencyDecimal() { return GetProfileValue(kProfileCurrencyDecimal); }
    std::u16string GetCurrencySeparator() { return GetProfileValue(kProfileCurrencySeparator); }
    std::u16string GetTimeAM() { return GetProfileValue(kProfileTimeAM); }
    std::u16string GetTimePM() { return GetProfileValue(kProfileTimePM); }
    int GetNumberScale();

    // Names: day 0 is Sunday; kind 0 long, 1 short, 2 shortest.
    std::u16string GetDayName(int day, int kind) override;
    std::u16string GetMonthName(int month, bool shortName) override;
    std::u16string GetDateFormatString();
    std::u16string GetTimeFormatString();

    // Time zones. An empty name is the user's own zone; `local` says whether the time stamp (internal
    // date-time form) is local time of that zone or UTC.
    std::u16string GetTimeZoneListText() override;
    std::u16string GetTimeZoneNameText() override;
    // Minutes; nullopt when the server gave no offset, or one a day or more from UTC.
    std::optional<int> QueryUtcOffset(std::u16string_view timeZoneName, bool local,
                                      std::u16string_view timeStamp);

    // Currencies.
    CKXAxCurrencyInfo* GetCurrencyData(std::u16string_view code);
    std::u16string GetCurrencyListText() override;
    std::u16string GetFunctionalCurrencyCode();
    // A null or empty date means today.
    double GetExchangeRate(std::u16string_view from, std::u16string_view to, const CKXAxDate* date);

    // Phone numbers: splits a leading country code off `text`; returns the rest.
    std::u16string FindPhoneFormat(std::u16string_view text, std::u16string& country, std::u16string& format);
    bool IsPhoneLeadingZeroAllowed(std::u16string_view countryCode);
    // The application's day-check flag and UI properties, as the typed values need them.
    bool GetDayCheck();
    bool GetUIProperty(std::u16string_view name, std::u16string& value);

    // Localised texts.
    std::u16string LookupLocalString(std::u16string_view key) override;
    void AddLocalString(std::u16string_view key, std::u16string_view text) override;

    const CKXAxPropertyMap<std::u16string>& GetLocalStringMap() const override { return m_localStringMap; }
    IAxLocale* GetLocaleInterface() override { return this; }

    // Asks the page's message function; false (text empty) when it has no text.
    bool LoadLocalizedStr(std::u16string_view key, std::u16string& text);

    // ----- IAxLocale -----
    HRESULT PreLoadLocale() override;
    HRESULT GetProfile(int32_t id, BSTR* pVal) override;
    HRESULT GetCurrency(const BSTR& currCode, IAxCurrData** ppVal) override;
    HRESULT GetCurrencyList(BSTR* pVal) override;
    HRESULT GetMonth(int16_t nMonth, int32_t bShort, BSTR* pVal) override;
    HRESULT GetTimeZoneList(BSTR* pVal) override;
    HRESULT GetTimeZoneName(BSTR* pVal) override;
    HRESULT GetUtcOffset(const BSTR& timeZoneName, int32_t bLocal, const BSTR& timeStamp,
                         int32_t* pVal) override;
    HRESULT GetLocalString(const BSTR& key, BSTR* pVal) override;
    HRESULT GetDispNumberSeparator(BSTR* pVal) override;
    HRESULT GetDispNumberDecimal(BSTR* pVal) override;
    HRESULT GetDispNumberScale(int32_t* pVal) override;
    HRESULT GetDispCurrencySeparator(BSTR* pVal) override;
    HRESULT GetDispCurrencyDecimal(BSTR* pVal) override;
    HRESULT GetDispDateSeparator(BSTR* pVal) override;
    HRESULT GetDispTimeSeparator(BSTR* pVal) override;
    HRESULT GetDispTimeAM(BSTR* pVal) override;
    HRESULT GetDispTimePM(BSTR* pVal) override;
    HRESULT GetDateFormat(BSTR* pVal) override;
    HRESULT GetTimeFormat(BSTR* pVal) override;
    HRESULT GetFuncCurrCode(BSTR* pVal) override;
    HRESULT GetScale(int32_t* pVal) override;
    HRESULT SetScale(int32_t newVal) override;
    HRESULT SetCurrencyCode(const BSTR& currCode) override;
    HRESULT SetExchDate(const BSTR& exchDate) override;
    HRESULT StringToFormatted(const BSTR& type, const BSTR& value, const BSTR& format, BSTR* pVal) override;
    HRESULT FormattedToString(const BSTR& type, const BSTR& value, const BSTR& format, BSTR* pVal) override;
    HRESULT GetStringFromDateTime(const BSTR& value, const BSTR& formatIn, const BSTR& formatOut,
                                  BSTR* pVal) override;
    HRESULT HasErrorMsg(int32_t* pVal) override;
    HRESULT GetErrorCode(BSTR* pVal) override;
    HRESULT InitLocale(const BSTR& localeInfo) override;
    HRESULT GetDayOfWeek(int16_t nDay, AX_DAYTYPE type, BSTR* pVal) override;
    HRESULT IsPhoneLeadingZeroAllowed(const BSTR& phoneCountry, int32_t* pVal) override;

    // ----- IKXLocaleInternal -----
    HRESULT GetLocaleObject(CKXAxLocale** locale) override;

    // ----- IAxLocaleCurrencyScopes -----
    HRESULT BeginCurrencyScope(int32_t fieldScale) override;
    HRESULT EndCurrencyScope() override;

protected:
    ~CKXAxLocale() override;

private:
    // The kinds of locale data that come as a set of their own; each is named by the service method that
    // gives it, which is also the type of its child in object info.
    enum class DataSet { Profile, DayOfWeek, Month, PhoneFormats, CurrencyData, LocalStrings };
    std::unique_ptr<CKXAxPropertySet>& SetOf(DataSet kind);

    // ----- Given or given nothing: the one policy for locale data, whatever its kind -----
    //  - Object info and a locale text give the data they hold as it is: the web engine's word, even an
    //    empty list.
    //  - The locale service is asked, on first use, for what neither gave. Its answer gives the data only
    //    when it holds something the locale can use: no reply, no "ResultSet", an empty set, a currency
    //    list without a currency, a zone offset or a rate that does not read are nothing given.
    //  - What the service gave nothing of is asked again only once another reply of the web engine has come
    //    in, and never while its own question is out; meanwhile its readers answer with nothing (an empty
    //    text, no record, the default profile, no offset, a rate of 1).
    //  - What arrives while a question is out (object info that its reply brings) is kept: the answer does
    //    not replace it.
    //  - What the locale derives from a set (the currency and phone-format maps, the texts) follows the set
    //    given last.

    // Whether the service's answer holds something the locale can use.
    using Usable = bool (*)(const CKXAxPropertySet& answer);
    // The service's answer to `method` with `input`, when the question (the method and what in its input
    // tells one question from another) may be asked now and the answer is usable; null otherwise.
    std::unique_ptr<CKXAxPropertySet> AskService(std::u16string_view question, std::u16string_view method,
                                                 CKXAxPropertySet& input, Usable usable);
    // The locale service's "ResultSet" answer to `method`, or null when it gave none.
    std::unique_ptr<CKXAxPropertySet> CallService(std::u16string_view method, CKXAxPropertySet& input);
    // Asks the service for a set that nothing gave yet.
    void FetchLocaleData(DataSet kind);
    // Takes a set as given, and what the locale derives from it.
    void GiveLocaleData(DataSet kind, const CKXAxPropertySet& set);
    // A zone text (the list of zones, the user's zone): as given, else the `property` of the service's
    // answer to `method`.
    std::u16string ZoneText(std::optional<std::u16string>& kept, std::u16string_view method,
                            std::u16string_view property, Usable usable);
    void BuildCurrencyMap();
    void BuildPhoneFormatMap();
    // The end of a conversion: its own outcome is the error code, whatever it ran on the way.
    void EndConversion(const CKXAxDataType& typed, std::u16string_view errorCode);
    // The display format of a date kind, from the kept one when there is one.
    std::u16string KeptFormat(std::u16string& kept, const CKXAxDateTime& kind);

    IAxLocaleHost* m_pApp = nullptr;
    // The host when the locale belongs to an application object.
    std::unique_ptr<IAxLocaleHost> m_pAppHost;
    CKXAxPropertyMap<std::unique_ptr<CKXAxCurrencyInfo>> m_currencyMap;
    std::u16string m_currency;
    CKXAxPropertyMap<std::u16string> m_phoneFormatMap;
    int m_maxCountryCodeLen = 0;
    int m_bNeedLoad = 1;
    std::unique_ptr<CKXAxPropertySet> m_pProfile;
    std::unique_ptr<CKXAxPropertySet> m_pDayOfWeek;
    std::unique_ptr<CKXAxPropertySet> m_pMonth;
    std::unique_ptr<CKXAxPropertySet> m_pPhoneFormats;
    std::unique_ptr<CKXAxPropertySet> m_pCurrencyData;
    std::unique_ptr<CKXAxPropertySet> m_pLocalStrings;
    std::u16string m_currCode;
    std::u16string m_dateFormat;
    std::u16string m_timeFormat;
    // Nothing until given.
    std::optional<std::u16string> m_timeZoneList;
    std::optional<std::u16string> m_timeZoneName;
    int m_utcOffset = 0;
    std::u16string m_errorCode;
    std::u16string m_exchDate;
    // What each open currency scope set aside, innermost last.
    struct SetAside {
        std::u16string currCode;
        std::u16string exchDate;
        int fieldScale = 0;
    };
    std::vector<SetAside> m_currencyScopes;
    // The scale page script set; the client never changes it.
    int m_scale = 0;
    // The decimals of the field the innermost currency scope converts.
    int m_fieldScale = 0;
    CKXAxPropertyMap<std::u16string> m_localStringMap;

    // How far the service was asked one question: for one kind of data, a zone's offset or a pair's
    // exchange rate. Every value shown reads the profile several times, a UTC value two offsets, and each
    // question is a synchronous request: what the service does not answer is not asked again before
    // another reply, nor while that very request is out (what its reply applies, a notification that
    // redraws a field, reads the same data).
    struct ServiceQuestion {
        // The reply period in which the service last gave nothing; none while it may be asked.
        std::optional<uint64_t> unansweredIn;
        bool asking = false;
    };
    // The replies of the web engine are told apart by the host's reply mark, which every reply moves on.
    // A period lasts until a reply the locale did not ask for: the replies to its own questions, and
    // whatever comes in while one is out, are no other reply, so that two questions the service does not
    // answer are not asked in turn for ever, nor one asked inside another's reply.
    uint64_t ReplyPeriod();
    uint64_t m_replyPeriod = 0;
    std::u16string m_periodMark;
    int m_questionsOut = 0;
    // The questions remembered at most.
    static constexpr size_t kMaxServiceQuestions = 256;
    ServiceQuestion& QuestionOf(std::u16string_view question);
    // By question; a node map, so that a question stays where it is while others are added under its call.
    std::map<std::u16string, ServiceQuestion, std::less<>> m_serviceQuestions;
};

// The process-wide current locale: written by the constructor, read by the typed values; a locale that
// goes away clears it.
extern CKXAxLocale* g_pCurrentLocale;

namespace busdata {

// Registers the locale's COM classes (AxLocale, AxCurrData) with the class registry; the module calls it
// at start-up.
void RegisterLocaleClasses();

// The locale object behind a locale's COM interface, for the application's client factory; null when the
// object is not this client's locale.
IAxLocaleObject* GetLocaleObject(IAxLocale* locale);

}  // namespace busdata
