// Script reaches the page's objects by name, as it reaches every COM object: each page object answers
// GetIDsOfNames and Invoke from the dispatch tables of the DOM interfaces it implements (a window from
// IHTMLWindow2, 3 and 4, an element from the interfaces of its tag), then from names of its own (a window's
// global scope and frames, an element's attributes). Every table's dispids are unique across the page
// model, so one object chains several tables without clashes.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/com/dispatch_table.h"

namespace platform {

// One DOM interface of an object: the interface's table and the object as that interface.
struct DispatchFace {
    const DispatchTable* table;
    IDispatch* self;
};

// The dispid of the name in the first face that has it; DISP_E_UNKNOWNNAME when none has it.
HRESULT FacesGetIDsOfNames(std::span<const DispatchFace> faces, std::span<const std::u16string_view> names,
                           DISPID* dispids);
// True when one of the faces has the dispid; *hr then takes its Invoke's answer.
bool FacesInvoke(std::span<const DispatchFace> faces, DISPID dispid, uint16_t flags, DISPPARAMS& params,
                 VARIANT* result, HRESULT* hr);

inline HRESULT FacesGetIDsOfNames(std::initializer_list<DispatchFace> faces,
                                  std::span<const std::u16string_view> names, DISPID* dispids) {
    return FacesGetIDsOfNames(std::span<const DispatchFace>(faces.begin(), faces.size()), names, dispids);
}
inline bool FacesInvoke(std::initializer_list<DispatchFace> faces, DISPID dispid, uint16_t flags,
                        DISPPARAMS& params, VARIANT* result, HRESULT* hr) {
    return FacesInvoke(std::span<const DispatchFace>(faces.begin(), faces.size()), dispid, flags, params,
                       result, hr);
}

// The DOM interfaces' members as script names them.
const DispatchTable& WindowMembers();  // IHTMLWindow2 with its frames collection; "location" also takes a URL
const DispatchTable& Window3Members();
const DispatchTable& Window4Members();
const DispatchTable& DocumentMembers();  // IHTMLDocument2
const DispatchTable& Document3Members();
const DispatchTable& NodeMembers();  // IHTMLDOMNode
const DispatchTable& ElementMembers();
const DispatchTable& Element2Members();
const DispatchTable& AnchorMembers();
const DispatchTable& FormMembers();
const DispatchTable& InputMembers();
const DispatchTable& FrameMembers();  // IHTMLFrameBase
const DispatchTable& Frame2Members();
const DispatchTable& FrameSetMembers();
const DispatchTable& ObjectMembers();
const DispatchTable& LocationMembers();
const DispatchTable& NavigatorMembers();
const DispatchTable& HistoryMembers();
const DispatchTable& ScreenMembers();
const DispatchTable& StyleMembers();
const DispatchTable& CollectionMembers();  // IHTMLElementCollection
const DispatchTable& StyleSheetMembers();
const DispatchTable& StyleRulesMembers();
const DispatchTable& StyleRuleMembers();
const DispatchTable& StyleSheetListMembers();

}  // namespace platform
