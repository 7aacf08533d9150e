// CKXAxField: the descriptor of one field of a business component: its name, data type, position in
// the component's records, display scale and length, the flags the applets consult when they show and
// edit it, and its query criterion while the component is in query state. The component creates one per
// "f" child of its field-list object info and owns it; the applets read the members directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CKXAxBusComp;
class CKXAxPropertySet;

class CKXAxField {
public:
    CKXAxField() = default;
    CKXAxField(const CKXAxField&) = delete;
    CKXAxField& operator=(const CKXAxField&) = delete;

    // Reads the field's object info (type "f"); a key that is absent leaves its member as it was.
    void ProcessObjectInfo(const CKXAxPropertySet& info);

    std::u16string GetSearchSpec() const { return m_searchSpec; }
    void SetSearchSpec(std::u16string_view searchSpec) { m_searchSpec = searchSpec; }

    // Adds the descriptor's member rows to its row of the component's state dump.
    bool DumpState(CKXAxPropertySet& row) const;

    std::u16string m_searchSpec;
    std::u16string m_name;
    // One of the locale's data-type names ("currency", "utcdatetime", ...).
    std::u16string m_dataType;
    // For currency fields: the field holding the currency code and the one holding the exchange date,
    // joined by "|".
    std::u16string m_currField;
    // The field's position in the component's field list and in every record; set by AddField.
    uint32_t m_index = 0;
    // Decimals shown; 0 lets the locale decide.
    int32_t m_scale = 0;
    int32_t m_textLen = 0;
    bool m_bIsCalculated = false;
    bool m_bIsHidden = false;
    bool m_bIsReadOnly = false;
    bool m_bIsRequired = false;
    bool m_bIsTextBased = false;
    bool m_bIsNumberBased = false;
    // The applets post a change of this field to the server at once.
    bool m_bPostChanges = false;
    bool m_bBoundedPick = false;
    // The owning component; set before the object info is read.
    CKXAxBusComp* m_pBusComp = nullptr;
};
