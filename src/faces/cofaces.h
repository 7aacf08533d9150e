// The script faces as a whole: the face classes that client objects make by class id, installed into the
// client objects' script-face factory.
#pragma once

namespace faces {

// Installs the creator of every face class (view, applets, business object and component, service,
// control, navigation control, predefined query, toggle). The module runs it once at start-up.
void RegisterScriptFaces();

}  // namespace faces
