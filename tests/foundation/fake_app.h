// An application for tests of the layers below it: it answers GetLocale with the locale it was given
// (E_FAIL without one) and counts the requests; every other method answers E_NOTIMPL.
#pragma once

#include "foundation/typelib/iaxlocale.h"
#include "foundation/typelib/ikxapp.h"
#include "platform/com/com_object.h"
#include "support/interface_stubs.h"

namespace testsupport {

class FakeApp final : public platform::ComObject<FakeApp, AppStub> {
public:
    explicit FakeApp(platform::ComPtr<IAxLocale> locale = nullptr) : locale_(std::move(locale)) {}

    int localeRequests = 0;

    HRESULT GetLocale(IAxLocale** locale) override {
        ++localeRequests;
        if (!locale) return E_POINTER;
        *locale = nullptr;
        return locale_ ? locale_.CopyTo(locale) : E_FAIL;
    }

private:
    platform::ComPtr<IAxLocale> locale_;
};

}  // namespace testsupport
