// The application's small stores: the string cache that object info refers to by index, the locale texts
// of the UI properties, the registry of business services, and the preferences and profile attributes
// fetched from the server, and what the lists keep for the session.
#include "app/axapp.h"
#include "app/axappinternal.h"
#include "app/axclientfactory.h"
#include "app/iaxlocaleobject.h"
#include "app/iaxservice.h"
#include "foundation/axconsttables.h"
#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/iaxlocale.h"
#include "platform/base/format.h"

namespace {

// The UI properties that take a locale profile entry, with the entry's id.
struct ProfileProperty {
    std::u16string_view key;
    int profileId;
};

// Each pair stands alone and order carries no meaning: LoadLocaleUIProperties walks the table
// once, asks the locale for the value of each id and stores it under the key. A further property
// of this kind needs only a further entry here.
constexpr ProfileProperty kProfileProperties[] = {
    {u"LOCAL_NUMBER_DECIMAL", 12},   {u"LOCAL_NUMBER_SEPARATOR", 11},   {u"LOCAL_NUMBER_SCALE", 10},
    {u"LOCAL_CURRENCY_DECIMAL", 22}, {u"LOCAL_CURRENCY_SEPARATOR", 21}, {u"LOCAL_TIME_AM", 16},
    {u"LOCAL_TIME_PM", 17},          {u"LOCAL_TIME_SEPARATOR", 15},     {u"LOCAL_DATE_SEPARATOR", 14},
    {u"LOCAL_TIME_FORMAT", 4},       {u"LOCAL_DATETIME_FORMAT", 2},     {u"LOCAL_DATE_FORMAT", 3},
};

// The UI properties that take the localised text of their own key: the button labels, then the texts of
// the rich-text control.
constexpr std::u16string_view kLocalisedProperties[] = {
    u"IDS_CB_STD_OK",
    u"IDS_KXA_BUTTON_LABEL_SAVE",
    u"IDS_KXA_BUTTON_LABEL_CANCEL",
    u"RTCBold",
    u"RTCCenter",
    u"RTCCopy",
    u"RTCCut",
    u"RTCExportHTML",
    u"RTCFindEOF",
    u"RTCFindGo",
    u"RTCFindReplace",
    u"RTCFindTxt",
    u"RTCFileFilter",
    u"RTCFileWriteError",
    u"RTCFontColor",
    u"RTCImage",
    u"RTCImportHTML",
    u"RTCIndent",
    u"RTCItalic",
    u"RTCLeft",
    u"RTCLink",
    u"RTCOL",
    u"RTCOutdent",
    u"RTCPaste",
    u"RTCReplaceAll",
    u"RTCReplaceCount",
    u"RTCReplaceGo",
    u"RTCReplaceTxt",
    u"RTCReplaceWith",
    u"RTCRight",
    u"RTCStripHtmlConfirm",
    u"RTCUL",
    u"RTCUnderline",
    u"RTCStripHTML",
};

// The shortest day names.
constexpr int kDayNameType = AX_DAYTYPE_SUP_SHORT;

}  // namespace

// ----- String cache -----

std::u16string CKXAxApp::GetCachedString(uint32_t index) {
    // Valid indices run from 0 to the count less one: with three strings cached, index 3 gives an
    // empty text. The caller cannot tell that from a cached string that is itself empty.
    if (index >= m_stringCacheArray.GetCount()) return {};
    const std::u16string& text = m_stringCacheArray[index];
    KX_TRACE(TRACE_DETAIL, TRACE_AREA_CACHE, GotoViewTraceTexts[2], text);
    return text;
}

// Takes the index as decimal text and leaves the range check to GetCachedString. A value of -1,
// for instance, becomes 4294967295 and gives an empty text.
std::u16string CKXAxApp::LookupCachedString(std::u16string_view index) {
    // A negative number, taken as an unsigned index, lies far past the end.
    return GetCachedString(static_cast<uint32_t>(axapp_detail::ReadDecimal(index)));
}

// Builds the text from the cached strings in the order of the list, with nothing between them:
// "2,0" gives string 2 followed directly by string 0. The result is cleared before the list is
// read, so indexList must not be a view into text.
void CKXAxApp::JoinCachedStrings(std::u16string_view indexList, std::u16string& text) {
    text.clear();
    CKXAtlStringArray indices;
    CKXAxUtil::SplitString(indexList, u',', indices);
    for (const std::u16string& index : indices) {
        // An empty piece ends the list instead of being skipped: the pieces 4, empty and 7 give
        // string 4 alone. An index past the end, by contrast, adds nothing and the loop goes on.
        if (index.empty()) break;
        text += GetCachedString(static_cast<uint32_t>(axapp_detail::ReadDecimal(index)));
    }
}

