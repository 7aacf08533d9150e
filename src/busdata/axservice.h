// CKXAxService: the client's proxy of a business service, a named component of the web engine whose
// methods the page's script, the applets and the client itself call with an input and an output property
// set. A method call is one request, framed by the script shadow's pre- and post-events; a reply that
// announces a file download fetches the file; and a small property store on the server is reached through
// the iterator methods. The application keeps its services by name with a use count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/iaxservice.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"

class CKXAxApp;
class CKXAxPropertySet;

class CKXAxService : public IAxService {
public:
    // A service with the default name and a use count of 1; the application gives it its registered name.
    explicit CKXAxService(CKXAxApp& app);
    ~CKXAxService() override;

    void SetName(std::u16string_view name) override { m_name = name; }

    // The use count. At 0 the service asks the application to release it, which deletes it.
    void AddRef() override { ++m_refCount; }
    void Release() override;
    int32_t GetRefCount() const override { return m_refCount; }

    void SetShadow(IDispatch* shadow);
    HRESULT GetShadow(IDispatch** shadow);

    // The shadow's "OnPreCanInvokeMethod" may answer; otherwise DoCanInvokeMethod does.
    bool CanInvokeMethod(std::u16string_view method);
    bool InvokeMethod(std::u16string_view method, CKXAxPropertySet& input, CKXAxPropertySet& output) override;
    virtual bool DoCanInvokeMethod(std::u16string_view method);
    // The request alone, without shadow events; the reply goes into `output`. False when the request got
    // no answer or the server refused the method.
    virtual bool DoInvokeMethod(std::u16string_view method, const CKXAxPropertySet& input,
                                CKXAxPropertySet& output);

    // The service's property store on the server. Setting and removing answer whether the server did it.
    std::u16string GetFirstProperty();
    std::u16string GetNextProperty();
    std::u16string GetProperty(std::u16string_view name);
    bool PropertyExists(std::u16string_view name);
    bool RemoveProperty(std::u16string_view name);
    bool SetProperty(std::u16string_view name, std::u16string_view value);

    // Fetches the file that the reply announced into the local attachment folder and writes its local
    // path into the reply's "FilePath".
    bool DownloadFile(CKXAxPropertySet& reply);

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;

private:
    std::u16string IterateProperty(std::u16string_view method);
    // The "ResultSet" child of the reply to a property-store method; null (reported) when there is none.
    const CKXAxPropertySet* CallPropertyStore(std::u16string_view method, const CKXAxPropertySet& input,
                                              CKXAxPropertySet& output);
    // Sends a property-store change; true when the server made it.
    bool ChangePropertyStore(std::u16string_view method, const CKXAxPropertySet& input);

    CKXAxApp* m_pAxApp;
    int32_t m_refCount = 1;
    int32_t m_propertyIterator = 0;
    platform::ComPtr<IDispatch> m_spShadow;
};
