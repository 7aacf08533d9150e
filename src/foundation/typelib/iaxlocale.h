// The locale object's interfaces in the type library "KarvelAxClientLib": IAxLocale, through which native
// controls and script convert values and look up the user's locale data, and IAxCurrData, one currency's
// symbol and number of decimals. Both are dual; the locale object that implements them supplies their
// dispatch tables. Methods are listed in dispid order (hexadecimal dispids in the comments).
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"

enum AX_DAYTYPE { AX_DAYTYPE_LONG = 0, AX_DAYTYPE_SHORT = 1, AX_DAYTYPE_SUP_SHORT = 2 };

struct IAxCurrData : platform::Interface<IDispatch, "{84948425-6603-4824-A5A4-98C438329869}"> {
    virtual HRESULT GetDecimal(int32_t* decimals) = 0;  // 1
    virtual HRESULT GetSymbol(BSTR* symbol) = 0;        // 2; a null symbol gives the null BSTR
    virtual HRESULT SetDecimal(int32_t decimals) = 0;   // 3
    virtual HRESULT SetSymbol(const BSTR& symbol) = 0;  // 4
};

struct IAxLocale : platform::Interface<IDispatch, "{55183395-B32A-40A5-BE07-5FDD246C3026}"> {
    virtual HRESULT PreLoadLocale() = 0;                                            // 1
    virtual HRESULT GetProfile(uint16_t id, BSTR* value) = 0;                       // 2
    virtual HRESULT GetCurrency(const BSTR& currencyCode, IAxCurrData** data) = 0;  // 3
    virtual HRESULT GetCurrencyList(BSTR* value) = 0;                               // 4
    virtual HRESULT GetMonth(int16_t month, int32_t shortName, BSTR* value) = 0;    // 5
    virtual HRESULT GetTimeZoneList(BSTR* value) = 0;                               // 7
    virtual HRESULT GetTimeZoneName(BSTR* value) = 0;                               // 8
    virtual HRESULT GetUtcOffset(const BSTR& timeZoneName, int32_t local, const BSTR& timeStamp,
                                 int32_t* offset) = 0;                 // 9
    virtual HRESULT GetLocalString(const BSTR& key, BSTR* value) = 0;  // 0xa
    virtual HRESULT GetDispNumberSeparator(BSTR* value) = 0;           // 0xb
    virtual HRESULT GetDispNumberDecimal(BSTR* value) = 0;             // 0xc
    virtual HRESULT GetDispNumberScale(int32_t* value) = 0;            // 0xd
    virtual HRESULT GetDispCurrencySeparator(BSTR* value) = 0;         // 0xe
    virtual HRESULT GetDispCurrencyDecimal(BSTR* value) = 0;           // 0xf
    virtual HRESULT GetDispDateSeparator(BSTR* value) = 0;             // 0x10
    virtual HRESULT GetDispTimeSeparator(BSTR* value) = 0;             // 0x11
    virtual HRESULT GetDispTimeAM(BSTR* value) = 0;                    // 0x12
    virtual HRESULT GetDispTimePM(BSTR* value) = 0;                    // 0x13
    virtual HRESULT GetDateFormat(BSTR* value) = 0;                    // 0x14
    virtual HRESULT GetTimeFormat(BSTR* value) = 0;                    // 0x15
    virtual HRESULT GetFuncCurrCode(BSTR* value) = 0;                  // 0x18
    virtual HRESULT GetScale(int32_t* value) = 0;                      // 0x19
    virtual HRESULT SetScale(int32_t value) = 0;                       // 0x1a
    virtual HRESULT SetCurrencyCode(const BSTR& currencyCode) = 0;     // 0x1b
    virtual HRESULT SetExchDate(const BSTR& exchangeDate) = 0;         // 0x1c
    virtual HRESULT StringToFormatted(const BSTR& type, const BSTR& value, const BSTR& format,
                                      BSTR* text) = 0;  // 0x1d
    virtual HRESULT FormattedToString(const BSTR& type, const BSTR& value, const BSTR& format,
                                      BSTR* text) = 0;  // 0x1e
    virtual HRESULT GetStringFromDateTime(const BSTR& value, const BSTR& formatIn, const BSTR& formatOut,
                                          BSTR* text) = 0;                                    // 0x1f
    virtual HRESULT HasErrorMsg(int32_t* value) = 0;                                          // 0x20
    virtual HRESULT GetErrorCode(BSTR* value) = 0;                                            // 0x21
    virtual HRESULT InitLocale(const BSTR& localeInfo) = 0;                                   // 0x22
    virtual HRESULT GetDayOfWeek(int16_t day, AX_DAYTYPE type, BSTR* value) = 0;              // 0x23
    virtual HRESULT IsPhoneLeadingZeroAllowed(const BSTR& phoneCountry, int32_t* value) = 0;  // 0x24
};
