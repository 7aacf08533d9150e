// Numeric values: numbers, integers and currency amounts. The internal form is digits with '.' as decimal
// point, a leading '-' and no grouping; the display form follows a picture mask such as "#,##0.00" with the
// locale's decimal symbol and group separator. A currency amount adds its currency's symbol and scales and
// converts into other currencies through exchange rates (through "EUR" for euro currencies).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "busdata/axcnv.h"
#include "busdata/axdatetime.h"

class CKXAxNumber : public CKXAxDataType {
public:
    static constexpr int kTypeId = 6;

    CKXAxNumber();

    int GetTypeId() const override { return kTypeId; }
    void Format(std::u16string& out, std::u16string& format) override;
    void ToString(std::u16string& out) const override;
    void Parse(std::u16string_view text, std::u16string& format) override;
    void FromString(std::u16string_view text) override;
    void GetFormat(std::u16string& out) const override;
    virtual void GetDecimalSymbol(std::u16string& out) const;
    virtual void GetGroupSeparator(std::u16string& out) const;

    double GetValue() const { return m_value; }
    int GetMaxScale() const { return m_maxScale; }
    int GetMinScale() const { return m_minScale; }

protected:
    // The decimal positions of a display mask: whether it has a point, the digit positions after it (and
    // how many of them are '0', always written), and whether it is the locale's mask for the type rather
    // than one the caller gave.
    struct MaskDecimals {
        bool hasPoint = false;
        int positions = 0;
        int zeros = 0;
        bool localesOwn = false;
    };
    // The one decision of the decimals a value writes, its scales: for a display mask, or without one for
    // the internal form. Every road that sets them comes here (axnumber.cpp).
    void DecideScales(const MaskDecimals* mask);
    // Counts the mask's digit positions and decides the value's scales from them.
    void AnalyzeFormat(std::u16string& format);
    // The standard and extended decimals of the value's currency; none for a value without one.
    struct CurrencyDecimals {
        int standard = 0;
        int extended = 0;
    };
    virtual std::optional<CurrencyDecimals> GetCurrencyDecimals() const { return std::nullopt; }

    double m_value = 0.0;
    int m_maxScale = 15;
    int m_minScale = 0;
    // Decimals used for a mask that has a point but no digit position after it.
    int m_defaultScale = 2;
    std::u16string m_symbol;
};

class CKXAxInteger : public CKXAxNumber {
public:
    static constexpr int kTypeId = 9;

    int GetTypeId() const override { return kTypeId; }
    // Refuses values outside the 32-bit range and keeps the integer part.
    void FromString(std::u16string_view text) override;
    void GetFormat(std::u16string& out) const override;
};

class CKXAxCurrency : public CKXAxNumber {
public:
    static constexpr int kTypeId = 7;

    int GetTypeId() const override { return kTypeId; }
    void GetFormat(std::u16string& out) const override;
    void GetDecimalSymbol(std::u16string& out) const override;
    void GetGroupSeparator(std::u16string& out) const override;

    // Re-expresses the amount in the new currency (when the locale knows it) and takes over its symbol
    // and decimals; an unknown or empty code leaves a currency-less amount.
    void SetCurrencyCode(std::u16string_view code);
    // The amount expressed in the target currency, at the rates of the exchange date.
    double ConvertAmount(std::u16string_view targetCode) const;

    CKXAxDate& GetExchangeDate() { return m_exchDate; }
    const std::u16string& GetCurrencyCode() const { return m_currencyCode; }
    const std::u16string& GetSymbol() const { return m_symbol; }
    double GetMinAcctUnit() const { return m_minAcctUnit; }
    bool IsEuro() const { return m_bEuro != 0; }

protected:
    std::optional<CurrencyDecimals> GetCurrencyDecimals() const override;

private:
    // The currency's decimals, when the locale knows the currency.
    std::optional<CurrencyDecimals> m_currencyDecimals;
    double m_minAcctUnit = 0.01;
    int m_bEuro = 0;
    std::u16string m_currencyCode;
    // Null means today.
    CKXAxDate m_exchDate;
};
