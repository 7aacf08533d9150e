// Find and replace in rich text: Replace All of a word, or of words that go on out of a bold run, in a
// document of n paragraphs, through the text ranges of the document's editor as the field's replace bar
// drives them (a search from where the last replacement ended, the replacement put in as text, the range
// moved on to the end). Its time grows in step with n: the editor keeps the document's text between the steps
// and puts each replacement into the text nodes that hold it, so no step reads or writes the whole document
// again.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/html_editor.h"
#include "platform/page/window.h"

namespace {

void ReplaceAll(benchmark::State& state, const char16_t* wanted, const char16_t* replacement) {
    std::u16string html;
    for (int64_t i = 0; i < state.range(0); ++i)
        html += u"<P>Renewal of the <B>flat</B> fee, as agreed with the client.</P>";
    const std::shared_ptr<platform::Browser> browser = platform::Browser::Create();
    platform::Document& document = *browser->Top().GetDocument();
    const platform::ComPtr<platform::HtmlEditor> editor =
        platform::HtmlEditor::Attach(document, [] { return true; });
    editor->put_designMode(BSTR(u"On"));
    int64_t replaced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        document.Body()->SetInnerHtml(html);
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
void BM_ReplaceAll(benchmark::State& state) { ReplaceAll(state, u"the", u"THE"); }
void BM_ReplaceAllAcrossRuns(benchmark::State& state) { ReplaceAll(state, u"flat fee", u"fee"); }
BENCHMARK(BM_ReplaceAllAcrossRuns)->RangeMultiplier(4)->Range(16, 4096)->Complexity(benchmark::oN);
BENCHMARK(BM_ReplaceAll)->RangeMultiplier(4)->Range(16, 4096)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
