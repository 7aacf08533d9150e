// Typed values: one small object per data type that holds a field value and converts it between the
// internal text the web engine sends and expects (the same whatever the user's locale) and the display
// text that follows the user's locale and the field's format. The locale creates one per conversion
// (CKXAxLocale::CreateDataType) and deletes it afterwards; the values read their locale data from the
// process-wide current locale.
//
// A conversion never throws: a value that cannot read its input becomes invalid (status 1) and null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CKXAxLocale;

class CKXAxDataType {
public:
    static constexpr int kTypeId = 13;

    CKXAxDataType() = default;
    CKXAxDataType(const CKXAxDataType&) = default;
    CKXAxDataType& operator=(const CKXAxDataType&) = default;
    virtual ~CKXAxDataType() = default;

    // The format arguments are in/out: a value that replaces an empty (or symbolic) format by the one it
    // applies writes that format back into the caller's string.
    virtual void Format(std::u16string& out, std::u16string& format);
    virtual void ToString(std::u16string& out) const;
    virtual int GetTypeId() const { return kTypeId; }
    virtual void Parse(std::u16string_view text, std::u16string& format);
    virtual void FromString(std::u16string_view text);
    virtual void GetFormat(std::u16string& out) const { out = m_format; }
    // 0 valid, 1 invalid. Conversions only ever set 1; nothing sets it back.
    virtual int GetStatus() const { return m_status; }
    virtual int IsNull() const { return m_bNull; }
    virtual void SetStatus(int status) { m_status = status; }
    virtual void SetFormat(std::u16string& format) { m_format = format; }

protected:
    int m_status = 0;
    int m_bNull = 1;
    // The value's own display format; empty means the locale's default for the type.
    std::u16string m_format;
};

// Check-box values: "Y" or "N" in both forms, empty for no value. Every text is accepted.
class CKXAxBool : public CKXAxDataType {
public:
    static constexpr int kTypeId = 8;

    int GetTypeId() const override { return kTypeId; }
    void ToString(std::u16string& out) const override;
    void FromString(std::u16string_view text) override;

    int GetValue() const { return m_bValue; }

private:
    int m_bValue = 0;
};

namespace busdata {

// The process-wide current locale's data as the typed values read it; empty texts (and the documented
// defaults) while there is no current locale.
CKXAxLocale* CurrentLocale();
std::u16string LocaleProfile(int id);

// The C library's readings of wide text that the internal forms rely on. Both read the longest valid
// prefix after leading white space and give 0 when there is none; the integer saturates at the 32-bit
// range. Numbers always read with '.' as the decimal point, whatever the process locale says.
double WideToDouble(std::u16string_view text);
int32_t WideToLong(std::u16string_view text);

// Replaces every occurrence of `from` (not empty) in `text`; replaced text is not searched again.
void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to);

}  // namespace busdata
