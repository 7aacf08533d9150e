// PENDING: stand-in bodies of the application object's operations that its other source files own
// (picture loading). Each is replaced, and removed from here, when the file that owns it lands.
#include "app/axapp.h"

// ----- Picture loading -----

// PENDING: nothing starts picture loading yet.
void CKXAxApp::ShutdownPictureLoading() {}