// New strings go after those already held, so indices given out earlier stay valid: with five
// strings cached, three more take the indices 5, 6 and 7. The batches must therefore arrive in the
// order their indices assume. A text that does not decode leaves the cache as it was.
void CKXAxApp::AppendStringCache(std::u16string_view encoded) {
    CKXAtlStringArray decoded;
    if (!CKXAxUtil::DecodeStringArray(encoded, decoded)) return;
    KX_TRACE(TRACE_DETAIL, TRACE_AREA_CACHE, GotoViewTraceTexts[3], encoded);
    for (const std::u16string& text : decoded)
        m_stringCacheArray.Add(text);
}

// ----- Locale texts of the UI properties -----

void CKXAxApp::LoadLocaleUIProperties() {
    // Without a locale object no property is set at all, not even those whose values do not come
    // from the locale.
    if (!m_pLocale) {
        KX_ASSERT_FAILED();
        return;
    }
    IAxLocaleObject& locale = *m_pLocale;
    CKXAxUIProperty::SetProperty(u"IsInRTLMode", m_bIsRTL ? u"TRUE" : u"FALSE");
    CKXAxUIProperty::SetProperty(u"CurrencyData", locale.GetCurrencyListText());
    CKXAxUIProperty::SetProperty(u"TimezoneList", locale.GetTimeZoneListText());
    CKXAxUIProperty::SetProperty(u"TimezoneName", locale.GetTimeZoneNameText());
    CKXAxUIProperty::SetProperty(u"IDS_CURCYCODE", u"Currency Code");
    CKXAxUIProperty::SetProperty(u"IDS_EXCHDATE", u"Exchange Data");
    CKXAxUIProperty::SetProperty(u"IDS_AMOUNT", u"Amount");
    for (const ProfileProperty& property : kProfileProperties)
        CKXAxUIProperty::SetProperty(property.key, locale.GetProfileValue(property.profileId));
    // Months count from 1 and days from 0, in the property names as in the calls to the locale:
    // the keys are month-1 to month-12 and day-0 to day-6.
    for (int month = 1; month <= 12; ++month)
        CKXAxUIProperty::SetProperty(platform::Format(u"month-%d", month), locale.GetMonthName(month, false));
    for (int day = 0; day <= 6; ++day)
        CKXAxUIProperty::SetProperty(platform::Format(u"day-%d", day), locale.GetDayName(day, kDayNameType));
    for (std::u16string_view key : kLocalisedProperties)
        CKXAxUIProperty::SetProperty(key, locale.LookupLocalString(key));
}

// ----- Services -----

IAxService* CKXAxApp::GetService(std::u16string_view name) {
    if (name.empty()) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::GetService - in parameter strName cannot be NULL.");
        return nullptr;
    }
    // The map owns the service and callers get a plain pointer, which stays good only until
    // ReleaseService removes the entry. A service found here gains one reference per call, and
    // that count is what ReleaseService checks.
    if (std::unique_ptr<IAxService>* existing = m_serviceMap.Find(name)) {
        (*existing)->AddRef();
        return existing->get();
    }

    IAxClientFactory* factory = GetAxClientFactory();
    // A missing factory and a factory that creates nothing end alike: null is returned and the map
    // stays unchanged, so a later call tries again.
    std::unique_ptr<IAxService> created = factory ? factory->CreateService(*this) : nullptr;
    if (!created) {
        KX_ASSERT_FAILED();
        return nullptr;
    }
    created->SetName(name);
    // Registration must come before the shadow script runs. The script calls GetService with the
    // same name; were the entry not there yet, that inner call would create another service and
    // run the script again, without end.
    IAxService* service = m_serviceMap.Set(name, std::move(created)).get();

    // The shadow is optional. If its class name is refused or its script fails, the service stays
    // registered and is still returned, only without a shadow.
    if (const std::u16string* shadowClass = m_serviceShadowMap.Find(name)) {
        // The class goes into the script as code: it must be a script name.
        if (!CKXAxUtil::IsScriptName(*shadowClass)) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                     u"CKXAxApp::GetService - the shadow class of %s is no script name", name);
            KX_ASSERT_FAILED_MSG(u"Error creating service shadow.");
            return service;
        }
        // The script's own GetService finds the service registered and takes a use for its reference.
        const std::u16string script = u"var serviceObj = App().GetService(\"" +
                                      CKXAxUtil::EscapeJSString(name, false) + u"\");\n" +
                                      u"serviceObj.shadow = new top._zor._zorapp." + *shadowClass + u";\n" +
                                      u"serviceObj.shadow._service = serviceObj;";
        if (!CKXAxUtil::EvalJS(m_spTopWindow.Get(), script))
            KX_ASSERT_FAILED_MSG(u"Error creating service shadow.");
    }
    return service;
}

