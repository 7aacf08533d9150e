// A locale as the web engine describes it, for tests that load one: US English by default (profile, day and
// month names, phone formats, currencies), which a test changes before it hands the description over as the
// locale's object info.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/axprops.h"

namespace testsupport {

// Day names, Sunday first (long, then short), and month names (long, then short) of a language.
struct LocaleNames {
    std::vector<std::u16string> days;
    std::vector<std::u16string> months;
};

// Names of 24-hour locales whose names hold "am" ("Samstag", "samedi") and whose short names end in '.'.
extern const LocaleNames kGermanNames;
extern const LocaleNames kFrenchNames;

// The locale description loaded as object info.
struct LocaleData {
    LocaleData();
    // The "li" object-info set.
    CKXAxPropertySet ToObjectInfo() const;
    // Takes the language's day and month names in place of the English ones.
    void UseNames(const LocaleNames& names);

    std::map<int, std::u16string> profile;
    std::map<std::u16string, std::u16string> dayNames;
    std::map<std::u16string, std::u16string> monthNames;
    std::map<std::u16string, std::u16string> phoneFormats;
    CKXAxPropertySet currencies;
};

// A one-level property set with these properties.
CKXAxPropertySet MakeSet(std::u16string_view type,
                         const std::map<std::u16string, std::u16string>& properties);

}  // namespace testsupport
