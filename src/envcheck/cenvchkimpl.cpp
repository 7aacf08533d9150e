/*
 * Decides whether a machine's registry options, zone settings and system file versions meet what
 * the browser check asks for, and writes corrected values. An item's Check reads the present state
 * through CKXEnvCheckRegKey or the version resource, and on failure records m_bPassed, the current
 * value's text and, where a registry write can help, m_fixTarget. AutoCorrect then writes that
 * target, so it depends on an earlier Check having filled it. The Java item extends the advanced
 * option, the workaround the version item. An option whose value cannot be read passes; an
 * unreadable file version fails the version check.
 */
#include "envcheck/cenvchkimpl.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "envcheck/cenvchk.h"
#include "foundation/clccftrc.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/version_info.h"
#include "platform/registry/registry.h"

namespace {

// Counted in bytes, so QueryString gets at most 100 UTF-16 units, terminator included. A longer
// value makes the query fail rather than come back cut.
constexpr DWORD kValueBufferSize = 200;
constexpr DWORD kMaxKeyName = 260;
// Internal marker for a text that was not found. The zone and version checks compare against it
// and show the localized IDS_BHC_VALUE_UNKNOWN instead, so it has to stay the same in every
// language.
constexpr char16_t kUnknown[] = u"Unknown";

// The pieces of a text between separators, without the empty ones.
std::vector<std::u16string_view> Split(std::u16string_view text, char16_t separator) {
    std::vector<std::u16string_view> pieces;
    size_t at = 0;
    // A separator at the very end leaves `at` equal to the size, which yields no piece and ends
    // the loop on the next step: "1..2." gives "1" and "2". The pieces are views into the caller's
    // text, so that text must outlive them.
    while (at <= text.size()) {
        const size_t end = std::min(text.find(separator, at), text.size());
        if (end > at) pieces.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return pieces;
}

// The search resumes behind the inserted text, so a replacement that itself contains the
// placeholder is not expanded again. `what` must not be empty, or the loop would find a match at
// each position without end; the callers pass fixed placeholders such as "%1".
std::u16string ReplaceAll(std::u16string text, std::u16string_view what, std::u16string_view with) {
    for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The decimal value of a version piece's leading digits (0 without any), held below overflow.
uint64_t PieceValue(std::u16string_view piece) {
    uint64_t value = 0;
    for (char16_t c : piece) {
        if (c < u'0' || c > u'9') break;
        // Capping at 2^40 after each digit keeps the next multiplication by ten far inside 64
        // bits, however long the piece is. Two pieces that both reach the cap compare as equal. A
        // piece such as "12b" counts as 12.
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - u'0'), uint64_t{1} << 40);
    }
    return value;
}

// A minimum text "low-high", "low" or "-high" split into its bounds.
void SplitBounds(std::u16string_view minimum, std::u16string& low, std::u16string& high) {
    // The first dash alone divides the text: "5.0-6.0" gives low "5.0" and high "6.0", "-6.0"
    // leaves low empty, and "5.0" leaves high empty. IsVersionInRange takes an empty bound as open
    // on that side.
    const size_t dash = minimum.find(u'-');
    if (dash == std::u16string_view::npos) {
        low = minimum;
        high.clear();
    } else {
        low = minimum.substr(0, dash);
        high = minimum.substr(dash + 1);
    }
}

// What the list shows as required: "low - high", ">=low" or "<=high", and "(product)" after it.
std::u16string DesiredText(std::u16string_view low, std::u16string_view high, std::u16string_view product) {
    std::u16string text;
    if (!low.empty() && !high.empty()) {
        text = std::u16string(low) + u" - " + std::u16string(high);
    } else if (!low.empty()) {
        text = u">=" + std::u16string(low);
    } else if (!high.empty()) {
        text = u"<=" + std::u16string(high);
    }
    if (!product.empty()) text += u"(" + std::u16string(product) + u")";
    return text;
}

// Compares whole path pieces, not characters, so "Software\Foobar" does not count as under
// "Software\Foo". Case is ignored, as the registry does, and a path equal to the prefix counts as
// under it. The OwnsKey methods rest on this to limit what may be corrected.
bool IsPathUnder(std::u16string_view path, std::u16string_view prefix) {
    const std::vector<std::u16string_view> pieces = Split(path, u'\\');
    const std::vector<std::u16string_view> wanted = Split(prefix, u'\\');
    return pieces.size() >= wanted.size() &&
           std::equal(wanted.begin(), wanted.end(), pieces.begin(),
                      [](auto a, auto b) { return platform::EqualsNoCase(a, b); });
}

void TraceOm(std::u16string_view format, const std::u16string& a, const std::u16string& b,
             const std::u16string& c) {
    KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, format, a, b, c);
}

}  // namespace

// ----- CKXEnvCheckRegKey -----

CKXEnvCheckRegKey::CKXEnvCheckRegKey(HKEY root, std::u16string path)
    : m_hRoot(root), m_strPath(std::move(path)) {}

CKXEnvCheckRegKey::~CKXEnvCheckRegKey() { (void)Close(); }

// Forgets the handle and its access even when RegCloseKey fails, so a second Close or the
// destructor cannot close the same handle twice. With nothing open it succeeds.
bool CKXEnvCheckRegKey::Close() {
    if (!m_hKey) return true;
    const LSTATUS status = RegCloseKey(m_hKey);
    m_hKey = nullptr;
    m_access = 0;
    return status == ERROR_SUCCESS;
}

