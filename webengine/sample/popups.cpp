// Popup applets: a control's pick button opens its pick applet over records of the applet's own component,
// and its OK puts the picked record's fields into the record of the applet that opened it.
#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "foundation/axutil.h"
#include "webengine/sample/sample_application_impl.h"

namespace sample {

// The control of the applet whose input name "ZORField" gives, when its value is picked in a popup.
std::optional<size_t> SampleApplication::Impl::PickControl(const Request& request, const AppletDef& applet,
                                                           size_t appletIndex) {
    const std::optional<size_t> control = NamedControl(request, applet, appletIndex);
    if (!control || applet.controls[*control].pickApplet.empty()) return std::nullopt;
    return control;
}

// The control's pick button: its popup applet opens in the popup window over records of its own
// component, the first page of them. The reply names the popup's layout and carries its object info.
Reply SampleApplication::Impl::OpenPickApplet(const Request& request, const AppletDef& owner,
                                              size_t ownerIndex, size_t control,
                                              const BusCompState& ownerBusComp, SessionState& state) {
    ViewState& view = CurrentView(state);
    if (ownerBusComp.active < 0) throw RequestError("BCErrNoActiveRow", "No record is selected.");
    const AppletDef& popup = *view.def->FindApplet(owner.controls[control].pickApplet);
    // The record the field holds now, as the user left it (a pick not yet saved included): the popup opens
    // on it. Read before the popup's component is added, which may move the owner's.
    const std::string current = PickedRowId(popup, ownerBusComp);
    ClosePopupApplet(view);
    const size_t popupIndex = static_cast<size_t>(&popup - view.def->applets.data());
    // Past the ids of the business object's components, and never the id of an earlier popup's.
    constexpr int kFirstPopupBusComp = 100;
    BusCompState& busComp = view.busComps.emplace_back();
    busComp.def = definitions->FindBusComp(popup.busComp);
    busComp.member = -1;
    busComp.id = std::to_string(kFirstPopupBusComp + view.popupsOpened++);
    busComp.pageSize = std::min(std::max(10, popup.rows), options.maxPageSize);
    view.popup = PopupState{popupIndex, ownerIndex, control, busComp.id};
    Data(state).LoadAtRecord(busComp, current, std::min(popup.rows, busComp.pageSize));

    CKXAxPropertySet api(u"api");
    AddPopupObjectInfo(api, view, strings);
    return Reply::Rpc()
        .Status(u"NewPopup")
        .Set(u"URL",
             PageUrl(request) + u"?ZORCmd=GetLayout&ZORApplet=" + CKXAxUtil::URLEncode(U16(popup.name)))
        .Add(Node(api));
}

// The row id of the popup's record that the owner's active record holds: the field the popup picks its row
// id into, as the owner shows it (a value picked and not yet written included); empty when the popup picks
// no row id.
std::string SampleApplication::Impl::PickedRowId(const AppletDef& popup, const BusCompState& owner) {
    const BusCompDef& picked = *definitions->FindBusComp(popup.busComp);
    for (const auto& [to, from] : popup.picks) {
        if (picked.FieldIndex(from) != 0) continue;
        const int field = owner.def->FieldIndex(to);
        if (field < 0 || owner.active < 0) return {};
        if (const auto pending = owner.pending.find(field); pending != owner.pending.end())
            return pending->second;
        return owner.rows[static_cast<size_t>(owner.active)][static_cast<size_t>(field)];
    }
    return {};
}

// The popup's OK: the fields of the picked record (the request's row, else the active one) go into the
// record of the applet that opened the popup, held until it is written, and the popup closes.
Reply SampleApplication::Impl::PickRecord(const Request& request, const AppletDef& popup,
                                          const BusCompState& picked, SessionState& state) {
    ViewState& view = CurrentView(state);
    const std::string rowId = Form(request, u"ZORRowId");
    const auto row = rowId.empty() ? picked.rows.begin() + std::max(picked.active, 0)
                                   : std::find_if(picked.rows.begin(), picked.rows.end(),
                                                  [&](const Values& values) { return values[0] == rowId; });
    if (row >= picked.rows.end()) throw RequestError("BCErrNoSuchRowId", "No record is picked.");
    BusCompState& owner = *view.FindByName(view.def->applets[view.popup->owner].busComp);
    std::map<int, std::string> values;
    for (const auto& [to, from] : popup.picks)
        values[owner.def->FieldIndex(to)] = (*row)[static_cast<size_t>(picked.def->FieldIndex(from))];
    Notifications notes;
    Data(state).PickValues(owner, values, notes);
    ClosePopupApplet(view);
    return Completed(notes, state).Status(u"ClosePopup");
}

// The popup applet's component goes with it.
void SampleApplication::Impl::ClosePopupApplet(ViewState& view) {
    if (!view.popup) return;
    std::erase_if(view.busComps,
                  [&](const BusCompState& busComp) { return busComp.id == view.popup->busComp; });
    view.popup.reset();
}

}  // namespace sample
