// The radio info of a radio group as the applet hands it to the field control: a property set with one
// child per option, its "DisplayName" and "FieldValue".
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include "foundation/axprops.h"
#include "foundation/copropertyset.h"
#include "platform/com/com_ptr.h"

namespace fieldtest {

inline platform::ComPtr<IDispatch> RadioOptions(
    std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> options) {
    CKXAxPropertySet info;
    for (const auto& [name, value] : options) {
        CKXAxPropertySet option;
        option.SetProperty(u"DisplayName", name);
        option.SetProperty(u"FieldValue", value);
        info.AddChild(option);
    }
    platform::ComPtr<IKXPropertySet> set;
    platform::ComPtr<IDispatch> dispatch;
    if (SUCCEEDED(CKXCoPropertySet::MoveDataIntoNewCOM(info, set.Receive())))
        (void)set->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(dispatch.Receive()));
    return dispatch;
}

}  // namespace fieldtest
