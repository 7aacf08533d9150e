// The container a control hosted in the page reaches through its client site: the page's document, which
// answers every document interface, as the browser's container does.
#pragma once

#include "platform/com/ole_control.h"

namespace testsupport {

// A new container over the document, with one reference for the caller.
IOleContainer* NewPageContainer(IUnknown* document);

}  // namespace testsupport
