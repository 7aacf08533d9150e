// Editing a document's body as a user edits a rich-text box: design mode, the selection and text ranges
// over the body's text, the HTML engine's editing commands (character and paragraph formatting, lists,
// the clipboard, bookmarks and pictures), typing at the caret, and saving to a stream or loading from a
// file. The editor attaches to a document, which from then on answers the editing interfaces through it
// and neither runs script nor creates the controls of OBJECT elements: edited HTML stays inert.
//
// Every position of the editor (the selection, a text range, a bookmark) stands in the body's text as its
// layout shows it (ShownText): a search, a replacement and a step of the caret meet only what the user
// sees. Typed, replaced and deleted text is edited in the text nodes where it lies; a command that changes
// the document's structure (a format, a paste, a line break) edits a copy of the body's content and writes
// the result back as its inner HTML, so the document's tree stays the one truth that the page's layout and
// the value read back see. What the editor read of the text it keeps until the document changes by
// another road than its own edits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/page/html_editing.h"
#include "platform/page/html_parser.h"
#include "platform/page/page_object.h"
#include "platform/page/shown_text.h"
#include "platform/ui/wintypes.h"

namespace platform {

class Document;
class Element;

// The HTML engine's editing commands that the editor carries out (command group CGID_MSHTML).
namespace editcmd {
inline constexpr DWORD kCopy = 15;
inline constexpr DWORD kCut = 16;
inline constexpr DWORD kFontName = 18;
inline constexpr DWORD kFontSize = 19;
inline constexpr DWORD kPaste = 26;
inline constexpr DWORD kBold = 52;
inline constexpr DWORD kForeColor = 55;
inline constexpr DWORD kItalic = 56;
inline constexpr DWORD kJustifyCenter = 57;
inline constexpr DWORD kJustifyLeft = 59;
inline constexpr DWORD kJustifyRight = 60;
inline constexpr DWORD kUnderline = 63;
inline constexpr DWORD kBookmark = 2123;
inline constexpr DWORD kImage = 2168;
inline constexpr DWORD kOrderedList = 2184;
inline constexpr DWORD kUnorderedList = 2185;
inline constexpr DWORD kIndent = 2186;
inline constexpr DWORD kOutdent = 2187;
}  // namespace editcmd

// A command the editor does not carry out.
inline constexpr HRESULT OLECMDERR_E_NOTSUPPORTED = MakeHResult(0x80040100);

class HtmlEditor final : public IHTMLDocumentEditing,
                         public IHTMLSelectionObject,
                         public IHTMLDocument4,
                         public IPersistStreamInit,
                         public IPersistFile {
public:
    // Attaches an editor to the document; `hasFocus` tells whether the window showing it has the focus.
    static ComPtr<HtmlEditor> Attach(Document& document, std::function<bool()> hasFocus);
    // Lets the document go: it answers only its own interfaces again.
    void Detach();

    Document* GetDocument() const { return document_.Get(); }
    // Told after each change of the selection, of the text or of its formats (not while it is told).
    void SetChangeListener(std::function<void()> listener) { changed_ = std::move(listener); }
    bool InDesignMode() const { return designMode_; }

    struct Range {
        size_t start = 0;
        size_t end = 0;
    };
    Range Selection() const { return selection_; }
    void SetSelection(Range range);
    // The body's text as shown, valid until the document changes.
    const std::u16string& Text() const;
    size_t TextLength() const { return Shown().Length(); }
    // The range's text as a user copies it: a line end (CR LF) where a paragraph, a list item, a table cell
    // or a line break cuts it.
    std::u16string PlainText(Range range) const;
    // Whether a paragraph, a list item, a table cell or a line break lies between the characters at
    // `offset` - 1 and `offset`; CutsInside: between two characters of the range.
    bool CutsAt(size_t offset) const;
    bool CutsInside(Range range) const;
    // The first match of `wanted` inside the range, within one paragraph, list item, cell and line, as the
    // user sees the text; case matters with `matchCase`.
    std::optional<Range> Find(Range within, std::u16string_view wanted, bool matchCase) const;
    // Tells the text apart from every other text this or any editor had: it changes whenever the text
    // does, and stays while only formats change.
    uint64_t TextVersion() const;

    // Reads the text from a layout of the document made for another end (a paint), when the document
    // changed since the text was read: no layout is made for the text alone.
    void ReadTextFrom(const PageLayout& layout) const;

    using Place = ShownText::Place;
    // Where the range's text lies, a place for each element whose text it covers; for a caret, the one
    // place where typed text goes (the body's start in an empty document).
    std::vector<Place> PlacesOf(Range range) const;

    // Executes an editing command; `in` carries its argument (a name, a size, a colour as 0x00BBGGRR).
    HRESULT Exec(DWORD command, const VARIANT* in);
    // A typed character (design mode only): replaces the selection; CR starts a new line.
    bool TypeChar(char16_t ch);
    // Backspace, Delete, the arrows, Home and End (design mode only).
    bool PressKey(UINT virtualKey);

    // ---- Used by the text ranges ----
    std::u16string HtmlOf(Range range) const;
    // Puts the HTML in place of the range; answers the end of what was put.
    size_t Paste(Range range, std::u16string_view html);
    // Puts the text in place of the range's text, as text, into the text node that holds the range's first
    // character: every element the range does not wholly cover stays, and the elements around the new text
    // stay; answers the end of what was put.
    size_t ReplaceText(Range range, std::u16string_view text);

    // ---- IUnknown and IDispatch ----
    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override;
    HRESULT GetTypeInfoCount(uint32_t* count) override { return AnswerNoTypeInfo(count); }
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override {
        return AnswerNoNames(names, dispids);
    }
    HRESULT Invoke(DISPID, uint16_t, DISPPARAMS&, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

    HRESULT get_designMode(BSTR* mode) override;
    HRESULT put_designMode(const BSTR& mode) override;
    HRESULT get_selection(IHTMLSelectionObject** selection) override;
    HRESULT createTextRange(IHTMLTxtRange** range) override;
    HRESULT createRange(IDispatch** range) override;
    HRESULT queryCommandState(const BSTR& command, VARIANT_BOOL* state) override;
    HRESULT queryCommandValue(const BSTR& command, VARIANT* value) override;
    HRESULT get_type(BSTR* type) override;
    HRESULT hasFocus(VARIANT_BOOL* focused) override;
    HRESULT Save(IStream* stream, bool clearDirty) override;
    HRESULT Load(const BSTR& path, DWORD mode) override;

private:
    HtmlEditor(Document& document, std::function<bool()> hasFocus);
    ~HtmlEditor();

    // The body's text as shown, read again when the document changed by another road than the text's own
    // edits.
    const ShownText& Shown() const;
    const ShownText& ReadText(const PageLayout* laidOut) const;
    Range Clamped(Range range) const;
    // The offsets of the range in the body's text nodes, shown or not, as a copy of the body counts them;
    // for a caret, where typed text goes.
    ShownText::RawRange RawOf(Range range) const;
    // Puts the text in place of the range in the text nodes where it lies (see ShownText::Replace), the
    // elements around it staying with `keepAround`; nullopt, with nothing changed, for a caret where no
    // text is.
    std::optional<size_t> ReplaceInPlace(Range range, std::u16string_view text, bool keepAround);
    // Puts the nodes in place of the range; answers the end of what was put.
    size_t PasteNodes(Range range, std::vector<ParsedNode> inserted);
    // Writes the edited nodes as the body's content, with the caret after what was put at the raw offset
    // `start` into a text that kept `kept` raw characters of the old; answers the caret.
    size_t WriteEdited(const std::vector<ParsedNode>& nodes, size_t start, size_t kept);

    // The characters whose formats the selection has: its text, or at a caret the character it types
    // after (the first one at the start); empty in an empty document.
    Range FormatRange() const;
    void Changed() const;

    RefCount refs_;
    // The text as read, and what it was read from.
    mutable ShownText shown_;
    mutable bool read_ = false;
    mutable const Element* readBody_ = nullptr;
    mutable uint64_t readChanges_ = 0;
    mutable uint64_t version_ = 0;
    ComPtr<Document> document_;
    std::function<bool()> hasFocus_;
    std::function<void()> changed_;
    bool designMode_ = false;
    Range selection_;
    // Formats chosen with a caret: the next typed text takes them (outermost first).
    std::vector<std::pair<std::u16string, std::pair<std::u16string, std::u16string>>> pending_;
    // Bold, italic or underline commands chosen with a caret inside their format: the next typed text
    // goes without it.
    std::vector<DWORD> pendingOff_;
};

}  // namespace platform
