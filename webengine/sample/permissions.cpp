// What the client may invoke on an applet. One rule answers, whether the client asks for a method or the
// engine tells it first: the applet's object info lists every method the client's buttons, toolbar and
// menus ask about ("cik"), and a reply whose request changed an answer carries the change
// ("ZORICanInvokeMethod"), so that a button's state costs the client no request of its own.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webengine/sample/sample_application_impl.h"

namespace sample {

namespace {

// The applet methods the application's menus, toolbar and keys run on the applet the user works in.
constexpr std::u16string_view kCommandMethods[] = {
    u"NewRecord", u"WriteRecord", u"UndoRecord", u"DeleteRecord", u"NewQuery", u"ExecuteQuery", u"UndoQuery"};
// The methods a list's navigation keys run.
constexpr std::u16string_view kListKeyMethods[] = {u"GotoNext",    u"GotoPrevious", u"GotoFirstSet",
                                                   u"GotoLastSet", u"GotoNextSet",  u"GotoPreviousSet"};

void AddOnce(std::vector<std::u16string>& methods, std::u16string_view method) {
    if (method.empty()) return;
    for (const std::u16string& known : methods) {
        if (known == method) return;
    }
    methods.emplace_back(method);
}

}  // namespace

bool CanInvoke(const AppletDef* applet, const BusCompState* busComp, std::u16string_view method) {
    // A popup applet that is not open has nothing to run its methods on.
    if (!busComp) return false;
    const bool hasRecord = busComp->active >= 0;
    if (HasMethod(method, {u"NewRecord", u"NewQuery"})) return !busComp->queryState && !busComp->newRow;
    if (HasMethod(method,
                  {u"WriteRecord", u"SaveEditRecord", u"DeleteRecord", u"UndoRecord", u"ResetRecord"}))
        return hasRecord && !busComp->queryState;
    if (HasMethod(method, {u"ExecuteQuery", u"UndoQuery"})) return busComp->queryState;
    if (HasMethod(method, {u"GotoNextSet", u"NextSet"}))
        return busComp->offset + busComp->pageSize < busComp->total;
    if (HasMethod(method, {u"GotoPreviousSet", u"PriorSet"})) return busComp->offset > 0;
    if (HasMethod(method, {u"GotoNext", u"NextRecord", u"NavigateNext"}))
        return busComp->offset + busComp->active + 1 < busComp->total;
    if (HasMethod(method, {u"GotoPrevious", u"PriorRecord", u"NavigatePrev"}))
        return busComp->offset + busComp->active > 0;
    // The first and the last record move the record there: nothing to do on it.
    if (HasMethod(method, {u"GotoFirstSet"})) return busComp->offset + busComp->active > 0;
    if (HasMethod(method, {u"GotoLastSet"})) return busComp->offset + busComp->active + 1 < busComp->total;
    if (HasMethod(method, {u"Home", u"End", u"MakeActive", u"PositionOnRow", u"HandleDrop"})) return true;
    if (HasMethod(method, {u"Expand", u"Collapse"})) return busComp->def->hierarchical();
    // The applet's own buttons run their methods in any state.
    if (!applet) return false;
    for (const ControlDef& button : applet->buttons) {
        if (U16(button.method) == method) return true;
    }
    return false;
}

std::vector<std::u16string> InvokeMethods(const AppletDef& applet) {
    std::vector<std::u16string> methods;
    for (const ControlDef& button : applet.buttons)
        AddOnce(methods, U16(button.method));
    for (const std::u16string_view method : kCommandMethods)
        AddOnce(methods, method);
    if (applet.list) {
        for (const std::u16string_view method : kListKeyMethods)
            AddOnce(methods, method);
    }
    return methods;
}

std::vector<bool> InvokeFlags(const AppletDef& applet, const BusCompState* busComp,
                              const std::vector<std::u16string>& methods) {
    std::vector<bool> flags;
    flags.reserve(methods.size());
    for (const std::u16string& method : methods)
        flags.push_back(CanInvoke(&applet, busComp, method));
    return flags;
}

void AddInvokeChanges(ViewState& view, Notifications& notes) {
    const ViewDef& def = *view.def;
    for (size_t i = 0; i < def.applets.size(); ++i) {
        const AppletDef& applet = def.applets[i];
        const auto told = view.toldCanInvoke.find(applet.name);
        if (told == view.toldCanInvoke.end()) continue;
        // Only an applet the client has: shown, or the open popup.
        const bool open = view.popup && view.popup->applet == i;
        if (!open && !AppletShown(def, view.toggled, i)) continue;
        const BusCompState* busComp = view.AppletBusComp(applet);
        if (!busComp) continue;
        std::vector<bool> flags = InvokeFlags(applet, busComp, told->second.methods);
        Values args{applet.name};
        for (size_t index = 0; index < flags.size(); ++index) {
            if (index < told->second.flags.size() && told->second.flags[index] == flags[index]) continue;
            args.push_back(std::to_string(index));
            args.emplace_back(flags[index] ? "1" : "0");
        }
        told->second.flags = std::move(flags);
        if (args.size() == 1) continue;
        CKXAxPropertySet& note = notes.Add(*busComp, u"g");
        note.SetProperty(u"type", u"ZORICanInvokeMethod");
        note.SetProperty(u"ArgsArray", EncodeList(args));
    }
}

}  // namespace sample
