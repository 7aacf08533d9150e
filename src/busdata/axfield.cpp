/*
 * Fills a field descriptor from the property set the server sends and writes the same members back
 * out as rows of a state dump. Reading is driven by small tables that pair a short property key
 * with a pointer to the member it fills, so a new text or flag needs one table entry in the reader
 * and one row in the dump. The name-like texts arrive as cache indexes and are resolved through
 * the owning component, so m_pBusComp must be set before the object info is read.
 */
#include "busdata/axfield.h"

#include "app/axapp.h"
#include "busdata/axbuscomp.h"
#include "busdata/axbuscompinternal.h"
#include "foundation/axprops.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/text.h"

using busdata_detail::BoolText;

void CKXAxField::ProcessObjectInfo(const CKXAxPropertySet& info) {
    if (info.GetType() != u"f") {
        KX_ASSERT_FAILED();
        return;
    }

    // One buffer serves every key; it is read only after GetProperty has returned true, so a text
    // left from an earlier key is not taken for an absent one.
    std::u16string value;
    // Names and types come as indexes into the application's string cache.
    const struct {
        const char16_t* key;
        std::u16string CKXAxField::*member;
    } cachedTexts[] = {
        {u"n", &CKXAxField::m_name}, {u"t", &CKXAxField::m_dataType}, {u"crf", &CKXAxField::m_currField}};
    for (const auto& text : cachedTexts) {
        if (!info.GetProperty(text.key, value)) continue;
        // Without the component the index cannot be resolved: the member keeps its old value and
        // the loop goes on, so the flags and lengths below are still read.
        if (!m_pBusComp) {
            KX_ASSERT_FAILED_MSG(
                u"A field descriptor without its business component cannot read the string cache.");
            continue;
        }
        this->*text.member = m_pBusComp->GetAxApp().LookupCachedString(value);
    }

    const struct {
        const char16_t* key;
        bool CKXAxField::*member;
    } flags[] = {
        {u"icl", &CKXAxField::m_bIsCalculated}, {u"ihn", &CKXAxField::m_bIsHidden},
        {u"iro", &CKXAxField::m_bIsReadOnly},   {u"irq", &CKXAxField::m_bIsRequired},
        {u"itx", &CKXAxField::m_bIsTextBased},  {u"inm", &CKXAxField::m_bIsNumberBased},
        {u"ipc", &CKXAxField::m_bPostChanges},  {u"ibp", &CKXAxField::m_bBoundedPick},
    };
    for (const auto& flag : flags) {
        // A key that is present with any text but "1" sets the flag to false, while an absent key
        // leaves it alone.
        if (info.GetProperty(flag.key, value)) this->*flag.member = value == u"1";
    }

    if (info.GetProperty(u"sc", value)) m_scale = platform::ParseLeadingInt32(value);
    if (info.GetProperty(u"l", value)) m_textLen = platform::ParseLeadingInt32(value);
}

bool CKXAxField::DumpState(CKXAxPropertySet& row) const {
    CKXAxUtil::AddStateDumpMember(row, u"CAtlString", u"m_searchSpec", m_searchSpec);
    CKXAxUtil::AddStateDumpMember(row, u"CAtlString", u"m_name", m_name);
    CKXAxUtil::AddStateDumpMember(row, u"CAtlString", u"m_dataType", m_dataType);
    CKXAxUtil::AddStateDumpMember(row, u"CAtlString", u"m_currField", m_currField);
    CKXAxUtil::AddStateDumpMember(row, u"size_t", u"m_index", platform::ToU16(m_index));
    CKXAxUtil::AddStateDumpMember(row, u"long", u"m_scale", platform::ToU16(m_scale));
    CKXAxUtil::AddStateDumpMember(row, u"long", u"m_textLen", platform::ToU16(m_textLen));
    CKXAxUtil::AddStateDumpMember(row, u"BOOL", u"m_bIsCalculated", BoolText(m_bIsCalculated));
    CKXAxUtil::AddStateDumpMember(row, u"BOOL", u"m_bIsHidden", BoolText(m_bIsHidden));
    CKXAxUtil::AddStateDumpMember(row, u"BOOL", u"m_bIsReadOnly", BoolText(m_bIsReadOnly));
    CKXAxUtil::AddStateDumpMember(row, u"BOOL", u"m_bIsRequired", BoolText(m_bIsRequired));
    CKXAxUtil::AddStateDumpMember(row, u"BOOL", u"m_bIsTextBased", BoolText(m_bIsTextBased));
    CKXAxUtil::AddStateDumpMember(row, u"BOOL", u"m_bIsNumberBased", BoolText(m_bIsNumberBased));
    CKXAxUtil::AddStateDumpMember(row, u"BOOL", u"m_bPostChanges", BoolText(m_bPostChanges));
    CKXAxUtil::AddStateDumpMember(row, u"BOOL", u"m_bBoundedPick", BoolText(m_bBoundedPick));
    // The owner is written as its name only, so the dump of a field does not descend into the
    // component that holds it; a field with no owner gives an empty text.
    CKXAxUtil::AddStateDumpMember(row, u"CKXAxBusComp", u"m_pBusComp",
                                  m_pBusComp ? m_pBusComp->GetName() : std::u16string());
    return true;
}
