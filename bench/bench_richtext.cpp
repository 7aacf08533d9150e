// Find and replace in rich text, and the selection painted over it. Replace All of a word in a document of n
// paragraphs, through the text ranges of the document's editor as the field's replace bar drives them (a
// search from where the last replacement ended, the replacement put in as text, the range moved on to the
// end), for every shape a match takes in the markup: inside one text node, from a bold run into the text
// after it, into a run it empties, over a run it empties, over three runs, and n matches of that last shape
// and of the one over a run in one paragraph, where the emptied runs taken out of the paragraph are many. Its
// time grows in step with n: the editor keeps the document's text between the steps and edits the text nodes
// that hold each match, so no step reads or writes the whole document again. The text is read before the
// pass, as the field's control reads it when it paints the value.
//
// Then the selection of a whole document, painted as the focused control paints it: n lines cut by line
// breaks in one paragraph, and n paragraphs. Both grow in step with n.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/editing_browser.h"
#include "platform/page/element.h"
#include "platform/page/html_editor.h"
#include "platform/page/window.h"
#include "platform/ui/headless.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace {

// Replace All of `wanted` in a body of `open`, n times `each`, and `close`.
void ReplaceAll(benchmark::State& state, std::u16string_view open, std::u16string_view each,
                std::u16string_view close, const char16_t* wanted, const char16_t* replacement) {
    std::u16string html(open);
    for (int64_t i = 0; i < state.range(0); ++i)
        html += each;
    html += close;
    const std::shared_ptr<platform::Browser> browser = platform::Browser::Create();
    platform::Document& document = *browser->Top().GetDocument();
    const platform::ComPtr<platform::HtmlEditor> editor =
        platform::HtmlEditor::Attach(document, [] { return true; });
    editor->put_designMode(BSTR(u"On"));
    int64_t replaced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        document.Body()->SetInnerHtml(html);
        // The field's control reads the shown text from the layout it paints the new value with.
        (void)editor->TextLength();
        state.ResumeTiming();
        platform::ComPtr<IHTMLTxtRange> range;
        editor->createTextRange(range.Receive());
        for (VARIANT_BOOL found = VARIANT_TRUE;;) {
            range->findText(BSTR(wanted), 0, 0, &found);
            if (found != VARIANT_TRUE) break;
            range->select();
            range->put_text(BSTR(replacement));
            range->collapse(VARIANT_FALSE);
            range->moveEnd(BSTR(u"Textedit"), 1, nullptr);
            BSTR bookmark;
            range->getBookmark(&bookmark);
            ++replaced;
        }
    }
    editor->Detach();
    state.SetComplexityN(state.range(0));
    state.counters["replaced"] =
        benchmark::Counter(static_cast<double>(replaced), benchmark::Counter::kAvgIterations);
}

void BM_ReplaceAll(benchmark::State& state) {
    ReplaceAll(state, u"", u"<P>Renewal of the <B>flat</B> fee, as agreed with the client.</P>", u"", u"the",
               u"THE");
}
void BM_ReplaceAllAcrossRuns(benchmark::State& state) {
    ReplaceAll(state, u"", u"<P>Renewal of the <B>flat</B> fee, as agreed with the client.</P>", u"",
               u"flat fee", u"fee");
}
void BM_ReplaceAllIntoARun(benchmark::State& state) {
    ReplaceAll(state, u"", u"<P>Renewal of the ca<B>t</B> fee, as agreed with the client.</P>", u"", u"cat",
               u"dog");
}
void BM_ReplaceAllOverARun(benchmark::State& state) {
    ReplaceAll(state, u"", u"<P>Renewal of the c<B>a</B>t fee, as agreed with the client.</P>", u"", u"cat",
               u"dog");
}
void BM_ReplaceAllOverThreeRuns(benchmark::State& state) {
    ReplaceAll(state, u"", u"<P>Renewal of the <I>c</I><B>a</B><U>t</U> fee, as agreed with the client.</P>",
               u"", u"cat", u"dog");
}
void BM_ReplaceAllInOneParagraph(benchmark::State& state) {
    ReplaceAll(state, u"<P>", u"the <I>c</I><B>a</B><U>t</U> fee, ", u"</P>", u"cat", u"dog");
}
void BM_ReplaceAllOverARunInOneParagraph(benchmark::State& state) {
    ReplaceAll(state, u"<P>", u"the c<B>a</B>t fee, ", u"</P>", u"cat", u"dog");
}
BENCHMARK(BM_ReplaceAll)->RangeMultiplier(4)->Range(16, 4096)->Complexity(benchmark::oN);
BENCHMARK(BM_ReplaceAllAcrossRuns)->RangeMultiplier(4)->Range(16, 4096)->Complexity(benchmark::oN);
BENCHMARK(BM_ReplaceAllIntoARun)->RangeMultiplier(4)->Range(16, 4096)->Complexity(benchmark::oN);
BENCHMARK(BM_ReplaceAllOverARun)->RangeMultiplier(4)->Range(16, 4096)->Complexity(benchmark::oN);
BENCHMARK(BM_ReplaceAllOverThreeRuns)->RangeMultiplier(4)->Range(16, 4096)->Complexity(benchmark::oN);
BENCHMARK(BM_ReplaceAllInOneParagraph)->RangeMultiplier(4)->Range(16, 16384)->Complexity(benchmark::oN);
BENCHMARK(BM_ReplaceAllOverARunInOneParagraph)
    ->RangeMultiplier(4)
    ->Range(16, 16384)
    ->Complexity(benchmark::oN);

// The focused editing control painting a document of `open`, n times `each`, and `close`, all of it
// selected.
void PaintSelection(benchmark::State& state, std::u16string_view open, std::u16string_view each,
                    std::u16string_view close) {
    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend{backend};
    platform::RegisterControlHostClass();
    const HWND parent =
        platform::CreateWindowEx(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr);
    const HWND host = platform::CreateWindowEx(0, platform::kControlHostClass, u"about:blank",
                                               WS_CHILD | WS_VISIBLE, 0, 0, 640, 480, parent, 212);
    platform::ComPtr<IUnknown> unknown;
    platform::AxHostGetControl(host, unknown.Receive());
    auto* control = static_cast<platform::EditingBrowser*>(unknown.As<IWebBrowser2>().Get());
    if (!control) {
        state.SkipWithError("no control");
        return;
    }
    platform::HtmlEditor& editor = control->Editor();
    editor.put_designMode(BSTR(u"On"));
    std::u16string html(open);
    for (int64_t i = 0; i < state.range(0); ++i)
        html += each;
    html += close;
    editor.GetDocument()->Body()->SetInnerHtml(html);
    editor.SetSelection({0, editor.TextLength()});
    const HWND server = control->ServerWindow();
    platform::SetFocus(server);
    for (auto _ : state) {
        platform::InvalidateRect(server, nullptr, true);
        platform::UpdateWindow(server);
    }
    platform::DestroyWindow(parent);
    state.SetComplexityN(state.range(0));
}

void BM_PaintSelectionOfLines(benchmark::State& state) {
    PaintSelection(state, u"<P>", u"Renewal of the flat fee, as agreed.<BR>", u"</P>");
}
void BM_PaintSelectionOfParagraphs(benchmark::State& state) {
    PaintSelection(state, u"", u"<P>Renewal of the flat fee, as agreed.</P>", u"");
}
BENCHMARK(BM_PaintSelectionOfLines)
    ->RangeMultiplier(4)
    ->Range(16, 1024)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_PaintSelectionOfParagraphs)
    ->RangeMultiplier(4)
    ->Range(16, 1024)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
