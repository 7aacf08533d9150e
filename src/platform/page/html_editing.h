// The editing side of a document, in the shape the client's rich-text code is written against: design
// mode, the selection and text ranges over the body's text, focus, and saving the document to a stream or
// loading it from a file. Positions are counted in characters of the body's text (its text nodes in
// document order). The ids are the model's own.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/ole/stream.h"

struct IHTMLTxtRange : platform::Interface<IDispatch, "{18F5AB0E-159E-4C62-849C-D7EC31716E48}"> {
    virtual HRESULT get_text(BSTR* text) = 0;
    // The range's part of the document as HTML.
    virtual HRESULT get_htmlText(BSTR* html) = 0;
    // Puts the HTML in place of the range's text; the range then stands collapsed after what was put.
    virtual HRESULT pasteHTML(const BSTR& html) = 0;
    // Puts the text in place of the range's text, as text: markup in it is shown, not applied, and the
    // elements around the range stay. The range then stands collapsed after what was put.
    virtual HRESULT put_text(const BSTR& text) = 0;
    // "word": grows the range to the word it starts in (or ends after). `success` tells whether it grew.
    virtual HRESULT expand(const BSTR& unit, VARIANT_BOOL* success) = 0;
    // Makes the range the document's selection.
    virtual HRESULT select() = 0;
    virtual HRESULT collapse(VARIANT_BOOL toStart) = 0;
    // "character": moves the end by count characters; "textedit": to the end (count > 0) or the start.
    virtual HRESULT moveEnd(const BSTR& unit, int32_t count, int32_t* moved) = 0;
    // Searches the range forward for the text (flag 4: case matters); found, the range is the match.
    virtual HRESULT findText(const BSTR& text, int32_t count, int32_t flags, VARIANT_BOOL* success) = 0;
    // An opaque text that moveToBookmark turns back into this range.
    virtual HRESULT getBookmark(BSTR* bookmark) = 0;
    virtual HRESULT moveToBookmark(const BSTR& bookmark, VARIANT_BOOL* success) = 0;
};

struct IHTMLSelectionObject : platform::Interface<IDispatch, "{FB4451E6-302C-499B-8A4F-7C2FB1DC46AB}"> {
    // A text range (IHTMLTxtRange) over the selection.
    virtual HRESULT createRange(IDispatch** range) = 0;
    // "None" when the selection is a caret, "Text" otherwise.
    virtual HRESULT get_type(BSTR* type) = 0;
};

// What the model's documents add for editing.
struct IHTMLDocumentEditing : platform::Interface<IDispatch, "{BBEFC139-C81E-4662-9AED-0E0B8CDF50D2}"> {
    // "On" or "Off" (any case); anything else is E_INVALIDARG.
    virtual HRESULT get_designMode(BSTR* mode) = 0;
    virtual HRESULT put_designMode(const BSTR& mode) = 0;
    virtual HRESULT get_selection(IHTMLSelectionObject** selection) = 0;
    // A text range over the whole body.
    virtual HRESULT createTextRange(IHTMLTxtRange** range) = 0;
    // Whether the selection has the format of the command ("Bold", "Italic", "Underline"): all of its
    // text; a caret, the text typed at it. Another command is E_INVALIDARG.
    virtual HRESULT queryCommandState(const BSTR& command, VARIANT_BOOL* state) = 0;
    // The command's value at the selection: "FontName" answers the face its text shows in, VT_NULL where
    // the text shows in more than one. Another command is E_INVALIDARG.
    virtual HRESULT queryCommandValue(const BSTR& command, VARIANT* value) = 0;
};

struct IHTMLDocument4 : platform::Interface<IDispatch, "{C03107E9-6F0D-4E67-955B-6D432388785B}"> {
    // Whether the window that shows the document has the keyboard focus.
    virtual HRESULT hasFocus(VARIANT_BOOL* focused) = 0;
};

struct IPersistStreamInit : platform::Interface<IUnknown, "{B56796EC-6684-4B78-A18F-D9BD69EBEDA9}"> {
    // The document as UTF-8 HTML with a byte-order mark.
    virtual HRESULT Save(IStream* stream, bool clearDirty) = 0;
};

struct IPersistFile : platform::Interface<IUnknown, "{2971EB39-5211-4B38-91D0-B52F4AB4D4AC}"> {
    // Reads the HTML file (UTF-8, with or without a byte-order mark) into the document.
    virtual HRESULT Load(const BSTR& path, DWORD mode) = 0;
};
