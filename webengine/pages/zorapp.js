// The application frame's script: what the client calls back here (_ZORgetMessage, the alarm manager),
// the application as the layouts' buttons reach it, the application's shadow, and its start and end.

var ZORAppShadow = null;
var ZORStarted = false;

// The alarm manager: the client tells it that the web engine has news for the user (NotifyGeneric); it
// asks the engine's alarm service for the reminders due and shows the first in the message line, where
// the user dismisses it.
var ZORAlarmManager = {
    notifications: 0,
    shownId: "",
    NotifyGeneric: function () {
        this.notifications++;
        // Not inside the reply that brought the news: the alarms are fetched once it is processed.
        window.setTimeout(function () { ZORAlarmManager.ShowDue(); }, 0);
        return true;
    },
    Service: function () {
        return K_App.GetService("Alarm Service");
    },
    ShowDue: function () {
        var reply = this.Service().InvokeMethod("GetDueAlarms", K_App.NewPropertySet());
        var alarm = null;
        var result = reply && reply.GetType() == "ResultSet" ? reply : null;
        for (var i = 0; reply && !result && i < reply.GetChildCount(); i++) {
            if (reply.GetChild(i).GetType() == "ResultSet") result = reply.GetChild(i);
        }
        if (result && result.GetChildCount() > 0) alarm = result.GetChild(0);
        var line = top._zorclient._zormsg.document;
        if (!alarm) {
            this.shownId = "";
            line.getElementById("ZORAlarm").style.display = "none";
            return false;
        }
        this.shownId = alarm.GetProperty("AlarmId");
        line.getElementById("ZORAlarmText").innerText = "Reminder: " + alarm.GetProperty("Text");
        line.getElementById("ZORAlarm").style.display = "block";
        return true;
    },
    Dismiss: function () {
        if (!this.shownId) return false;
        var input = K_App.NewPropertySet();
        input.SetProperty("AlarmId", this.shownId);
        this.Service().InvokeMethod("DismissAlarm", input);
        // The next reminder due, if any, takes its place.
        return this.ShowDue();
    }
};

// The application as the layouts reach it (App()). A layout's button names the business-object zone of the
// view it was drawn for; the client serves only the view on show, which it addresses by an empty view id.
var ZORLayoutApplication = {
    InvokeControlMethod: function (zone, applet, control) {
        return K_App.InvokeControlMethod("", applet, control);
    }
};

function ZORCreateApplicationShadow() {
    ZORAppShadow = new JKXApplicationShadow(K_App);
    K_App.SetAlarmMgr(ZORAlarmManager);
}

// The web engine's first reply, which the start page carries, starts the application (once every frame
// of the page has loaded). A page opened for a test tool (top.ZORTestAutomation) waits for the tool, which
// attaches itself to K_App (SetCAS) before any control is made and then calls ZORStartForTestTool.
function ZORStartApplication() {
    if (ZORStarted || typeof top.ZORStartReply == "undefined") return false;
    if (top.ZORTestAutomation && !top.ZORTestToolAttached) {
        top.ZORWaitsForTestTool = true;
        return false;
    }
    ZORStarted = K_App.ProcessRPCInfo(top.ZORStartReply);
    // The screen bar loaded before the application had its navigation.
    var bar = top.ZORFindFrame(top, "_zorbar");
    if (ZORStarted && bar && bar.ZORAnnounceScreenBar) bar.ZORAnnounceScreenBar();
    return ZORStarted;
}

function ZORStartForTestTool() {
    top.ZORTestToolAttached = true;
    return ZORStartApplication();
}

// The application is let go with its page, whether it started or not.
function ZORUnloadApplication() {
    K_App.OnUnload(false);
}

// A link of the thread bar: back to its view, and to the record the view showed there.
function ZORGotoThread(view, rowId) {
    var url = K_App.GetPageURL() + "?ZORCmd=GotoView&ZORView=" + encodeURIComponent(view);
    if (rowId) url += "&ZORRowId=" + encodeURIComponent(rowId);
    K_App.GotoView(view, "", url, top._zorclient._zorcontent._zorview);
    return false;
}

// A localised text by its key: the text, or "" when the page has none.
function _ZORgetMessage(key) {
    var text = ZORMessages[key];
    return text == null ? "" : String(text);
}