bool CKXEnvCheckRegKey::Open(REGSAM access) {
    if (m_hKey && (m_access & access)) return true;
    // The handle held so far is released before another one is opened, so the object owns at most
    // one. A KEY_READ handle shares no bit with KEY_SET_VALUE, for example, so a SetValue after a
    // query comes through here. If the open below fails, the object is left closed.
    if (!Close()) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(m_hRoot, m_strPath, 0, access, &key) != ERROR_SUCCESS) return false;
    m_hKey = key;
    m_access = access;
    return true;
}

// `length` goes in as the buffer's size in bytes and comes back as the size of the stored data, so
// callers must set it anew before each query. `type` may be null when the caller does not need it.
bool CKXEnvCheckRegKey::QueryValue(std::u16string_view name, DWORD* type, uint8_t* data, DWORD* length) {
    if (!Open(KEY_READ)) return false;
    return RegQueryValueExW(m_hKey, name, type, data, length) == ERROR_SUCCESS;
}

bool CKXEnvCheckRegKey::QueryDWORD(std::u16string_view name, DWORD& value) {
    uint8_t buffer[kValueBufferSize] = {};
    DWORD length = sizeof buffer;
    DWORD type = REG_NONE;
    // A text or binary value is no number, whatever its first four bytes hold.
    if (!QueryValue(name, &type, buffer, &length) || type != REG_DWORD || length != sizeof value)
        return false;
    std::memcpy(&value, buffer, sizeof value);
    return true;
}

bool CKXEnvCheckRegKey::QueryString(std::u16string_view name, std::u16string& text) {
    uint8_t buffer[kValueBufferSize] = {};
    DWORD length = sizeof buffer;
    DWORD type = REG_NONE;
    if (!QueryValue(name, &type, buffer, &length)) return false;
    // The stored length is in bytes; halving it drops a stray odd byte. The registry does not
    // promise a terminator, so the text is cut at the first null if there is one and otherwise
    // kept at the length read. `text` is assigned at the very end: on failure it keeps what the
    // caller had, which FindCheckedText and the checks' default paths rely on.
    std::u16string read(length / 2, u'\0');
    std::memcpy(read.data(), buffer, read.size() * 2);
    const size_t end = read.find(u'\0');
    // A text that fills the buffer without its terminator is too long to have been read whole.
    if (end == std::u16string::npos && read.size() >= kValueBufferSize / 2) return false;
    read.resize(std::min(end, read.size()));
    text = std::move(read);
    return true;
}

bool CKXEnvCheckRegKey::SetValue(std::u16string_view name, const uint8_t* data, DWORD length, DWORD type) {
    if (!Open(KEY_SET_VALUE)) return false;
    return RegSetValueExW(m_hKey, name, type, data, length) == ERROR_SUCCESS;
}

// Walks the path one piece at a time, opening or creating each key below the previous one. The
// first piece must already exist under the root, since it is opened and not created. For
// "Software\A\B", Software is opened, then A and B are created where missing. Keys made before a
// failing step stay in the registry.
bool CKXEnvCheckRegKey::Create() {
    if (!Close()) return false;
    const std::vector<std::u16string_view> pieces = Split(m_strPath, u'\\');
    if (pieces.empty()) return false;
    HKEY current = nullptr;
    if (RegOpenKeyExW(m_hRoot, pieces.front(), 0, KEY_CREATE_SUB_KEY, &current) != ERROR_SUCCESS)
        return false;
    REGSAM access = KEY_CREATE_SUB_KEY;
    for (size_t i = 1; i < pieces.size(); ++i) {
        HKEY next = nullptr;
        access = KEY_READ | KEY_WRITE;
        const LSTATUS status =
            RegCreateKeyExW(current, pieces[i], REG_OPTION_NON_VOLATILE, access, &next, nullptr);
        (void)RegCloseKey(current);
        // The parent handle was closed before this test, so neither outcome leaks it. On success
        // the loop carries on with the child, and the last one becomes the handle this object
        // owns.
        if (status != ERROR_SUCCESS) return false;
        current = next;
    }
    m_hKey = current;
    m_access = access;
    return true;
}

// With `emptyOnly` a key that still holds values or subkeys is kept. Otherwise its values go with
// it, but RegDeleteKeyW still refuses a key that has subkeys. Both calls work from the root and
// path, not from the opened handle.
bool CKXEnvCheckRegKey::Delete(bool emptyOnly) {
    if (!Open(KEY_ALL_ACCESS)) return false;
    const LSTATUS status =
        emptyOnly ? SHDeleteEmptyKeyW(m_hRoot, m_strPath) : RegDeleteKeyW(m_hRoot, m_strPath);
    return status == ERROR_SUCCESS;
}

std::u16string CKXEnvCheckRegKey::GetFullPath() const {
    std::u16string root;
    if (m_hRoot == HKEY_CURRENT_USER) {
        root = u"HKEY_CURRENT_USER";
    } else if (m_hRoot == HKEY_LOCAL_MACHINE) {
        root = u"HKEY_LOCAL_MACHINE";
    }
    // A root other than the two named above contributes an empty name, so the result then starts
    // with the backslash.
    return root + u"\\" + m_strPath;
}

