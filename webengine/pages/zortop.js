// The top window's script: the keyboard-navigation commands that the client looks up (FindCommand) and
// runs (ExecuteMethod), the frame lookup it evaluates (ZORFindFrame), and the application's start.

var ZORCommands = ["NextApplet", "PrevApplet", "NextFrame", "PrevFrame", "GotoViewTab", "GotoScrnTab"];

// The index of the command in the table, or -1.
function FindCommand(method) {
    for (var i = 0; i < ZORCommands.length; i++) {
        if (ZORCommands[i] == method) return i;
    }
    return -1;
}

// Runs a command of the table that the client does not handle itself, as an application method.
function ExecuteMethod(index) {
    var method = ZORCommands[index];
    if (!method) return false;
    return top._zor._zorapp.K_App.InvokeMethod(method, null);
}

// The frame of that name below the window, depth first; null when there is none.
function ZORFindFrame(win, name) {
    if (!win) return null;
    for (var i = 0; i < win.frames.length; i++) {
        var frame = win.frames[i];
        if (frame.name == name) return frame;
        var inner = ZORFindFrame(frame, name);
        if (inner) return inner;
    }
    return null;
}

// Every frame has loaded: the application takes the web engine's first reply.
function ZORStartApplication() {
    return top._zor._zorapp.ZORStartApplication();
}

// The task pane beside the client area, as the toolbar's task-pane button shows and hides it: shown, its
// page comes from the web engine, which fills it with the user's tasks.
var ZORTaskPaneWidth = 240;

function ZORShowTaskPane(show) {
    if (!ZORSizeTaskPane(show)) return false;
    var pane = top._zorclient._zortaskpane;
    pane.location.replace(show ? top._zor._zorapp.K_App.GetPageURL() + "?ZORCmd=GetTaskPane" : "blank.html");
    return true;
}

// The pane's frame takes its width beside the client area, or gives it back; the pane's own page asks for
// it as it loads (a task started from a menu brings the page into the closed pane).
function ZORSizeTaskPane(show) {
    var client = top._zorclient;
    var frames = client.document.getElementById("_zorclientset");
    if (!frames) return false;
    var cols = show ? "*," + ZORTaskPaneWidth : "*,0";
    if (frames.cols == cols) return true;
    frames.cols = cols;
    // The screen bar's line is as wide as the room the pane leaves.
    if (client._zorbar.ZORFitThreadBar) client._zorbar.ZORFitThreadBar();
    return true;
}
