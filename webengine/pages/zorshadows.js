// Script shadows of the client's objects. Before and after a method of its object the client asks the
// shadow (OnPreInvokeMethod, OnInvokeMethod); an answer of "CancelOperation" before a method stops it.
// Likewise OnPreCanInvokeMethod (a service's methods), OnPreSetFieldValue (a business component's fields)
// and OnLoad (an applet whose layout has loaded). A page adds its handlers per method or field:
//
//   top._zor._zorapp.ZORAppShadow.AddPreInvokeHandler("DeleteRecord", function (method, inputs) {
//       return confirm("Delete?") ? "ContinueOperation" : "CancelOperation";
//   });

function JKXShadow(face) {
    this.face = face;
    this.preInvoke = {};
    this.postInvoke = {};
    this.canInvoke = {};
    this.preSetField = {};
    this.loaded = false;
}

JKXShadow.prototype.AddPreInvokeHandler = function (method, handler) {
    this.preInvoke[method] = handler;
};
JKXShadow.prototype.AddInvokeHandler = function (method, handler) {
    this.postInvoke[method] = handler;
};
JKXShadow.prototype.AddCanInvokeHandler = function (method, handler) {
    this.canInvoke[method] = handler;
};
JKXShadow.prototype.AddPreSetFieldValueHandler = function (field, handler) {
    this.preSetField[field] = handler;
};

// The client reads any answer that is not a text as a failure, so the shadow always answers one.
function ZORAnswerText(answer) {
    return typeof answer == "string" ? answer : "ContinueOperation";
}

JKXShadow.prototype.OnPreInvokeMethod = function (method, inputs) {
    var handler = this.preInvoke[method];
    return handler ? ZORAnswerText(handler.call(this, method, inputs)) : "ContinueOperation";
};
JKXShadow.prototype.OnInvokeMethod = function (method, inputs) {
    var handler = this.postInvoke[method];
    if (handler) handler.call(this, method, inputs);
    return "ContinueOperation";
};
// "CancelOperation" or "CancelAction" refuses the method, a boolean is the answer itself.
JKXShadow.prototype.OnPreCanInvokeMethod = function (method) {
    var handler = this.canInvoke[method];
    return handler ? handler.call(this, method) : "ContinueOperation";
};
JKXShadow.prototype.OnPreSetFieldValue = function (field, value) {
    var handler = this.preSetField[field];
    return handler ? ZORAnswerText(handler.call(this, field, value)) : "ContinueOperation";
};
JKXShadow.prototype.OnLoad = function () {
    this.loaded = true;
};

// A shadow class on JKXShadow. Its constructor hands the shadow to its object's script face, which is how
// the client learns it; a class of a page's own adds its handlers first, in setUp (called on the shadow).
function ZORShadowClass(setUp) {
    var Class = function (face) {
        JKXShadow.call(this, face);
        if (face && setUp) setUp.call(this);
        if (face) face.shadow = this;
    };
    Class.prototype = new JKXShadow(null);
    Class.prototype.constructor = Class;
    return Class;
}

var JKXApplicationShadow = ZORShadowClass();
var JKXViewShadow = ZORShadowClass();
var JKXAppletShadow = ZORShadowClass();
var JKXBusCompShadow = ZORShadowClass();
var JKXServiceShadow = ZORShadowClass();