bool CKXEnvCheckRegKey::FindCheckedText(const uint8_t* data, DWORD length, std::u16string& text) {
    // Sets the answer for "no match" first. Running out of subkeys returns true with this marker
    // still in place, so a caller must test both the result and the text to know whether an option
    // was found.
    text = kUnknown;
    if (!Open(KEY_READ)) return false;
    for (DWORD index = 0;; ++index) {
        char16_t name[kMaxKeyName + 1] = {};
        DWORD nameLength = kMaxKeyName + 1;
        const LSTATUS status = RegEnumKeyExW(m_hKey, index, name, &nameLength);
        if (status == ERROR_NO_MORE_ITEMS) return true;
        if (status != ERROR_SUCCESS) return false;
        // Each subkey describes one option: its CheckedValue holds the data the setting has when
        // that option is chosen, and its Text the name to show. A subkey without a readable
        // CheckedValue stops the whole search with false, even if a later one would match.
        CKXEnvCheckRegKey option(m_hRoot, m_strPath + u"\\" + std::u16string(name, nameLength));
        uint8_t checked[KXEnvCheckFixTarget::kMaxData] = {};
        DWORD checkedLength = sizeof checked;
        if (!option.QueryValue(u"CheckedValue", nullptr, checked, &checkedLength)) return false;
        // Compares just the bytes both sides have, so values of different lengths match when the
        // shorter one is the beginning of the longer.
        const DWORD compared = std::min(checkedLength, length);
        if (std::memcmp(checked, data, compared) == 0) {
            if (!option.QueryString(u"Text", text)) text = kUnknown;
            return true;
        }
    }
}

// ----- Versions -----

bool CompareVersions(std::u16string_view a, std::u16string_view b) {
    // Answers whether `a` is at least `b`. An empty `a` counts as at least anything, so callers
    // holding a version that may be empty must sort that case out beforehand, as the Java and file
    // version checks do.
    if (a.empty()) return true;
    if (b.empty()) return false;
    const std::vector<std::u16string_view> left = Split(a, u'.');
    const std::vector<std::u16string_view> right = Split(b, u'.');
    // Pieces are compared as numbers from the left, with a missing piece as 0. "1.10" beats "1.9"
    // because 10 > 9, which a text comparison would get wrong, and "1.6" equals "1.6.0", so each
    // is at least the other.
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const uint64_t x = i < left.size() ? PieceValue(left[i]) : 0;
        const uint64_t y = i < right.size() ? PieceValue(right[i]) : 0;
        if (x != y) return x > y;
    }
    return true;
}

bool IsVersionInRange(std::u16string_view minimum, std::u16string_view maximum, std::u16string_view value) {
    // Both bounds are inclusive and an empty one is open. For "5.0" to "6.0", the value "6.0"
    // passes but "6.0.1" fails, because the maximum's missing third piece counts as 0 and 0 is
    // less than 1.
    return (minimum.empty() || CompareVersions(value, minimum)) &&
           (maximum.empty() || CompareVersions(maximum, value));
}

std::u16string ReadFixedFileVersion(std::u16string_view path) {
    std::vector<uint8_t> resource;
    if (!platform::ReadVersionResource(path, resource) || resource.size() < 2) return {};
    // The resource begins with its own length as a 16-bit number. Taking the smaller of that and
    // the bytes actually read keeps the scan inside the buffer when the stated length is too
    // large.
    uint16_t stated = 0;
    std::memcpy(&stated, resource.data(), sizeof stated);
    const size_t length = std::min<size_t>(stated, resource.size());
    // The fixed block lies on a four-byte boundary, so the scan moves in steps of four until it
    // meets the signature. The bound leaves room for the whole structure, which makes the copy
    // below stay within the data. Each 32-bit half packs two numbers: 0x00060001 in
    // dwFileVersionMS gives "6.1" as the first two. Without a signature the result is empty, not
    // kUnknown.
    for (size_t at = 0; at + sizeof(VS_FIXEDFILEINFO) <= length; at += 4) {
        DWORD signature = 0;
        std::memcpy(&signature, resource.data() + at, sizeof signature);
        if (signature != VS_FFI_SIGNATURE) continue;
        VS_FIXEDFILEINFO info;
        std::memcpy(&info, resource.data() + at, sizeof info);
        return platform::Format(u"%d.%d.%d.%d", info.dwFileVersionMS >> 16, info.dwFileVersionMS & 0xFFFF,
                                info.dwFileVersionLS >> 16, info.dwFileVersionLS & 0xFFFF);
    }
    return {};
}

// ----- CKXEnvCheckItem -----

CKXEnvCheckItem::CKXEnvCheckItem(std::u16string browserMin, std::u16string browserMax, HKEY descRoot,
                                 std::u16string descPath, bool required, CKXEnvCheck* driver,
                                 std::u16string_view messageKey, bool restart)
    : m_bRequired(required),
      m_bRestart(restart),
      m_hDescRoot(descRoot),
      m_strDescPath(std::move(descPath)),
      m_strBrowserMax(std::move(browserMax)),
      m_strBrowserMin(std::move(browserMin)),
      m_pDriver(driver) {
    m_strMessage = L(messageKey);
}

// Without a driver there is no text source, so the result is an empty text. The constructors call
// this too, and therefore need m_pDriver set before the first lookup.
std::u16string CKXEnvCheckItem::L(std::u16string_view key) const {
    return m_pDriver ? m_pDriver->GetLocalString(key) : std::u16string();
}

