/*
 * Tests the kinds of browser-check item one by one: advanced options, zone settings, file
 * versions, the registry workaround and Java, and then the registry key class that reads their
 * values. A test seeds the fixture's registry and file table, builds an item that points at the
 * shared driver, calls Check and compares the texts the item reports. Where a correction is
 * involved it goes on to CanAutoCorrect and AutoCorrect, and reads the registry back to see what
 * was or was not written. The driver's zone, Windows version and browser version are read once in
 * the constructor, so a test that changes the zone or the Windows version asks the driver again.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "envcheck/cenvchkimpl.h"
#include "envcheck_fixture.h"
#include "foundation/axprops.h"
#include "platform/kernel/version_writer.h"
#include "support/trace_capture.h"

namespace envchecktest {
namespace {

// Adds a driver with its facts already read, and builders for the items that several tests share.
// A builder returns a new item on each call, so the outcome of one check or correction does not
// carry over to the next seeded state.
class ItemTest : public EnvCheckTest {
protected:
    // The base constructor has already seeded the browser version that is read here. EXPECT is
    // used because an ASSERT returns from its function, which a constructor does not allow.
    ItemTest() {
        EXPECT_TRUE(driver_.GetUrlZone(app_.pageUrl));
        EXPECT_TRUE(driver_.GetOSVersion());
        EXPECT_TRUE(driver_.GetBrowserVersion());
    }

    CKXEnvCheckAdvancedOption PrintBackground() {
        return CKXEnvCheckAdvancedOption(u"", u"", HKEY_LOCAL_MACHINE,
                                         std::u16string(kAdvancedOptions) + u"PRINT\\BACKGROUND", true, false,
                                         &driver_, u"IDS_BHC_PRNT_BG", false);
    }
    // The options are names of subkeys, separated by commas, and a setting passes when it matches
    // one of them. Their order matters: a correction writes the value of the first, so
    // "QUERY,ALLOW" corrects to 1.
    CKXEnvCheckZoneSetting Script(std::u16string options = u"QUERY,ALLOW") {
        return CKXEnvCheckZoneSetting(u"", u"", HKEY_LOCAL_MACHINE,
                                      std::u16string(kSecurityOptions) + u"SCRIPTING\\SCRIPT",
                                      std::move(options), true, &driver_, u"IDS_BHC_SCRIPT", false);
    }
    // The check wants urlmon.dll at 6.0.2800.1220 or later, and accepts SendExtraCRLF set to 0 in
    // place of the newer file. The wanted value is passed as text although it is stored as a
    // REG_DWORD.
    CKXEnvCheckWorkaround ExtraCrlf() {
        return CKXEnvCheckWorkaround(u"", u"", u"6.0", u"", u"urlmon.dll", u"6.0.2800.1220", u"QFE 823099",
                                     true, u"IDS_BHC_QFE", u"QFE for Internet Explorer", HKEY_CURRENT_USER,
                                     u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                                     u"SendExtraCRLF", REG_DWORD, u"0", &driver_, u"IDS_BHC_QFE823099",
                                     u"IDS_BHC_INSTALL_WORKAROUND", false);
    }
    // The installed version is taken from the default value of this class key, a text such as
    // "Java Plug-in 1.6.0_03".
    CKXEnvCheckJava Java() {
        return CKXEnvCheckJava(u"", u"", HKEY_CLASSES_ROOT, u"CLSID\\{8AD9C840-044E-11D1-B3E9-00805F499D93}",
                               u"1.6.0", u"", true, true, &driver_, u"IDS_BHC_USE_SUN_JAVA",
                               u"IDS_BHC_SUN_JRE", true);
    }

    // Keeps a pointer to app_, which belongs to the base class and so outlives it. The items in
    // turn point to this driver.
    CKXEnvCheck driver_{&app_, CKXAxPropertySet()};
};

// Follows one option through its whole life: passing, failing with the texts shown to the user,
// then corrected in the registry and in the item's own state.
TEST_F(ItemTest, AdvancedOptionPassesWhenCheckedAndCorrectsItselfWhenNot) {
    DescribeOption(u"PRINT\\BACKGROUND", u"Print background colors and images", u"Print_Background", u"yes");
    CKXEnvCheckAdvancedOption checked = PrintBackground();
    EXPECT_TRUE(checked.Check());
    EXPECT_TRUE(checked.IsPassed());

    SetString(HKEY_CURRENT_USER, kIeMain, u"Print_Background", u"no");
    CKXEnvCheckAdvancedOption item = PrintBackground();
    EXPECT_FALSE(item.Check());
    EXPECT_FALSE(item.IsPassed());
    EXPECT_EQ(item.GetSettingName(), u"Print background colors and images");
    EXPECT_EQ(item.GetDesiredValue(), u"<IDS_BHC_CHECKED>");
    EXPECT_EQ(item.GetCurrentValue(), u"<IDS_BHC_UNCHECKED>");
    EXPECT_EQ(item.GetMessage(), u"<IDS_BHC_PRNT_BG>");
    // %1 appears twice to show that each occurrence is replaced, not just the first.
    app_.texts[u"IDS_BHC_ADVANCED_INSTRUCTIONS_CHECK"] = u"Check \"%1\" (%1).";
    EXPECT_EQ(item.GetInstructions(),
              u"Check \"Print background colors and images\" (Print background colors and images).");

    // Capturing starts before the correction, since the line counted below is written while
    // AutoCorrect runs.
    testsupport::TraceCapture trace;
    ASSERT_TRUE(item.CanAutoCorrect());
    EXPECT_TRUE(item.AutoCorrect());
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kIeMain, u"Print_Background"), u"yes");
    EXPECT_EQ(item.GetCorrectionState(), CKXEnvCheckItem::kCorrected);
    EXPECT_EQ(item.GetCurrentValue(), u"<IDS_BHC_CHECKED>");
    EXPECT_FALSE(item.IsPassed());  // still listed, as corrected
    EXPECT_EQ(trace.CountLinesEndingWith(
                  "Auto Correct: Changed Print background colors and images from <IDS_BHC_UNCHECKED> to "
                  "<IDS_BHC_CHECKED>."),
              1);
}

// Covers two ways of being unreadable: the browser does not describe the option at all, or
// describes it while the user's value is missing. Neither is held against the user.
TEST_F(ItemTest, AnOptionThatCannotBeReadPasses) {
    CKXEnvCheckAdvancedOption undescribed = PrintBackground();
    EXPECT_TRUE(undescribed.Check());
    EXPECT_TRUE(undescribed.IsPassed());

    DescribeOption(u"PRINT\\BACKGROUND", u"Print", u"Print_Background", u"no");
    HKEY main = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kIeMain, 0, KEY_ALL_ACCESS, &main), ERROR_SUCCESS);
    // Removes the value but leaves its key, so the check meets a missing value and not a missing
    // key.
    ASSERT_EQ(RegDeleteValueW(main, u"Print_Background"), ERROR_SUCCESS);
    RegCloseKey(main);
    CKXEnvCheckAdvancedOption noValue = PrintBackground();
    EXPECT_TRUE(noValue.Check());
}

TEST_F(ItemTest, CorrectionFailsOnAReadOnlyKeyAndOnAMissingKey) {
    DescribeOption(u"PRINT\\BACKGROUND", u"Print", u"Print_Background", u"no");
    // Comes after DescribeOption, which has to write to this same key. Reading still works, so the
    // check can find "no" and fail as usual.
    registry_.DenyWrites(platform::RegistryRoot::CurrentUser, kIeMain);
    testsupport::TraceCapture trace;
    CKXEnvCheckAdvancedOption item = PrintBackground();
    ASSERT_FALSE(item.Check());
    EXPECT_FALSE(item.AutoCorrect());
    EXPECT_EQ(item.GetCorrectionState(), CKXEnvCheckItem::kCorrectionFailed);
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kIeMain, u"Print_Background"), u"no");
    // After a failed correction the item goes on reporting the value that is really in the
    // registry.
    EXPECT_EQ(item.GetCurrentValue(), u"<IDS_BHC_UNCHECKED>");
    EXPECT_EQ(
        trace.CountLinesEndingWith("Error in Auto Correct: Can not change Print from <IDS_BHC_UNCHECKED> to "
                                   "<IDS_BHC_CHECKED>."),
        1);

    // The option's value key is gone by the time of the correction: it is not created.
    platform::Registry fresh;
    // Replaces the write-protected registry for the rest of the test. The driver keeps the facts
    // it read earlier, so only the option has to be described again.
    platform::ScopedRegistry scoped(fresh);
    DescribeOption(u"PRINT\\BACKGROUND", u"Print", u"Print_Background", u"no");
    CKXEnvCheckAdvancedOption gone = PrintBackground();
    ASSERT_FALSE(gone.Check());
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Internet Explorer", 0, KEY_ALL_ACCESS,
                            &parent),
              ERROR_SUCCESS);
    // The item was checked while the key existed, so it already knows its target when the key
    // disappears. A correction that created the key again would make the last expectation read
    // "yes".
    ASSERT_EQ(RegDeleteKeyW(parent, u"Main"), ERROR_SUCCESS);
    RegCloseKey(parent);
    EXPECT_FALSE(gone.AutoCorrect());
    EXPECT_EQ(gone.GetCorrectionState(), CKXEnvCheckItem::kCorrectionFailed);
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kIeMain, u"Print_Background"), u"(no key)");
}

// The description is data from the registry, so the path it names is tested before a correction
// writes there. The check itself still reads the value, finds something other than "yes" and
// fails.
TEST_F(ItemTest, AnOptionWhoseDescriptionPointsOutsideTheBrowsersKeysIsNotCorrected) {
    const std::u16string description = std::u16string(kAdvancedOptions) + u"PRINT\\BACKGROUND";
    DescribeOption(u"PRINT\\BACKGROUND", u"Print", u"Print_Background", u"no");
    const std::u16string handler =
        u"Software\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32";
    // Must follow DescribeOption, which writes RegPath itself and would undo this.
    SetString(HKEY_LOCAL_MACHINE, description, u"RegPath", handler);
    SetString(HKEY_CURRENT_USER, handler, u"Print_Background", u"/usr/lib/good.so");
    CKXEnvCheckAdvancedOption item = PrintBackground();
    ASSERT_FALSE(item.Check());
    EXPECT_FALSE(item.CanAutoCorrect());
    // Called although CanAutoCorrect said no: AutoCorrect has to refuse by itself and not rely on
    // its caller having asked.
    EXPECT_FALSE(item.AutoCorrect());
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, handler, u"Print_Background"), u"/usr/lib/good.so");
}

// Whatever the registry's description names, a machine-wide target is shown and never written.
TEST_F(ItemTest, MachineWideTargetsAreNeverCorrected) {
    DescribeOption(u"PRINT\\BACKGROUND", u"Print", u"Print_Background", u"no");
    // 0x80000002 is the numeric form of HKEY_LOCAL_MACHINE. It replaces the user root that
    // DescribeOption wrote, so the description now leads to the machine-wide value seeded next.
    SetDword(HKEY_LOCAL_MACHINE, std::u16string(kAdvancedOptions) + u"PRINT\\BACKGROUND", u"HKeyRoot",
             0x80000002);
    SetString(HKEY_LOCAL_MACHINE, kIeMain, u"Print_Background", u"no");
    CKXEnvCheckAdvancedOption option = PrintBackground();
    ASSERT_FALSE(option.Check());
    EXPECT_FALSE(option.CanAutoCorrect());
    EXPECT_FALSE(option.AutoCorrect());
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kIeMain, u"Print_Background"), u"no");

    DescribeZoneSetting(u"SCRIPTING\\SCRIPT", u"Active scripting", u"1400", 3);
    // Each option of a zone setting carries its own root, so the three are redirected one by one;
    // changing a single one would leave the others pointing at the user's key.
    for (const char16_t* option : {u"QUERY", u"ALLOW", u"DISABLE"}) {
        SetDword(HKEY_LOCAL_MACHINE, std::u16string(kSecurityOptions) + u"SCRIPTING\\SCRIPT\\" + option,
                 u"HKEYRoot", 0x80000002);
    }
    // 3 is the value of DISABLE, which Script() does not accept, so the check fails and there is
    // something a correction could have changed.
    SetDword(HKEY_LOCAL_MACHINE, std::u16string(kZones) + u"3", u"1400", 3);
    CKXEnvCheckZoneSetting zone = Script();
    ASSERT_FALSE(zone.Check());
    EXPECT_FALSE(zone.CanAutoCorrect());
    EXPECT_FALSE(zone.AutoCorrect());
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, std::u16string(kZones) + u"3", u"1400"), 3u);
}

// Runs the setting through an accepted first option, an accepted second option, a described option
// that is not accepted, and a number that no option describes.
TEST_F(ItemTest, ZoneSettingsMatchAnyAcceptedOption) {
    struct Case {
        DWORD current;
        bool passes;
        const char16_t* currentText;
    };
    const Case cases[] = {
        {1, true, u""},                         // QUERY
        {0, true, u""},                         // ALLOW, the second option
        {3, false, u"Disable"},                 // described, not accepted
        {7, false, u"<IDS_BHC_VALUE_UNKNOWN>"}  // described by no option
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        // Seeds the current value afresh in each round, which also overwrites the 1 left by the
        // correction of the round before.
        DescribeZoneSetting(u"SCRIPTING\\SCRIPT", u"Active scripting", u"1400", c.current);
        CKXEnvCheckZoneSetting item = Script();
        EXPECT_EQ(item.Check(), c.passes);
        // The texts and the correction below belong to a failed item, so a passing case ends here.
        if (c.passes) continue;
        EXPECT_EQ(item.GetSettingName(), u"Active scripting");
        EXPECT_EQ(item.GetDesiredValue(), u"Prompt / Enable");
        EXPECT_EQ(item.GetCurrentValue(), c.currentText);
        app_.texts[u"IDS_BHC_SECURITY_INSTRUCTIONS"] = u"In zone %1 set %2 to %3.";
        EXPECT_EQ(item.GetInstructions(), u"In zone Internet set Active scripting to Prompt / Enable.");
        EXPECT_TRUE(item.AutoCorrect());
        // Both failing values, 3 and 7, end as 1: the correction takes the first accepted option,
        // QUERY, although ALLOW would pass as well.
        EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, std::u16string(kZones) + u"3", u"1400"), 1u);
    }
}

TEST_F(ItemTest, TheZoneOfThePageDecidesWhichZoneKeyIsRead) {
    zones_.AssignSite(u"crm.example.com", URLZONE_TRUSTED);
    // The constructor resolved the zone before the site was assigned, so it has to be resolved
    // again; without this the driver would still answer for the earlier zone.
    ASSERT_TRUE(driver_.GetUrlZone(app_.pageUrl));
    EXPECT_EQ(driver_.GetZone(), 2);
    DescribeZoneSetting(u"SCRIPTING\\SCRIPT", u"Active scripting", u"1400", 3);  // the Internet zone's
    // The two zones hold opposite answers: 3 (not accepted) in zone 3 and 0 (ALLOW) in zone 2. The
    // check can pass only by reading zone 2.
    SetDword(HKEY_CURRENT_USER, std::u16string(kZones) + u"2", u"1400", 0);
    CKXEnvCheckZoneSetting item = Script();
    EXPECT_TRUE(item.Check());
}

TEST_F(ItemTest, AZoneKeyOutsideTheZonesIsNotCorrected) {
    DescribeZoneSetting(u"SCRIPTING\\SCRIPT", u"Active scripting", u"1400", 3);
    const std::u16string query = std::u16string(kSecurityOptions) + u"SCRIPTING\\SCRIPT\\QUERY";
    // Redirects QUERY alone, the option whose value a correction would write. With zone 3 in place
    // of %s the path leads to the key seeded on the next line.
    SetString(HKEY_LOCAL_MACHINE, query, u"RegPath", u"Software\\Karvel Systems, Inc.\\%s");
    SetDword(HKEY_CURRENT_USER, u"Software\\Karvel Systems, Inc.\\3", u"1400", 3);
    CKXEnvCheckZoneSetting item = Script();
    ASSERT_FALSE(item.Check());
    EXPECT_FALSE(item.CanAutoCorrect());
    EXPECT_FALSE(item.AutoCorrect());
    // The value is still the seeded 3, where a correction would have left 1.
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"Software\\Karvel Systems, Inc.\\3", u"1400"), 3u);
}

// The file list is separated by semicolons, and a comma gives a file its own minimum. Here
// PNGFILT.DLL needs 5.50.4922.900, while MSHTML.DLL has none of its own and falls back to the
// default 5.50.4937.800. Check compares the files even though the seeded browser, 6.0, lies
// outside the item's browser range; that range is the business of IsApplicable.
TEST_F(ItemTest, VersionItemsTestEveryFileAgainstItsOwnOrTheDefaultMinimum) {
    auto item = [&] {
        return CKXEnvCheckVersion(u"", u"", u"5.5", u"5.99999", u"MSHTML.DLL;PNGFILT.DLL,5.50.4922.900",
                                  u"5.50.4937.800", u"QFE 832894", true, u"IDS_BHC_QFE",
                                  u"QFE for Internet Explorer", &driver_, u"IDS_BHC_QFE832894_IE55", u"",
                                  false);
    };
    // Before a check the wanted version shown is the default minimum.
    EXPECT_EQ(item().GetDesiredValue(), u">=5.50.4937.800(QFE 832894)");
    EXPECT_EQ(item().GetSettingName(), u"<IDS_BHC_QFE>");

    SetFileVersion(u"MSHTML.DLL", u"5.50.4937.800", 5, 50, 4937, 800);
    SetFileVersion(u"PNGFILT.DLL", u"5.50.4922.900", 5, 50, 4922, 900);
    // Both files are exactly at their minimum, which is enough.
    CKXEnvCheckVersion passing = item();
    EXPECT_TRUE(passing.Check());

    // One below the minimum in the last part, 899 against 900, while MSHTML.DLL stays good: a
    // single old file fails the item.
    SetFileVersion(u"PNGFILT.DLL", u"5.50.4922.899", 5, 50, 4922, 899);
    CKXEnvCheckVersion old = item();
    EXPECT_FALSE(old.Check());
    EXPECT_EQ(old.GetCurrentValue(), u"5.50.4922.899");
    // After the failure the item shows the minimum of the file that failed, not the default it
    // showed before.
    EXPECT_EQ(old.GetDesiredValue(), u">=5.50.4922.900(QFE 832894)");
    EXPECT_EQ(old.GetInstructions(), u"<IDS_BHC_INSTALL_NEW_VERSION>");
    EXPECT_FALSE(old.CanAutoCorrect());

    // A file that is not there has no version to show, so the check fails with the unknown text
    // and not with a number.
    files_.Remove(std::u16string(kSystemFolder) + u"/MSHTML.DLL");
    CKXEnvCheckVersion missing = item();
    EXPECT_FALSE(missing.Check());
    EXPECT_EQ(missing.GetCurrentValue(), u"<IDS_BHC_VALUE_UNKNOWN>");
}

TEST_F(ItemTest, VersionItemsApplyWithinTheirWindowsAndBrowserRanges) {
    struct Case {
        const char16_t* windowsMin;
        const char16_t* windowsMax;
        const char16_t* browserMin;
        const char16_t* browserMax;
        bool applies;
    };
    const Case cases[] = {
        {u"", u"5.0", u"", u"", false},  // Windows XP is 5.1
        {u"5.1", u"", u"", u"", true},
        {u"", u"", u"5.5", u"5.99999", false},  // the browser is 6.0
        {u"", u"", u"6.0", u"", true},
    };
    // The file has to exist before the loop, because an item whose file is missing does not apply
    // whatever its ranges say.
    SetFileVersion(u"shdocvw.dll", u"6.00.2900.2180", 6, 0, 2900, 2180);
    for (const Case& c : cases) {
        CKXEnvCheckVersion item(c.windowsMin, c.windowsMax, c.browserMin, c.browserMax, u"shdocvw.dll",
                                u"1.0", u"", true, u"", u"Internet Explorer", &driver_, u"IDS_X", u"", false);
        EXPECT_EQ(item.IsApplicable(), c.applies);
        EXPECT_EQ(item.GetSettingName(), u"Internet Explorer");
    }

    // A Windows file this system does not have leaves nothing to update: the item does not apply, and
    // says so. A file that is there but cannot be read still applies (and fails).
    testsupport::TraceCapture trace;
    // shdocvw.dll is present and browseui.dll is not, so one missing file out of two is enough to
    // make the item not apply.
    CKXEnvCheckVersion absent(u"5.1", u"", u"", u"", u"shdocvw.dll;browseui.dll,6.0", u"1.0", u"IE 6.0 SP1",
                              true, u"", u"Internet Explorer", &driver_, u"IDS_X", u"", false);
    EXPECT_FALSE(absent.IsApplicable());
    EXPECT_EQ(trace.CountLinesEndingWith(
                  "Browser check: browseui.dll is not on this system, so \"IE 6.0 SP1\" does not apply."),
              1);
    // Two bytes are too few for a version resource, so the file now exists but has no readable
    // version. The same item is asked again and answers differently, which shows that it looks at
    // the files on each call.
    files_.Set(std::u16string(kSystemFolder) + u"/browseui.dll", {0x02, 0x00});
    EXPECT_TRUE(absent.IsApplicable());
    EXPECT_FALSE(absent.Check());
    EXPECT_EQ(absent.GetCurrentValue(), u"<IDS_BHC_VALUE_UNKNOWN>");
}

TEST_F(ItemTest, TheWorkaroundStandsInForAnOldFileAndCorrectsToZero) {
    // 1106 is below the wanted 1220, so from here to the update at the end the registry value
    // decides the outcome.
    SetFileVersion(u"urlmon.dll", u"6.0.2800.1106", 6, 0, 2800, 1106);
    const std::u16string settings = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    SetDword(HKEY_CURRENT_USER, settings, u"SendExtraCRLF", 0);
    CKXEnvCheckWorkaround worked = ExtraCrlf();
    EXPECT_TRUE(worked.Check());
    EXPECT_TRUE(worked.IsPassed());

    SetDword(HKEY_CURRENT_USER, settings, u"SendExtraCRLF", 1);
    CKXEnvCheckWorkaround item = ExtraCrlf();
    EXPECT_FALSE(item.Check());
    // The item reports the version of the old file, not the registry value that a correction would
    // change.
    EXPECT_EQ(item.GetCurrentValue(), u"6.0.2800.1106");
    EXPECT_EQ(item.GetInstructions(), u"<IDS_BHC_INSTALL_WORKAROUND>");
    ASSERT_TRUE(item.CanAutoCorrect());
    EXPECT_TRUE(item.AutoCorrect());
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, settings, u"SendExtraCRLF"), 0u);

    SetFileVersion(u"urlmon.dll", u"6.0.2800.1220", 6, 0, 2800, 1220);
    CKXEnvCheckWorkaround updated = ExtraCrlf();
    EXPECT_TRUE(updated.Check());
}

TEST_F(ItemTest, JavaComparesThePluginsVersionWithUnderscoresAsDots) {
    const std::u16string plugin = u"CLSID\\{8AD9C840-044E-11D1-B3E9-00805F499D93}";
    CKXEnvCheckJava none = Java();
    EXPECT_EQ(none.GetDesiredValue(), u">=1.6.0");
    EXPECT_FALSE(none.Check());
    EXPECT_EQ(none.GetCurrentValue(), u"0");

    SetString(HKEY_CLASSES_ROOT, plugin, u"", u"Java Plug-in 1.6.0_03");
    CKXEnvCheckJava current = Java();
    EXPECT_TRUE(current.Check());

    SetString(HKEY_CLASSES_ROOT, plugin, u"", u"Java Plug-in 1.5.0_11");
    CKXEnvCheckJava old = Java();
    // Asked before the check, the item says yes. Asked again below, when the check has failed and
    // there is nothing it can correct, it says no, so the two calls must keep their places.
    EXPECT_TRUE(old.NeedsRestart());
    EXPECT_FALSE(old.Check());
    EXPECT_EQ(old.GetCurrentValue(), u"1.5.0_11");
    EXPECT_EQ(old.GetSettingName(), u"<IDS_BHC_SUN_JRE>");
    EXPECT_FALSE(old.CanAutoCorrect());
    EXPECT_FALSE(old.NeedsRestart());
    EXPECT_FALSE(old.AutoCorrect());
    app_.texts[u"IDS_BHC_SUN_JRE_CONFIG"] = u"Install Java %1 or later.";
    EXPECT_EQ(old.GetInstructions(), u"Install Java 1.6.0 or later.");
}

// A version that reads as nothing is no version: it never passes as at least the minimum.
TEST_F(ItemTest, AVersionThatReadsAsNothingFails) {
    // The text ends right after the product name, so no version is left to compare; the item shows
    // 0, as it does for a missing plug-in.
    SetString(HKEY_CLASSES_ROOT, u"CLSID\\{8AD9C840-044E-11D1-B3E9-00805F499D93}", u"", u"Java Plug-in ");
    CKXEnvCheckJava java = Java();
    EXPECT_FALSE(java.Check());
    EXPECT_EQ(java.GetCurrentValue(), u"0");
    EXPECT_FALSE(java.CanAutoCorrect());

    // Windows 2000 reads the fixed block only: a file without one has no version to compare.
    windowsXp_.minor = 0;
    // Version 5.0 is Windows 2000. This scope lies over the fixture's own for the rest of the
    // test.
    platform::ScopedOsVersion windows2000(windowsXp_);
    // The driver still holds the Windows XP version read in the constructor, so it has to read
    // again before the item is checked.
    ASSERT_TRUE(driver_.GetOSVersion());
    platform::VersionResourceWriter blob;
    blob.SetFileVersion(6, 0, 2800, 1106);
    // The numbers set above equal the wanted minimum, so the failure below comes from the missing
    // block and not from an old version.
    blob.OmitFixedInfo();
    files_.Set(std::u16string(kSystemFolder) + u"/shdocvw.dll", blob.Build());
    CKXEnvCheckVersion version(u"", u"", u"", u"", u"shdocvw.dll", u"6.0.2800.1106", u"IE 6.0 SP1", true, u"",
                               u"Browser", &driver_, u"IDS_BHC_IE60_SP1", u"", false);
    EXPECT_FALSE(version.Check());
    EXPECT_EQ(version.GetCurrentValue(), u"<IDS_BHC_VALUE_UNKNOWN>");
}

// Java passes on two conditions: the runtime is new enough, and the browser's option to run
// applets with it is on. Only the second can be corrected here; a missing or old runtime leads to
// the install instructions.
TEST_F(ItemTest, JavaOfTheRightVersionHasTheBrowserRunAppletsWithIt) {
    const std::u16string plugin = u"CLSID\\{8AD9C840-044E-11D1-B3E9-00805F499D93}";
    const std::u16string option(CKXEnvCheckJava::kOptionDescription);
    const std::u16string settings = u"Software\\JavaSoft\\Java Plug-in\\1.6.0_03";
    app_.texts[u"IDS_BHC_SUN_JRE_CONFIG"] = u"Install Java %1 or later.";
    app_.texts[u"IDS_BHC_ADVANCED_INSTRUCTIONS_CHECK"] = u"Check \"%1\".";
    // One flag, corrects, gives the expected answer of CanAutoCorrect, NeedsRestart and
    // AutoCorrect, which agree in these failing cases.
    struct Case {
        const char* name;
        const char16_t* runtime;  // the plug-in's description, null for none
        bool described;           // the browser describes its option
        DWORD used;               // the option's value
        bool passes;
        bool corrects;
        std::u16string instructions;
    };
    const Case cases[] = {
        {"no runtime", nullptr, true, 1, false, false, u"Install Java 1.6.0 or later."},
        {"an older runtime", u"Java Plug-in 1.5.0_11", true, 0, false, false,
         u"Install Java 1.6.0 or later."},
        {"the runtime, running applets", u"Java Plug-in 1.6.0_03", true, 1, true, false, u""},
        {"the runtime, not running applets", u"Java Plug-in 1.6.0_03", true, 0, false, true,
         u"Check \"Use JRE 1.6.0_03 for <applet> (requires restart)\"."},
        {"the runtime, an option the browser does not describe", u"Java Plug-in 1.6.0_03", false, 0, true,
         false, u""},
    };
    // Each round first deletes the plug-in key and the option's description, so nothing is left
    // over from the case before. The results are ignored because there may be nothing to delete
    // yet.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)RegDeleteKeyW(HKEY_CLASSES_ROOT, plugin);
        (void)RegDeleteKeyW(HKEY_LOCAL_MACHINE, option);
        if (c.runtime) SetString(HKEY_CLASSES_ROOT, plugin, u"", c.runtime);
        if (c.described) {
            SetString(HKEY_LOCAL_MACHINE, option, u"Text",
                      u"Use JRE 1.6.0_03 for <applet> (requires restart)");
            SetString(HKEY_LOCAL_MACHINE, option, u"RegPath", settings);
            SetDword(HKEY_LOCAL_MACHINE, option, u"HKeyRoot", 0x80000001);
            SetString(HKEY_LOCAL_MACHINE, option, u"ValueName", u"UseJava2IExplorer");
            // This option's values are numbers, where DescribeOption stores "yes" and "no"; the
            // item has to handle both forms.
            SetDword(HKEY_LOCAL_MACHINE, option, u"CheckedValue", 1);
            SetDword(HKEY_LOCAL_MACHINE, option, u"UncheckedValue", 0);
        }
        // Written even when the option is not described. In the last case it is 0 and the item
        // still passes, because without a description the value is not held against it.
        SetDword(HKEY_CURRENT_USER, settings, u"UseJava2IExplorer", c.used);
        CKXEnvCheckJava java = Java();
        EXPECT_EQ(c.passes, java.Check());
        EXPECT_EQ(c.passes, java.IsPassed());
        if (c.passes) {
            EXPECT_EQ(java.GetSettingName(), u"<IDS_BHC_SUN_JRE>");
            EXPECT_EQ(java.GetDesiredValue(), u">=1.6.0");
            continue;
        }
        EXPECT_EQ(c.corrects, java.CanAutoCorrect());
        EXPECT_EQ(c.corrects, java.NeedsRestart()) << "a corrected option takes effect after a restart";
        EXPECT_EQ(c.instructions, java.GetInstructions());
        EXPECT_EQ(c.corrects, java.AutoCorrect());
        // A corrected option ends at 1; in the other failing cases the value stays as it was
        // seeded.
        EXPECT_EQ(c.corrects ? 1u : c.used, ReadDword(HKEY_CURRENT_USER, settings, u"UseJava2IExplorer"));
    }
}

// The number, the text and both binary values begin with the same four bytes, 02 00 00 80, so that
// the stored type is what tells them apart.
TEST_F(ItemTest, OnlyANumberValueIsReadAsANumber) {
    const std::u16string path = u"Software\\Karvel\\Values";
    SetDword(HKEY_CURRENT_USER, path, u"number", 0x80000002);
    // Two 16-bit units, 0x0002 and 0x8000, which lie in memory as 02 00 00 80, the same bytes as
    // the number above.
    SetString(HKEY_CURRENT_USER, path, u"text", u"\x0002\x8000");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    const uint8_t bytes[] = {2, 0, 0, 0x80, 7, 7};
    ASSERT_EQ(RegSetValueExW(key, u"binary", REG_BINARY, bytes, 6), ERROR_SUCCESS);
    // Exactly as long as a DWORD, so a test of the size alone would accept it; the six-byte value
    // above would be refused by its length as well.
    ASSERT_EQ(RegSetValueExW(key, u"short binary", REG_BINARY, bytes, 4), ERROR_SUCCESS);
    RegCloseKey(key);
    struct Case {
        const char16_t* name;
        std::optional<DWORD> read;
    };
    const Case cases[] = {
        {u"number", 0x80000002},         {u"text", std::nullopt},    {u"binary", std::nullopt},
        {u"short binary", std::nullopt}, {u"missing", std::nullopt},
    };
    CKXEnvCheckRegKey values(HKEY_CURRENT_USER, path);
    for (const Case& c : cases) {
        DWORD value = 0;
        EXPECT_EQ(c.read.has_value(), values.QueryDWORD(c.name, value)) << platform::ToUtf8(c.name);
        // The output is compared only after a successful read; after a failed one the test makes
        // no demand on it.
        if (c.read) {
            EXPECT_EQ(*c.read, value);
        }
    }
    // An option description whose root is text names no root: the option is the user's.
    DescribeOption(u"PRINT\\BACKGROUND", u"Print background", u"Print_Background", u"no");
    // Replaces the numeric root with text whose bytes would give HKEY_LOCAL_MACHINE if the type
    // were ignored. The target below is the user's root instead.
    SetString(HKEY_LOCAL_MACHINE, std::u16string(kAdvancedOptions) + u"PRINT\\BACKGROUND", u"HKeyRoot",
              u"\x0002\x8000");
    CKXEnvCheckAdvancedOption item = PrintBackground();
    EXPECT_FALSE(item.Check());
    EXPECT_EQ(item.GetFixTarget().root, HKEY_CURRENT_USER);
}

TEST_F(ItemTest, TheRegistryKeyClassCreatesDeletesAndLimitsItsReads) {
    CKXEnvCheckRegKey flags(HKEY_CURRENT_USER, u"Software\\Karvel Systems, Inc.\\Browser Check");
    // The vendor's key does not exist yet, but Software does, since the fixture has seeded zones
    // below it. That is enough for Create to make the rest of the path.
    EXPECT_TRUE(flags.Create());
    const DWORD one = 1;
    EXPECT_TRUE(flags.SetValue(u"8.1", reinterpret_cast<const uint8_t*>(&one), 4, REG_DWORD));
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"Software\\Karvel Systems, Inc.\\Browser Check", u"8.1"), 1u);
    EXPECT_EQ(flags.GetFullPath(), u"HKEY_CURRENT_USER\\Software\\Karvel Systems, Inc.\\Browser Check");
    // With true, a key that holds a value is left alone; with false it is deleted together with
    // its value.
    EXPECT_FALSE(flags.Delete(true));  // it holds a value
    EXPECT_TRUE(flags.Delete(false));

    // Not even the first part of this path exists, and Create refuses to make a new key directly
    // under the root.
    CKXEnvCheckRegKey noFirstLevel(HKEY_CURRENT_USER, u"Nowhere\\Below");
    EXPECT_FALSE(noFirstLevel.Create());
    // The name of HKEY_CLASSES_ROOT is not spelled out, unlike that of the user root above, so the
    // path starts with the backslash.
    EXPECT_EQ(CKXEnvCheckRegKey(HKEY_CLASSES_ROOT, u"CLSID").GetFullPath(), u"\\CLSID");

    // Seeds both sides of the read limit. 99 characters and the terminator make 100 units and are
    // read whole; one character more is refused and not cut short.
    SetString(HKEY_CURRENT_USER, u"Software\\T", u"99", std::u16string(99, u'x'));
    SetString(HKEY_CURRENT_USER, u"Software\\T", u"100", std::u16string(100, u'x'));
    CKXEnvCheckRegKey key(HKEY_CURRENT_USER, u"Software\\T");
    std::u16string text;
    EXPECT_TRUE(key.QueryString(u"99", text));
    EXPECT_EQ(text.size(), 99u);
    EXPECT_FALSE(key.QueryString(u"100", text));
    DWORD value = 0;
    // The value's name looks like a number, but its type is text, so it is not read as one.
    EXPECT_FALSE(key.QueryDWORD(u"100", value));
}

}  // namespace
}  // namespace envchecktest
