/*
 * Appends UTF-16 records to a log file and reads the log's settings from one registry key of the
 * current user. Both logging methods build a whole record, stamped with UTC time, and pass it to
 * Append, which resolves the file through LogFilePath and opens it anew for each record.
 * GetClientLogState reports the user's switch, but the logging methods do not consult it, so a
 * caller that respects the switch has to ask first.
 */
#include "foundation/axlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "foundation/axprops.h"
#include "foundation/cmcomcro.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace {

constexpr std::u16string_view kClientLogId = u"3701536c-6918-430c-9fe2-cd73baf50286";
// Caps a type, value or property name through the "%.*s" precision, so one huge value cannot swamp
// a dump.
constexpr int kCutLength = 80;
constexpr mode_t kFileMode = 0600;

// Closes the key when it goes.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    // Meant for one open call per object: a second one would overwrite the handle, and the first
    // key would never be closed.
    HKEY* Receive() { return &key_; }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Stores the text as REG_SZ data, low byte first and with a two-byte terminator: "Default" becomes
// 7 * 2 + 2 = 16 bytes.
void WriteString(HKEY key, std::u16string_view name, std::u16string_view text) {
    std::vector<uint8_t> bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xff));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
    RegSetValueExW(key, name, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
}

std::u16string UtcStamp(std::u16string_view format) {
    const platform::SystemTime t = platform::CurrentClock().UtcTime();
    return platform::Format(format, t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// The set's first line: its address, counts, type and value.
std::u16string Headline(const CKXAxPropertySet& set) {
    return platform::Format(u"CKXAxPropertySet@%p p#%d c#%d type=\"%.*s\" value=\"%.*s\"\n", &set,
                            set.GetPropertyCount(), set.GetChildCount(), kCutLength, set.GetType(),
                            kCutLength, set.GetValue());
}

}  // namespace

const std::u16string& CKXAxLog::RegistryKey() {
    static const std::u16string key = platform::Format(u"Software\\Karvel\\{%s}", kClientLogId);
    return key;
}

HRESULT CKXAxLog::Create(const IID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    platform::ComPtr<CKXAxLog> log;
    const HRESULT hr = platform::CreateComObject(&log);
    if (FAILED(hr)) return hr;
    // The caller gets its own reference here; the local pointer drops its one on return, so a
    // refused interface also frees the new object.
    return log->QueryInterface(iid, object);
}

std::u16string CKXAxLog::LogFilePath(std::u16string_view pathValueName) {
    const std::u16string defaultFile(kDefaultFile);
    if (pathValueName.empty()) return defaultFile;
    std::optional<std::u16string> path;
    {
        OpenKey key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, RegistryKey(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
            return defaultFile;
        // An absent value gives no string, unlike an empty one; only the absent one is written
        // below.
        path = RegGetString(key.Get(), u"", pathValueName);
    }
    if (!path) {
        // Gives the user a value to fill in for this caller.
        OpenKey key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, RegistryKey(), 0, KEY_WRITE, key.Receive()) == ERROR_SUCCESS)
            WriteString(key.Get(), pathValueName, kDefaultPathValue);
        return defaultFile;
    }
    // The placeholder written for a missing value comes back here on the next call and still means
    // the default file, not a file called "Default".
    if (path->empty() || *path == kDefaultPathValue) return defaultFile;
    return *path;
}