bool CKXEnvCheckItem::IsApplicable() {
    return m_pDriver &&
           IsVersionInRange(m_strBrowserMin, m_strBrowserMax, m_pDriver->GetBrowserVersionText());
}

bool CKXEnvCheckItem::CanAutoCorrect() { return false; }

bool CKXEnvCheckItem::OwnsKey(std::u16string_view /*keyPath*/) const { return false; }

bool CKXEnvCheckItem::IsOwnFixTarget() const {
    // A machine-wide setting is the administrator's: the dialog shows it for manual correction and never
    // writes it, whatever the registry's description names.
    return m_fixTarget.root == HKEY_CURRENT_USER && OwnsKey(m_fixTarget.keyPath);
}

bool CKXEnvCheckItem::AutoCorrect() {
    if (!CanAutoCorrect()) return false;
    // Writes exactly the bytes, length and type that Check stored in m_fixTarget. SetValue opens
    // an existing key and does not create one, so a missing key ends in kCorrectionFailed.
    CKXEnvCheckRegKey key(m_fixTarget.root, m_fixTarget.keyPath);
    if (key.SetValue(m_fixTarget.valueName, m_fixTarget.data, m_fixTarget.length, m_fixTarget.type)) {
        m_nCorrectionState = kCorrected;
        TraceOm(u"Auto Correct: Changed %s from %s to %s.", m_strSettingName, m_strCurrentValue,
                m_strDesiredValue);
        // Done after the trace, which still needs the old value for its "from" part. From here on
        // the item shows the desired value as its current one.
        m_strCurrentValue = m_strDesiredValue;
        return true;
    }
    m_nCorrectionState = kCorrectionFailed;
    TraceOm(u"Error in Auto Correct: Can not change %s from %s to %s.", m_strSettingName, m_strCurrentValue,
            m_strDesiredValue);
    return false;
}

// ----- CKXEnvCheckAdvancedOption -----

CKXEnvCheckAdvancedOption::CKXEnvCheckAdvancedOption(std::u16string browserMin, std::u16string browserMax,
                                                     HKEY descRoot, std::u16string descPath,
                                                     bool mustBeChecked, bool required, CKXEnvCheck* driver,
                                                     std::u16string_view messageKey, bool restart)
    : CKXEnvCheckItem(std::move(browserMin), std::move(browserMax), descRoot, std::move(descPath), required,
                      driver, messageKey, restart),
      m_bMustBeChecked(mustBeChecked) {}

// Reads the option's description, which names the key and value to look at, and compares that
// value with the description's CheckedValue or UncheckedValue. When the description or the value
// itself cannot be read there is nothing to judge, and the check returns true. m_strSettingName
// and m_strDesiredValue are overwritten even when the option passes, which the Java item has to
// undo.
bool CKXEnvCheckAdvancedOption::Check() {
    m_strDesiredValue = L(m_bMustBeChecked ? u"IDS_BHC_CHECKED" : u"IDS_BHC_UNCHECKED");
    CKXEnvCheckRegKey description(m_hDescRoot, m_strDescPath);
    std::u16string valueName;
    if (!description.QueryString(u"Text", m_strSettingName)) return true;
    if (!description.QueryString(u"RegPath", m_strOptionKeyPath))
        m_strOptionKeyPath = u"Software\\Microsoft\\Internet Explorer\\Main";
    DWORD rootNumber = 0;
    HKEY root = HKEY_CURRENT_USER;
    if (description.QueryDWORD(u"HKeyRoot", rootNumber)) root = reinterpret_cast<HKEY>(uintptr_t{rootNumber});
    if (!description.QueryString(u"ValueName", valueName)) return true;

    uint8_t current[KXEnvCheckFixTarget::kMaxData] = {};
    DWORD currentLength = sizeof current;
    DWORD currentType = REG_NONE;
    CKXEnvCheckRegKey option(root, m_strOptionKeyPath);
    if (!option.QueryValue(valueName, &currentType, current, &currentLength)) return true;

    uint8_t reference[KXEnvCheckFixTarget::kMaxData] = {};
    DWORD referenceLength = sizeof reference;
    DWORD referenceType = REG_NONE;
    if (!description.QueryValue(m_bMustBeChecked ? u"CheckedValue" : u"UncheckedValue", &referenceType,
                                reference, &referenceLength))
        return true;

    // The reference must match as a whole; extra bytes behind it in the current value do not
    // matter. A current value shorter than the reference fails, as it cannot hold all of it.
    if (currentLength >= referenceLength && std::memcmp(current, reference, referenceLength) == 0)
        return true;

    // Any value other than the reference is shown as the opposite state, even if it equals neither
    // of the description's two values.
    m_strCurrentValue = L(m_bMustBeChecked ? u"IDS_BHC_UNCHECKED" : u"IDS_BHC_CHECKED");
    m_bPassed = false;
    m_fixTarget.root = root;
    m_fixTarget.keyPath = m_strOptionKeyPath;
    m_fixTarget.valueName = valueName;
    // The correction writes the reference itself, with its own length and type, so the next Check
    // will find the bytes it compares with. The copy fits because QueryValue was given the same
    // kMaxData as its limit.
    m_fixTarget.length = referenceLength;
    m_fixTarget.type = referenceType;
    std::memcpy(m_fixTarget.data, reference, referenceLength);
    return false;
}

