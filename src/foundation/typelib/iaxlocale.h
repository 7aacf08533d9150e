// The locale's COM interfaces: IAxLocale, through which native controls, the foundation's UI helpers and
// the page's script convert field values and read locale data and localised texts, and IAxCurrData, the
// small carrier of one currency's symbol and decimals. The locale object itself lives in the business data
// layer; other layers create it by CLSID and talk to it only through these interfaces.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

// Kinds of day names.
enum AX_DAYTYPE : int32_t {
    AX_DAYTYPE_LONG = 0,
    AX_DAYTYPE_SHORT = 1,
    AX_DAYTYPE_SUP_SHORT = 2,
};

struct IAxCurrData : platform::Interface<IDispatch, "{7C2B1E44-3A5D-4F0E-9B61-2D8E4A7C5F13}"> {
    virtual HRESULT GetDecimal(int32_t* nVal) = 0;
    // A copy of the symbol; a null symbol gives the null BSTR.
    virtual HRESULT GetSymbol(BSTR* newVal) = 0;
    virtual HRESULT SetDecimal(int32_t nVal) = 0;
    virtual HRESULT SetSymbol(const BSTR& newVal) = 0;

    static const platform::DispatchTable& TypeInfo();
};

// Every method answers S_OK unless its comment says otherwise; conversion failures are read with
// HasErrorMsg and GetErrorCode. A null out-pointer answers E_POINTER.
struct IAxLocale : platform::Interface<IDispatch, "{3E9A6D21-5B7C-4C1F-8E20-9F4B6A1D7C35}"> {
    virtual HRESULT PreLoadLocale() = 0;
    // The profile entry of that id (the type library's UI2, carried as I4).
    virtual HRESULT GetProfile(int32_t id, BSTR* pVal) = 0;
    // E_POINTER when the locale knows no such currency.
    virtual HRESULT GetCurrency(const BSTR& currCode, IAxCurrData** ppVal) = 0;
    virtual HRESULT GetCurrencyList(BSTR* pVal) = 0;
    // A non-zero bShort asks for the short name.
    virtual HRESULT GetMonth(int16_t nMonth, int32_t bShort, BSTR* pVal) = 0;
    virtual HRESULT GetTimeZoneList(BSTR* pVal) = 0;
    virtual HRESULT GetTimeZoneName(BSTR* pVal) = 0;
    // Minutes; an empty zone name is the user's own zone, a non-zero bLocal says the time stamp is local.
    virtual HRESULT GetUtcOffset(const BSTR& timeZoneName, int32_t bLocal, const BSTR& timeStamp,
                                 int32_t* pVal) = 0;
    virtual HRESULT GetLocalString(const BSTR& key, BSTR* pVal) = 0;
    virtual HRESULT GetDispNumberSeparator(BSTR* pVal) = 0;
    virtual HRESULT GetDispNumberDecimal(BSTR* pVal) = 0;
    virtual HRESULT GetDispNumberScale(int32_t* pVal) = 0;
    virtual HRESULT GetDispCurrencySeparator(BSTR* pVal) = 0;
    virtual HRESULT GetDispCurrencyDecimal(BSTR* pVal) = 0;
    virtual HRESULT GetDispDateSeparator(BSTR* pVal) = 0;
    virtual HRESULT GetDispTimeSeparator(BSTR* pVal) = 0;
    virtual HRESULT GetDispTimeAM(BSTR* pVal) = 0;
    virtual HRESULT GetDispTimePM(BSTR* pVal) = 0;
    virtual HRESULT GetDateFormat(BSTR* pVal) = 0;
    virtual HRESULT GetTimeFormat(BSTR* pVal) = 0;
    virtual HRESULT GetFuncCurrCode(BSTR* pVal) = 0;
    virtual HRESULT GetScale(int32_t* pVal) = 0;
    // A scale other than 0 overrides the decimals of every numeric display until it is set back to 0.
    virtual HRESULT SetScale(int32_t newVal) = 0;
    // The currency and exchange date ("%m/%d/%Y") of the currency values converted from now on.
    virtual HRESULT SetCurrencyCode(const BSTR& currCode) = 0;
    virtual HRESULT SetExchDate(const BSTR& exchDate) = 0;
    // Internal form -> display form of a value of the named type ("Number", "Date", ...).
    virtual HRESULT StringToFormatted(const BSTR& type, const BSTR& value, const BSTR& format,
                                      BSTR* pVal) = 0;
    // Display form -> internal form.
    virtual HRESULT FormattedToString(const BSTR& type, const BSTR& value, const BSTR& format,
                                      BSTR* pVal) = 0;
    // A date-time read with one display pattern and written with another.
    virtual HRESULT GetStringFromDateTime(const BSTR& value, const BSTR& formatIn, const BSTR& formatOut,
                                          BSTR* pVal) = 0;
    virtual HRESULT HasErrorMsg(int32_t* pVal) = 0;
    virtual HRESULT GetErrorCode(BSTR* pVal) = 0;
    // Loads the locale from its property-set text while it is not loaded yet.
    virtual HRESULT InitLocale(const BSTR& localeInfo) = 0;
    virtual HRESULT GetDayOfWeek(int16_t nDay, AX_DAYTYPE type, BSTR* pVal) = 0;
    virtual HRESULT IsPhoneLeadingZeroAllowed(const BSTR& phoneCountry, int32_t* pVal) = 0;

