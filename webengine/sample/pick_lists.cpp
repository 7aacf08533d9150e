// Pick lists: the values of a control's list of values, as its drop-down shows them.
#include <string>

#include "webengine/sample/sample_application_impl.h"

namespace sample {

namespace {

using webengine::Node;
using webengine::Reply;
using webengine::Request;

}  // namespace

// The values of a control's pick list, as the applet fills its drop-down from them: a generic
// notification with the view, the applet, the control's input name, "true" (the list may be kept),
// the list's name and its values.
void SampleApplication::Impl::PickListValues(const Request& request, const std::string& view,
                                             const AppletDef& applet, size_t appletIndex,
                                             const BusCompState& busComp, Notifications& notes) {
    const std::u16string input = request.Form(u"ZORField");
    for (size_t i = 0; i < applet.controls.size(); ++i) {
        if (U16(ControlInputName(applet, appletIndex, i, false)) != input) continue;
        const FieldDef& field = *busComp.def->FindField(applet.controls[i].field);
        if (field.pickList.empty()) break;
        Values arguments = {field.pickList, view, applet.name, U8(input), "true", field.pickList};
        Statement select =
            store.db().Prepare("SELECT value FROM list_of_values WHERE type = ?1 ORDER BY sequence");
        select.Bind(1, field.pickList);
        while (select.Step())
            arguments.push_back(select.Text(0));
        CKXAxPropertySet& note = notes.Add(busComp, u"g");
        note.SetProperty(u"type", u"GetQuickPickInfo");
        note.SetProperty(u"ArgsArray", EncodeList(arguments));
        return;
    }
    throw RequestError("SampleErrNoPickList", "The control \"" + U8(input) + "\" has no pick list.");
}

}  // namespace sample
