// Editing a document's body: the commands, the text ranges and their bookmarks, typing, saving and
// loading; then the browser control that a host window creates for it.
#include "platform/page/html_editor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>

#include "../ui/uitest.h"
#include "platform/base/text.h"
#include "platform/ole/clipboard.h"
#include "platform/ole/global_memory.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/editing_browser.h"
#include "platform/page/element.h"
#include "platform/page/layout_container.h"
#include "platform/page/window.h"
#include "platform/ui/styles.h"
#include "platform/ui/window_surface.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

class HtmlEditorTest : public ::testing::Test {
protected:
    HtmlEditorTest() {
        editor_ = HtmlEditor::Attach(Doc(), [this] { return focused_; });
        EXPECT_EQ(editor_->put_designMode(BSTR(u"On")), S_OK);
    }
    ~HtmlEditorTest() override { editor_->Detach(); }

    Document& Doc() { return *browser_->Top().GetDocument(); }
    std::u16string Body() { return Doc().Body()->InnerHtml(); }
    void SetBody(std::u16string_view html) { Doc().Body()->SetInnerHtml(html); }
    ComPtr<IHTMLTxtRange> BodyRange() {
        ComPtr<IHTMLTxtRange> range;
        EXPECT_EQ(editor_->createTextRange(range.Receive()), S_OK);
        return range;
    }

    static std::u16string PlainTextOf(const ComPtr<IHTMLTxtRange>& range) {
        BSTR text;
        EXPECT_EQ(range->get_text(&text), S_OK);
        return text.Text();
    }
    // Replaces every match from the top, as the field's replace bar does: a search from where the last
    // replacement ended, the replacement put in as text, the range moved on to the end. Answers the count.
    int ReplaceAll(std::u16string_view wanted, std::u16string_view replacement) {
        ComPtr<IHTMLTxtRange> range = BodyRange();
        int replaced = 0;
        for (VARIANT_BOOL found = VARIANT_TRUE;; ++replaced) {
            EXPECT_EQ(range->findText(BSTR(wanted), 0, 0, &found), S_OK);
            if (found != VARIANT_TRUE || replaced > 100) return replaced;
            range->select();
            EXPECT_EQ(range->put_text(BSTR(replacement)), S_OK);
            range->collapse(VARIANT_FALSE);
            range->moveEnd(BSTR(u"Textedit"), 1, nullptr);
        }
    }

    std::shared_ptr<Browser> browser_ = Browser::Create();
    bool focused_ = false;
    ComPtr<HtmlEditor> editor_;
};

TEST_F(HtmlEditorTest, CommandsFormatTheSelectionOrTheBlocksItTouches) {
    struct Case {
        const char* name;
        DWORD command;
        VARIANT in;
        HtmlEditor::Range selection;
        std::u16string_view expected;
    };
    const Case cases[] = {
        {"bold", editcmd::kBold, VARIANT(), {4, 9}, u"one <STRONG>two t</STRONG>hree"},
        {"italic", editcmd::kItalic, VARIANT(), {0, 3}, u"<EM>one</EM> two three"},
        {"underline", editcmd::kUnderline, VARIANT(), {8, 13}, u"one two <U>three</U>"},
        {"colour as 0x00BBGGRR",
         editcmd::kForeColor,
         VARIANT(int32_t{0x0000FF}),
         {4, 7},
         u"one <FONT color=\"#ff0000\">two</FONT> three"},
        {"font name",
         editcmd::kFontName,
         VARIANT(BSTR(u"Arial")),
         {4, 7},
         u"one <FONT face=\"Arial\">two</FONT> three"},
        {"font size",
         editcmd::kFontSize,
         VARIANT(int32_t{5}),
         {4, 7},
         u"one <FONT size=\"5\">two</FONT> three"},
        {"centre", editcmd::kJustifyCenter, VARIANT(), {2, 2}, u"<P align=\"center\">one two three</P>"},
        {"right", editcmd::kJustifyRight, VARIANT(), {2, 2}, u"<P align=\"right\">one two three</P>"},
        {"numbered list", editcmd::kOrderedList, VARIANT(), {2, 2}, u"<OL><LI>one two three</LI></OL>"},
        {"bulleted list", editcmd::kUnorderedList, VARIANT(), {2, 2}, u"<UL><LI>one two three</LI></UL>"},
        {"indent",
         editcmd::kIndent,
         VARIANT(),
         {2, 2},
         u"<BLOCKQUOTE dir=\"ltr\" style=\"MARGIN-RIGHT: 0px\">one two three</BLOCKQUOTE>"},
        {"bookmark",
         editcmd::kBookmark,
         VARIANT(BSTR(u"Mark")),
         {4, 7},
         u"one <A name=\"Mark\">two</A> three"},
        {"picture in place of the selection",
         editcmd::kImage,
         VARIANT(BSTR(u"pic.gif")),
         {4, 7},
         u"one <IMG src=\"pic.gif\"> three"},
    };
    for (const Case& c : cases) {
        SetBody(u"one two three");
        editor_->SetSelection(c.selection);
        VARIANT in = c.in;
        EXPECT_EQ(editor_->Exec(c.command, in.vt() == VT_EMPTY ? nullptr : &in), S_OK) << c.name;
        EXPECT_EQ(ToUtf8(Body()), ToUtf8(c.expected)) << c.name;
    }
}

// Bold, italic and underline are switches: on a selection that has the format throughout, the command
// takes it off, and only there; elsewhere it puts it on where it is missing.
TEST_F(HtmlEditorTest, FormatCommandsTurnOffWhatTheWholeSelectionHas) {
    struct Case {
        const char* name;
        std::u16string_view body;
        HtmlEditor::Range selection;
        DWORD command;
        std::u16string_view expected;
    };
    const Case cases[] = {
        {"bold off", u"<STRONG>two</STRONG> three", {0, 3}, editcmd::kBold, u"two three"},
        {"off for the selected part only",
         u"one <STRONG>two three</STRONG>",
         {8, 13},
         editcmd::kBold,
         u"one <STRONG>two </STRONG>three"},
        {"the older tag of the format",
         u"<B>a<EM>bc</EM>d</B>",
         {1, 3},
         editcmd::kBold,
         u"<B>a</B><EM>bc</EM><B>d</B>"},
        {"a format inside another is handed down around the rest",
         u"<I>a<U>bc</U></I>",
         {2, 3},
         editcmd::kItalic,
         u"<I>a</I><U><I>b</I>c</U>"},
        {"partly formatted: on where missing, joined",
         u"one <STRONG>two</STRONG> three",
         {0, 7},
         editcmd::kBold,
         u"<STRONG>one two</STRONG> three"},
        {"underline off", u"x<U>yz</U>", {1, 3}, editcmd::kUnderline, u"xyz"},
        {"colour is no switch",
         u"<FONT color=\"#ff0000\">red</FONT>",
         {0, 3},
         editcmd::kForeColor,
         u"<FONT color=\"#ff0000\">red</FONT>"},
    };
    for (const Case& c : cases) {
        SetBody(c.body);
        editor_->SetSelection(c.selection);
        VARIANT red(int32_t{0x0000FF});
        EXPECT_EQ(editor_->Exec(c.command, c.command == editcmd::kForeColor ? &red : nullptr), S_OK)
            << c.name;
        EXPECT_EQ(ToUtf8(Body()), ToUtf8(c.expected)) << c.name;
    }

    // Twice on the same words, and twice at the caret before typing: as it was.
    SetBody(u"one two");
    editor_->SetSelection({4, 7});
    ASSERT_EQ(editor_->Exec(editcmd::kBold, nullptr), S_OK);
    ASSERT_EQ(editor_->Exec(editcmd::kBold, nullptr), S_OK);
    EXPECT_EQ(Body(), u"one two");
    editor_->SetSelection({7, 7});
    ASSERT_EQ(editor_->Exec(editcmd::kBold, nullptr), S_OK);
    ASSERT_EQ(editor_->Exec(editcmd::kBold, nullptr), S_OK);
    EXPECT_TRUE(editor_->TypeChar(u'!'));
    EXPECT_EQ(Body(), u"one two!");
}

