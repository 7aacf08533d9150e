// AxCurrData: the answer of IAxLocale::GetCurrency, a small COM object that carries one currency's symbol
// and number of decimals to native controls and script.
#pragma once

#include <cstdint>

#include "foundation/typelib/iaxlocale.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch_table.h"

class AxCurrData final : public platform::ComObject<AxCurrData, platform::DispatchImpl<IAxCurrData>> {
public:
    static HRESULT Create(platform::ComPtr<AxCurrData>* object);

    HRESULT GetDecimal(int32_t* nVal) override;
    HRESULT GetSymbol(BSTR* newVal) override;
    HRESULT SetDecimal(int32_t nVal) override;
    HRESULT SetSymbol(const BSTR& newVal) override;

private:
    BSTR m_symbol;
    int32_t m_decimal = 0;
};
