// CKXAxLog: the client log (coclass AxLog). Script asks the registry whether the user switched the log on
// ("EnableClientLog" = "Yes" under the client log's key of HKEY_CURRENT_USER) and then appends text records
// and property-set dumps to a log file, named per caller by a value of the same key ("karvel.log" in the
// current directory by default). Records are UTF-16 without a byte-order mark, stamped with UTC time.
#pragma once

#include <string>
#include <string_view>

#include "foundation/typelib/iaxlog.h"
#include "platform/com/com_object.h"

class CKXAxPropertySet;

class CKXAxLog final : public platform::ComObject<CKXAxLog, platform::DispatchImpl<IAxLog>> {
public:
    // "Software\Karvel\{3701536c-...}" under HKEY_CURRENT_USER.
    static const std::u16string& RegistryKey();
    static constexpr std::u16string_view kEnableValue = u"EnableClientLog";
    static constexpr std::u16string_view kDefaultPathValue = u"Default";
    static constexpr std::u16string_view kDefaultFile = u"karvel.log";

    // The class's creator for the class registry. Nothing registers it: the rest of the system does not use
    // the class.
    static HRESULT Create(const IID& iid, void** object);

    // The log file for a caller's path value: the value's text, or the default file when the name is empty,
    // the key cannot be read, or the value is missing (then created as "Default"), empty or "Default".
    static std::u16string LogFilePath(std::u16string_view pathValueName);
    // The dump of a set as a property-set record holds it, each line ended by a line feed.
    static std::u16string DumpPropertySet(const CKXAxPropertySet& set);

    // ----- IAxLog -----
    HRESULT GetClientLogState(VARIANT_BOOL* enabled) override;
    HRESULT LogPropSet(const BSTR& header, const BSTR& encodedSet, const BSTR& pathValueName) override;
    HRESULT LogStr(const BSTR& text, const BSTR& pathValueName) override;
    // Has no work to do: E_NOTIMPL, with the answer false.
    HRESULT InitializeClientLog(VARIANT_BOOL* initialized) override;

    // What GetClientLogState answered last.
    bool GetLastState() const { return m_bEnabled; }

private:
    template <typename T, typename... Args>
    friend HRESULT platform::CreateComObject(platform::ComPtr<T>* object, Args&&... args);

    CKXAxLog() = default;
    ~CKXAxLog() override = default;

    // Appends the record to the caller's log file; E_FAIL when it cannot be opened.
    static HRESULT Append(std::u16string_view pathValueName, std::u16string_view record);

    bool m_bEnabled = false;
};
