// IKXCoObjectInternal: how a client object binds its script face and unbinds it when it dies, and how it
// registers the faces of its children for the test-automation walk. Internal to the client (not in the
// type library): page script never sees it.
#pragma once

#include "foundation/typelib/ikxautomation.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"

class CKXAxObjectBase;
class IAxObjectBaseHost;

struct IKXCoObjectInternal : platform::Interface<IUnknown, "{A888C6A1-A91D-45C7-940D-8A60A447AB04}"> {
    // Binds the face to its client object and the application.
    virtual HRESULT Init(CKXAxObjectBase* clientObject, IAxObjectBaseHost* application) = 0;
    // Unbinds the face: from then on every method answers as out of scope.
    virtual HRESULT Detach() = 0;
    // Registers `child` under `name` among the children of kind `type`, taking a reference.
    virtual HRESULT AddChild(AUTO_OBJECTTYPE type, const BSTR& name, IDispatch* child) = 0;
    virtual HRESULT RemoveChild(AUTO_OBJECTTYPE type, const BSTR& name) = 0;
};