TEST_F(HtmlEditorTest, BadArgumentsAndUnknownCommandsChangeNothing) {
    SetBody(u"abc");
    editor_->SetSelection({0, 3});
    VARIANT tooBig(int32_t{8});
    VARIANT text(BSTR(u"x"));
    EXPECT_EQ(editor_->Exec(editcmd::kFontSize, &tooBig), E_INVALIDARG);
    EXPECT_EQ(editor_->Exec(editcmd::kForeColor, &text), E_INVALIDARG);
    EXPECT_EQ(editor_->Exec(editcmd::kFontName, nullptr), E_INVALIDARG);
    EXPECT_EQ(editor_->Exec(9999, nullptr), OLECMDERR_E_NOTSUPPORTED);
    EXPECT_EQ(Body(), u"abc");
}

TEST_F(HtmlEditorTest, OutdentUndoesIndentAndFormatsSpanElements) {
    SetBody(u"<P>first</P>plain <B>bold</B> tail");
    editor_->SetSelection({3, 12});  // from "first" into "bold"
    ASSERT_EQ(editor_->Exec(editcmd::kIndent, nullptr), S_OK);
    EXPECT_EQ(Body(),
              u"<BLOCKQUOTE dir=\"ltr\" style=\"MARGIN-RIGHT: 0px\"><P>first</P>plain <B>bold</B> "
              u"tail</BLOCKQUOTE>");
    ASSERT_EQ(editor_->Exec(editcmd::kOutdent, nullptr), S_OK);
    EXPECT_EQ(Body(), u"<P>first</P>plain <B>bold</B> tail");
    ASSERT_EQ(editor_->Exec(editcmd::kUnderline, nullptr), S_OK);
    EXPECT_EQ(Body(), u"<P>fir<U>st</U></P><U>plain </U><B><U>b</U>old</B> tail");
}

TEST_F(HtmlEditorTest, ACaretFormatWaitsForTheTypedText) {
    VARIANT arial(BSTR(u"Arial"));
    ASSERT_EQ(editor_->Exec(editcmd::kFontName, &arial), S_OK);
    ASSERT_EQ(editor_->Exec(editcmd::kBold, nullptr), S_OK);
    for (char16_t ch : std::u16string_view(u"Hi"))
        EXPECT_TRUE(editor_->TypeChar(ch));
    EXPECT_EQ(Body(), u"<FONT face=\"Arial\"><STRONG>Hi</STRONG></FONT>");
    EXPECT_EQ(editor_->Selection().start, 2u);
}

// Bold chosen again with the caret after bold text: what is typed next is not bold; chosen a third time
// before typing, it is.
TEST_F(HtmlEditorTest, ACaretInsideAFormatTakesItOffForTheTypedText) {
    SetBody(u"a<STRONG>bc</STRONG>");
    editor_->SetSelection({3, 3});
    ASSERT_EQ(editor_->Exec(editcmd::kBold, nullptr), S_OK);
    for (char16_t ch : std::u16string_view(u"de"))
        EXPECT_TRUE(editor_->TypeChar(ch));
    EXPECT_EQ(Body(), u"a<STRONG>bc</STRONG>de");
    ASSERT_EQ(editor_->Exec(editcmd::kBold, nullptr), S_OK);
    ASSERT_EQ(editor_->Exec(editcmd::kBold, nullptr), S_OK);
    EXPECT_TRUE(editor_->TypeChar(u'f'));
    EXPECT_EQ(Body(), u"a<STRONG>bc</STRONG>def");
    editor_->SetSelection({3, 3});
    ASSERT_EQ(editor_->Exec(editcmd::kBold, nullptr), S_OK);
    ASSERT_EQ(editor_->Exec(editcmd::kBold, nullptr), S_OK);
    EXPECT_TRUE(editor_->TypeChar(u'g'));
    EXPECT_EQ(Body(), u"a<STRONG>bcg</STRONG>def");
}

TEST_F(HtmlEditorTest, KeysEditAtTheCaretOnlyInDesignMode) {
    SetBody(u"ab<B>cd</B>");
    editor_->SetSelection({2, 2});
    EXPECT_TRUE(editor_->TypeChar(u'X'));  // goes with the text before the caret
    EXPECT_EQ(Body(), u"abX<B>cd</B>");
    EXPECT_TRUE(editor_->PressKey(VK_RIGHT));
    EXPECT_TRUE(editor_->PressKey(VK_BACK));
    EXPECT_EQ(Body(), u"abX<B>d</B>");
    EXPECT_TRUE(editor_->PressKey(VK_DELETE));
    EXPECT_EQ(Body(), u"abX");
    EXPECT_TRUE(editor_->PressKey(VK_HOME));
    EXPECT_TRUE(editor_->PressKey(VK_BACK));  // nothing before the start
    EXPECT_TRUE(editor_->TypeChar(u'\r'));
    EXPECT_EQ(Body(), u"<BR>abX");

    ASSERT_EQ(editor_->put_designMode(BSTR(u"Off")), S_OK);
    EXPECT_FALSE(editor_->TypeChar(u'Y'));
    EXPECT_FALSE(editor_->PressKey(VK_DELETE));
    EXPECT_EQ(Body(), u"<BR>abX");
    EXPECT_EQ(editor_->put_designMode(BSTR(u"maybe")), E_INVALIDARG);
}

TEST_F(HtmlEditorTest, CutAndPasteMoveHtmlThroughTheClipboard) {
    SetBody(u"a<B>bc</B>d");
    editor_->SetSelection({1, 2});
    ASSERT_EQ(editor_->Exec(editcmd::kCut, nullptr), S_OK);
    EXPECT_EQ(Body(), u"a<B>c</B>d");
    editor_->SetSelection({3, 3});
    ASSERT_EQ(editor_->Exec(editcmd::kPaste, nullptr), S_OK);
    EXPECT_EQ(Body(), u"a<B>c</B>d<B>b</B>");
    EXPECT_EQ(platform::GetClipboardText(), u"b") << "the text alone for the other controls";
}

// What an edit control copied is text: it comes in as text, markup characters and all, a line break for
// each of its line ends.
TEST_F(HtmlEditorTest, TextCopiedElsewhereIsPastedAsText) {
    SetBody(u"ab");
    platform::SetClipboardText(u"<i>1</i> & 2\r\n3\n4");
    editor_->SetSelection({1, 1});
    ASSERT_EQ(editor_->Exec(editcmd::kPaste, nullptr), S_OK);
    EXPECT_EQ(Body(), u"a&lt;i&gt;1&lt;/i&gt; &amp; 2<BR>3<BR>4b");
}