    static const platform::DispatchTable& TypeInfo();
};

// The client's own conversions beside page script's: the currency code and exchange date that script sets
// on the locale are for the conversions script asks for. A scope sets them aside, so that the client's
// conversions start with none, and puts them back at its end. Within it, a field's own decimals go before
// the scale script set, which stays as script set it. Not in the type library.
struct IAxLocaleCurrencyScopes : platform::Interface<IUnknown, "{6D0D3E93-961F-4419-AEF7-65708F51FBD5}"> {
    // `fieldScale`: the decimals of the field the scope converts; 0 when the field has none of its own.
    virtual HRESULT BeginCurrencyScope(int32_t fieldScale) = 0;
    virtual HRESULT EndCurrencyScope() = 0;
};

// The scale of a display whose text is taken back as the amount (the currency popup's): it shows every
// decimal the amount has beyond what its mask shows, up to what the amount's internal form keeps.
inline constexpr int32_t kEveryDecimalScale = -1;

// The currency code and exchange date of one row, set on the locale for the conversions of one scope, and
// the decimals of its field: they never reach the values converted after it, nor does a code that script set
// reach the conversions inside it. A locale that keeps no scopes has both cleared when the scope ends, and
// its scale put back.
class AxLocaleCurrencyScope {
public:
    explicit AxLocaleCurrencyScope(IAxLocale* locale, int32_t fieldScale = 0) : m_locale(locale) {
        if (!m_locale) return;
        if (SUCCEEDED(platform::QueryInterfaceTo(m_locale, &m_scopes)) && m_scopes) {
            (void)m_scopes->BeginCurrencyScope(fieldScale);
        } else if (fieldScale != 0 && fieldScale != kEveryDecimalScale &&
                   SUCCEEDED(m_locale->GetScale(&m_scriptScale))) {
            m_scaleSet = SUCCEEDED(m_locale->SetScale(fieldScale));
        }
    }
    ~AxLocaleCurrencyScope() {
        if (m_scopes) {
            (void)m_scopes->EndCurrencyScope();
        } else if (m_locale) {
            (void)m_locale->SetCurrencyCode(BSTR(u""));
            (void)m_locale->SetExchDate(BSTR(u""));
            if (m_scaleSet) (void)m_locale->SetScale(m_scriptScale);
        }
    }
    AxLocaleCurrencyScope(const AxLocaleCurrencyScope&) = delete;
    AxLocaleCurrencyScope& operator=(const AxLocaleCurrencyScope&) = delete;

private:
    IAxLocale* m_locale;
    platform::ComPtr<IAxLocaleCurrencyScopes> m_scopes;
    int32_t m_scriptScale = 0;
    bool m_scaleSet = false;
};

// The locale's classes, created only from inside the client through the class registry.
inline constexpr CLSID CLSID_AxLocale = platform::MakeGuid("{B4F0C6D2-8E13-4A7B-9C25-61D3E8F0A947}");
inline constexpr CLSID CLSID_AxCurrData = platform::MakeGuid("{D61E2A95-0C4B-4F83-A7E9-3B5C8D1F2E60}");
