// The tests' stand-ins for the headless browser's own objects (its web browser, a page's document and a
// control's site) offer no interface the real object lacks, or a test would pass for a path the product
// cannot take. Each such fake registers itself here, and one test, in every program that registers one,
// asks every fake for each interface the page model knows and the real object of its kind for the same.
//
//   const testsupport::HostFake kFakeSiteChecked(testsupport::HostObject::Site, "FakeSite",
//                                                [](platform::Document&) { return Counted(site.Get()); });
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/com/unknown.h"

namespace platform {
class Document;
}

namespace testsupport {

// The real objects a fake stands for: the top window's web browser (IWebBrowser2 and what it offers
// beside), the document of a page (what a control's site gives as its container), a control's client site.
enum class HostObject { Browser, Document, Site };

class HostFake {
public:
    // `make` makes one fake, which lives while the result holds it; only its QueryInterface is asked. It
    // may use the real document of an empty page.
    using Maker = std::function<std::shared_ptr<IUnknown>(platform::Document& document)>;
    HostFake(HostObject kind, std::string name, Maker make);
};

// A counted object, held for as long as the result lives.
std::shared_ptr<IUnknown> Counted(IUnknown* object);

}  // namespace testsupport
