// The site a page gives a control of one of its OBJECT elements, for tests that host controls the way the
// browser does: the document as the site's container (which also answers IHTMLDocument2), the browser's
// services, and the window of the tab the document is shown in.
#pragma once

#include "platform/com/com_ptr.h"
#include "platform/com/ole_control.h"
#include "platform/page/document.h"

namespace testsupport {

// A new client site in `document`. It holds the document: a control keeps its site until it is taken out
// of the page (SetClientSite with null).
platform::ComPtr<IOleClientSite> MakeControlSite(platform::Document& document);

// Sites the control (IOleObject::SetClientSite) in `document`; false when it is no OLE object or refuses.
bool SiteControl(IUnknown* control, platform::Document& document);

}  // namespace testsupport
