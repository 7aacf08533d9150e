// The module: one in-process COM server, libkarvel.so, which a host loads and asks for class objects,
// and which registers its classes into the user's registry. Its four exported entry points are the only
// symbols the shared library exports; the same code is a static library for tests and in-process hosts.
#pragma once

#include <string>

#include "platform/base/hresult.h"
#include "platform/com/guid.h"

extern "C" {

// S_FALSE while any COM object of the module lives or a server lock is held, else S_OK, after which the
// host unloads the module: the folder of the rich-text exports is removed then.
HRESULT DllCanUnloadNow();
// The class object of a class of the object map, queried for `iid`; CLASS_E_CLASSNOTAVAILABLE for a class
// the module does not serve.
HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object);
// Writes the module's AppID, classes and type library into the current registry, and the version keys of
// the stand-in browser it runs in.
HRESULT DllRegisterServer();
// Removes them again, and the browser check's settings.
HRESULT DllUnregisterServer();
}

// The module's start-up: announces the module's file to the platform as an in-process server (so that
// CoCreateInstance reaches the classes the registry names it for), and installs the makers of what the
// layers below create without knowing its class. Runs once; every entry point runs it first.
void InitializeKarvelModule();

// The full path of the file the module's code was loaded from.
std::u16string KarvelModulePath();
