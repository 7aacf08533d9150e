// What the popup tests share: an owner that writes down every event it is told, a locale that converts in a
// simple, visible way, and a fixture with a fake clock, the headless window system and a page window to
// host the popups in.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/axuiproperty.h"
#include "foundation/typelib/iaxlocale.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "platform/base/clock.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/safearray.h"
#include "platform/ui/headless.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "support/assert_recorder.h"
#include "support/interface_stubs.h"
#include "support/ui_driver.h"
#include "support/ui_properties.h"

namespace popuptest {

// An owner that writes down each event with its data and answers as told (VARIANT_TRUE by default).
class RecordingOwner final : public platform::ComObject<RecordingOwner, testsupport::ControlUIStub> {
public:
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t, VARIANT_BOOL* proceed) override {
        events.emplace_back(event, data);
        const auto answer = answers.find(event);
        *proceed = answer == answers.end() ? VARIANT_TRUE : answer->second;
        return S_OK;
    }
    HRESULT StringToFormatted(const VARIANT&, VARIANT* formatted) override {
        ++formatRequests;
        if (SUCCEEDED(formatAnswer)) *formatted = VARIANT(BSTR(formatText));
        return formatAnswer;
    }

    std::vector<EVENTTYPE> Events() const {
        std::vector<EVENTTYPE> ids;
        for (const auto& [event, data] : events)
            ids.push_back(event);
        return ids;
    }
    // The elements of an event's VT_ARRAY | VT_VARIANT data.
    static std::vector<VARIANT> Elements(const VARIANT& data) {
        std::vector<VARIANT> items;
        const SAFEARRAY* array = data.parray();
        if (!array) return items;
        for (int32_t i = 0; i < static_cast<int32_t>(array->ElementCount()); ++i) {
            VARIANT item;
            array->GetElement({i}, &item);
            items.push_back(item);
        }
        return items;
    }

    std::vector<std::pair<EVENTTYPE, VARIANT>> events;
    std::map<EVENTTYPE, VARIANT_BOOL> answers;
    // The answer to StringToFormatted: its HRESULT and, unless a failure, its text.
    HRESULT formatAnswer = E_NOTIMPL;
    std::u16string formatText;
    int formatRequests = 0;
};

// Currency data of the fake locale.
class FakeCurrData final : public platform::ComObject<FakeCurrData, IAxCurrData> {
public:
    FakeCurrData(int32_t decimals, std::u16string symbol) : decimals_(decimals), symbol_(std::move(symbol)) {}
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(std::span<const std::u16string_view>, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, uint16_t, DISPPARAMS&, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetDecimal(int32_t* decimals) override {
        *decimals = decimals_;
        return S_OK;
    }
    HRESULT GetSymbol(BSTR* symbol) override {
        *symbol = BSTR(symbol_);
        return S_OK;
    }
    HRESULT SetDecimal(int32_t) override { return E_NOTIMPL; }
    HRESULT SetSymbol(const BSTR&) override { return E_NOTIMPL; }

private:
    int32_t decimals_;
    std::u16string symbol_;
};

// A locale of a few currencies. A currency amount's display form is the current currency's symbol followed
// by the stored form; the stored form keeps only digits, "." and "-". Dates and other types show as
// "<" value ">" and are stored without the brackets.
class FakeLocale final : public platform::ComObject<FakeLocale, testsupport::LocaleStub> {
public:
    std::map<std::u16string, std::pair<int32_t, std::u16string>> currencies{
        {u"USD", {2, u"$"}}, {u"EUR", {2, u"\u20AC"}}, {u"JPY", {0, u"\u00A5"}}};
    std::u16string currentCode;
    std::map<std::u16string, std::u16string> localStrings;
    // GetStringFromDateTime's answers by the format asked for; none: E_NOTIMPL.
    std::map<std::u16string, std::u16string> dateTimeForms;
    // Whether values other than currency amounts get a display form (else an empty text).
    bool formatsValues = true;

    HRESULT GetCurrency(const BSTR& code, IAxCurrData** data) override {
        const auto found = currencies.find(code.Text());
        if (found == currencies.end()) return E_FAIL;
        platform::ComPtr<FakeCurrData> created;
        platform::CreateComObject(&created, found->second.first, found->second.second);
        return platform::ComPtr<IAxCurrData>(created.Get()).CopyTo(data);
    }
    HRESULT SetCurrencyCode(const BSTR& code) override {
        currentCode = code.Text();
        return S_OK;
    }
    HRESULT SetExchDate(const BSTR&) override { return S_OK; }
    // Every value converts.
    HRESULT HasErrorMsg(int32_t* hasError) override {
        *hasError = 0;
        return S_OK;
    }
    HRESULT StringToFormatted(const BSTR& type, const BSTR& value, const BSTR&, BSTR* text) override {
        if (type.Text() == u"Currency") {
            const auto found = currencies.find(currentCode);
            *text = BSTR((found == currencies.end() ? u"" : found->second.second) + value.Text());
        } else {
            *text = BSTR(formatsValues ? u"<" + value.Text() + u">" : u"");
        }
        return S_OK;
    }
    HRESULT FormattedToString(const BSTR& type, const BSTR& value, const BSTR&, BSTR* text) override {
        std::u16string stored;
        for (char16_t c : value.Text())
            if (type.Text() == u"Currency" ? ((c >= u'0' && c <= u'9') || c == u'.' || c == u'-')
                                           : (c != u'<' && c != u'>'))
                stored += c;
        *text = BSTR(stored);
        return S_OK;
    }
    HRESULT GetStringFromDateTime(const BSTR&, const BSTR&, const BSTR& formatOut, BSTR* text) override {
        const auto found = dateTimeForms.find(formatOut.Text());
        if (found == dateTimeForms.end()) return E_NOTIMPL;
        *text = BSTR(found->second);
        return S_OK;
    }
    HRESULT GetLocalString(const BSTR& key, BSTR* text) override {
        const auto found = localStrings.find(key.Text());
        *text = BSTR(found == localStrings.end() ? std::u16string() : found->second);
        return S_OK;
    }
};

// A fake clock at a known local day, the headless window system and a page window for the popups.
class PopupTest : public ::testing::Test {
protected:
    PopupTest() {
        platform::SystemTime today;
        today.year = 2024;
        today.month = 3;
        today.day = 5;
        today.hour = 10;
        today.minute = 20;
        today.second = 30;
        clock_.SetUnixTimeMs(platform::Clock::Compose(today));
        testsupport::ResetUIProperties();
        page_ =
            platform::CreateWindowEx(0, u"Static", u"page", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr);
        platform::CreateComObject(&owner_);
    }
    ~PopupTest() override {
        platform::DestroyWindow(page_);
        testsupport::ExpectNoApplicationLeft();
    }

    // Makes `popup` a window of `size` in the page and paints it once, which lays it out.
    template <typename Popup>
    HWND Show(Popup& popup, SIZE size) {
        HWND window = nullptr;
        popup.CreateControlWindow(page_, RECT{0, 0, size.cx, size.cy}, 210, &window);
        platform::UpdateWindow(window);
        return window;
    }

    platform::FakeClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    platform::HeadlessBackend backend_;
    platform::ScopedBackend scopedBackend_{backend_};
    testsupport::AssertRecorder asserts_;
    testsupport::UiDriver driver_{clock_};
    HWND page_ = nullptr;
    platform::ComPtr<RecordingOwner> owner_;
};

}  // namespace popuptest