std::u16string CKXEnvCheckAdvancedOption::GetInstructions() {
    return ReplaceAll(L(m_bMustBeChecked ? u"IDS_BHC_ADVANCED_INSTRUCTIONS_CHECK"
                                         : u"IDS_BHC_ADVANCED_INSTRUCTIONS_UNCHECK"),
                      u"%1", m_strSettingName);
}

bool CKXEnvCheckAdvancedOption::CanAutoCorrect() { return m_bPassed || IsOwnFixTarget(); }

bool CKXEnvCheckAdvancedOption::OwnsKey(std::u16string_view keyPath) const {
    return IsPathUnder(keyPath, u"Software\\Microsoft\\Internet Explorer") ||
           IsPathUnder(keyPath, u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
}

// ----- CKXEnvCheckJava -----

CKXEnvCheckJava::CKXEnvCheckJava(std::u16string browserMin, std::u16string browserMax, HKEY root,
                                 std::u16string pluginKeyPath, std::u16string minimum, std::u16string maximum,
                                 bool mustBeChecked, bool required, CKXEnvCheck* driver,
                                 std::u16string_view messageKey, std::u16string_view settingNameKey,
                                 bool restart)
    : CKXEnvCheckAdvancedOption(std::move(browserMin), std::move(browserMax), HKEY_LOCAL_MACHINE,
                                std::u16string(kOptionDescription), mustBeChecked, required, driver,
                                messageKey, restart),
      m_hPluginRoot(root),
      m_strPluginPath(std::move(pluginKeyPath)),
      m_strMinVersion(std::move(minimum)),
      m_strMaxVersion(std::move(maximum)) {
    m_strSettingName = L(settingNameKey);
    m_strDesiredValue = DesiredText(m_strMinVersion, m_strMaxVersion, {});
    std::replace(m_strMinVersion.begin(), m_strMinVersion.end(), u'_', u'.');
    std::replace(m_strMaxVersion.begin(), m_strMaxVersion.end(), u'_', u'.');
}

// Works in two stages: first the plug-in's version must lie in the range, and then the browser
// option must be set as required. The version is taken from the key's default value, as the text
// behind the last blank: "Java Plug-in 1.6.0_10" gives "1.6.0_10".
bool CKXEnvCheckJava::Check() {
    CKXEnvCheckRegKey plugin(m_hPluginRoot, m_strPluginPath);
    std::u16string description;
    std::u16string shown = u"0";
    if (plugin.QueryString(u"", description)) {
        // A description ending in a blank names no version: it stays "0" rather than an empty text, which
        // would compare as at least any minimum.
        if (const size_t blank = description.rfind(u' ');
            blank != std::u16string::npos && blank + 1 < description.size())
            shown = description.substr(blank + 1);
    }
    std::u16string compared = shown;
    std::replace(compared.begin(), compared.end(), u'_', u'.');
    if (!IsVersionInRange(m_strMinVersion, m_strMaxVersion, compared)) {
        m_strCurrentValue = shown;
        // A registry write cannot supply a missing runtime, so this failure rules out automatic
        // correction and drops the restart request. GetInstructions uses the same flag to choose
        // the runtime's text over the option's.
        m_bCanCorrect = false;
        m_bRestart = false;
        m_bPassed = false;
        return false;
    }
    // The runtime will do: the browser must also run applets with it, an option that the item corrects.
    m_bCanCorrect = true;
    // The inherited Check replaces both texts with the option's own. When it fails they stay
    // replaced, so the list names the option to change; when it passes they are put back to the
    // runtime's name and version range.
    const std::u16string settingName = m_strSettingName;
    const std::u16string desiredValue = m_strDesiredValue;
    if (!CKXEnvCheckAdvancedOption::Check()) return false;
    m_strSettingName = settingName;
    m_strDesiredValue = desiredValue;
    return true;
}

std::u16string CKXEnvCheckJava::GetInstructions() {
    if (m_bCanCorrect) return CKXEnvCheckAdvancedOption::GetInstructions();
    return ReplaceAll(L(u"IDS_BHC_SUN_JRE_CONFIG"), u"%1", m_strMinVersion);
}

// The flag from the version stage comes first: with an unsuitable runtime the answer is no,
// whatever the inherited check would say of the option.
bool CKXEnvCheckJava::CanAutoCorrect() {
    return m_bCanCorrect && CKXEnvCheckAdvancedOption::CanAutoCorrect();
}

bool CKXEnvCheckJava::OwnsKey(std::u16string_view keyPath) const {
    return CKXEnvCheckAdvancedOption::OwnsKey(keyPath) ||
           IsPathUnder(keyPath, u"Software\\JavaSoft\\Java Plug-in");
}

// ----- CKXEnvCheckZoneSetting -----

CKXEnvCheckZoneSetting::CKXEnvCheckZoneSetting(std::u16string browserMin, std::u16string browserMax,
                                               HKEY descRoot, std::u16string descPath,
                                               std::u16string acceptedOptions, bool required,
                                               CKXEnvCheck* driver, std::u16string_view messageKey,
                                               bool restart)
    : CKXEnvCheckItem(std::move(browserMin), std::move(browserMax), descRoot, std::move(descPath), required,
                      driver, messageKey, restart),
      m_strAcceptedOptions(std::move(acceptedOptions)) {}

// Passes as soon as the zone's value matches one of the accepted options. With options "A,B", A is
// looked up first and also supplies the zone key, the value name and the fix target; B is then
// tested against the value already read. If neither matches, a correction writes A's value, so the
// order of the list decides what gets set.
bool CKXEnvCheckZoneSetting::Check() {
    CKXEnvCheckRegKey description(m_hDescRoot, m_strDescPath);
    if (!description.QueryString(u"Text", m_strSettingName)) return true;
    std::u16string optionBase = m_strDescPath;
    if (!optionBase.ends_with(u'\\')) optionBase += u'\\';

    uint8_t current[KXEnvCheckFixTarget::kMaxData] = {};
    DWORD currentLength = 0;
    bool first = true;
    // Cleared so that a repeated Check does not append the option names to those of the earlier
    // run. The names are joined as "A / B" for the list and the instructions.
    m_strDesiredValue.clear();
    for (std::u16string_view optionName : Split(m_strAcceptedOptions, u',')) {
        CKXEnvCheckRegKey option(m_hDescRoot, optionBase + std::u16string(optionName));
        uint8_t checked[KXEnvCheckFixTarget::kMaxData] = {};
        DWORD checkedLength = sizeof checked;
        DWORD checkedType = REG_NONE;
        std::u16string optionText;
        if (!option.QueryValue(u"CheckedValue", &checkedType, checked, &checkedLength) ||
            !option.QueryString(u"Text", optionText))
            return true;
        m_strDesiredValue += first ? optionText : u" / " + optionText;
        if (first) {
            first = false;
            if (!option.QueryString(u"RegPath", m_strZoneKeyPath))
                m_strZoneKeyPath =
                    u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\%s";
            DWORD rootNumber = 0;
            HKEY root = HKEY_CURRENT_USER;
            if (option.QueryDWORD(u"HKEYRoot", rootNumber))
                root = reinterpret_cast<HKEY>(uintptr_t{rootNumber});
            // The path comes from the registry: the zone number is put in as text, never through a format.
            m_strZoneKeyPath =
                ReplaceAll(m_strZoneKeyPath, u"%s", platform::Format(u"%d", m_pDriver->GetZone()));
            std::u16string valueName;
            if (!option.QueryString(u"ValueName", valueName)) return true;
            CKXEnvCheckRegKey zone(root, m_strZoneKeyPath);
            currentLength = sizeof current;
            if (!zone.QueryValue(valueName, nullptr, current, &currentLength)) return true;
            // The zone's name serves the instructions alone, so a missing one does not affect the
            // verdict. It is cleared to keep a name from an earlier run out of the text.
            if (!zone.QueryString(u"DisplayName", m_strZoneName)) m_strZoneName.clear();
            m_fixTarget.root = root;
            m_fixTarget.keyPath = m_strZoneKeyPath;
            m_fixTarget.valueName = valueName;
            m_fixTarget.length = checkedLength;
            m_fixTarget.type = checkedType;
            std::memcpy(m_fixTarget.data, checked, checkedLength);
        }
        // Runs for the first option as well as the later ones. On a match the names after it are
        // not added to m_strDesiredValue, and m_fixTarget may already be filled although the item
        // passes.
        if (std::memcmp(current, checked, std::min(currentLength, checkedLength)) == 0) return true;
    }
    if (first) return true;  // no accepted option to test against

    m_bPassed = false;
    // When the current value's option cannot be looked up, the item still fails: its value is none of the
    // accepted ones, which is all the check needs to know.
    if (!description.FindCheckedText(current, currentLength, m_strCurrentValue) ||
        m_strCurrentValue == kUnknown)
        m_strCurrentValue = L(u"IDS_BHC_VALUE_UNKNOWN");
    return false;
}

std::u16string CKXEnvCheckZoneSetting::GetInstructions() {
    std::u16string text = L(u"IDS_BHC_SECURITY_INSTRUCTIONS");
    text = ReplaceAll(std::move(text), u"%1", m_strZoneName);
    text = ReplaceAll(std::move(text), u"%2", m_strSettingName);
    return ReplaceAll(std::move(text), u"%3", m_strDesiredValue);
}

bool CKXEnvCheckZoneSetting::CanAutoCorrect() { return m_bPassed || IsOwnFixTarget(); }

bool CKXEnvCheckZoneSetting::OwnsKey(std::u16string_view keyPath) const {
    const std::u16string_view zones =
        u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones";
    // Accepts a key exactly one level below Zones whose last piece is a number: "...\Zones\3" is
    // owned, while "...\Zones" itself and "...\Zones\3\Sub" are not. The path comes from the
    // registry, so this test is what ties a correction to a single zone's key.
    const std::vector<std::u16string_view> pieces = Split(keyPath, u'\\');
    return IsPathUnder(keyPath, zones) && pieces.size() == Split(zones, u'\\').size() + 1 &&
           platform::ParseInt32(pieces.back()).has_value();
}

// ----- CKXEnvCheckVersion -----

CKXEnvCheckVersion::CKXEnvCheckVersion(std::u16string windowsMin, std::u16string windowsMax,
                                       std::u16string browserMin, std::u16string browserMax,
                                       std::u16string fileList, std::u16string defaultMinimum,
                                       std::u16string productName, bool required,
                                       std::u16string_view settingNameKey,
                                       std::u16string_view settingNameFallback, CKXEnvCheck* driver,
                                       std::u16string_view messageKey, std::u16string_view instructionsKey,
                                       bool restart)
    : CKXEnvCheckItem(std::move(browserMin), std::move(browserMax), nullptr, {}, required, driver, messageKey,
                      restart),
      m_strWindowsMax(std::move(windowsMax)),
      m_strWindowsMin(std::move(windowsMin)),
      m_strFileList(std::move(fileList)),
      m_strDefaultMinimum(std::move(defaultMinimum)),
      m_strProductName(std::move(productName)),
      m_strInstructionsKey(instructionsKey.empty() ? u"IDS_BHC_INSTALL_NEW_VERSION" : instructionsKey) {
    // The literal fallback serves products whose name has no localized key. The desired text
    // starts from the default bounds; Check replaces it when a file with bounds of its own falls
    // outside them.
    m_strSettingName = settingNameKey.empty() ? std::u16string(settingNameFallback) : L(settingNameKey);
    std::u16string low;
    std::u16string high;
    SplitBounds(m_strDefaultMinimum, low, high);
    m_strDesiredValue = DesiredText(low, high, m_strProductName);
}

// Needs the Windows version, such as "6.1" built from major and minor, and the browser version to
// be in range, and each listed file to be present. A single missing file is enough to drop the
// item.
bool CKXEnvCheckVersion::IsApplicable() {
    if (!m_pDriver) return false;
    const OSVERSIONINFOEX& os = m_pDriver->GetOSVersionInfo();
    const std::u16string windows = platform::Format(u"%d.%d", os.dwMajorVersion, os.dwMinorVersion);
    if (!IsVersionInRange(m_strWindowsMin, m_strWindowsMax, windows) || !CKXEnvCheckItem::IsApplicable())
        return false;
    // A system this client runs on may have none of the Windows files the item is about: there is nothing
    // to update then, so the item does not apply. A file that is there but unreadable still fails.
    for (std::u16string_view piece : Split(m_strFileList, u';')) {
        const std::u16string_view fileName = piece.substr(0, piece.find(u','));
        if (!SystemFileExists(fileName)) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"Browser check: %s is not on this system, so \"%s\" does not apply.", fileName,
                     m_strProductName.empty() ? m_strSettingName : m_strProductName);
            return false;
        }
    }
    return true;
}

