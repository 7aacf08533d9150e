/*
 * Checks version handling at three levels: comparing version strings, reading one version for a
 * file, and parsing the raw version resource. Apart from the plain string cases, the tests build a
 * resource in memory with a writer, and most register it under a path in a fake file table before
 * reading it back through the code under test. The results also depend on the thread's locale and
 * the simulated Windows version, so both have to be set before the read.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "envcheck/cenvchkimpl.h"
#include "envcheck_fixture.h"
#include "foundation/axprops.h"
#include "platform/kernel/version_writer.h"

namespace envchecktest {
namespace {

TEST(EnvCheckVersions, CompareVersionsComparesPiecesAsNumbers) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool atLeast;
    };
    // atLeast means a is equal to or newer than b. Pieces are whole numbers, not decimals: "5.50"
    // beats "5.5" because 50 > 5. An empty string on either side gives true, and missing trailing
    // pieces count as 0. The last case has twenty digits, more than 64 bits can hold, and must
    // still rank above 1.
    const Case cases[] = {
        {u"6.00.2800.1400", u"6.0.2800.1106", true},
        {u"5.50.4912.1000", u"5.50.4912.1000", true},
        {u"5.5", u"6.0", false},
        {u"", u"1.0", true},
        {u"1.0", u"", false},
        {u"6.0", u"6.0.0.0", true},
        {u"6.0.0.0", u"6.0", true},
        {u"5.50", u"5.5", true},
        {u"5.5", u"5.50", false},
        {u"1.6.0.11", u"1.6.0", true},
        {u"1.5.0.11", u"1.6.0", false},
        {u"6..1", u"6.1", true},     // empty pieces are skipped
        {u"6.1beta", u"6.1", true},  // leading digits count
        {u"x.1", u"0.1", true},      // a piece without digits is 0
        {u"99999999999999999999", u"1", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareVersions(c.a, c.b), c.atLeast)
            << platform::ToUtf8(c.a) << " vs " << platform::ToUtf8(c.b);
}

TEST(EnvCheckVersions, RangesIncludeBothBoundsAndEmptyBoundsAreOpen) {
    struct Case {
        const char16_t* minimum;
        const char16_t* maximum;
        const char16_t* value;
        bool inRange;
    };
    // 5.50.4807.2300 lies within 5.5 to 5.99999 because its second piece, 50, is between 5 and
    // 99999.
    const Case cases[] = {
        {u"5.5", u"5.99999", u"6.0.2800.1106", false},
        {u"", u"5.0", u"5.1", false},
        {u"5.1", u"", u"5.1", true},
        {u"5.5", u"5.99999", u"5.50.4807.2300", true},
        {u"", u"", u"anything", true},
        {u"6.0", u"6.0", u"6.00", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsVersionInRange(c.minimum, c.maximum, c.value), c.inRange) << platform::ToUtf8(c.value);
}

class FileVersionTest : public EnvCheckTest {
protected:
    std::u16string Path(std::u16string_view file) {
        return std::u16string(kSystemFolder) + u"/" + std::u16string(file);
    }

    // The version the version item reads for a file, with the driver's probes made.
    std::u16string Read(std::u16string_view file) {
        // A new driver for each read picks up the Windows version simulated at that moment. A test
        // must therefore install its version before calling Read.
        CKXEnvCheck driver(&app_, CKXAxPropertySet());
        EXPECT_TRUE(driver.GetOSVersion());
        CKXEnvCheckVersion item(u"", u"", u"", u"", std::u16string(file), u"1.0", u"", true, u"", u"Browser",
                                &driver, u"IDS_X", u"", false);
        return item.GetFileVersion(file);
    }
};

TEST_F(FileVersionTest, StringTablesAreTriedInTheTranslationOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::u16string, std::u16string>>
            tables;  // table, ProductVersion or FileVersion=
        uint16_t language;
        uint16_t codePage;
        const char16_t* expected;
    };
    // A table name is four hex digits of language, then four of code page. With the thread at
    // 0x0407 and translation 0x0411/0x04E4, the order is 040704E4, 041104E4, 040904B0, 040904E4,
    // 04090000. All of these are searched for ProductVersion before FileVersion is considered, so
    // 6.2 in the last table beats 6.1 in an earlier one.
    const Case cases[] = {
        {"the thread's language first",
         {{u"040704E4", u"P:1.0.0.1"}, {u"041104E4", u"P:2.0"}},
         0x0411,
         0x04E4,
         u"1.0.0.1"},
        {"then the translation's own", {{u"041104E4", u"P:2.0"}}, 0x0411, 0x04E4, u"2.0"},
        {"then US English Unicode", {{u"040904B0", u"P:3.0"}}, 0x0411, 0x04E4, u"3.0"},
        {"then US English Windows", {{u"040904E4", u"P:4.0"}}, 0x0411, 0x03A4, u"4.0"},
        {"then US English neutral", {{u"04090000", u"P:5.0"}}, 0x0411, 0x03A4, u"5.0"},
        {"FileVersion when no table has ProductVersion", {{u"040904B0", u"F:6.1"}}, 0x0411, 0x04E4, u"6.1"},
        {"ProductVersion anywhere wins over FileVersion",
         {{u"040904B0", u"F:6.1"}, {u"04090000", u"P:6.2"}},
         0x0411,
         0x04E4,
         u"6.2"},
        {"nothing readable", {{u"041204E4", u"P:7.0"}}, 0x0411, 0x04E4, u"Unknown"},
    };
    // The locale differs from both the translation's language and US English, so a match on the
    // thread's language can't be mistaken for another step.
    ASSERT_TRUE(SetThreadLocale(0x0407));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::VersionResourceWriter blob;
        for (const auto& [table, entry] : c.tables) {
            const std::u16string name = entry.starts_with(u"P:") ? u"ProductVersion" : u"FileVersion";
            blob.AddStrings(table, {{u"Comments", u"x"}, {name, entry.substr(2)}});
        }
        blob.AddTranslation(c.language, c.codePage);
        files_.Set(Path(u"shdocvw.dll"), blob.Build());
        EXPECT_EQ(Read(u"shdocvw.dll"), c.expected);
    }
    // Later tests on this thread would otherwise look for 0x0407 tables first.
    ASSERT_TRUE(SetThreadLocale(0x0409));
}

TEST_F(FileVersionTest, MissingFilesAndTranslationsReadAsUnknown) {
    EXPECT_EQ(Read(u"absent.dll"), u"Unknown");
    platform::VersionResourceWriter noTranslation;
    // This table is one of the US English fallbacks, yet without a translation entry it isn't
    // used.
    noTranslation.AddStrings(u"040904B0", {{u"ProductVersion", u"6.0"}});
    files_.Set(Path(u"a.dll"), noTranslation.Build());
    EXPECT_EQ(Read(u"a.dll"), u"Unknown");
    // The first two bytes are the little-endian length, 0x7FFF or 32767, against four bytes
    // present.
    files_.Set(Path(u"broken.dll"), {0xFF, 0x7F, 0, 0});  // states more bytes than it has
    EXPECT_EQ(Read(u"broken.dll"), u"Unknown");
}

TEST_F(FileVersionTest, Windows2000ReadsTheFixedBlockAndAnUnreadableFileIsEmpty) {
    windowsXp_.minor = 0;
    platform::ScopedOsVersion windows2000(windowsXp_);
    // The string carries a suffix and a padded "00"; the expected result has neither, which shows
    // that it came from the fixed numbers.
    SetFileVersion(u"shdocvw.dll", u"6.00.2800.1106 (xpsp1)", 6, 0, 2800, 1106);
    EXPECT_EQ(Read(u"shdocvw.dll"), u"6.0.2800.1106");
    EXPECT_EQ(Read(u"absent.dll"), u"");
}

TEST(EnvCheckFixedVersion, TheSignatureIsFoundWithinTheStatedLength) {
    platform::FileVersions files;
    // Declared after the table it installs, so it is destroyed first.
    platform::ScopedFileVersions scoped(files);
    platform::VersionResourceWriter blob;
    blob.SetFileVersion(5, 50, 4807, 2300);
    files.Set(u"/f/with.dll", blob.Build());
    EXPECT_EQ(ReadFixedFileVersion(u"/f/with.dll"), u"5.50.4807.2300");

    blob.OmitFixedInfo();
    files.Set(u"/f/without.dll", blob.Build());
    EXPECT_EQ(ReadFixedFileVersion(u"/f/without.dll"), u"");

    // A signature past the length the resource states is not looked at.
    platform::VersionResourceWriter full;
    full.SetFileVersion(1, 2, 3, 4);
    std::vector<uint8_t> shortened = full.Build();
    // Only the stated length shrinks, to 8 bytes; the signature is still in the buffer beyond it.
    shortened[0] = 8;
    shortened[1] = 0;
    files.Set(u"/f/short.dll", shortened);
    EXPECT_EQ(ReadFixedFileVersion(u"/f/short.dll"), u"");
}

TEST(EnvCheckVersionInfo, VerQueryValueFindsTheFixedBlockTranslationsAndStrings) {
    platform::VersionResourceWriter blob;
    blob.SetFileVersion(6, 0, 2800, 1106);
    blob.AddStrings(u"040904B0", {{u"CompanyName", u"Maker"}, {u"ProductVersion", u"6.00.2800.1106"}});
    blob.AddTranslation(0x0409, 0x04B0);
    blob.AddTranslation(0x0407, 0x04E4);
    const std::vector<uint8_t> data = blob.Build();

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), u"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO info;
    std::memcpy(&info, value, sizeof info);
    EXPECT_EQ(info.dwSignature, VS_FFI_SIGNATURE);
    // The high word is the major version and the low word the minor: 6 << 16 | 0.
    EXPECT_EQ(info.dwFileVersionMS, 0x00060000u);

    ASSERT_TRUE(VerQueryValueW(data.data(), u"\\VarFileInfo\\Translation", &value, &length));
    // Two translations of two 16-bit words each, language first.
    ASSERT_EQ(length, 8u);
    uint16_t pairs[4];
    std::memcpy(pairs, value, sizeof pairs);
    EXPECT_EQ(pairs[0], 0x0409);
    EXPECT_EQ(pairs[1], 0x04B0);
    EXPECT_EQ(pairs[2], 0x0407);

    // Lower-case names must find the mixed-case block and key. For strings the length counts
    // characters, here 14 plus the terminator, not bytes.
    ASSERT_TRUE(VerQueryValueW(data.data(), u"\\stringfileinfo\\040904b0\\productversion", &value, &length));
    EXPECT_EQ(length, 15u);  // with the terminator
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"6.00.2800.1106");

    EXPECT_FALSE(VerQueryValueW(data.data(), u"\\StringFileInfo\\040904B0\\FileVersion", &value, &length));
    // A listed translation doesn't guarantee a string table: 0x0407/0x04E4 was added above without
    // one.
    EXPECT_FALSE(VerQueryValueW(data.data(), u"\\StringFileInfo\\040704E4", &value, &length));
}

}  // namespace
}  // namespace envchecktest
