// The user's locale read from the process's locale: the C library's data of the locales the environment
// names. The C and POSIX locales exist everywhere; other rows need their locale on the machine. German is
// compiled for the test (its numbers, times and money only, into a folder of the test's own) when the
// machine has the locale sources but not the locale; rows whose locale is missing are skipped.
#include "platform/kernel/locale_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "support/temp_dir.h"

namespace {

using platform::LocaleSettings;

// The folder the C library looks for locales in, besides its own, while the object lives.
class ScopedLocalePath {
public:
    explicit ScopedLocalePath(const std::string& folder) {
        if (const char* previous = std::getenv("LOCPATH")) previous_ = previous;
        ::setenv("LOCPATH", folder.c_str(), 1);
    }
    ~ScopedLocalePath() {
        if (previous_)
            ::setenv("LOCPATH", previous_->c_str(), 1);
        else
            ::unsetenv("LOCPATH");
    }
    ScopedLocalePath(const ScopedLocalePath&) = delete;
    ScopedLocalePath& operator=(const ScopedLocalePath&) = delete;

private:
    std::optional<std::string> previous_;
};

// German for numbers, times and money, compiled once per test program when the machine lacks the locale.
class GermanLocale {
public:
    static GermanLocale& Get() {
        static GermanLocale locale;
        return locale;
    }
    // Why German is missing; empty when it is there.
    const std::string& Missing() const { return missing_; }
    std::optional<ScopedLocalePath> Path() const {
        return compiled_ ? std::optional<ScopedLocalePath>(std::in_place, dir_.path().string())
                         : std::nullopt;
    }

private:
    GermanLocale() {
        if (platform::NamedUserLocale("de_DE.UTF-8")) return;
        if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE")) {
            missing_ = "the machine has neither the locale de_DE.UTF-8 nor its sources";
            return;
        }
        const std::filesystem::path source = dir_.path() / "de_DE.parts";
        std::ofstream(source) << "LC_NUMERIC\ncopy \"de_DE\"\nEND LC_NUMERIC\n"
                                 "LC_TIME\ncopy \"de_DE\"\nEND LC_TIME\n"
                                 "LC_MONETARY\ncopy \"de_DE\"\nEND LC_MONETARY\n";
        const std::string command = "localedef -c -i '" + source.string() + "' -f UTF-8 '" +
                                    (dir_.path() / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        (void)std::system(command.c_str());
        compiled_ = true;
        const std::optional<ScopedLocalePath> path = Path();
        if (!platform::NamedUserLocale("de_DE.UTF-8")) {
            compiled_ = false;
            missing_ = "the locale de_DE.UTF-8 could not be compiled from its sources";
        }
    }

    testsupport::TempDir dir_;
    bool compiled_ = false;
    std::string missing_;
};

// The settings that differ from United States English, as "number=value" in number order.
std::vector<std::string> Differences(const LocaleSettings& settings) {
    const LocaleSettings us = platform::DefaultUserLocale();
    std::vector<std::string> differences;
    for (const auto& [type, value] : settings) {
        const auto found = us.find(type);
        if (found == us.end() || found->second != value)
            differences.push_back(std::to_string(type) + "=" + platform::ToUtf8(value));
    }
    for (const auto& [type, value] : us) {
        if (!settings.contains(type)) differences.push_back(std::to_string(type) + " missing");
    }
    return differences;
}

// Germany: "1.234,56", "1.234,56 €", "-1.234,56 €", "31.12.2004", "10:30", the week from Monday.
const std::vector<std::string> kGerman = {
    "14=,", "15=.",          "20=\u20AC", "21=EUR", "22=,", "23=.",   "27=3",         "28=8",
    "29=.", "31=dd.MM.yyyy", "33=1",      "38=1",   "39=1", "4108=0", "4103 missing",
};

TEST(UserLocale, NamedLocalesGiveTheCLibrarysSettings) {
    struct Case {
        const char* name;
        std::vector<std::string> differences;
    };
    const Case cases[] = {
        {"C", {}},
        {"POSIX", {}},
        {"C.UTF-8", {}},
        {"de_DE.UTF-8", kGerman},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool german = std::string(c.name).starts_with("de");
        if (german && !GermanLocale::Get().Missing().empty()) {
            std::cout << "row skipped, " << c.name << ": " << GermanLocale::Get().Missing() << "\n";
            continue;
        }
        const std::optional<ScopedLocalePath> path = german ? GermanLocale::Get().Path() : std::nullopt;
        const std::optional<LocaleSettings> settings = platform::NamedUserLocale(c.name);
        ASSERT_TRUE(settings);
        EXPECT_EQ(c.differences, Differences(*settings));
    }
    EXPECT_EQ(std::nullopt, platform::NamedUserLocale("xx_NOWHERE.UTF-8"));
}

TEST(UserLocale, EachCategoryComesFromTheLocaleTheEnvironmentNamesForIt) {
    const std::vector<std::string> germanNumbers = {"14=,", "15=."};
    std::vector<std::string> germanTimes;
    std::vector<std::string> germanMoney;
    for (const std::string& difference : kGerman) {
        const int type = std::stoi(difference);
        if (type == 29 || type == 31 || type == 33 || type == 38 || type == 39 || type == 4108)
            germanTimes.push_back(difference);
        else if (type != 14 && type != 15)
            germanMoney.push_back(difference);
    }
    struct Case {
        const char* name;
        platform::FakeEnvironment environment;
        std::vector<std::string> differences;
        bool needsGerman = true;
    };
    const Case cases[] = {
        {"nothing named", {}, {}, false},
        {"the C locale", {{u"LANG", u"C.UTF-8"}}, {}, false},
        {"a locale the machine lacks", {{u"LANG", u"xx_NOWHERE.UTF-8"}}, {}, false},
        {"LANG", {{u"LANG", u"de_DE.UTF-8"}}, kGerman},
        {"LC_ALL over LANG", {{u"LANG", u"de_DE.UTF-8"}, {u"LC_ALL", u"C"}}, {}},
        {"numbers only", {{u"LC_NUMERIC", u"de_DE.UTF-8"}}, germanNumbers},
        {"times only", {{u"LANG", u"C"}, {u"LC_TIME", u"de_DE.UTF-8"}}, germanTimes},
        {"money only", {{u"LC_MONETARY", u"de_DE.UTF-8"}}, germanMoney},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsGerman && !GermanLocale::Get().Missing().empty()) {
            std::cout << "row skipped, " << c.name << ": " << GermanLocale::Get().Missing() << "\n";
            continue;
        }
        const std::optional<ScopedLocalePath> path =
            c.needsGerman ? GermanLocale::Get().Path() : std::nullopt;
        EXPECT_EQ(c.differences, Differences(platform::ProcessUserLocale(c.environment)));
    }
}

}  // namespace