std::u16string CKXEnvCheckVersion::SystemFilePath(std::u16string_view fileName) {
    char16_t folder[262] = {};
    const UINT folderLength = GetSystemDirectoryW(folder, 261);
    // When the folder does not fit, GetSystemDirectoryW returns the size it would need, which may
    // exceed the array. The minimum keeps the read inside the buffer.
    std::u16string path(folder, std::min<UINT>(folderLength, 261));
    if (!path.ends_with(u'/')) path += u'/';
    return path + std::u16string(fileName);
}

bool CKXEnvCheckVersion::SystemFileExists(std::u16string_view fileName) {
    std::vector<uint8_t> resource;
    // One error code alone means absent. A file that is there but has no version resource or
    // cannot be opened counts as existing, so that Check reports it as unknown. The error must be
    // read directly after the failed call, before another call can change it.
    return platform::ReadVersionResource(SystemFilePath(fileName), resource) ||
           platform::GetLastError() != ERROR_FILE_NOT_FOUND;
}

bool CKXEnvCheckVersion::Check() {
    // Without a default minimum the whole item passes, including files that carry bounds of their
    // own in the list.
    if (m_strDefaultMinimum.empty()) return true;
    // Entries are separated by semicolons, and a comma adds an entry's own bounds. With default
    // "4.0", the list "a.dll;b.dll,5.0-6.0" asks for a.dll at 4.0 or later and b.dll from 5.0 to
    // 6.0. The first file that fails decides what is shown, and the rest are not read.
    for (std::u16string_view piece : Split(m_strFileList, u';')) {
        std::u16string_view fileName = piece;
        std::u16string_view minimum = m_strDefaultMinimum;
        const size_t comma = piece.find(u',');
        const bool ownMinimum = comma != std::u16string_view::npos;
        if (ownMinimum) {
            fileName = piece.substr(0, comma);
            minimum = piece.substr(comma + 1);
        }
        std::u16string low;
        std::u16string high;
        SplitBounds(minimum, low, high);
        const std::u16string version = GetFileVersion(fileName);
        // An empty version (a fixed block that is missing) is as unknown as an unreadable file: compared,
        // it would count as at least any minimum.
        if (version.empty() || version == kUnknown) {
            m_strCurrentValue = L(u"IDS_BHC_VALUE_UNKNOWN");
            m_bPassed = false;
            return false;
        }
        if (!IsVersionInRange(low, high, version)) {
            m_strCurrentValue = version;
            if (ownMinimum) m_strDesiredValue = DesiredText(low, high, m_strProductName);
            m_bPassed = false;
            return false;
        }
    }
    return true;
}

