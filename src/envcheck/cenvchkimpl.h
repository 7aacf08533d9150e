// The pieces the browser check is made of: the registry key class it reads and writes through, the
// comparison of dotted version texts, the reading of a system file's version, and the check items - one
// per browser setting, hot fix, browser version or Java plug-in that the check tests and may correct.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/os_version.h"
#include "platform/registry/registry_types.h"

class CKXEnvCheck;

// One registry key, opened on demand with the access each operation needs. Failures are answered only
// through the results; the callers decide what to trace.
class CKXEnvCheckRegKey {
public:
    CKXEnvCheckRegKey(HKEY root, std::u16string path);
    ~CKXEnvCheckRegKey();
    CKXEnvCheckRegKey(const CKXEnvCheckRegKey&) = delete;
    CKXEnvCheckRegKey& operator=(const CKXEnvCheckRegKey&) = delete;

    // The caller's buffer of `*length` bytes; the value's size comes back in `*length`.
    bool QueryValue(std::u16string_view name, DWORD* type, uint8_t* data, DWORD* length);
    // The first four bytes of a value of at most 200 bytes, whatever its type.
    bool QueryDWORD(std::u16string_view name, DWORD& value);
    // A text of at most 99 characters and its terminator.
    bool QueryString(std::u16string_view name, std::u16string& text);
    // Writes into an existing key; the key is never created here.
    bool SetValue(std::u16string_view name, const uint8_t* data, DWORD length, DWORD type);
    // Creates the missing keys of the path below its first component, which must exist; the last key
    // stays open.
    bool Create();
    bool Delete(bool emptyOnly);
    // "HKEY_CURRENT_USER\..." or "HKEY_LOCAL_MACHINE\..." (no root name for other roots), for trace lines.
    std::u16string GetFullPath() const;
    // The "Text" of the option subkey whose "CheckedValue" starts like `data` ("Unknown" when none does).
    bool FindCheckedText(const uint8_t* data, DWORD length, std::u16string& text);
    bool Close();

private:
    // The open handle when it has any of the access bits, else the key opened anew with `access`.
    bool Open(REGSAM access);

    HKEY m_hRoot;
    std::u16string m_strPath;
    HKEY m_hKey = nullptr;
    REGSAM m_access = 0;
};

// True when `a` is at least `b`, comparing the dotted pieces as numbers; an empty `a` is at least
// anything, and nothing else is at least an empty `b`.
bool CompareVersions(std::u16string_view a, std::u16string_view b);
// Both bounds inclusive; an empty bound is no bound.
bool IsVersionInRange(std::u16string_view minimum, std::u16string_view maximum, std::u16string_view value);
// The file version of the fixed block of a file's version resource, "%d.%d.%d.%d"; empty when there is
// none.
std::u16string ReadFixedFileVersion(std::u16string_view path);

// What a failed item writes to correct itself.
struct KXEnvCheckFixTarget {
    static constexpr DWORD kMaxData = 260;
    HKEY root = nullptr;
    std::u16string keyPath;
    std::u16string valueName;
    DWORD length = 0;
    DWORD type = REG_NONE;
    uint8_t data[kMaxData] = {};
};

class CKXEnvCheckItem {
public:
    enum CorrectionState { kNotCorrected = 0, kCorrected = 1, kCorrectionFailed = 2 };

    virtual ~CKXEnvCheckItem() = default;
    CKXEnvCheckItem(const CKXEnvCheckItem&) = delete;
    CKXEnvCheckItem& operator=(const CKXEnvCheckItem&) = delete;

    // Tests the item; true when it passed.
    virtual bool Check() = 0;
    // Writes the fix target; false when the item cannot be corrected or the write failed.
    virtual bool AutoCorrect();
    virtual std::u16string GetInstructions() = 0;
    // The browser's version lies within the item's browser range.
    virtual bool IsApplicable();
    virtual bool CanAutoCorrect();

    const std::u16string& GetCurrentValue() const { return m_strCurrentValue; }
    const std::u16string& GetDesiredValue() const { return m_strDesiredValue; }
    const std::u16string& GetSettingName() const { return m_strSettingName; }
    const std::u16string& GetMessage() const { return m_strMessage; }
    bool IsRequired() const { return m_bRequired; }
    bool IsPassed() const { return m_bPassed; }
    bool NeedsRestart() const { return m_bRestart; }
    int GetCorrectionState() const { return m_nCorrectionState; }
    const KXEnvCheckFixTarget& GetFixTarget() const { return m_fixTarget; }

protected:
    CKXEnvCheckItem(std::u16string browserMin, std::u16string browserMax, HKEY descRoot,
                    std::u16string descPath, bool required, CKXEnvCheck* driver,
                    std::u16string_view messageKey, bool restart);

    std::u16string L(std::u16string_view key) const;
    // The fix target lies in the user's own keys of the settings this kind of item corrects; a machine-wide
    // target never is.
    bool IsOwnFixTarget() const;
    virtual bool OwnsKey(std::u16string_view keyPath) const;

    std::u16string m_strCurrentValue;
    bool m_bRequired;
    bool m_bPassed = true;
    bool m_bRestart;
    std::u16string m_strMessage;
    KXEnvCheckFixTarget m_fixTarget;
    std::u16string m_strSettingName;
    int m_nCorrectionState = kNotCorrected;
    HKEY m_hDescRoot;
    std::u16string m_strDescPath;
    std::u16string m_strBrowserMax;
    std::u16string m_strBrowserMin;
    CKXEnvCheck* m_pDriver;
    std::u16string m_strDesiredValue;
};

