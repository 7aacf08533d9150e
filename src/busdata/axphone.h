// Phone number values. The internal form is the country code (left out for "+1") and the digits; a number
// that the user typed in a layout of their own keeps that layout after a line feed. The display form lays
// the digits out by the country's phone format, with the international prefix when the country is not the
// user's own.
#pragma once

#include <string>
#include <string_view>

#include "busdata/axcnv.h"

class CKXAxPhone : public CKXAxDataType {
public:
    static constexpr int kTypeId = 3;

    int GetTypeId() const override { return kTypeId; }
    // An empty format means the value's own mask.
    void Format(std::u16string& out, std::u16string& format) override;
    void ToString(std::u16string& out) const override;
    // Reads what the user typed; the format is not used.
    void Parse(std::u16string_view text, std::u16string& format) override;
    void FromString(std::u16string_view text) override;
    // The mask comes only from the country's format or the user's typed layout.
    void SetFormat(std::u16string& /*format*/) override {}

    const std::u16string& GetNumber() const { return m_number; }
    const std::u16string& GetCountry() const { return m_country; }
    const std::u16string& GetMask() const { return m_format; }
    bool IsCustomMask() const { return m_bCustomMask != 0; }
    bool IsZeroDropped() const { return m_bZeroDropped; }

private:
    void Reset(std::u16string_view number);
    // Splits a typed text into the number's characters and a layout with '0' for each of them; false
    // when the layout holds nothing but those '0's.
    bool ExtractDigits(std::u16string_view text, std::u16string& digits, std::u16string& layout);
    // The layout without the country code's positions, the international prefix after them and the
    // extension part.
    static std::u16string StripPrefixes(std::u16string_view layout, size_t countryLength);

    // Digits, letters, '#' and '*' of the number, without country code.
    std::u16string m_number;
    // With its '+' ("+49"), or empty.
    std::u16string m_country;
    int m_bCustomMask = 0;
    bool m_bZeroDropped = false;
};
