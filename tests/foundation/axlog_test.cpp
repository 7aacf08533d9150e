/*
 * Checks the client log from its registry settings to the bytes in its files. A value under the
 * log's key switches logging on, and further values, named by the callers, choose the file a
 * record goes to. The fixture puts a registry, a clock and a working directory of its own in place
 * before each test, so that settings, times and the default file are known. Tests first write the
 * key, then call the log through its interface or by dispatch, and last read back the file or the
 * key.
 */
#include "foundation/axlog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "foundation/axprops.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/com/dispatch_call.h"
#include "platform/registry/registry.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Joins the bytes in pairs, low byte first: AC 20 becomes U+20AC. An odd byte at the end is
// dropped.
std::u16string ReadUtf16(const fs::path& path) {
    const std::string bytes = testsupport::ReadFile(path);
    std::u16string text;
    // The casts keep a byte of 0x80 or more from being sign-extended where char is signed, which
    // would set the upper bits of the unit.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

class ClientLogTest : public ::testing::Test {
protected:
    ClientLogTest() {
        EXPECT_EQ(S_OK, CKXAxLog::Create(IAxLog::kIid, reinterpret_cast<void**>(log_.Receive())));
        // The default log file is a relative path, "karvel.log", so the working directory decides
        // where it lands.
        fs::current_path(dir_.path());
    }
    // Runs before the members are destroyed, so the process has left the temporary directory by
    // the time `dir_` goes.
    ~ClientLogTest() override { fs::current_path(previousDirectory_); }

    // The client log's key with these string values; no key at all for nullopt.
    void UseKey(std::optional<std::vector<std::pair<std::u16string, std::u16string>>> values) {
        // No list and an empty list differ: the first leaves the registry without the key, the
        // second creates the key with no values in it.
        if (!values) return;
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, CKXAxLog::RegistryKey(), 0,
                                                 KEY_ALL_ACCESS, &key, nullptr));
        for (const auto& [name, value] : *values)
            SetString(key, name, value);
        RegCloseKey(key);
    }
    // Stores the text as UTF-16, low byte first, with its terminating zero. The size counts bytes:
    // "Yes" takes 3 * 2 + 2 = 8.
    static void SetString(HKEY key, std::u16string_view name, std::u16string_view value) {
        std::vector<uint8_t> bytes;
        for (char16_t unit : value)
            bytes.insert(bytes.end(), {uint8_t(unit & 0xff), uint8_t(unit >> 8)});
        bytes.insert(bytes.end(), {0, 0});
        RegSetValueExW(key, name, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    // The value's text; nullopt when the key or the value is missing.
    std::optional<std::u16string> Value(std::u16string_view name) const {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, CKXAxLog::RegistryKey(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD type = 0;
        DWORD size = 0;
        std::optional<std::u16string> text;
        // The first query has no buffer and only learns the size; the second one reads the data.
        if (RegQueryValueExW(key, name, &type, nullptr, &size) == ERROR_SUCCESS) {
            std::vector<uint8_t> bytes(size);
            RegQueryValueExW(key, name, &type, bytes.data(), &size);
            // Makes the text present though still empty, so that an empty value is told apart from
            // a missing one.
            text.emplace();
            for (size_t i = 0; i + 1 < size; i += 2)
                text->push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
            // The stored terminating zero is not part of the text.
            while (!text->empty() && text->back() == u'\0')
                text->pop_back();
        }
        RegCloseKey(key);
        return text;
    }
    bool KeyExists() const {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, CKXAxLog::RegistryKey(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    // The cast holds because `log_` comes from CKXAxLog::Create; it gives the tests the class's
    // own GetLastState.
    CKXAxLog& Log() const { return *static_cast<CKXAxLog*>(log_.Get()); }

    testsupport::TempDir dir_;
    // Initialised before the constructor's body changes the directory, so it keeps the one to go
    // back to.
    const fs::path previousDirectory_ = fs::current_path();
    platform::Registry registry_;
    platform::ScopedRegistry scopedRegistry_{registry_};
    platform::FakeClock clock_;  // 2023-11-14 22:13:20 UTC
    platform::ScopedClock scopedClock_{clock_};
    platform::ComPtr<IAxLog> log_;
};

TEST_F(ClientLogTest, StateIsOnOnlyForExactlyYesAndAMissingKeyIsCreated) {
    using Values = std::vector<std::pair<std::u16string, std::u16string>>;
    struct {
        const char* name;
        std::optional<Values> key;
        VARIANT_BOOL enabled;
    } cases[] = {
        {"no key", std::nullopt, VARIANT_FALSE},
        {"no value", Values{}, VARIANT_FALSE},
        {"Yes", Values{{u"EnableClientLog", u"Yes"}}, VARIANT_TRUE},
        {"yes", Values{{u"EnableClientLog", u"yes"}}, VARIANT_FALSE},
        {"YES", Values{{u"EnableClientLog", u"YES"}}, VARIANT_FALSE},
        {"No", Values{{u"EnableClientLog", u"No"}}, VARIANT_FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A registry for each row, in place of the fixture's: otherwise a key made in one row
        // would still be there in the next.
        platform::Registry registry;
        platform::ScopedRegistry scoped(registry);
        UseKey(c.key);
        // Starts as the opposite of what most rows expect, so a call that writes nothing fails
        // there.
        VARIANT_BOOL enabled = VARIANT_TRUE;
        ASSERT_EQ(S_OK, log_->GetClientLogState(&enabled));
        EXPECT_EQ(c.enabled, enabled);
        EXPECT_EQ(c.enabled == VARIANT_TRUE, Log().GetLastState());
        // In the "no key" row nothing but GetClientLogState can have created the key.
        EXPECT_TRUE(KeyExists());
    }
}

TEST_F(ClientLogTest, CallersNameTheirLogFileByAValueThatIsCreatedAsDefault) {
    using Values = std::vector<std::pair<std::u16string, std::u16string>>;
    struct {
        const char* name;
        std::optional<Values> key;
        std::u16string valueName;
        std::u16string path;
        std::optional<std::u16string> valueAfter;
    } cases[] = {
        {"no name", Values{{u"", u"/logs/unnamed.log"}}, u"", u"karvel.log", u"/logs/unnamed.log"},
        {"no key", std::nullopt, u"Pricing", u"karvel.log", std::nullopt},
        {"new caller", Values{}, u"Pricing", u"karvel.log", u"Default"},
        {"default", Values{{u"Pricing", u"Default"}}, u"Pricing", u"karvel.log", u"Default"},
        {"empty", Values{{u"Pricing", u""}}, u"Pricing", u"karvel.log", u""},
        {"own file", Values{{u"Pricing", u"/logs/pricing.log"}}, u"Pricing", u"/logs/pricing.log",
         u"/logs/pricing.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Registry registry;
        platform::ScopedRegistry scoped(registry);
        UseKey(c.key);
        EXPECT_EQ(c.path, CKXAxLog::LogFilePath(c.valueName));
        // Looking up a path writes only in the "new caller" row, where the key exists without the
        // value and gains "Default". With no key, none is created, unlike in the state query; with
        // no name, the unnamed value is neither used nor changed.
        EXPECT_EQ(c.valueAfter, Value(c.valueName));
    }
}

TEST_F(ClientLogTest, TextRecordsAreAppendedWithTheirUtcTime) {
    const fs::path file = dir_.path() / "pricing.log";
    UseKey(std::vector<std::pair<std::u16string, std::u16string>>{
        {u"Pricing", platform::FromUtf8(file.string())}});
    ASSERT_EQ(S_OK, log_->LogStr(BSTR(u"price \u20ac 5"), BSTR(u"Pricing")));
    // 61 seconds take 22:13:20 to 22:14:21, the time of the next two records.
    clock_.Advance(61000);
    ASSERT_EQ(S_OK, log_->LogStr(BSTR(u"second"), BSTR(u"Pricing")));
    ASSERT_EQ(S_OK, log_->LogStr(BSTR(u"default"), BSTR(u"")));

    // Both records in one file show that the second call appends and does not start the file anew.
    EXPECT_EQ(u"2023-11-14 22:13:20    price \u20ac 5\r\n2023-11-14 22:14:21    second\r\n", ReadUtf16(file));
    EXPECT_EQ(u"2023-11-14 22:14:21    default\r\n", ReadUtf16(dir_.path() / "karvel.log"));
    EXPECT_EQ('2', testsupport::ReadFile(file)[0]);  // no byte-order mark

    // The log does not ask the switch: the caller does.
    VARIANT_BOOL enabled = VARIANT_TRUE;
    ASSERT_EQ(S_OK, log_->GetClientLogState(&enabled));
    EXPECT_EQ(VARIANT_FALSE, enabled);

    // A directory stands where the log file should be, so the file cannot be opened and the call
    // has to report it.
    fs::create_directory(dir_.path() / "folder.log");
    UseKey(std::vector<std::pair<std::u16string, std::u16string>>{
        {u"Broken", platform::FromUtf8((dir_.path() / "folder.log").string())}});
    EXPECT_EQ(E_FAIL, log_->LogStr(BSTR(u"lost"), BSTR(u"Broken")));
}

TEST_F(ClientLogTest, PropertySetRecordsDumpTheTreeWithCutTexts) {
    CKXAxPropertySet root(u"Root");
    root.SetValue(u"v");
    root.SetProperty(u"a", u"1");
    CKXAxPropertySet* child = root.AddNewChild();
    child->SetType(u"Child");
    // 100 characters here and 90 in the type below are both over the 80 that the dump keeps of a
    // text.
    child->SetProperty(u"b", std::u16string(100, u'x'));
    root.AddNewChild()->SetType(std::u16string(90, u'T'));
    std::u16string encoded;
    ASSERT_TRUE(root.EncodeAsString(encoded, false));

    ASSERT_EQ(S_OK, log_->LogPropSet(BSTR(u"Quote"), BSTR(encoded), BSTR(u"")));
    // The number after "@" can differ from run to run, so it is replaced by "P" before comparing.
    const std::string record = std::regex_replace(platform::ToUtf8(ReadUtf16(dir_.path() / "karvel.log")),
                                                  std::regex("@[0-9A-F]+ "), "@P ");
    const std::string x80(80, 'x');
    const std::string t80(80, 'T');
    // "p#" counts the properties and "c#" the children, so the root has p#1 c#2. A set with
    // neither, like the second child, gets its head line but no braces. The tree's lines end in
    // "\n", while the record's head, the gap before the children and the end use "\r\n".
    EXPECT_EQ(
        "[Quote]   2023-11-14 22:13:20\r\n"
        "CKXAxPropertySet@P p#1 c#2 type=\"Root\" value=\"v\"\n"
        "{\n"
        "    p[\"a\"] = \"1\";\n"
        "\r\n"
        "    c[0] CKXAxPropertySet@P p#1 c#0 type=\"Child\" value=\"\"\n"
        "    {\n"
        "        p[\"b\"] = \"" +
            x80 +
            "\";\n"
            "    }\n"
            "    c[1] CKXAxPropertySet@P p#0 c#0 type=\"" +
            t80 +
            "\" value=\"\"\n"
            "}\n"
            "\r\n",
        record);
}

TEST_F(ClientLogTest, ScriptReachesTheLogByDispatch) {
    platform::ComPtr<IDispatch> script;
    ASSERT_EQ(S_OK, platform::QueryInterfaceTo(log_.Get(), &script));
    VARIANT result;
    ASSERT_EQ(S_OK, platform::InvokeByName(script.Get(), u"GetClientLogState", {}, &result));
    // By dispatch the method's out parameter comes back as the call's result.
    EXPECT_EQ(VT_BOOL, result.vt());
    ASSERT_EQ(S_OK, platform::InvokeByName(script.Get(), u"LogStr", {VARIANT(u"hello"), VARIANT(u"")}));
    EXPECT_EQ(u"2023-11-14 22:13:20    hello\r\n", ReadUtf16(dir_.path() / "karvel.log"));
    DISPID dispid = 0;
    ASSERT_EQ(S_OK, platform::GetDispId(script.Get(), u"InitializeClientLog", &dispid));
    EXPECT_EQ(0x53, dispid);
    // Starts as true, so the false below shows that the method sets its answer even though it
    // returns E_NOTIMPL.
    VARIANT_BOOL initialized = VARIANT_TRUE;
    EXPECT_EQ(E_NOTIMPL, log_->InitializeClientLog(&initialized));
    EXPECT_EQ(VARIANT_FALSE, initialized);
}

}  // namespace
