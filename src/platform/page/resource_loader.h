// Where the browser's pages come from in the product: GET requests through the platform's HTTP layer, as a
// browser makes them. The browser's cookies for the address go out with each request and the reply's
// Set-Cookie headers come back into its jar, so the application's session cookie travels as it does in a
// browser. Only http and https addresses are fetched; a failed request answers no page and a trace line,
// and a status other than 200 answers the status, a trace line and the server's error page if it sent one.
// The answer's media type and whether the server asked that it be saved (Content-Disposition) go with it: a
// navigation to a file to save is a download.
#pragma once

#include <memory>

#include "platform/page/browser.h"

namespace platform {

// The source for Browser::SetResourceLoader. It holds the browser weakly and keeps a connection per server:
// a navigation's page and a script file come on the calling thread, a page's style sheets and its frames'
// pages on threads of its own, at most Browser::kMaxFetchConnections at once, each fetch within its page
// load's time.
std::shared_ptr<ResourceSource> HttpResourceLoader(const std::shared_ptr<Browser>& browser);

}  // namespace platform
