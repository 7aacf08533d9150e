// The locale object of the business data layer as the application sees it: the client object behind
// the COM class AxLocale. The application creates the COM object by class id, keeps it for its life and
// reaches the object behind it through IAxClientFactory::GetLocaleObject; everything else in the client
// uses the COM interface IAxLocale.
#pragma once

#include <string>
#include <string_view>

#include "foundation/axpropmap.h"

class CKXAxApp;
class CKXAxPropertySet;
struct IAxLocale;

class IAxLocaleObject {
public:
    // Gives the locale the application whose locale service, page frames and settings it uses.
    virtual void SetApp(CKXAxApp* app) = 0;
    // Loads the locale from its object info (type "li").
    virtual void ProcessObjectInfo(const CKXAxPropertySet& info) = 0;
    // The localised text of the key; empty when there is none.
    virtual std::u16string LookupLocalString(std::u16string_view key) = 0;
    virtual void AddLocalString(std::u16string_view key, std::u16string_view text) = 0;

    virtual std::u16string GetCurrencyListText() = 0;
    virtual std::u16string GetTimeZoneListText() = 0;
    virtual std::u16string GetTimeZoneNameText() = 0;
    // The locale profile entry of that id.
    virtual std::u16string GetProfileValue(int id) = 0;
    // Month 1 to 12.
    virtual std::u16string GetMonthName(int month, bool shortName) = 0;
    // Day 0 to 6; `type` is an AX_DAYTYPE.
    virtual std::u16string GetDayName(int day, int type) = 0;
    // m_localStringMap: the texts the locale holds, for the state dump.
    virtual const CKXAxPropertyMap<std::u16string>& GetLocalStringMap() const = 0;

    // The object's COM interface, borrowed.
    virtual IAxLocale* GetLocaleInterface() = 0;

protected:
    ~IAxLocaleObject() = default;
};