TEST_F(HtmlEditorTest, RangesExpandFindAndComeBackFromBookmarks) {
    SetBody(u"Say hello, <I>Hello</I> world");
    ComPtr<IDispatch> fromSelection;
    editor_->SetSelection({6, 6});
    ASSERT_EQ(editor_->createRange(fromSelection.Receive()), S_OK);
    ComPtr<IHTMLTxtRange> word;
    ASSERT_EQ(fromSelection->QueryInterface(IHTMLTxtRange::kIid, reinterpret_cast<void**>(word.Receive())),
              S_OK);
    VARIANT_BOOL grew = VARIANT_FALSE;
    ASSERT_EQ(word->expand(BSTR(u"word"), &grew), S_OK);
    EXPECT_EQ(grew, VARIANT_TRUE);
    BSTR text;
    word->get_text(&text);
    EXPECT_EQ(text.Text(), u"hello");
    ASSERT_EQ(word->select(), S_OK);
    BSTR type;
    editor_->get_type(&type);
    EXPECT_EQ(type.Text(), u"Text");

    // Find moves on past each match through the bookmark of the rest of the text.
    ComPtr<IHTMLTxtRange> range = BodyRange();
    std::vector<size_t> found;
    for (int i = 0; i < 3; ++i) {
        VARIANT_BOOL success = VARIANT_FALSE;
        ASSERT_EQ(range->findText(BSTR(u"HELLO"), 0, 0, &success), S_OK);
        if (success == VARIANT_FALSE) break;
        range->select();
        found.push_back(editor_->Selection().start);
        range->collapse(VARIANT_FALSE);
        range->moveEnd(BSTR(u"Textedit"), 1, nullptr);
        BSTR bookmark;
        range->getBookmark(&bookmark);
        range = BodyRange();
        VARIANT_BOOL moved = VARIANT_FALSE;
        ASSERT_EQ(range->moveToBookmark(bookmark, &moved), S_OK);
        EXPECT_EQ(moved, VARIANT_TRUE);
    }
    EXPECT_EQ(found, (std::vector<size_t>{4, 11}));
    VARIANT_BOOL success = VARIANT_TRUE;
    BodyRange()->findText(BSTR(u"HELLO"), 0, 4, &success);  // case matters
    EXPECT_EQ(success, VARIANT_FALSE);
    for (std::u16string_view bad : {u"", u"KXRANGE:", u"KXRANGE:5,2", u"KXRANGE:1,2x", u"other"}) {
        VARIANT_BOOL moved = VARIANT_TRUE;
        EXPECT_EQ(range->moveToBookmark(BSTR(bad), &moved), S_OK);
        EXPECT_EQ(moved, VARIANT_FALSE) << ToUtf8(bad);
    }
}

