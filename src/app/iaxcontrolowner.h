// What the client objects that own a native control offer the script face that is that control's
// callback. The faces live in a layer above these objects (the navigation controls of the command layer,
// the toggle, the predefined-query object and the list and tree applets of the view layer), so a face
// reaches its object only through these narrow interfaces, which the objects implement; a face whose
// object implements none of them answers E_NOTIMPL.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/axconsttables.h"
#include "platform/base/hresult.h"
#include "platform/com/variant.h"

// Every event of the control goes to the owner (the navigation control, the applet toggle). The owner
// writes its answer into `answer`: VARIANT_TRUE lets the control go on with its default action.
class IAxControlEventReceiver {
public:
    virtual ~IAxControlEventReceiver() = default;

    virtual HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                                   VARIANT_BOOL* answer) = 0;
};

// The predefined-query object: the selection of its list changed, so the chosen query runs (or the
// previous choice comes back); false when that fails.
class IAxPDQControlOwner {
public:
    virtual ~IAxPDQControlOwner() = default;

    virtual bool OnControlEvent() = 0;
};

// The list applet as its list control's callback: the control's events and the display form of a value.
// StringToFormatted reads no applet state.
class IAxListControlOwner : public IAxControlEventReceiver {
public:
    virtual HRESULT StringToFormatted(const VARIANT& data, VARIANT* formatted) = 0;
};

// The tree applet: an item event (collapse, expand, next, previous, select) with the item's position text;
// answers whether it was handled.
class IAxTreeControlOwner {
public:
    virtual ~IAxTreeControlOwner() = default;

    virtual bool OnControlEvent(EVENTTYPE event, std::u16string_view item) = 0;
};
