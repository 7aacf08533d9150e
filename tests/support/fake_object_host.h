// The application as client objects see it (IAxObjectBaseHost), for tests of client objects and their
// faces: alerts are kept in order, localised texts come from a table.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/axobjectbase.h"

namespace testsupport {

class FakeObjectBaseHost : public IAxObjectBaseHost {
public:
    int AlertMessage(std::u16string_view text, int type) override {
        alerts.emplace_back(text, type);
        return 1;
    }
    bool HasLocale() override { return hasLocale; }
    HRESULT GetLocalString(std::u16string_view key, std::u16string& text) override {
        if (lookupFails) return E_FAIL;
        const auto it = texts.find(std::u16string(key));
        text = it != texts.end() ? it->second : u"";
        return S_OK;
    }

    bool hasLocale = true;
    bool lookupFails = false;
    std::map<std::u16string, std::u16string> texts;
    std::vector<std::pair<std::u16string, int>> alerts;  // text and type
};

}  // namespace testsupport