// The text as the layout shows it to the user: a paragraph, a list item, a table cell, any block or a line
// break cuts it, so that a search never matches across one, a word ends there and a copy has a line end
// there; formats do not cut; text that does not show is not in it, and its blanks are those that show.
TEST_F(HtmlEditorTest, TheTextIsTheOneTheLayoutShowsCutByBlocksAndLineBreaks) {
    struct Case {
        std::u16string_view body;
        std::u16string_view wanted;
        std::vector<size_t> found;
        std::u16string_view text;  // get_text of the whole body
    };
    const Case cases[] = {
        {u"<P>Renewal</P><P>As agreed, a flat fee.</P>", u"la", {21}, u"Renewal\r\nAs agreed, a flat fee."},
        {u"Renewal<BR>As agreed", u"la", {}, u"Renewal\r\nAs agreed"},
        {u"<UL><LI>al</LI><LI>as</LI></UL>", u"la", {}, u"al\r\nas"},
        {u"<TABLE><TR><TD>l</TD><TD>a</TD></TR></TABLE>", u"la", {}, u"l\r\na"},
        {u"<DIV>x<P>ab</P>c</DIV>", u"xa", {}, u"x\r\nab\r\nc"},
        {u"<B>ca</B><I>t</I> cat", u"cat", {0, 4}, u"cat cat"},
        // Any element the layout sets as a block cuts it, whatever its tag; one set in the line does not.
        {u"<SECTION>ca</SECTION>t cat", u"cat", {4}, u"ca\r\nt cat"},
        {u"<FORM>ca</FORM>t", u"cat", {}, u"ca\r\nt"},
        {u"<FIELDSET>ca</FIELDSET>t", u"cat", {}, u"ca\r\nt"},
        {u"<SPAN style=\"display: block\">ca</SPAN>t", u"cat", {}, u"ca\r\nt"},
        {u"<DIV style=\"display: inline\">ca</DIV>t", u"cat", {0}, u"cat"},
        // What does not show is not in it.
        {u"<STYLE>b { color: red }</STYLE>a red rose", u"red", {2}, u"a red rose"},
        {u"<SCRIPT>var red;</SCRIPT>red", u"red", {0}, u"red"},
        {u"<SPAN style=\"display: none\">red </SPAN>red", u"red", {0}, u"red"},
        {u"<SPAN hidden>red</SPAN>red", u"red", {0}, u"red"},
        {u"<SPAN style=\"visibility: hidden\">re</SPAN>d", u"red", {}, u"d"},
        // Its blanks are those the user sees: a line end and blanks in the markup show as one blank.
        {u"flat\r\n   fee", u"flat fee", {0}, u"flat fee"},
        {u"flat <B> fee</B> <I> </I>", u"flat fee", {0}, u"flat fee "},
        {u"flat&nbsp;fee", u"FLAT FEE", {0}, u"flat\u00A0fee"},
        {u"<PRE>a  b\nc</PRE>", u"a  b", {0}, u"a  b\r\nc"},
        {u"<PRE>a\nb</PRE>", u"a b", {}, u"a\r\nb"},
        {u"<P style=\"white-space: pre-line\">a  b\nc</P>", u"a b", {0}, u"a b\r\nc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.body));
        SetBody(c.body);
        ComPtr<IHTMLTxtRange> range = BodyRange();
        BSTR text;
        ASSERT_EQ(range->get_text(&text), S_OK);
        EXPECT_EQ(ToUtf8(text.Text()), ToUtf8(c.text));
        std::vector<size_t> found;
        for (VARIANT_BOOL success = VARIANT_TRUE; success == VARIANT_TRUE;) {
            ASSERT_EQ(range->findText(BSTR(c.wanted), 0, 0, &success), S_OK);
            if (success != VARIANT_TRUE) break;
            range->select();
            found.push_back(editor_->Selection().start);
            range->collapse(VARIANT_FALSE);
            range->moveEnd(BSTR(u"Textedit"), 1, nullptr);
        }
        EXPECT_EQ(found, c.found);
    }

    // A word at a paragraph's end ends with it; a copy of two paragraphs is two lines.
    SetBody(u"<P>one</P><P>two</P>");
    editor_->SetSelection({3, 3});
    ComPtr<IDispatch> caret;
    ASSERT_EQ(editor_->createRange(caret.Receive()), S_OK);
    const ComPtr<IHTMLTxtRange> word = caret.As<IHTMLTxtRange>();
    VARIANT_BOOL grew = VARIANT_FALSE;
    word->expand(BSTR(u"word"), &grew);
    BSTR text;
    word->get_text(&text);
    EXPECT_EQ(text.Text(), u"one");
    editor_->SetSelection({1, 5});
    ASSERT_EQ(editor_->Exec(editcmd::kCopy, nullptr), S_OK);
    EXPECT_EQ(GetClipboardText(), u"ne\r\ntw");
}

// The selection, the caret and the commands stand in the text as shown too: a format goes to the text
// selected, and typed text goes where the caret shows, never into a style sheet or a blank that does not
// show.
TEST_F(HtmlEditorTest, CommandsAndTypingActOnTheTextAsShown) {
    struct Case {
        std::u16string_view body;
        HtmlEditor::Range selection;
        std::function<void()> act;
        std::u16string_view expected;
    };
    const auto bold = [this] { EXPECT_EQ(editor_->Exec(editcmd::kBold, nullptr), S_OK); };
    const auto type = [this] { EXPECT_TRUE(editor_->TypeChar(u'x')); };
    const auto back = [this] { EXPECT_TRUE(editor_->PressKey(VK_BACK)); };
    const auto centre = [this] { EXPECT_EQ(editor_->Exec(editcmd::kJustifyCenter, nullptr), S_OK); };
    const Case cases[] = {
        {u"<STYLE>b { }</STYLE>one two", {4, 7}, bold, u"<STYLE>b { }</STYLE>one <STRONG>two</STRONG>"},
        {u"<STYLE>b { }</STYLE>ab", {0, 0}, type, u"<STYLE>b { }</STYLE>xab"},
        {u"<STYLE>b { }</STYLE>ab", {1, 1}, back, u"<STYLE>b { }</STYLE>b"},
        {u"a \r\n  <B>b</B> c", {2, 3}, bold, u"a \r\n  b c"},
        {u"a \r\n  b", {2, 2}, type, u"a \r\n  xb"},
        // The paragraph taken with its cuts: the blank after the picture shows now.
        {u"a<IMG src=\"x.png\"><P>b</P><I> c </I>d", {1, 3}, back, u"a<IMG src=\"x.png\"><I> </I>d"},
        // A paragraph is what the layout sets apart, whatever its tag; the text in the line beside it is
        // one of its own.
        {u"<SECTION>one</SECTION>two", {1, 1}, centre, u"<SECTION align=\"center\">one</SECTION>two"},
        {u"<SPAN style=\"display: block\">one</SPAN>two",
         {4, 4},
         centre,
         u"<SPAN style=\"display: block\">one</SPAN><P align=\"center\">two</P>"},
        {u"<HR>one", {1, 1}, centre, u"<HR><P align=\"center\">one</P>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.body));
        SetBody(c.body);
        editor_->SetSelection(c.selection);
        c.act();
        EXPECT_EQ(ToUtf8(Body()), ToUtf8(c.expected));
        const std::u16string followed = editor_->Text();
        Doc().NotifyChanged();
        EXPECT_EQ(ToUtf8(editor_->Text()), ToUtf8(followed)) << "read again";
    }
}

// A bookmark leads back to its range while the text is the one it was taken in: once the text changed, by
// whatever road, it leads nowhere; a change of formats alone keeps it.
TEST_F(HtmlEditorTest, ABookmarkLeadsNowhereOnceTheTextChanged) {
    struct Case {
        const char* name;
        std::function<void()> change;
        bool kept;
    };
    const Case cases[] = {
        {"nothing", [] {}, true},
        {"a format",
         [this] {
             editor_->SetSelection({0, 3}), editor_->Exec(editcmd::kBold, nullptr);
         },
         true},
        {"a typed character",
         [this] {
             editor_->SetSelection({0, 0});
             editor_->TypeChar(u'x');
         },
         false},
        {"a range's replacement",
         [this] {
             ComPtr<IHTMLTxtRange> range = BodyRange();
             range->moveEnd(BSTR(u"character"), -8, nullptr);
             range->put_text(BSTR(u"uno"));
         },
         false},
        {"another value", [this] { SetBody(u"<P>two one</P>"); }, false},
        {"an imported file",
         [this] {
             const testsupport::TempDir dir;
             std::ofstream(dir / "imported.htm") << "<html><body><P>one, two</P></body></html>";
             editor_->Load(BSTR(FromUtf8((dir / "imported.htm").string())), 0);
         },
         false},
        {"the same text in other markup", [this] { SetBody(u"<B>one two</B>"); }, true},
    };
    for (const Case& c : cases) {
        SetBody(u"<P>one two</P>");
        ComPtr<IHTMLTxtRange> range = BodyRange();
        VARIANT_BOOL found = VARIANT_FALSE;
        range->findText(BSTR(u"two"), 0, 0, &found);
        ASSERT_EQ(found, VARIANT_TRUE);
        BSTR bookmark;
        range->getBookmark(&bookmark);
        c.change();
        VARIANT_BOOL moved = VARIANT_FALSE;
        ASSERT_EQ(BodyRange()->moveToBookmark(bookmark, &moved), S_OK);
        EXPECT_EQ(moved == VARIANT_TRUE, c.kept) << c.name;
    }
}

// Replacing the text of one text node changes that node in place: the document keeps its elements, and
// the editor's text follows each replacement, so that a pass over the document reads it once.
TEST_F(HtmlEditorTest, ReplacingTextInOneNodeKeepsTheDocumentsElements) {
    SetBody(u"<P>a cat</P><P>two <B>cats</B> and a cat</P>");
    const ComPtr<Element> second = Doc().Body()->Children()[1].element;
    const uint64_t before = Doc().ChangeCount();
    ComPtr<IHTMLTxtRange> range = BodyRange();
    int replaced = 0;
    VARIANT_BOOL found = VARIANT_TRUE;
    for (;; ++replaced) {
        range->findText(BSTR(u"cat"), 0, 0, &found);
        if (found != VARIANT_TRUE) break;
        range->put_text(BSTR(u"dog"));
        range->moveEnd(BSTR(u"Textedit"), 1, nullptr);
    }
    EXPECT_EQ(replaced, 3);
    EXPECT_EQ(Body(), u"<P>a dog</P><P>two <B>dogs</B> and a dog</P>");
    EXPECT_EQ(Doc().ChangeCount() - before, 3u) << "one change of the document for each";
    EXPECT_EQ(Doc().Body()->Children()[1].element, second) << "the paragraph is the one it was";
    EXPECT_EQ(editor_->Text(), u"a dogtwo dogs and a dog");
    // A range over two text nodes puts the text into the first and takes its part of the second.
    range = BodyRange();
    range->findText(BSTR(u"o d"), 0, 0, &found);
    ASSERT_EQ(range->put_text(BSTR(u"o-d")), S_OK);
    EXPECT_EQ(Body(), u"<P>a dog</P><P>two-d<B>ogs</B> and a dog</P>");

    // Replacements that shrink and grow the text, front to back and then back at the front: the text, its
    // paragraphs and what a search finds are those of the document as it is after each.
    SetBody(u"<P>aa b aa</P><P>aa</P><UL><LI>b aa</LI></UL>");
    const std::pair<std::u16string_view, std::u16string_view> passes[] = {{u"aa", u""}, {u"b", u"bbb"}};
    for (const auto& [wanted, replacement] : passes) {
        range = BodyRange();
        for (;;) {
            range->findText(BSTR(wanted), 0, 0, &found);
            if (found != VARIANT_TRUE) break;
            range->put_text(BSTR(replacement));
            range->moveEnd(BSTR(u"Textedit"), 1, nullptr);
        }
    }
    EXPECT_EQ(Body(), u"<P> bbb </P><P></P><UL><LI>bbb </LI></UL>");
    BSTR text;
    BodyRange()->get_text(&text);
    EXPECT_EQ(ToUtf8(text.Text()), "bbb \r\nbbb ") << "a blank at a paragraph's start does not show";
    range = BodyRange();
    range->findText(BSTR(u"bbb"), 0, 0, &found);
    range->select();
    EXPECT_EQ(editor_->Selection().start, 0u);
    range->put_text(BSTR(u"x"));
    range = BodyRange();
    range->findText(BSTR(u"b b"), 0, 0, &found);
    EXPECT_EQ(found, VARIANT_FALSE) << "not across the item";
    range->findText(BSTR(u"bbb"), 0, 0, &found);
    range->select();
    EXPECT_EQ(editor_->Selection().start, 2u);
}

// Replace All as the field's bar drives it, on every shape a match takes in the markup: the text goes into
// the text node that holds the match's first character, the rest of the match leaves the nodes that hold
// it, and the pictures between and the elements left with nothing go; the paragraph stays the element it
// was. The editor's text follows each replacement as a fresh reading of the document would see it.
TEST_F(HtmlEditorTest, ReplaceAllEditsEveryShapeOfMatchWhereItLies) {
    struct Case {
        std::u16string_view before;
        std::u16string_view wanted;
        std::u16string_view replacement;
        std::u16string_view after;
        int count;
    };
    const Case cases[] = {
        {u"<P>a cat, a cat</P>", u"cat", u"dog", u"<P>a dog, a dog</P>", 2},
        {u"<P>the <B>flat</B> fee.</P><P>a</P>", u"flat fee", u"X", u"<P>the <B>X</B>.</P><P>a</P>", 1},
        {u"<P>the <B>flat</B> fee</P><P>a</P>", u"flat fee", u"X", u"<P>the <B>X</B></P><P>a</P>", 1},
        {u"<P>x<B><I>fl</I></B>at</P>", u"flat", u"X", u"<P>x<B><I>X</I></B></P>", 1},
        // Into a run, over a run, over three runs: the runs emptied go.
        {u"<P>a ca<B>t</B>, a ca<B>t</B>s</P>", u"cat", u"dog", u"<P>a dog, a dogs</P>", 2},
        {u"<P>c<B>a</B>t c<B>a</B>t</P>", u"cat", u"dog", u"<P>dog dog</P>", 2},
        {u"<P><I>c</I><B>a</B><U>t</U>, <I>c</I><B>a</B><U>t</U></P>", u"cat", u"dog",
         u"<P><I>dog</I>, <I>dog</I></P>", 2},
        {u"<P>x<SPAN><B>c</B><I>at</I></SPAN>y</P>", u"cat", u"dog", u"<P>x<SPAN><B>dog</B></SPAN>y</P>", 1},
        {u"<P>a <I>fl</I>at</P>", u"a fl", u"X", u"<P>Xat</P>", 1},
        {u"<P>x<B>fl</B>a<I>t</I></P>", u"flat", u"X", u"<P>x<B>X</B></P>", 1},
        {u"<P>fl<IMG src=\"x.png\">at.</P>", u"flat", u"X", u"<P>X.</P>", 1},
        // The blanks of the markup as they show: a line end and blanks as one, none after a blank.
        {u"<P>flat\r\n   fee, flat <B> fee</B></P>", u"flat fee", u"fee", u"<P>fee, fee</P>", 2},
        {u"<P>flat&nbsp;fee</P>", u"flat fee", u"X", u"<P>X</P>", 1},
        {u"<P>a cat b</P>", u"cat", u"", u"<P>a  b</P>", 1},
        {u"<P><B>cat</B> b</P>", u"cat", u"x ", u"<P><B>x </B> b</P>", 1},
        // Matches that overlap, meet or cross a line break, and a replacement that holds what it replaces.
        {u"<P>aaaa</P>", u"aa", u"b", u"<P>bb</P>", 2},
        {u"<P>ca<B>tca</B>t</P>", u"cat", u"dog", u"<P>dog<B>dog</B></P>", 2},
        {u"<P>ca<BR>t cat</P>", u"cat", u"dog", u"<P>ca<BR>t dog</P>", 1},
        {u"<P>cat cat</P>", u"cat", u"cats", u"<P>cats cats</P>", 2},
        // A blank the match ends with goes with the blanks after it that it shows for.
        {u"<P>flat <B> fee</B></P>", u"flat ", u"X", u"<P>X<B>fee</B></P>", 1},
        {u"<P>cat <B> </B> cat</P>", u"cat ", u"", u"<P>cat</P>", 1},
        // Text that does not show is neither matched nor changed.
        {u"<P>c<SPAN hidden=\"\">zz</SPAN>at, cat</P>", u"cat", u"dog",
         u"<P>dog<SPAN hidden=\"\">zz</SPAN>, dog</P>", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.before));
        SetBody(c.before);
        const ComPtr<Element> paragraph = Doc().Body()->Children()[0].element;
        EXPECT_EQ(ReplaceAll(c.wanted, c.replacement), c.count);
        EXPECT_EQ(ToUtf8(Body()), ToUtf8(c.after));
        EXPECT_EQ(Doc().Body()->Children()[0].element, paragraph);
        const std::u16string followed = editor_->Text();
        const std::u16string lines = PlainTextOf(BodyRange());
        Doc().NotifyChanged();
        EXPECT_EQ(ToUtf8(editor_->Text()), ToUtf8(followed)) << "read again";
        EXPECT_EQ(ToUtf8(PlainTextOf(BodyRange())), ToUtf8(lines)) << "read again";
    }
}

// Whatever is edited, the text the editor follows through its edits is the text that a fresh reading of the
// document gives: replacements, typed characters and deletions at random places (a fixed seed) in markup
// with formats, blanks, line ends, line breaks, pictures, preformatted and hidden text.
TEST_F(HtmlEditorTest, TheTextFollowedThroughEditsIsTheTextReadAnew) {
    std::mt19937 random(20261217);
    const auto pick = [&random](const auto& items) { return items[random() % std::size(items)]; };
    const std::u16string_view pieces[] = {u"a",
                                          u"b ",
                                          u" c",
                                          u"  ",
                                          u"\r\n",
                                          u"<B>d</B>",
                                          u"<I> e </I>",
                                          u"<BR>",
                                          u"&nbsp;",
                                          u"<P>f g</P>",
                                          u"<PRE> p\n q</PRE>",
                                          u"<SPAN hidden>h </SPAN>",
                                          u"<IMG src=\"x.png\">",
                                          u"<B><I>n</I> o </B>",
                                          u" <P> t </P> ",
                                          u"<UL><LI>u</LI><LI> v</LI></UL>",
                                          u"<STYLE>s{}</STYLE>",
                                          u"<P></P>",
                                          u"<P style=\"white-space: pre-line\">l  \n m</P>"};
    const std::u16string_view texts[] = {u"", u"x", u" ", u"y z", u"  "};
    for (int document = 0; document < 16; ++document) {
        std::u16string html;
        for (int i = 0; i < 8; ++i)
            html += pick(pieces);
        SetBody(html);
        for (int edit = 0; edit < 5; ++edit) {
            const size_t length = editor_->TextLength();
            const size_t from = random() % (length + 1);
            const size_t to = std::min(length, from + random() % 7);
            switch (random() % 3) {
                case 0:
                    editor_->ReplaceText({from, to}, pick(texts));
                    break;
                case 1:
                    editor_->SetSelection({from, to});
                    editor_->TypeChar(random() % 2 ? u'x' : u' ');
                    break;
                default:
                    editor_->SetSelection({from, to});
                    editor_->PressKey(random() % 2 ? VK_BACK : VK_DELETE);
                    break;
            }
            const std::u16string followed = editor_->Text();
            const std::u16string lines = PlainTextOf(BodyRange());
            const size_t start = random() % (followed.size() + 1);
            const HtmlEditor::Range part{start, start + random() % (followed.size() + 1 - start + 1)};
            const std::u16string markup = editor_->HtmlOf(part);
            Doc().NotifyChanged();
            ASSERT_EQ(ToUtf8(editor_->HtmlOf(part)), ToUtf8(markup)) << ToUtf8(html) << " edit " << edit;
            ASSERT_EQ(ToUtf8(editor_->Text()), ToUtf8(followed)) << ToUtf8(html) << " edit " << edit;
            ASSERT_EQ(ToUtf8(PlainTextOf(BodyRange())), ToUtf8(lines)) << ToUtf8(html) << " edit " << edit;
        }
    }
}

TEST_F(HtmlEditorTest, PasteHtmlPutsMarkupInPlaceOfTheRange) {
    SetBody(u"one two");
    ComPtr<IHTMLTxtRange> range = BodyRange();
    VARIANT_BOOL success = VARIANT_FALSE;
    range->findText(BSTR(u"two"), 0, 0, &success);
    ASSERT_EQ(range->pasteHTML(BSTR(u"<B>2</B>")), S_OK);
    EXPECT_EQ(Body(), u"one <B>2</B>");
    BSTR html;
    range->moveEnd(BSTR(u"character"), -1, nullptr);
    BodyRange()->get_htmlText(&html);
    EXPECT_EQ(html.Text(), u"one <B>2</B>");

    // A blank the range ends with goes with the blanks after it that it shows for, as a replacement's does.
    SetBody(u"a flat <B> fee</B>");
    range = BodyRange();
    range->findText(BSTR(u"flat "), 0, 0, &success);
    ASSERT_EQ(range->pasteHTML(BSTR(u"<I>X</I>")), S_OK);
    EXPECT_EQ(Body(), u"a <I>X</I><B>fee</B>");
}

// Text put in place of a range goes in as text, into the range's first text node: the elements around it
// stay, and the range stands after what was put, measured in the document as written.
TEST_F(HtmlEditorTest, PutTextReplacesTheRangesTextAsText) {
    struct Case {
        const char* name;
        std::u16string_view body;
        std::u16string_view wanted;  // empty: the range `span`
        std::u16string_view text;
        std::u16string_view expected;
        std::u16string_view after;  // the body's text after the range
        HtmlEditor::Range span;
    };
    const Case cases[] = {
        {"markup is text",
         u"<P>a</P><P>b</P>",
         u"b",
         u"<P>c</P>",
         u"<P>a</P><P>&lt;P&gt;c&lt;/P&gt;</P>",
         u"",
         {}},
        {"a whole bold run", u"x <B>yy</B> z", u"yy", u"w", u"x <B>w</B> z", u" z", {}},
        {"across a line break", u"a<BR>b c", u"", u"d", u"d c", u" c", {0, 2}},
        {"nothing, at a caret: the text that follows takes it",
         u"<I>a</I>b",
         u"",
         u"c",
         u"<I>ca</I>b",
         u"ab",
         {}},
    };
    for (const Case& c : cases) {
        SetBody(c.body);
        ComPtr<IHTMLTxtRange> range = BodyRange();
        if (c.wanted.empty()) {
            editor_->SetSelection(c.span);
            ComPtr<IDispatch> spanned;
            ASSERT_EQ(editor_->createRange(spanned.Receive()), S_OK);
            range = spanned.As<IHTMLTxtRange>();
        } else {
            VARIANT_BOOL found = VARIANT_FALSE;
            range->findText(BSTR(c.wanted), 0, 0, &found);
            ASSERT_EQ(found, VARIANT_TRUE) << c.name;
        }
        ASSERT_EQ(range->put_text(BSTR(c.text)), S_OK) << c.name;
        EXPECT_EQ(ToUtf8(Body()), ToUtf8(c.expected)) << c.name;
        range->moveEnd(BSTR(u"Textedit"), 1, nullptr);
        BSTR rest;
        range->get_text(&rest);
        EXPECT_EQ(ToUtf8(rest.Text()), ToUtf8(c.after)) << c.name;
    }
}

// The formats of the selection, as a bar shows them: a caret has the formats of the text it types after,
// and those chosen for the next typed text; a selection those all of its text has.
TEST_F(HtmlEditorTest, TheSelectionsFormatsAreThoseOfItsText) {
    SetBody(u"<B>bo<FONT face=\"DejaVu Serif\">ld</FONT></B> <FONT face=\"Not Installed\">plain</FONT>");
    auto state = [this](std::u16string_view command) {
        VARIANT_BOOL on = VARIANT_FALSE;
        EXPECT_EQ(editor_->queryCommandState(BSTR(command), &on), S_OK);
        return on == VARIANT_TRUE;
    };
    auto face = [this] {
        VARIANT value;
        EXPECT_EQ(editor_->queryCommandValue(BSTR(u"FontName"), &value), S_OK);
        return value.vt() == VT_BSTR ? ToUtf8(value.bstrVal().Text()) : std::string("(several)");
    };
    const std::string plain = ToUtf8(PageContainer::ChooseFamily(""));
    editor_->SetSelection({0, 0});
    EXPECT_TRUE(state(u"bold")) << "at the start: the first character";
    EXPECT_EQ(face(), plain);
    editor_->SetSelection({4, 4});
    EXPECT_TRUE(state(u"Bold"));
    EXPECT_EQ(face(), "DejaVu Serif");
    editor_->SetSelection({7, 9});
    EXPECT_EQ(face(), "Not Installed") << "a face that is not installed: the face the markup keeps";
    editor_->SetSelection({4, 10});
    EXPECT_EQ(face(), "(several)") << "text in no face and text in a face of another name";
    editor_->SetSelection({0, 4});
    EXPECT_TRUE(state(u"Bold"));
    EXPECT_EQ(face(), "(several)");
    editor_->SetSelection({2, 6});
    EXPECT_FALSE(state(u"Bold"));
    editor_->SetSelection({8, 8});
    EXPECT_FALSE(state(u"Bold"));
    ASSERT_EQ(editor_->Exec(editcmd::kBold, nullptr), S_OK);
    VARIANT name(BSTR(u"DejaVu Sans Mono"));
    ASSERT_EQ(editor_->Exec(editcmd::kFontName, &name), S_OK);
    EXPECT_TRUE(state(u"Bold")) << "chosen for the next typed text";
    EXPECT_EQ(face(), "DejaVu Sans Mono");
    EXPECT_FALSE(state(u"Italic"));

    VARIANT_BOOL on = VARIANT_TRUE;
    EXPECT_EQ(editor_->queryCommandState(BSTR(u"Strike"), &on), E_INVALIDARG);
    VARIANT value;
    EXPECT_EQ(editor_->queryCommandValue(BSTR(u"FontSize"), &value), E_INVALIDARG);
    SetBody(u"");
    editor_->SetSelection({0, 0});
    EXPECT_FALSE(state(u"Underline"));
    EXPECT_EQ(face(), plain);
}

TEST_F(HtmlEditorTest, EditedHtmlStaysInertAndTheDocumentAnswersTheEditingInterfaces) {
    SetBody(
        u"<SCRIPT>x()</SCRIPT><OBJECT classid=\"clsid:00000000-0000-0000-0000-000000000001\"></OBJECT>"
        u"<B onclick=\"y()\">t</B>");
    Element* object = Doc().Body()->Descendants()[1];
    EXPECT_EQ(object->HostedObject(), nullptr);
    EXPECT_EQ(browser_->Journal().size(), 0u);

    ComPtr<IHTMLDocument4> document4;
    ASSERT_EQ(Doc().QueryInterface(IHTMLDocument4::kIid, reinterpret_cast<void**>(document4.Receive())),
              S_OK);
    VARIANT_BOOL focused = VARIANT_TRUE;
    document4->hasFocus(&focused);
    EXPECT_EQ(focused, VARIANT_FALSE);
    focused_ = true;
    document4->hasFocus(&focused);
    EXPECT_EQ(focused, VARIANT_TRUE);

    // A read-only document keeps its character set.
    EXPECT_EQ(Doc().put_charset(BSTR(u"utf-8")), S_OK);
    editor_->put_designMode(BSTR(u"Off"));
    EXPECT_EQ(Doc().put_charset(BSTR(u"utf-16")), E_ACCESSDENIED);
}

TEST_F(HtmlEditorTest, SavesWithAByteOrderMarkAndLoadsAFile) {
    SetBody(u"<B>caf\u00e9</B>");
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, true, stream.Receive()), S_OK);
    ASSERT_EQ(editor_->Save(stream.Get(), true), S_OK);
    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, 0), S_OK);
    std::string saved(stat.cbSize, '\0');
    stream->Seek(0, 0, nullptr);
    stream->Read(saved.data(), static_cast<uint32_t>(saved.size()), nullptr);
    EXPECT_TRUE(saved.starts_with("\xEF\xBB\xBF<HTML>")) << saved;
    EXPECT_NE(saved.find("<BODY><B>caf\xC3\xA9</B></BODY>"), std::string::npos) << saved;

    testsupport::TempDir dir;
    const auto file = dir / "in.htm";
    std::ofstream(file)
        << "\xEF\xBB\xBF<html><body><p>from <i>file</i></p><script>z()</script></body></html>";
    ASSERT_EQ(editor_->Load(BSTR(FromUtf8(file.string())), 0), S_OK);
    EXPECT_EQ(Body(), u"<P>from <I>file</I></P><SCRIPT>z()</SCRIPT>");
    EXPECT_EQ(editor_->Load(BSTR(FromUtf8((dir / "missing.htm").string())), 0),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// ---- The browser control in its host window ----

class Sink final : public IWebBrowserEvents {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        return AnswerQuery(FindPageInterface<IWebBrowserEvents>(this, iid), this, object);
    }
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override {
        const uint32_t remaining = refs_.Drop();
        if (remaining == 0) delete this;
        return remaining;
    }
    void DocumentComplete() override { ++completed; }
    void SelectionChange() override { ++selectionChanges; }
    int completed = 0;
    int selectionChanges = 0;

private:
    RefCount refs_;
};

