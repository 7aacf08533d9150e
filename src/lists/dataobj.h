// CKXDataObject: the generic data object of drag and drop. It keeps the formats and media handed to it
// through SetData, in the order given, and answers GetData from them; a derived class produces formats of
// its own first (OnGetData). Its IUnknown is the derived class's.
#pragma once

#include <vector>

#include "platform/ole/data_object.h"

class CKXDataObject : public IDataObject {
public:
    // The interface a ComObject list answers for this base.
    using ImplementedInterface = IDataObject;

    CKXDataObject();
    ~CKXDataObject() override;
    CKXDataObject(const CKXDataObject&) = delete;
    CKXDataObject& operator=(const CKXDataObject&) = delete;

    // IDataObject
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT QueryGetData(FORMATETC* format) override;
    HRESULT GetCanonicalFormatEtc(FORMATETC* format, FORMATETC* canonical) override;
    HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, bool release) override;
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) override;
    HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override;
    HRESULT DUnadvise(DWORD connection) override;
    HRESULT EnumDAdvise(IEnumSTATDATA** enumerator) override;

protected:
    // The derived class's own formats, asked before the stored ones; DV_E_FORMATETC lets GetData look at
    // what is stored.
    virtual HRESULT OnGetData(FORMATETC* format, STGMEDIUM* medium);

    // Copies a medium as GetData and SetData hand media on: global memory is duplicated, streams and
    // storages are shared; the copy has no release owner. False when memory runs out.
    static bool CopyMedium(const FORMATETC& format, const STGMEDIUM& source, STGMEDIUM& copy);
    // Offers a format with no stored data: its producer makes the data when asked.
    void AddFormat(const FORMATETC& format);

private:
    // The formats and their media, side by side; each medium is owned here and released with the object.
    std::vector<FORMATETC> m_formats;
    std::vector<STGMEDIUM> m_media;
};