std::u16string CKXEnvCheckVersion::GetInstructions() { return L(m_strInstructionsKey); }

std::u16string CKXEnvCheckVersion::GetFileVersion(std::u16string_view fileName) {
    std::u16string result = kUnknown;
    const std::u16string path = SystemFilePath(fileName);

    if (m_pDriver) {
        const OSVERSIONINFOEX& os = m_pDriver->GetOSVersionInfo();
        // On Windows NT 5.0 the numbers come from the fixed block of the resource instead of its
        // string tables. That path can return an empty text, which Check handles like kUnknown.
        if (os.dwPlatformId == VER_PLATFORM_WIN32_NT && os.dwMajorVersion == 5 && os.dwMinorVersion == 0)
            return ReadFixedFileVersion(path);
    }

    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0) return result;
    // The pointers that VerQueryValueW hands out below point into this buffer, so it must live
    // until the text has been copied.
    std::vector<uint8_t> info(size);
    if (!GetFileVersionInfoW(path, handle, size, info.data())) return result;

    void* translation = nullptr;
    UINT translationLength = 0;
    if (!VerQueryValueW(info.data(), u"\\VarFileInfo\\Translation", &translation, &translationLength) ||
        translationLength < 4)
        return result;
    uint16_t language = 0;
    uint16_t codePage = 0;
    // The translation entry is a pair of 16-bit numbers, language then code page, which is why
    // fewer than four bytes were refused above. Just the first pair is used.
    std::memcpy(&language, translation, sizeof language);
    std::memcpy(&codePage, static_cast<uint8_t*>(translation) + 2, sizeof codePage);

    // String tables are named by language and code page, and a file may lack the one it declares.
    // The user's language is tried first, then the declared pair, then three fixed ones. A query
    // looks like "\StringFileInfo\040904B0\ProductVersion".
    const uint16_t pairs[][2] = {{static_cast<uint16_t>(GetThreadLocale() & 0xFFFF), codePage},
                                 {language, codePage},
                                 {0x0409, 0x04B0},
                                 {0x0409, 0x04E4},
                                 {0x0409, 0x0000}};
    // All pairs are tried for ProductVersion before FileVersion gets its turn, so a product
    // version in a fallback language wins over a file version in the user's own.
    for (std::u16string_view name : {u"ProductVersion", u"FileVersion"}) {
        for (const auto& pair : pairs) {
            const std::u16string query =
                platform::Format(u"\\StringFileInfo\\%04hX%04hX\\%s", pair[0], pair[1], name);
            void* text = nullptr;
            UINT length = 0;
            if (!VerQueryValueW(info.data(), query, &text, &length) || length == 0) continue;
            // The length counts characters, hence the doubling for the copy, and may include the
            // terminator. Cutting at the first null matters because a trailing one would become
            // part of the text shown and compared.
            std::u16string found(length, u'\0');
            std::memcpy(found.data(), text, length * 2);
            found.resize(std::min(found.find(u'\0'), found.size()));
            return found;
        }
    }
    return result;
}

