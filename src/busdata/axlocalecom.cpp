// IAxLocale: the locale's face for native controls and the page's script, and the registration of the
// locale's classes.
#include "busdata/axlocale.h"

#include <string>
#include <utility>

#include "busdata/axcurrdata.h"
#include "foundation/ccf/ccfdbgp.h"
#include "platform/com/class_registry.h"

namespace {

// The text is computed before this call, so a getter given a null pointer still does its lookup
// and only then returns E_POINTER.
HRESULT ReturnText(BSTR* out, std::u16string text) {
    if (!out) return E_POINTER;
    *out = BSTR(std::move(text));
    return S_OK;
}

HRESULT ReturnNumber(int32_t* out, int32_t value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

// Create gives `created` its own reference and QueryInterface adds the caller's. When the
// interface is refused, the local reference is the last one and the new object goes away with it.
template <typename T>
HRESULT CreateAndQuery(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    platform::ComPtr<T> created;
    const HRESULT hr = T::Create(&created);
    return FAILED(hr) ? hr : created->QueryInterface(iid, object);
}

}  // namespace

// Hands out `this` without AddRef: the caller must not release it, and may use it only while
// something else keeps the locale alive.
HRESULT CKXAxLocale::GetLocaleObject(CKXAxLocale** locale) {
    if (!locale) return E_POINTER;
    *locale = this;
    return S_OK;
}

HRESULT CKXAxLocale::GetProfile(int32_t id, BSTR* pVal) { return ReturnText(pVal, GetProfileValue(id)); }

// The out pointer is cleared before the lookup, so an unknown currency or a failed creation leaves
// the caller with null rather than an old object.
HRESULT CKXAxLocale::GetCurrency(const BSTR& currCode, IAxCurrData** ppVal) {
    if (!ppVal) return E_POINTER;
    *ppVal = nullptr;
    const CKXAxCurrencyInfo* info = GetCurrencyData(currCode.Text());
    if (!info) return E_POINTER;
    // Owns the new object until Detach passes that one reference to the caller.
    platform::ComPtr<AxCurrData> data;
    if (FAILED(AxCurrData::Create(&data))) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    data->SetSymbol(BSTR(info->symbol));
    // Only the standard decimals go out; the extended ones (extScale) are not passed on.
    data->SetDecimal(info->stdScale);
    *ppVal = data.Detach();
    return S_OK;
}

HRESULT CKXAxLocale::GetCurrencyList(BSTR* pVal) { return ReturnText(pVal, GetCurrencyListText()); }

HRESULT CKXAxLocale::GetMonth(int16_t nMonth, int32_t bShort, BSTR* pVal) {
    return ReturnText(pVal, GetMonthName(nMonth, bShort != 0));
}

HRESULT CKXAxLocale::GetTimeZoneList(BSTR* pVal) { return ReturnText(pVal, GetTimeZoneListText()); }

HRESULT CKXAxLocale::GetTimeZoneName(BSTR* pVal) { return ReturnText(pVal, GetTimeZoneNameText()); }

HRESULT CKXAxLocale::GetUtcOffset(const BSTR& timeZoneName, int32_t bLocal, const BSTR& timeStamp,
                                  int32_t* pVal) {
    if (!pVal) return E_POINTER;
    // A failed query also stores 0, so only the result tells it from a zone whose offset really is
    // 0: that one returns S_OK, the failure E_FAIL.
    const std::optional<int> offset = QueryUtcOffset(timeZoneName.Text(), bLocal != 0, timeStamp.Text());
    *pVal = offset.value_or(0);
    return offset ? S_OK : E_FAIL;
}

HRESULT CKXAxLocale::GetLocalString(const BSTR& key, BSTR* pVal) {
    return ReturnText(pVal, LookupLocalString(key.Text()));
}

HRESULT CKXAxLocale::GetDispNumberSeparator(BSTR* pVal) { return ReturnText(pVal, GetNumberSeparator()); }

HRESULT CKXAxLocale::GetDispNumberDecimal(BSTR* pVal) { return ReturnText(pVal, GetNumberDecimal()); }

HRESULT CKXAxLocale::GetDispNumberScale(int32_t* pVal) { return ReturnNumber(pVal, GetNumberScale()); }

HRESULT CKXAxLocale::GetDispCurrencySeparator(BSTR* pVal) { return ReturnText(pVal, GetCurrencySeparator()); }

HRESULT CKXAxLocale::GetDispCurrencyDecimal(BSTR* pVal) { return ReturnText(pVal, GetCurrencyDecimal()); }

HRESULT CKXAxLocale::GetDispDateSeparator(BSTR* pVal) { return ReturnText(pVal, GetDateSeparator()); }

HRESULT CKXAxLocale::GetDispTimeSeparator(BSTR* pVal) { return ReturnText(pVal, GetTimeSeparator()); }

HRESULT CKXAxLocale::GetDispTimeAM(BSTR* pVal) { return ReturnText(pVal, GetTimeAM()); }

HRESULT CKXAxLocale::GetDispTimePM(BSTR* pVal) { return ReturnText(pVal, GetTimePM()); }

HRESULT CKXAxLocale::GetDateFormat(BSTR* pVal) { return ReturnText(pVal, GetDateFormatString()); }

HRESULT CKXAxLocale::GetTimeFormat(BSTR* pVal) { return ReturnText(pVal, GetTimeFormatString()); }

HRESULT CKXAxLocale::GetFuncCurrCode(BSTR* pVal) { return ReturnText(pVal, GetFunctionalCurrencyCode()); }

HRESULT CKXAxLocale::GetScale(int32_t* pVal) { return ReturnNumber(pVal, m_scale); }

// Stored without a range check; DoubleToDigits in axnumber.cpp cuts an oversized scale to 340
// decimals when a number is shown.
HRESULT CKXAxLocale::SetScale(int32_t newVal) {
    m_scale = newVal;
    return S_OK;
}

HRESULT CKXAxLocale::SetCurrencyCode(const BSTR& currCode) {
    SetCurrCode(currCode.Text());
    return S_OK;
}

HRESULT CKXAxLocale::SetExchDate(const BSTR& exchDate) {
    SetExchangeDate(exchDate.Text());
    return S_OK;
}

// Puts the currency code, exchange date and field scale on a stack and starts the scope with both
// texts empty and the given scale. With "EUR" and scale 2 in force, a call with 4 saves "EUR" and
// 2 and leaves no code and scale 4. Scopes nest, and each needs its own EndCurrencyScope. The
// scale set by SetScale is not part of the scope and carries through.
HRESULT CKXAxLocale::BeginCurrencyScope(int32_t fieldScale) {
    m_currencyScopes.push_back({std::exchange(m_currCode, {}), std::exchange(m_exchDate, {}),
                                std::exchange(m_fieldScale, fieldScale)});
    return S_OK;
}

// Restores what the innermost open scope set aside, dropping any code or date set within it.
// Without an open scope it returns E_UNEXPECTED and changes nothing.
HRESULT CKXAxLocale::EndCurrencyScope() {
    if (m_currencyScopes.empty()) return E_UNEXPECTED;
    // A reference into the stack's last entry, so its texts must be moved out before pop_back
    // destroys it.
    SetAside& aside = m_currencyScopes.back();
    m_currCode = std::move(aside.currCode);
    m_exchDate = std::move(aside.exchDate);
    m_fieldScale = aside.fieldScale;
    m_currencyScopes.pop_back();
    return S_OK;
}

HRESULT CKXAxLocale::StringToFormatted(const BSTR& type, const BSTR& value, const BSTR& format, BSTR* pVal) {
    // Tested here although ReturnText tests it too: its argument is evaluated first, so the
    // conversion would otherwise run for a result nobody can receive.
    if (!pVal) return E_POINTER;
    return ReturnText(pVal, ConvertStringToFormatted(type.Text(), value.Text(), format.Text()));
}

HRESULT CKXAxLocale::FormattedToString(const BSTR& type, const BSTR& value, const BSTR& format, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    return ReturnText(pVal, ConvertFormattedToString(type.Text(), value.Text(), format.Text()));
}

HRESULT CKXAxLocale::GetStringFromDateTime(const BSTR& value, const BSTR& formatIn, const BSTR& formatOut,
                                           BSTR* pVal) {
    if (!pVal) return E_POINTER;
    return ReturnText(pVal, ConvertDateTimeString(value.Text(), formatIn.Text(), formatOut.Text()));
}

HRESULT CKXAxLocale::HasErrorMsg(int32_t* pVal) { return ReturnNumber(pVal, HasError() ? 1 : 0); }

HRESULT CKXAxLocale::GetErrorCode(BSTR* pVal) { return ReturnText(pVal, m_errorCode); }

HRESULT CKXAxLocale::GetDayOfWeek(int16_t nDay, AX_DAYTYPE type, BSTR* pVal) {
    return ReturnText(pVal, GetDayName(nDay, type));
}

HRESULT CKXAxLocale::IsPhoneLeadingZeroAllowed(const BSTR& phoneCountry, int32_t* pVal) {
    // The call with one argument picks the overload that returns a bool, not this method again.
    return ReturnNumber(pVal, IsPhoneLeadingZeroAllowed(phoneCountry.Text()) ? 1 : 0);
}

namespace busdata {

// Gets from the interface to the object behind it through IKXLocaleInternal. The result is null
// for a null locale or one that does not offer that interface. It carries no reference, since
// `internal` drops its own on return, so the caller must keep `locale` alive while using it.
IAxLocaleObject* GetLocaleObject(IAxLocale* locale) {
    platform::ComPtr<IKXLocaleInternal> internal;
    CKXAxLocale* object = nullptr;
    if (!locale || FAILED(platform::QueryInterfaceTo(locale, &internal)) ||
        FAILED(internal->GetLocaleObject(&object))) {
        return nullptr;
    }
    return object;
}

// Ties each class id to its own instantiation of CreateAndQuery, so an object made through the
// registry comes from the same Create that GetCurrency uses for its currency data.
void RegisterLocaleClasses() {
    platform::ClassRegistry& registry = platform::ClassRegistry::Instance();
    registry.Register(CLSID_AxLocale, u"", &CreateAndQuery<CKXAxLocale>);
    registry.Register(CLSID_AxCurrData, u"", &CreateAndQuery<AxCurrData>);
}

}  // namespace busdata
