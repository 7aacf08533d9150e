// The shadow a list declares whose cells the user edits in place (the accounts of the Account List View): it
// answers the list's Escape. In a query, or on a new record, Escape stays the client's own, which takes the
// query or the new record back. On a record it takes back what the user changed in the row, whether it is still in the
// cell's editor or already in the record, and closes the editor: the row stays the record and the list
// keeps the keys, so that the arrows walk the rows from there. The key goes no further.

var KXListShadow = ZORShadowClass(function () {
    this.AddPreInvokeHandler("OnEscapeKey", function () {
        var app = top._zor._zorapp.K_App;
        var applet = this.face;
        if (applet.GetActiveMode() != "Edit" || KXCanRunOnActiveApplet(app, "UndoQuery"))
            return "ContinueOperation";
        applet.InvokeMethod("UndoRecord", app.NewPropertySet());
        // Letting go of the applet closes the editor on its row; taking it back keeps the keys in the list.
        applet.InvokeMethod("LoseFocus", app.NewPropertySet());
        applet.InvokeMethod("OnFocus", app.NewPropertySet());
        return "CancelOperation";
    });
});

// Whether the applet the user works in may run the method now, as the application's menus ask.
function KXCanRunOnActiveApplet(app, method) {
    var command = app.NewPropertySet();
    command.SetProperty("Target", "Browser Applet");
    command.SetProperty("Method", method);
    return app.GetCommandMgr().CanInvokeCommand(command.EncodeAsString()) == 1;
}