class Ambient final : public TypedPageObject<IDispatch> {
public:
    HRESULT Invoke(DISPID dispid, uint16_t, DISPPARAMS&, VARIANT* result) override {
        if (dispid != DISPID_AMBIENT_DLCONTROL) return DISP_E_MEMBERNOTFOUND;
        *result = VARIANT(int32_t{0x7B0});
        return S_OK;
    }
};

class EditingBrowserTest : public uitest::UiTest {
protected:
    static HWND ChildOfClass(HWND parent, std::u16string_view className) {
        for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (GetClassName(child) == className) return child;
        }
        return nullptr;
    }
};

TEST_F(EditingBrowserTest, AHostOverAboutBlankEditsTypedTextAndReportsReadiness) {
    RegisterControlHostClass();
    const HWND parent = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 300, 200});
    const HWND host = CreateWindowEx(0, kControlHostClass, u"about:blank", WS_CHILD | WS_VISIBLE, 0, 0, 200,
                                     100, parent, 212);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(AxHostGetControl(host, unknown.Receive()), S_OK);
    ComPtr<IWebBrowser2> web;
    ASSERT_EQ(unknown->QueryInterface(IWebBrowser2::kIid, reinterpret_cast<void**>(web.Receive())), S_OK);
    auto* control = static_cast<EditingBrowser*>(web.Get());

    ComPtr<IUnknown> hostUnknown;
    ASSERT_EQ(AxHostGetHost(host, hostUnknown.Receive()), S_OK);
    ComPtr<IAxWinAmbientDispatchEx> ambient;
    ASSERT_EQ(hostUnknown->QueryInterface(IAxWinAmbientDispatchEx::kIid,
                                          reinterpret_cast<void**>(ambient.Receive())),
              S_OK);
    ambient->SetAmbientDispatch(MakePageObject<Ambient>().Get());
    ComPtr<IOleControl> oleControl;
    ASSERT_EQ(web->QueryInterface(IOleControl::kIid, reinterpret_cast<void**>(oleControl.Receive())), S_OK);
    oleControl->OnAmbientPropertyChange(DISPID_AMBIENT_DLCONTROL);
    EXPECT_EQ(control->DownloadControl(), 0x7B0);

    const ComPtr<Sink> sink = MakePageObject<Sink>();
    ComPtr<IWebBrowserEventSource> source;
    ASSERT_EQ(web->QueryInterface(IWebBrowserEventSource::kIid, reinterpret_cast<void**>(source.Receive())),
              S_OK);
    DWORD cookie = 0;
    source->Advise(sink.Get(), &cookie);
    EXPECT_EQ(sink->completed, 0);  // not before the loop comes round
    driver_.PumpUntilIdle();
    EXPECT_EQ(sink->completed, 1);

    const HWND embedding = ChildOfClass(host, u"Shell Embedding");
    const HWND view = ChildOfClass(embedding, u"Shell DocObject View");
    const HWND server = ChildOfClass(view, u"Internet Explorer_Server");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server, control->ServerWindow());

    ComPtr<IDispatch> document;
    ASSERT_EQ(web->get_Document(document.Receive()), S_OK);
    ComPtr<IHTMLDocumentEditing> editing;
    ASSERT_EQ(
        document->QueryInterface(IHTMLDocumentEditing::kIid, reinterpret_cast<void**>(editing.Receive())),
        S_OK);
    SetFocus(host);  // the host hands the focus to the window that takes the keys
    EXPECT_EQ(GetFocus(), server);
    driver_.Type(u"no");  // not in design mode yet
    driver_.PumpUntilIdle();
    editing->put_designMode(BSTR(u"On"));
    sink->selectionChanges = 0;
    driver_.Type(u"hey");
    driver_.PressKey(VK_BACK);
    EXPECT_EQ(sink->selectionChanges, 0) << "not inside the edits";
    driver_.PumpUntilIdle();
    EXPECT_EQ(sink->selectionChanges, 1) << "once for the edits the loop came round after";
    ComPtr<IHTMLDocument2> document2;
    document->QueryInterface(IHTMLDocument2::kIid, reinterpret_cast<void**>(document2.Receive()));
    ComPtr<IHTMLElement> body;
    document2->get_body(body.Receive());
    BSTR html;
    body->get_innerHTML(&html);
    EXPECT_EQ(html.Text(), u"he");

    ComPtr<IOleCommandTarget> target;
    ASSERT_EQ(web->QueryInterface(IOleCommandTarget::kIid, reinterpret_cast<void**>(target.Receive())), S_OK);
    EXPECT_EQ(target->Exec(nullptr, editcmd::kBold, 0, nullptr, nullptr), MakeHResult(0x80040104));
    DestroyWindow(host);
    EXPECT_EQ(target->Exec(&CGID_MSHTML, editcmd::kBold, 0, nullptr, nullptr), E_UNEXPECTED);
}

