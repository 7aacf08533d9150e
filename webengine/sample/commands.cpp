// The sample's command service, "ZOR Command Manager": the global menu (the application menu's
// sub menus and the application toolbar's buttons) and the batch states of its commands. Every command
// names a method of the active applet, so the client runs it on the applet the user works in.
#include <array>

#include "webengine/sample/sample_internal.h"

namespace sample {

namespace {

struct MenuCommand {
    std::u16string_view caption;
    std::u16string_view method;  // of the active applet; empty for a separator
};

struct Menu {
    std::u16string_view caption;
    std::vector<MenuCommand> items;
};

const std::array<Menu, 2> kMenus{{
    {u"Edit",
     {{u"New Record", u"NewRecord"},
      {u"Save Record", u"WriteRecord"},
      {u"Undo Record", u"UndoRecord"},
      {u"", u""},
      {u"Delete Record", u"DeleteRecord"}}},
    {u"Query",
     {{u"New Query", u"NewQuery"}, {u"Run Query", u"ExecuteQuery"}, {u"Cancel Query", u"UndoQuery"}}},
}};

const std::array<MenuCommand, 3> kToolbar{{
    {u"New", u"NewRecord"},
    {u"Save", u"WriteRecord"},
    {u"Query", u"NewQuery"},
}};

// The inline command that runs the method on the active applet.
std::u16string AppletCommand(std::u16string_view method) {
    std::u16string text;
    MakeSet(u"", {{u"Target", u"Browser Applet"}, {u"Method", std::u16string(method)}})
        .EncodeAsString(text, false);
    return text;
}

CKXAxPropertySet CommandItem(const MenuCommand& command) {
    if (command.method.empty()) return MakeSet(u"", {{u"Type", u"Separator"}, {u"Caption", u""}});
    return MakeSet(u"", {{u"Type", u"Command"},
                         {u"Caption", std::u16string(command.caption)},
                         {u"Command", AppletCommand(command.method)},
                         {u"Enabled", u"TRUE"}});
}

CKXAxPropertySet GlobalMenu() {
    CKXAxPropertySet menu = MakeSet(u"ResultSet", {{u"Toolbar", u"Application"}});
    for (const Menu& entry : kMenus) {
        CKXAxPropertySet* sub =
            menu.AddChild(MakeSet(u"", {{u"Type", u"Menu"}, {u"Caption", std::u16string(entry.caption)}}));
        for (const MenuCommand& command : entry.items)
            sub->AddChild(CommandItem(command));
    }
    // The toolbar's buttons travel with the menu; the menus pass over an entry of this type.
    CKXAxPropertySet* toolbar =
        menu.AddChild(MakeSet(u"", {{u"Type", u"Toolbar"}, {u"Caption", u"Application"}}));
    for (const MenuCommand& command : kToolbar)
        toolbar->AddChild(CommandItem(command));
    return menu;
}

}  // namespace

CKXAxPropertySet CommandServiceResult(std::u16string_view method) {
    if (method == u"PrepareGlobalMenu") return GlobalMenu();
    // The sample has no batch ("#") commands: every state comes from the applets.
    if (method == u"BatchCanInvoke") return CKXAxPropertySet(u"ResultSet");
    throw RequestError("SampleErrNoSuchMethod", "The command service has no method \"" + U8(method) + "\".");
}

}  // namespace sample
