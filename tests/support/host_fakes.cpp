/*
 * Checks that no registered fake answers an interface which the real object of its kind refuses.
 * HostFake constructors fill one list, during static initialisation for those at namespace scope;
 * the test then makes each fake over an empty page and puts the same QueryInterface question to
 * the fake and to the real object. The comparison goes one way: a fake may offer less than the
 * real object.
 */
#include "support/host_fakes.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/com/class_factory.h"
#include "platform/com/dispatch.h"
#include "platform/com/object_safety.h"
#include "platform/com/ole_control.h"
#include "platform/ole/data_object.h"
#include "platform/ole/stream.h"
#include "platform/page/browser.h"
#include "platform/page/browser_events.h"
#include "platform/page/browser_services.h"
#include "platform/page/document.h"
#include "platform/page/editing_browser.h"
#include "platform/page/html_dom.h"
#include "platform/page/html_editing.h"
#include "platform/page/window.h"
#include "support/page_container.h"
#include "support/page_site.h"

namespace testsupport {
namespace {

// The kind selects the real object to compare with; the name serves only the failure messages.
struct Registered {
    HostObject kind;
    std::string name;
    HostFake::Maker make;
};

// The list is built on the first call, so a HostFake in another source file can register during
// static initialisation whatever order the files are initialised in.
std::vector<Registered>& Fakes() {
    static std::vector<Registered> fakes;
    return fakes;
}

struct KnownInterface {
    const char* name;
    IID iid;
};

// Takes the name and the identifier from one token, so they cannot drift apart: KNOWN(IStream)
// gives {"IStream", IStream::kIid}.
#define KNOWN(I) \
    KnownInterface { #I, I::kIid }

// Every interface of the page model and of the OLE plumbing a host object could be asked for.
const KnownInterface kKnownInterfaces[] = {
    KNOWN(IDispatch),
    KNOWN(IDispatchEx),
    KNOWN(IWebBrowser2),
    KNOWN(IOleCommandTarget),
    KNOWN(IServiceProvider),
    KNOWN(IOleWindow),
    KNOWN(IConnectionPointContainer),
    KNOWN(IConnectionPoint),
    KNOWN(IWebBrowserEventSource),
    KNOWN(IAxWinAmbientDispatchEx),
    KNOWN(IOleControl),
    KNOWN(IOleClientSite),
    KNOWN(IOleContainer),
    KNOWN(IOleObject),
    KNOWN(IOleInPlaceObject),
    KNOWN(IOleInPlaceActiveObject),
    KNOWN(IObjectSafety),
    KNOWN(IClassFactory),
    KNOWN(IDataObject),
    KNOWN(IStream),
    KNOWN(IPersistStreamInit),
    KNOWN(IHTMLDocument2),
    KNOWN(IHTMLDocument3),
    KNOWN(IHTMLDocument4),
    KNOWN(IHTMLWindow2),
    KNOWN(IHTMLWindow3),
    KNOWN(IHTMLWindow4),
    KNOWN(IHTMLFramesCollection2),
    KNOWN(IHTMLElement),
    KNOWN(IHTMLElement2),
    KNOWN(IHTMLDOMNode),
    KNOWN(IHTMLLocation),
    KNOWN(IOmHistory),
    KNOWN(IOmNavigator),
};

#undef KNOWN

// Success with a null pointer counts as a refusal. The pointer is kept as IUnknown whatever
// interface was asked for, since it is only tested for null and released.
bool Answers(IUnknown& object, const IID& iid) {
    platform::ComPtr<IUnknown> answered;
    return SUCCEEDED(object.QueryInterface(iid, reinterpret_cast<void**>(answered.Receive()))) && answered;
}

const char* KindName(HostObject kind) {
    switch (kind) {
        case HostObject::Browser:
            return "web browser";
        case HostObject::Document:
            return "document";
        case HostObject::Site:
            return "control site";
    }
    return "";
}

// The headless browser's own objects, in an empty page.
class RealHost {
public:
    // browser_ is declared before site_, so Document() already works in this initialiser. Swapping
    // the two members would make it read a browser that is not yet constructed.
    RealHost() : site_(platform::ControlSite::Create(Document())) {}

    platform::Document& Document() const { return *browser_->Top().GetDocument(); }
    // The reference belongs to this RealHost and adds no count, so it must not be used after the
    // host is gone.
    IUnknown& Object(HostObject kind) const {
        switch (kind) {
            case HostObject::Browser:
                return static_cast<IWebBrowser2&>(browser_->MainWebBrowser());
            case HostObject::Document:
                return static_cast<IHTMLDocument2&>(Document());
            case HostObject::Site:
                // Site leaves the switch for the common return below, which gives the function a
                // result on every path.
                break;
        }
        return static_cast<IOleClientSite&>(*site_.Get());
    }

private:
    std::shared_ptr<platform::Browser> browser_ = platform::Browser::Create();
    platform::ComPtr<platform::ControlSite> site_;
};

}  // namespace

// The AddRef here pairs with the deleter's Release, so the caller's own reference is left alone.
// Null gives an empty result, which the test below reports as a failure.
std::shared_ptr<IUnknown> Counted(IUnknown* object) {
    if (object) object->AddRef();
    return std::shared_ptr<IUnknown>(object, [](IUnknown* held) {
        if (held) held->Release();
    });
}

// Everything goes into the shared list and the HostFake object itself keeps nothing; registering
// the same fake twice has it checked twice.
HostFake::HostFake(HostObject kind, std::string name, Maker make) {
    Fakes().push_back({kind, std::move(name), std::move(make)});
}

namespace {

// The fakes of the test support itself.
const HostFake kPageSiteChecked(HostObject::Site, "PageSite", [](platform::Document& document) {
    // This local pointer is gone when the lambda returns; the reference taken by Counted keeps the
    // site alive for the test.
    const platform::ComPtr<PageSite> site = PageSite::Create(document, nullptr);
    return Counted(static_cast<IOleClientSite*>(site.Get()));
});
const HostFake kPageSiteContainerChecked(
    HostObject::Document, "PageContainer", [](platform::Document& document) {
        // Not counted: it lives as long as the test that made it.
        const auto container = std::make_shared<PageContainer>(static_cast<IHTMLDocument2*>(&document));
        // The result shares ownership of the container but points at its IOleContainer base, so
        // the container is deleted with the last shared_ptr and not through Release.
        return std::shared_ptr<IUnknown>(container, static_cast<IOleContainer*>(container.get()));
    });
const HostFake kNewPageContainerChecked(HostObject::Document, "NewPageContainer",
                                        [](platform::Document& document) {
                                            platform::ComPtr<IOleContainer> container;
                                            container.Attach(
                                                NewPageContainer(static_cast<IHTMLDocument2*>(&document)));
                                            return Counted(container.Get());
                                        });

}  // namespace

TEST(HostFakes, OfferNoInterfaceTheHeadlessBrowsersOwnObjectLacks) {
    // One real host serves the whole run. It is declared before the fakes, so its document
    // outlives each of them.
    const RealHost real;
    for (const Registered& fake : Fakes()) {
        const std::shared_ptr<IUnknown> made = fake.make(real.Document());
        // Ends the whole test when a maker gives null, because the loop below dereferences the
        // result.
        ASSERT_TRUE(made) << fake.name;
        for (const KnownInterface& known : kKnownInterfaces) {
            // An interface the fake refuses needs no check, whatever the real object says.
            if (!Answers(*made, known.iid)) continue;
            EXPECT_TRUE(Answers(real.Object(fake.kind), known.iid))
                << fake.name << " answers " << known.name << ", which the headless browser's "
                << KindName(fake.kind) << " does not";
        }
    }
}

}  // namespace testsupport
