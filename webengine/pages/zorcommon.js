// Helpers every page of the client shares.

// The top window, as scripts that the client evaluates name it.
function Top() {
    return top;
}

// The decoded value of a key in a URL's query text ("?a=1&b=2"); "" when the key is missing.
function ZORQueryValue(search, key) {
    var pairs = String(search).replace(/^\?/, "").split("&");
    for (var i = 0; i < pairs.length; i++) {
        var equals = pairs[i].indexOf("=");
        var name = equals < 0 ? pairs[i] : pairs[i].substring(0, equals);
        if (decodeURIComponent(name) == key)
            return equals < 0 ? "" : decodeURIComponent(pairs[i].substring(equals + 1).replace(/\+/g, " "));
    }
    return "";
}

// The popup frameset shows the layout its address names (ZORU).
function ZORShowPopupContent() {
    // A server path resolves against this page, whose script asks, not against the empty frame.
    var url = ZORQueryValue(window.location.search, "ZORU");
    if (url) frames["_zorpopcontent"].location.replace(url);
}
