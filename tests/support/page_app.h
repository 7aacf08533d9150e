// The application object as the tests of the layers above it make it: in the page fixture's document, as
// the page's K_App makes it, with a face that only binds, message boxes that are answered and kept, no
// history, and a client factory of the test's own for the layers it brings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/axapp.h"
#include "app/axclientfactory.h"
#include "app/iaxhistmgr.h"
#include "foundation/axuiproperty.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxcoobjectinternal.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch_table.h"
#include "support/page_fixture.h"
#include "support/ui_properties.h"

namespace testsupport {

// A script face as far as its client object reaches it: the binding to the object and its host.
class FakeFace final : public platform::ComObject<FakeFace, IKXCoObjectInternal> {
public:
    static platform::ComPtr<FakeFace> Create() {
        platform::ComPtr<FakeFace> face;
        (void)platform::CreateComObject(&face);
        return face;
    }

    HRESULT Init(CKXAxObjectBase* object, IAxObjectBaseHost* objectHost) override {
        bound = object;
        host = objectHost;
        return S_OK;
    }
    HRESULT Detach() override {
        bound = nullptr;
        return S_OK;
    }
    HRESULT AddChild(AUTO_OBJECTTYPE, const BSTR&, IDispatch*) override { return S_OK; }
    HRESULT RemoveChild(AUTO_OBJECTTYPE, const BSTR&) override { return S_OK; }

    CKXAxObjectBase* bound = nullptr;
    IAxObjectBaseHost* host = nullptr;
};

// The application's own face.
using FakeAppFace = FakeFace;

// The application's message boxes: answered with `answer` and kept.
class FakeAlerts final : public platform::ComObject<FakeAlerts, platform::DispatchImpl<IKXAppEvents>> {
public:
    HRESULT OnAlert(const BSTR& text, int32_t, int32_t* button) override {
        alerts.push_back(text.Text());
        *button = answer;
        return S_OK;
    }

    std::vector<std::u16string> alerts;
    int32_t answer = 1;
};

// A history manager that keeps no history: every navigation counts as one of the history's own.
class IdleHistMgr final : public IAxHistMgr {
public:
    void Initialize() override {}
    void ProcessNavInfo(CKXAxPropertySet&) override {}
    void GotoPreviousSelection() override {}
    void SetHistoryNavInProgress(int16_t) override {}
    void UpdateHistory() override {}
    void MarkFormSubmit() override {}
    bool GetHistoryNavFlag() const override { return true; }
    bool GetFormSubmitFlag() const override { return false; }
    void SetFormSubmitFlag(bool) override {}
};

// Makes the application with `factory` installed and a fresh tracer; `face` and `alerts` are made too.
inline std::unique_ptr<CKXAxApp> CreatePageApp(IAxClientFactory& factory, PageFixture& page,
                                               platform::ComPtr<FakeAppFace>& face,
                                               platform::ComPtr<FakeAlerts>& alerts) {
    CKXClientTracer::GetInstance().ResetForTesting();
    SetAxClientFactory(&factory);
    face = FakeAppFace::Create();
    (void)platform::CreateComObject(&alerts);
    auto app = std::make_unique<CKXAxApp>(face->GetUnknown());
    platform::ComPtr<IHTMLDocument2> document(&page.Document(u""));
    app->SetDocument(document.Get());
    (void)app->RegisterMsgSuppressionObject(alerts.Get());
    return app;
}

// Lets the application go and leaves the process as CreatePageApp found it.
inline void DestroyPageApp(std::unique_ptr<CKXAxApp>& app) {
    app.reset();
    SetAxClientFactory(nullptr);
    testsupport::ExpectNoApplicationLeft();
    CKXClientTracer::GetInstance().ResetForTesting();
}

}  // namespace testsupport
