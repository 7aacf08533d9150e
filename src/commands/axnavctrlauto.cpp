// The navigation control's face for test tools: its parent, its properties by name and the clicks a tool
// asks for.
#include <utility>

#include "commands/axnavctrl.h"
#include "commands/cofaceutil.h"
#include "foundation/axuiproperty.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/ctrlutil.h"
#include "platform/base/format.h"
#include "platform/com/call_hold.h"
#include "platform/com/safearray.h"

namespace {

// Halves are cut toward zero: edges 10 and 31 give 20, which still lies inside the rectangle.
POINT CentreOfRect(const RECT& rect) { return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

// The properties that answer for some control types only, with the first and last type that has each.
struct TypedProperty {
    std::u16string_view name;
    int firstType;
    int lastType;
};
// Both type bounds are inclusive, so the view names answer for types 2, 3 and 4. A name that is
// absent here is not refused for any type.
constexpr TypedProperty kTypedProperties[] = {
    {u"ScreenNames", 1, 1},
    {u"ScreenDisplayNames", 1, 1},
    {u"AggregateCategoryNames", 1, 1},
    {u"AggregateCategoryDisplayNames", 1, 1},
    {u"DetailCategoryNames", 3, 3},
    {u"DetailCategoryDisplayNames", 3, 3},
    {u"ViewNames", 2, 4},
    {u"ViewDisplayNames", 2, 4},
    {u"DisplayName", 5, 5},
};

// The match is exact, including case. The result points into the static table and needs no
// freeing; null means the name is bound to no type.
const TypedProperty* FindTypedProperty(std::u16string_view name) {
    for (const TypedProperty& property : kTypedProperties) {
        if (property.name == name) return &property;
    }
    return nullptr;
}

}  // namespace

HRESULT CKXCoUINavCtrl::GetParent(IKXAutomation** parent) {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    // An alphabet tab control hangs under the automation object its owner handed over; all other
    // types answer with the application.
    if (m_type == 5) {
        if (!m_spParentAutomation) {
            KX_ASSERT_FAILED();
            return E_FAIL;
        }
        return m_spParentAutomation.CopyTo(parent);
    }
    // Works on a local pointer, so an application fetched here is used for this call and m_spApp
    // stays as it was.
    platform::ComPtr<IKXApp> app = m_spApp;
    if (!app && !GetAxApp(app.Receive())) return E_FAIL;
    return app->QueryInterface(IKXAutomation::kIid, reinterpret_cast<void**>(parent));
}

HRESULT CKXCoUINavCtrl::GetChild(AUTO_OBJECTTYPE /*type*/, const BSTR& /*name*/, IKXAutomation** child) {
    if (!child) return E_POINTER;
    *child = nullptr;
    return OLE_E_PROMPTSAVECANCELLED;
}

HRESULT CKXCoUINavCtrl::GetChildNames(AUTO_OBJECTTYPE /*type*/, VARIANT* /*names*/) {
    return OLE_E_PROMPTSAVECANCELLED;
}

HRESULT CKXCoUINavCtrl::GetProperty(const BSTR& nameText, const VARIANT& /*auxParams*/, int16_t /*auxCount*/,
                                    VARIANT* value) {
    if (!value) return E_POINTER;
    const std::u16string& name = nameText.Text();
    // Indexed by the control type. Slot 0 only fills the place, and a type outside 1 to 5 answers
    // an empty name instead of reading past the table.
    static constexpr std::u16string_view kNames[] = {
        u"", u"Screen", u"AggregateViews", u"DetailCategory", u"View", u"KarvAlphaTab"};
    if (name == u"Style") {
        BSTR style;
        (void)get_style(&style);
        *value = VARIANT(style);
    } else if (name == u"HtmlID") {
        *value = VARIANT(m_htmlId.c_str());
    } else if (name == u"Name") {
        *value = VARIANT(BSTR(m_type >= 1 && m_type <= 5 ? kNames[m_type] : u""));
    } else if (name == u"ObjType") {
        *value = VARIANT(
            BSTR(platform::Format(u"%d", m_type == 5 ? OBJTYPE_ALPHATABCONTROL : OBJTYPE_NAVCONTROL)));
    } else if (name == u"SelectedTab") {
        // With no tab selected, type 1 falls back to the hidden screen name; the other types
        // answer an empty text.
        std::u16string text;
        if (m_pSelectedTab) {
            text = m_type == 1   ? m_pSelectedTab->screenName
                   : m_type == 5 ? m_pSelectedTab->caption
                                 : m_pSelectedTab->viewName;
        } else if (m_type == 1) {
            text = m_hiddenScreenName;
        }
        *value = VARIANT(text.c_str());
    } else if (name == u"SelectedLink") {
        *value = VARIANT((m_pSelectedLink ? m_pSelectedLink->viewName : m_hiddenViewName).c_str());
    } else if (name == u"DisplayName" && m_type == 5) {
        *value = VARIANT((m_pSelectedTab ? m_pSelectedTab->caption : std::u16string()).c_str());
    } else {
        // DisplayName on types other than 5 also arrives here and is refused by its 5 to 5 range.
        const TypedProperty* list = FindTypedProperty(name);
        if (list && (m_type < list->firstType || m_type > list->lastType)) return OLE_E_WRONGCOMPOBJ;
        // The displayed lists read below come from the layout, so a pending one must run first.
        // The names answered above do not need it.
        if (m_bTabLayoutDirty || m_bLinkLayoutDirty) Layout();
        // Type 1 shows its aggregate categories as links under the screen tabs, and type 3 its
        // views under the category tabs. For example, ViewDisplayNames on type 3 passes the 2 to 4
        // range, picks the links and returns their captions; on type 2 or 4 the same name reads
        // the tabs.
        const bool links = (m_type == 1 && name.starts_with(u"AggregateCategory")) ||
                           (m_type == 3 && name.starts_with(u"View"));
        std::vector<std::u16string> texts;
        // Any other name, whatever it ends in, answers an empty list.
        if (list) {
            const bool display = name.ends_with(u"DisplayNames");
            for (NavCtrlItem* item : links ? m_displayedLinks : m_displayedTabs) {
                if (display) {
                    texts.push_back(item->caption);
                } else {
                    texts.push_back(name == u"ScreenNames" ? item->screenName : item->viewName);
                }
            }
        }
        *value = platform::ToBstrArray(texts);
    }
    return S_OK;
}

HRESULT CKXCoUINavCtrl::GetAllProperties(VARIANT* properties) {
    if (!properties) return E_POINTER;
    std::vector<std::u16string> names{u"Style",   u"HtmlID",       u"Name",
                                      u"ObjType", u"SelectedLink", u"SelectedTab"};
    if (m_type == 1)
        names.insert(names.end(), {u"ScreenDisplayNames", u"ScreenNames", u"AggregateCategoryDisplayNames",
                                   u"AggregateCategoryNames"});
    if (m_type == 3)
        names.insert(names.end(), {u"DetailCategoryDisplayNames", u"DetailCategoryNames", u"ViewDisplayNames",
                                   u"ViewNames"});
    if (m_type == 4) names.insert(names.end(), {u"ViewDisplayNames", u"ViewNames"});
    // One row per property, with the name in column 0 and its value in column 1. Type 1 gives 6 +
    // 4 = 10 rows, type 4 gives 6 + 2 = 8.
    SAFEARRAY array(VT_VARIANT, SAFEARRAYBOUND{static_cast<uint32_t>(names.size()), 0}, SAFEARRAYBOUND{2, 0});
    for (size_t i = 0; i < names.size(); ++i) {
        // Declared inside the loop so that no row can carry over the value of the row before.
        VARIANT value;
        (void)GetProperty(BSTR(names[i]), VARIANT(), 0, &value);
        (void)array.PutElement({static_cast<int32_t>(i), 0}, VARIANT(BSTR(names[i])));
        (void)array.PutElement({static_cast<int32_t>(i), 1}, value);
    }
    *properties = VARIANT(std::move(array));
    return S_OK;
}

// Finds the first displayed item whose key equals the requested text and clicks it by position, so
// the request takes the same path as a user's click. S_OK means the owner took that click.
HRESULT CKXCoUINavCtrl::HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* /*result*/) {
    // The request is one user operation for the test tool's timer, whatever its outcome.
    platform::ComPtr<IKXApp> app = m_spApp;
    if (!app) (void)GetAxApp(app.Receive());
    const commands::AutoRequestTimer timer(app.Get());
    // A control that has not painted yet is first scrolled into view. When that scroll happens the
    // request ends here without a click.
    if (!m_bPainted && ScrollHostElementIntoView(m_spClientSite.Get(), m_htmlId)) return OLE_E_STATIC;
    std::u16string target;
    const VARIANT& parameters = param.Dereference();
    // The target is the first element of an array or a plain string. Anything else leaves it
    // empty.
    if (const SAFEARRAY* array = parameters.parray()) {
        VARIANT first;
        if (SUCCEEDED(array->GetElement({0}, &first)) && first.vt() == VT_BSTR)
            target = first.bstrVal().Text();
    } else if (parameters.vt() == VT_BSTR) {
        target = parameters.bstrVal().Text();
    }
    // Must come before the search: the item rectangles, the displayed lists and the last visible
    // indexes all depend on the layout.
    if (m_bTabLayoutDirty || m_bLinkLayoutDirty) Layout();

    bool useLinks = false;
    bool byView = true;
    switch (request) {
        case REQID_NAVCONTROL_GOTOSCREEN:
            if (m_type != 1) return OLE_E_STATIC;
            byView = false;
            break;
        case REQID_NAVCONTROL_GOTODETAILVIEW:
            if (m_type != 3) return OLE_E_STATIC;
            break;
        case REQID_NAVCONTROL_GOTOVIEW:
            // Views are links on types 1 and 3; on the other types they are the tabs themselves.
            useLinks = m_type == 1 || m_type == 3;
            break;
        case REQID_ALPHATAB_CLICK:
            if (m_type != 5) return OLE_E_STATIC;
            byView = false;
            break;
        default:
            return OLE_E_STATIC;
    }
    const std::vector<NavCtrlItem*>& items = useLinks ? m_displayedLinks : m_displayedTabs;
    const int lastVisible = useLinks ? m_lastVisibleLink : m_lastVisibleTab;
    for (size_t i = 0; i < items.size(); ++i) {
        NavCtrlItem* item = items[i];
        const std::u16string& key = request == REQID_ALPHATAB_CLICK ? item->alphaTabId
                                    : byView                        ? item->viewName
                                                                    : item->screenName;
        if (key != target) continue;
        // With last visible index 2, item 2 is clicked directly and item 3 goes through the list;
        // with -1 every item does. Views shown as tabs have one more case: at index 0 even item 0
        // counts as hidden and is reached through the drop arrow.
        const bool hidden = static_cast<int>(i) > lastVisible || (!useLinks && byView && lastVisible == 0);
        // The click goes to the owner, which may take the control's page away meanwhile.
        const platform::CallHold hold(this);
        // Cleared first, so that the answer to an earlier click is not reported for this one.
        m_bClickTaken = false;
        if (hidden) {
            // Set before the click, because the list that the click opens looks here for the item
            // to choose.
            m_pItemToChoose = item;
            ClickAt(CentreOfRect(useLinks ? m_rcMoreButton : m_rcDropArrow));
        } else {
            ClickAt(CentreOfRect(item->rect));
        }
        // A click the application refused opened no list to choose the item: it is forgotten with the
        // request, or the user's next opening of the list would choose it.
        m_pItemToChoose = nullptr;
        // Only members are read after the click, not the item or its key, since the owner may have
        // replaced the items while handling it. Returning here also keeps a second item with the
        // same key from being clicked.
        return m_bClickTaken ? S_OK : OLE_E_STATIC;
    }
    return OLE_E_STATIC;
}

// No error state is kept: the code is 0 and the text empty even after a failed request, whose
// outcome shows only in its own return value.
HRESULT CKXCoUINavCtrl::GetLastErrorCode(int16_t* code) {
    if (code) *code = 0;
    return S_OK;
}

HRESULT CKXCoUINavCtrl::GetLastErrorText(BSTR* text) {
    if (text) *text = BSTR();
    return S_OK;
}
