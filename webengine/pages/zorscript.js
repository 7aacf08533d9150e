// The script layer that the client calls in top._zorscript: moving between the content frames
// (NavigateFrames, with InitFrame and RefreshFrameList when the client shows or hides a frame) and between
// applets when the client has no view to do it (NavigateApplets).

var ZORFrameList = [];
var ZORFrameIndex = -1;

// The content frames the user moves between: those of the content frameset that are shown.
function RefreshFrameList() {
    ZORFrameList = [];
    var content = top._zorclient._zorcontent;
    for (var i = 0; i < content.frames.length; i++) {
        var frame = content.frames[i];
        var element = frame.frameElement;
        if (element && element.style.display == "none") continue;
        ZORFrameList.push(frame);
    }
    if (ZORFrameIndex >= ZORFrameList.length) ZORFrameIndex = ZORFrameList.length - 1;
    return true;
}

// A frame the client has just shown becomes the current one.
function InitFrame(frame) {
    RefreshFrameList();
    for (var i = 0; i < ZORFrameList.length; i++) {
        if (ZORFrameList[i] == frame) ZORFrameIndex = i;
    }
    return true;
}

function NavigateFrames(backward) {
    RefreshFrameList();
    var count = ZORFrameList.length;
    if (!count) return false;
    if (ZORFrameIndex < 0) {
        ZORFrameIndex = backward ? count - 1 : 0;
    } else {
        ZORFrameIndex = (ZORFrameIndex + (backward ? count - 1 : 1)) % count;
    }
    ZORFrameList[ZORFrameIndex].focus();
    return true;
}

// Without a main view there are no applets to move between.
function NavigateApplets(backward) {
    return false;
}