// Removes the service from the map and so destroys it, but lowers no count itself: the references
// must have been given back before. A name that is not registered is passed over silently.
void CKXAxApp::ReleaseService(std::u16string_view name) {
    if (name.empty()) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::ReleaseService - in parameter strName cannot be NULL.");
        return;
    }
    std::unique_ptr<IAxService>* service = m_serviceMap.Find(name);
    if (!service) return;
    if ((*service)->GetRefCount() > 0) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::ReleaseService - incorrect caller.");
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApp::ReleaseService - invalid state. Service ref count must be 0.");
        return;
    }
    // The name may belong to the service that goes.
    const std::u16string key(name);
    m_serviceMap.Remove(key);
}

// ----- Preferences and profile attributes -----

bool CKXAxApp::GetPreference(std::u16string_view category, std::u16string_view name, std::u16string& value) {
    std::u16string encoded;
    // The cache keeps one encoded text per category, so asking for two names of the same category
    // costs one server call. A category once cached is not fetched again here, and later changes
    // on the server do not show while its entry remains.
    if (const std::u16string* cached = m_preferencesMap.Find(category)) encoded = *cached;

    if (encoded.empty()) {
        // An empty name asks for the whole category; an empty answer is asked again next time.
        CKXAxPropertySet input(u"GetPreference");
        input.SetProperty(u"pCategory", category);
        input.SetProperty(u"pPrefName", u"");
        input.SetProperty(u"ZORJI", u"false");
        std::u16string result;
        // A failed call is not reported here, unlike in GetProfileAttr: the text stays empty and
        // the caller just gets false.
        if (CallServerApp(u"GetPreference", input, result) && !result.empty()) {
            encoded = result;
            m_preferencesMap.Set(category, result);
        }
    }
    if (encoded.empty()) return false;

    // The cached text is decoded afresh on each call. A name the category does not hold gives
    // false, even though the fetch succeeded.
    CKXAxPropertySet preferences;
    (void)preferences.DecodeFromString(encoded);
    return preferences.GetProperty(name, value);
}

// Nothing is cached: each call with a name goes to the server, whose answer is written straight
// into value.
bool CKXAxApp::GetProfileAttr(std::u16string_view name, std::u16string& value) {
    if (name.empty()) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::GetProfileAttr - in parameter strAttrName cannot be NULL.");
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApp::GetProfileAttr - Invalid input parameter strAttrName.");
        return false;
    }
    CKXAxPropertySet input(u"GetProfileAttr");
    input.SetProperty(u"attrName", name);
    if (CallServerApp(u"GetProfileAttr", input, value)) return true;
    // Pending errors are processed before returning; the caller sees false whether or not there
    // were any.
    if (GetErrorCount() > 0) ProcessError();
    return false;
}

// Only the name must be non-empty. An empty value is sent to the server like any other.
bool CKXAxApp::SetProfileAttr(std::u16string_view name, std::u16string_view value) {
    if (name.empty()) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::SetProfileAttr - in parameter strAttrName cannot be empty.");
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"CKXAxApp::SetProfileAttr - attribute name cannot be empty");
        return false;
    }
    CKXAxPropertySet input(u"SetProfileAttr");
    input.SetProperty(u"attrName", name);
    input.SetProperty(u"value", value);
    std::u16string ignored;
    if (CallServerApp(u"SetProfileAttr", input, ignored)) return true;
    if (GetErrorCount() > 0) ProcessError();
    return false;
}

const std::u16string& CKXAxApp::GetListFrozenColumn(std::u16string_view applet) const {
    // The function returns a reference, so the empty answer needs an object that outlives the
    // call. A reference to a stored column is good only until SetListFrozenColumn erases that
    // entry, and its text changes if the entry is overwritten.
    static const std::u16string none;
    const auto found = m_listFrozenColumns.find(applet);
    return found != m_listFrozenColumns.end() ? found->second : none;
}

void CKXAxApp::SetListFrozenColumn(std::u16string_view applet, std::u16string_view column) {
    // An empty column means that none is frozen: the entry is dropped, and GetListFrozenColumn
    // then answers as for an applet that was never set.
    if (column.empty()) {
        if (const auto found = m_listFrozenColumns.find(applet); found != m_listFrozenColumns.end())
            m_listFrozenColumns.erase(found);
        return;
    }
    // A second call for the same applet replaces its column, so there is at most one per applet.
    m_listFrozenColumns.insert_or_assign(std::u16string(applet), std::u16string(column));
}
