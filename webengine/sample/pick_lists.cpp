// Pick lists: the values of a control's list of values, as its drop-down shows them.
#include <optional>
#include <string>

#include "webengine/sample/sample_application_impl.h"

namespace sample {

// The values of a control's pick list, as the applet fills its drop-down from them: a generic
// notification with the view, the applet, the control's input name, "true" (the list may be kept),
// the list's name and its values.
void SampleApplication::Impl::PickListValues(const Request& request, const std::string& view,
                                             const AppletDef& applet, size_t appletIndex,
                                             const BusCompState& busComp, Notifications& notes) {
    const std::u16string input = request.Form(u"ZORField");
    const std::optional<size_t> control = NamedControl(request, applet, appletIndex);
    const FieldDef* field = control ? busComp.def->FindField(applet.controls[*control].field) : nullptr;
    if (!field || field->pickList.empty())
        throw RequestError("SampleErrNoPickList", "The control \"" + U8(input) + "\" has no pick list.");
    Values arguments = {field->pickList, view, applet.name, U8(input), "true", field->pickList};
    Statement select =
        store.db().Prepare("SELECT value FROM list_of_values WHERE type = ?1 ORDER BY sequence");
    select.Bind(1, field->pickList);
    while (select.Step())
        arguments.push_back(select.Text(0));
    CKXAxPropertySet& note = notes.Add(busComp, u"g");
    note.SetProperty(u"type", u"GetQuickPickInfo");
    note.SetProperty(u"ArgsArray", EncodeList(arguments));
}

}  // namespace sample