// An Internet Explorer advanced option (a check box of its advanced settings), described under
// "AdvancedOptions".
class CKXEnvCheckAdvancedOption : public CKXEnvCheckItem {
public:
    CKXEnvCheckAdvancedOption(std::u16string browserMin, std::u16string browserMax, HKEY descRoot,
                              std::u16string descPath, bool mustBeChecked, bool required, CKXEnvCheck* driver,
                              std::u16string_view messageKey, bool restart);

    bool Check() override;
    std::u16string GetInstructions() override;
    bool CanAutoCorrect() override;

protected:
    bool OwnsKey(std::u16string_view keyPath) const override;

    bool m_bMustBeChecked;
    std::u16string m_strOptionKeyPath;
};

// The Java runtime: the plug-in's version, read from the description of its registered class, and, with a
// runtime of that version, the browser's advanced option that has it run the page's applets (described
// under "AdvancedOptions\JAVA_SUN\SELECT"), which the item corrects and which takes effect after a
// restart. An older runtime only its user can replace.
class CKXEnvCheckJava : public CKXEnvCheckAdvancedOption {
public:
    static constexpr std::u16string_view kOptionDescription =
        u"SOFTWARE\\Microsoft\\Internet Explorer\\AdvancedOptions\\JAVA_SUN\\SELECT";

    CKXEnvCheckJava(std::u16string browserMin, std::u16string browserMax, HKEY root,
                    std::u16string pluginKeyPath, std::u16string minimum, std::u16string maximum,
                    bool mustBeChecked, bool required, CKXEnvCheck* driver, std::u16string_view messageKey,
                    std::u16string_view settingNameKey, bool restart);

    bool Check() override;
    std::u16string GetInstructions() override;
    bool CanAutoCorrect() override;

protected:
    bool OwnsKey(std::u16string_view keyPath) const override;

private:
    HKEY m_hPluginRoot;
    std::u16string m_strPluginPath;
    std::u16string m_strMinVersion;
    std::u16string m_strMaxVersion;
    bool m_bCanCorrect = true;
};

// A security setting of the page's zone, described under "SO"; the accepted options are subkeys of the
// description.
class CKXEnvCheckZoneSetting : public CKXEnvCheckItem {
public:
    CKXEnvCheckZoneSetting(std::u16string browserMin, std::u16string browserMax, HKEY descRoot,
                           std::u16string descPath, std::u16string acceptedOptions, bool required,
                           CKXEnvCheck* driver, std::u16string_view messageKey, bool restart);

    bool Check() override;
    std::u16string GetInstructions() override;
    bool CanAutoCorrect() override;

protected:
    bool OwnsKey(std::u16string_view keyPath) const override;

private:
    std::u16string m_strAcceptedOptions;
    std::u16string m_strZoneKeyPath =
        u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\%s";
    std::u16string m_strZoneName;
};

// The versions of browser files in the system folder, for a range of Windows and browser versions.
class CKXEnvCheckVersion : public CKXEnvCheckItem {
public:
    CKXEnvCheckVersion(std::u16string windowsMin, std::u16string windowsMax, std::u16string browserMin,
                       std::u16string browserMax, std::u16string fileList, std::u16string defaultMinimum,
                       std::u16string productName, bool required, std::u16string_view settingNameKey,
                       std::u16string_view settingNameFallback, CKXEnvCheck* driver,
                       std::u16string_view messageKey, std::u16string_view instructionsKey, bool restart);

    bool Check() override;
    std::u16string GetInstructions() override;
    bool IsApplicable() override;

    // The product version (or else the file version) of a system file; "Unknown" when it has none.
    std::u16string GetFileVersion(std::u16string_view fileName);
    // The path of a file in the system folder, and whether the file is there at all.
    static std::u16string SystemFilePath(std::u16string_view fileName);
    static bool SystemFileExists(std::u16string_view fileName);

protected:
    std::u16string m_strWindowsMax;
    std::u16string m_strWindowsMin;
    std::u16string m_strFileList;
    std::u16string m_strDefaultMinimum;
    std::u16string m_strProductName;
    std::u16string m_strInstructionsKey;
};

// A hot fix whose effect a registry value can stand in for.
class CKXEnvCheckWorkaround : public CKXEnvCheckVersion {
public:
    CKXEnvCheckWorkaround(std::u16string windowsMin, std::u16string windowsMax, std::u16string browserMin,
                          std::u16string browserMax, std::u16string fileList, std::u16string defaultMinimum,
                          std::u16string productName, bool required, std::u16string_view settingNameKey,
                          std::u16string_view settingNameFallback, HKEY workaroundRoot,
                          std::u16string workaroundKeyPath, std::u16string valueName, DWORD valueType,
                          std::u16string desiredData, CKXEnvCheck* driver, std::u16string_view messageKey,
                          std::u16string_view instructionsKey, bool restart);

    bool Check() override;
    bool CanAutoCorrect() override;

private:
    HKEY m_hWorkaroundRoot;
    std::u16string m_strWorkaroundKeyPath;
    std::u16string m_strValueName;
    DWORD m_dwValueType;
    std::u16string m_strDesiredData;
};
