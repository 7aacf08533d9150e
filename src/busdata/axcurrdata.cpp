/*
 * Getters and setters over two independent fields report failure through their HRESULT, refusing a
 * null output pointer before writing.
 */
#include "busdata/axcurrdata.h"

#include <new>

HRESULT AxCurrData::Create(platform::ComPtr<AxCurrData>* object) { return platform::CreateComObject(object); }

HRESULT AxCurrData::GetDecimal(int32_t* nVal) {
    if (!nVal) return E_POINTER;
    *nVal = m_decimal;
    return S_OK;
}

HRESULT AxCurrData::GetSymbol(BSTR* newVal) {
    if (!newVal) return E_POINTER;
    *newVal = m_symbol;
    return S_OK;
}

HRESULT AxCurrData::SetDecimal(int32_t nVal) {
    m_decimal = nVal;
    return S_OK;
}

HRESULT AxCurrData::SetSymbol(const BSTR& newVal) {
    // Assigning the text may allocate, and no exception may cross a COM call, so bad_alloc becomes
    // a return code.
    try {
        m_symbol = newVal;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