// While the document has the focus in design mode, it shows where the keys go: the caret, a line as high
// as the text that inverts what lies under it, where typed text would go, and the selection in the
// highlight's colours. The selection shows while the focus is anywhere in the control that holds the
// document (its find bar), and goes with the focus.
TEST_F(EditingBrowserTest, AFocusedDocumentShowsItsCaretWhereTypedTextGoesAndItsSelection) {
    RegisterControlHostClass();
    const HWND parent = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 300, 200});
    const HWND host = CreateWindowEx(0, kControlHostClass, u"about:blank", WS_CHILD | WS_VISIBLE, 0, 0, 200,
                                     100, parent, 212);
    const HWND bar = recorder_.Create(WS_CHILD | WS_VISIBLE, parent, {0, 150, 10, 160});
    const HWND elsewhere = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {400, 0, 410, 10});
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(AxHostGetControl(host, unknown.Receive()), S_OK);
    auto* control = static_cast<EditingBrowser*>(unknown.As<IWebBrowser2>().Get());
    driver_.PumpUntilIdle();
    HtmlEditor& editor = control->Editor();
    ASSERT_EQ(editor.put_designMode(BSTR(u"On")), S_OK);
    const HWND server = control->ServerWindow();
    const auto shot = [&] {
        driver_.PumpUntilIdle();
        InvalidateRect(server, nullptr, true);
        UpdateWindow(server);
        std::optional<Bitmap> pixels = SnapshotWindow(server);
        EXPECT_TRUE(pixels);
        return pixels ? *pixels : Bitmap(1, 1);
    };
    const COLORREF white = RGB(255, 255, 255);
    // The rows of each line of text, from the ink of the document without the focus.
    const auto lines = [&](const Bitmap& pixels) {
        std::vector<std::pair<int, int>> bands;
        for (int y = 0; y < pixels.height(); ++y) {
            bool inked = false;
            for (int x = 0; x < pixels.width() && !inked; ++x)
                inked = pixels.GetPixel(x, y) != white;
            if (inked && (bands.empty() || bands.back().second != y)) bands.emplace_back(y, y);
            if (inked) bands.back().second = y + 1;
        }
        return bands;
    };
    // The words, as runs of inked columns on the rows, left of x.
    const auto wordsBefore = [&](const Bitmap& pixels, std::pair<int, int> rows, int x) {
        int words = 0;
        int blank = 3;
        for (int column = 0; column < x; ++column) {
            bool inked = false;
            for (int y = rows.first; y < rows.second && !inked; ++y)
                inked = pixels.GetPixel(column, y) != white;
            if (inked && blank >= 3) ++words;
            blank = inked ? 0 : blank + 1;
        }
        return words;
    };

    struct Case {
        const char* name;
        std::u16string_view body;
        size_t caret;
        size_t line;      // the caret's line
        int wordsBefore;  // the words left of it on its line
    };
    const Case cases[] = {
        {"at the start", u"<P>a b c</P><P><B>d</B> e</P>", 0, 0, 0},
        {"inside a paragraph", u"<P>a b c</P><P><B>d</B> e</P>", 2, 0, 1},
        {"at a paragraph's end, where typed text goes", u"<P>a b c</P><P><B>d</B> e</P>", 5, 0, 3},
        {"after a bold word", u"<P>a b c</P><P><B>d</B> e</P>", 6, 1, 1},
        {"at the end", u"<P>a b c</P><P><B>d</B> e</P>", 8, 1, 2},
        {"after text, before a bold word in the same paragraph", u"<P>a <B>b</B> c</P>", 2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor.GetDocument()->Body()->SetInnerHtml(c.body);
        editor.SetSelection({c.caret, c.caret});
        SetFocus(elsewhere);
        const Bitmap plain = shot();
        SetFocus(server);
        const Bitmap focused = shot();
        const std::vector<std::pair<int, int>> bands = lines(plain);
        ASSERT_GT(bands.size(), c.line);
        // The caret: the one column that changed, over its line's text.
        std::optional<int> column;
        int top = focused.height();
        int bottom = 0;
        for (int x = 0; x < plain.width(); ++x) {
            for (int y = 0; y < plain.height(); ++y) {
                if (plain.GetPixel(x, y) == focused.GetPixel(x, y)) continue;
                EXPECT_TRUE(!column || *column == x) << "a second column at " << x;
                column = x;
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
        }
        ASSERT_TRUE(column) << "no caret";
        const auto [first, last] = bands[c.line];
        EXPECT_LE(top, first);
        EXPECT_GE(bottom, last);
        EXPECT_LT(bottom - top, 2 * (last - first)) << "one line high";
        EXPECT_EQ(wordsBefore(plain, bands[c.line], *column), c.wordsBefore);
    }

    // An empty document: the caret at its start.
    editor.GetDocument()->Body()->SetInnerHtml(u"");
    SetFocus(server);
    const Bitmap empty = shot();
    int inked = 0;
    for (int y = 0; y < empty.height(); ++y)
        inked += empty.GetPixel(8, y) != white ? 1 : 0;
    EXPECT_GT(inked, 8) << "a caret a line high at the body's margin";

    // A selection over two paragraphs: its text in the highlight's colours on both lines, while focused.
    editor.GetDocument()->Body()->SetInnerHtml(u"<P>a b c</P><P><B>d</B> e</P>");
    editor.SetSelection({2, 6});
    const auto highlighted = [&](const Bitmap& pixels, std::pair<int, int> rows) {
        int count = 0;
        for (int y = rows.first; y < rows.second; ++y)
            for (int x = 0; x < pixels.width(); ++x)
                count += pixels.GetPixel(x, y) == GetSysColor(COLOR_HIGHLIGHT) ? 1 : 0;
        return count;
    };
    SetFocus(server);
    const Bitmap selected = shot();
    SetFocus(bar);
    const Bitmap inBar = shot();
    SetFocus(elsewhere);
    const Bitmap unfocused = shot();
    const std::vector<std::pair<int, int>> bands = lines(unfocused);
    ASSERT_EQ(bands.size(), 2u);
    for (const auto& band : bands) {
        EXPECT_GT(highlighted(selected, band), 0);
        EXPECT_EQ(highlighted(inBar, band), highlighted(selected, band));
        EXPECT_EQ(highlighted(unfocused, band), 0);
    }
    // Lines that line breaks cut in one paragraph, two breaks leaving an empty line between: a selection
    // over them shows each line in the highlight's colours.
    editor.GetDocument()->Body()->SetInnerHtml(u"<P>a b<BR>c d<BR><BR>e</P>");
    editor.SetSelection({0, editor.TextLength()});
    SetFocus(server);
    const Bitmap lineSelection = shot();
    SetFocus(elsewhere);
    const std::vector<std::pair<int, int>> lineBands = lines(shot());
    ASSERT_EQ(lineBands.size(), 3u);
    EXPECT_GT(lineBands[2].first - lineBands[1].first, lineBands[1].first - lineBands[0].first);
    for (const auto& band : lineBands)
        EXPECT_GT(highlighted(lineSelection, band), 0);
    // No caret while the bar has the focus.
    editor.SetSelection({2, 2});
    SetFocus(bar);
    const Bitmap barCaret = shot();
    SetFocus(elsewhere);
    const Bitmap noCaret = shot();
    int changed = 0;
    for (int y = 0; y < noCaret.height(); ++y)
        for (int x = 0; x < noCaret.width(); ++x)
            changed += barCaret.GetPixel(x, y) != noCaret.GetPixel(x, y) ? 1 : 0;
    EXPECT_EQ(changed, 0);
}

// Every control host of the process is of the one class: a host over anything but "about:blank" creates
// no browser and keeps the control window put into it (a list's cell editor) filling its client area.
TEST_F(EditingBrowserTest, AnyOtherHostKeepsTheControlWindowPutIntoItFillingIt) {
    RegisterControlHostClass();
    const HWND parent = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 300, 200});
    const HWND host = CreateWindowEx(0, kControlHostClass, u"", WS_CHILD, -2, -2, 3, 3, parent, 2);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(AxHostGetControl(host, unknown.Receive()), E_FAIL);
    const HWND control = CreateWindowEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 3, 3, host, 1);
    MoveWindow(host, 10, 20, 120, 18, true);
    RECT placed;
    ASSERT_TRUE(GetClientRect(control, &placed));
    EXPECT_EQ(placed.right, 120);
    EXPECT_EQ(placed.bottom, 18);
}

}  // namespace
}  // namespace platform