std::u16string CKXAxLog::DumpPropertySet(const CKXAxPropertySet& set) {
    // Depth first without recursion: a decoded set may be nested thousands of levels deep.
    struct Level {
        // Points into the caller's set, which must stay unchanged while the dump runs.
        const CKXAxPropertySet* set;
        int nextChild;
    };
    std::u16string text = Headline(set);
    std::vector<Level> open;
    // Opens a node's block and lists its properties. A node with neither properties nor children
    // is not pushed, so its headline stands alone without braces.
    const auto enter = [&](const CKXAxPropertySet& node) {
        // The depth is taken before the push: the root's brace is at column 0 and its properties
        // at 4, a child's brace at 4 and its properties at 8.
        const int indent = 4 * static_cast<int>(open.size());
        const bool hasProperties = node.GetPropertyCount() > 0;
        const bool hasChildren = node.GetChildCount() > 0;
        if (!hasProperties && !hasChildren) return;
        text += platform::Format(u"%*s{\n", indent, u"");
        std::u16string name;
        std::u16string value;
        for (bool first = true; node.EnumProperties(first, name, value); first = false) {
            text += platform::Format(u"%*sp[\"%.*s\"] = \"%.*s\";\n", indent + 4, u"", kCutLength, name,
                                     kCutLength, value);
        }
        if (hasProperties && hasChildren) text += u"\r\n";
        open.push_back(Level{&node, 0});
    };
    enter(set);
    while (!open.empty()) {
        Level& level = open.back();
        // The node is itself on the stack now, hence the minus one, which puts the closing brace
        // under its opening one.
        const int indent = 4 * static_cast<int>(open.size() - 1);
        if (level.nextChild == level.set->GetChildCount()) {
            text += platform::Format(u"%*s}\n", indent, u"");
            open.pop_back();
            continue;
        }
        // Advanced before the child is entered, because enter may grow the vector and leave
        // `level` dangling; nothing below may use `level` after that call.
        const int index = level.nextChild++;
        const CKXAxPropertySet& child = *level.set->GetConstChild(index);
        text += platform::Format(u"%*sc[%d] ", indent + 4, u"", index);
        text += Headline(child);
        enter(child);
    }
    return text;
}

HRESULT CKXAxLog::Append(std::u16string_view pathValueName, std::u16string_view record) {
    const std::string path = platform::ToUtf8(LogFilePath(pathValueName));
    // O_APPEND puts each write at the file's current end, so existing records are kept. The mode
    // counts only when the file is created, giving access to its owner alone.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kFileMode);
    if (fd < 0) return E_FAIL;
    std::string bytes;
    bytes.reserve(record.size() * 2);
    // Splits each unit low byte first, whatever the machine's byte order: "A" is written as 41 00.
    for (const char16_t unit : record) {
        bytes.push_back(static_cast<char>(unit & 0xff));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    bool written = true;
    // A write may take only part of the bytes, so the loop goes on from `done`. An interrupted
    // call is repeated; any other error, or no progress, ends in E_FAIL, and the part already
    // written stays in the file.
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            written = false;
            break;
        }
        done += static_cast<size_t>(count);
    }
    ::close(fd);
    return written ? S_OK : E_FAIL;
}

HRESULT CKXAxLog::GetClientLogState(VARIANT_BOOL* enabled) {
    KX_CHECK_OUT(enabled);
    bool on = false;
    OpenKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RegistryKey(), 0, KEY_READ, key.Receive()) == ERROR_SUCCESS) {
        // The comparison is exact: "yes", an empty text or a missing value all leave the log off.
        on = RegGetString(key.Get(), u"", kEnableValue) == std::u16string(u"Yes");
    } else {
        // The key is made for the user to switch the log on.
        OpenKey created;
        RegCreateKeyExW(HKEY_CURRENT_USER, RegistryKey(), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        created.Receive(), nullptr);
    }
    m_bEnabled = on;
    *enabled = on ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CKXAxLog::LogPropSet(const BSTR& header, const BSTR& encodedSet, const BSTR& pathValueName) {
    CKXAxPropertySet set;
    set.DecodeFromString(encodedSet.Text());
    // The headline has the form "[header]   2024-01-02 03:04:05", then come the dump and an empty
    // line that sets it off from the next record.
    std::u16string record = u"[" + header.Text() + u"]";
    record += UtcStamp(u"   %4d-%02d-%02d %02d:%02d:%02d\r\n");
    record += DumpPropertySet(set);
    record += u"\r\n";
    return Append(pathValueName.Text(), record);
}

HRESULT CKXAxLog::LogStr(const BSTR& text, const BSTR& pathValueName) {
    return Append(pathValueName.Text(),
                  UtcStamp(u"%4d-%02d-%02d %02d:%02d:%02d    ") + text.Text() + u"\r\n");
}

HRESULT CKXAxLog::InitializeClientLog(VARIANT_BOOL* initialized) {
    KX_CHECK_OUT(initialized);
    *initialized = VARIANT_FALSE;
    return E_NOTIMPL;
}
