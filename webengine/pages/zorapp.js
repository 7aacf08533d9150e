// The application frame's script: what the client calls back here (_ZORgetMessage, the alarm manager),
// the application as the layouts' buttons reach it, the application's shadow, and its start and end.

var ZORAppShadow = null;
var ZORStarted = false;

// The alarm manager: the client tells it that the web engine has news for the user.
var ZORAlarmManager = {
    notifications: 0,
    NotifyGeneric: function () {
        this.notifications++;
        return true;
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
// of the page has loaded).
function ZORStartApplication() {
    if (ZORStarted || typeof top.ZORStartReply == "undefined") return false;
    ZORStarted = K_App.ProcessRPCInfo(top.ZORStartReply);
    // The screen bar loaded before the application had its navigation.
    var bar = top.ZORFindFrame(top, "_zorbar");
    if (ZORStarted && bar && bar.ZORAnnounceScreenBar) bar.ZORAnnounceScreenBar();
    return ZORStarted;
}

function ZORUnloadApplication() {
    if (ZORStarted) K_App.OnUnload(false);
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
