// A few answers of a running CRM application, for the demo and the server program: the locale service's
// day names, as the web engine sends them, deflated.
#pragma once

#include "webengine/web_engine.h"

namespace webengine {

void InstallSampleSite(WebEngine& engine);

}  // namespace webengine
