// Irpcconnect: the transport to the web engine (coclass rpcconnect), created in-process by every thread that
// talks to the server. It posts request query texts, answers reply texts, and opens separate upload and
// download streams. Results typed int32_t are 1 for success and 0 for failure.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"

// Dispids 1 to 8 in slot order. OpenUpStream, OpenDownStream and StreamReceive hand back more than one
// result, so only native callers reach them (they have no dispatch entry).
struct Irpcconnect : platform::Interface<IDispatch, "{26A5C8DE-EDA0-4AA9-A15D-A16B1E374547}"> {
    virtual HRESULT Send(const BSTR& query, BSTR* reply) = 0;
    virtual HRESULT OpenUpStream(const BSTR& query, const BSTR& boundary, int32_t contentLength, BSTR* reply,
                                 int32_t* stream) = 0;
    // `data` holds a byte array.
    virtual HRESULT StreamSend(int32_t stream, int32_t dataLength, const VARIANT& data, int32_t* sent) = 0;
    virtual HRESULT CloseUpStream(int32_t stream, BSTR* reply) = 0;
    virtual HRESULT OpenSession(const BSTR& url, const BSTR& cookie, const BSTR& userAgent,
                                int32_t* opened) = 0;
    virtual HRESULT OpenDownStream(const BSTR& query, BSTR* reply, int32_t* stream) = 0;
    // `read` receives the count placed in `buffer`, 0 at the end of the data.
    virtual HRESULT StreamReceive(int32_t stream, uint8_t* buffer, uint32_t bufferSize, uint32_t* read,
                                  int32_t* received) = 0;
    // `unused` is never written.
    virtual HRESULT CloseDownStream(int32_t stream, BSTR* unused) = 0;

    static const platform::DispatchTable& TypeInfo();
};
