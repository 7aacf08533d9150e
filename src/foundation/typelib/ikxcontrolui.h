// IKXControlUI: the callback through which every native control (field control, list, tree, navigation
// control) and every popup reports to its owner. The owner answers VARIANT_TRUE to let the control go on
// with its default action; the callback id is the one the owner gave when it registered, so one owner can
// serve several controls.
#pragma once

#include <cstdint>

#include "foundation/axconsttables.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

// Dispids 1 and 2.
struct IKXControlUI : platform::Interface<IUnknown, "{7200E35C-01D5-413C-8609-4251AC52D6AA}"> {
    virtual HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                                   VARIANT_BOOL* proceed) = 0;
    // `data` is an array of value, type and format texts; the answer is the value's display form.
    virtual HRESULT StringToFormatted(const VARIANT& data, VARIANT* formatted) = 0;
};