// ----- CKXEnvCheckWorkaround -----

CKXEnvCheckWorkaround::CKXEnvCheckWorkaround(
    std::u16string windowsMin, std::u16string windowsMax, std::u16string browserMin,
    std::u16string browserMax, std::u16string fileList, std::u16string defaultMinimum,
    std::u16string productName, bool required, std::u16string_view settingNameKey,
    std::u16string_view settingNameFallback, HKEY workaroundRoot, std::u16string workaroundKeyPath,
    std::u16string valueName, DWORD valueType, std::u16string desiredData, CKXEnvCheck* driver,
    std::u16string_view messageKey, std::u16string_view instructionsKey, bool restart)
    : CKXEnvCheckVersion(std::move(windowsMin), std::move(windowsMax), std::move(browserMin),
                         std::move(browserMax), std::move(fileList), std::move(defaultMinimum),
                         std::move(productName), required, settingNameKey, settingNameFallback, driver,
                         messageKey, instructionsKey, restart),
      m_hWorkaroundRoot(workaroundRoot),
      m_strWorkaroundKeyPath(std::move(workaroundKeyPath)),
      m_strValueName(std::move(valueName)),
      m_dwValueType(valueType),
      m_strDesiredData(std::move(desiredData)) {}

bool CKXEnvCheckWorkaround::Check() {
    // The workaround matters just when the files are too old or unreadable. A passing version
    // check ends here without looking at the registry, and m_fixTarget is not filled.
    if (CKXEnvCheckVersion::Check()) return true;
    const DWORD desired = static_cast<DWORD>(platform::ParseLeadingInt32(m_strDesiredData));
    CKXEnvCheckRegKey key(m_hWorkaroundRoot, m_strWorkaroundKeyPath);
    DWORD value = 0;
    // The workaround is in place when the value is a REG_DWORD equal to the number at the start of
    // m_strDesiredData. A missing value or one of another type counts as not in place.
    if (key.QueryDWORD(m_strValueName, value) && value == desired) {
        // The version check has just set this to false, so it must be turned back, or the item
        // would still be marked as failed although the workaround makes up for the old file.
        m_bPassed = true;
        return true;
    }
    m_bPassed = false;
    m_fixTarget.root = m_hWorkaroundRoot;
    m_fixTarget.keyPath = m_strWorkaroundKeyPath;
    m_fixTarget.valueName = m_strValueName;
    // The target is the parsed number's four bytes, not the text it came from, stored under the
    // value type given to the constructor.
    m_fixTarget.length = sizeof desired;
    m_fixTarget.type = m_dwValueType;
    std::memcpy(m_fixTarget.data, &desired, sizeof desired);
    return false;
}

bool CKXEnvCheckWorkaround::CanAutoCorrect() { return true; }
