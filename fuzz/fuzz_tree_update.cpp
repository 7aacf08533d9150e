// Runs arbitrary text through the tree control as an update stream from the server. Every record cut from
// it must lie inside the text, and the control must neither crash nor hang, whatever the lengths, commands
// and positions say.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sanitizer/asan_interface.h>

#include "fuzz_setup.h"
#include "lists/treectrl.h"
#include "platform/base/text.h"
#include "platform/gdi/text_metrics.h"
#include "platform/gdi/text_render.h"
#include "platform/ui/window.h"

namespace {

// A small window: a few rows show every kind of item, and each input that builds a tree paints it whole.
constexpr int kWidth = 120;
constexpr int kHeight = 100;

CKXTreeCtrl& Tree() {
    static CKXTreeCtrl* const tree = [] {
        const HWND host = platform::CreateWindowEx(0, u"Static", u"host", WS_POPUP | WS_VISIBLE, 0, 0, kWidth,
                                                   kHeight, nullptr);
        platform::ComPtr<CKXTreeCtrl> created;
        if (FAILED(platform::CreateComObject(&created)) ||
            !created->CreateControlWindow(host, RECT{0, 0, kWidth, kHeight}))
            std::abort();
        return created.Detach();  // kept for the whole run
    }();
    return *tree;
}

// Applies the stream and lays out and paints what it built, as the control does for the server.
void Run(std::u16string_view text) {
    CKXTreeCtrl& tree = Tree();
    tree.UpdateTree(BSTR(text));
    // Most inputs are cut short before they build anything, and an empty tree painted again over an empty
    // tree draws the same pixels: only the first of a row of such inputs paints.
    static bool paintedEmpty = false;
    const bool empty = platform::TreeView_GetCount(tree.GetTreeWindow()) == 0;
    if (!empty || !paintedEmpty) platform::UpdateWindow(tree.GetTreeWindow());
    paintedEmpty = empty;
    int32_t width = 0;
    int32_t height = 0;
    tree.GetDesiredSize(&width, &height);
    tree.DeleteAllItems();
}

// Glyphs as blocks of the text's colour, each character a column of its width by the formula, from the
// ascent above the baseline down to it, and a line under the underlined character. The control's painting
// places, clips and colours each label as it does on screen; the rasterising by the font libraries is
// theirs to test, and it took most of each input's time. Pixels are written without a bounds check: a
// clip that strays off the bitmap is caught here.
class BlockGlyphPainter final : public platform::GlyphPainter {
public:
    explicit BlockGlyphPainter(const platform::TextMeasurer& measurer) : measurer_(measurer) {}

    void Paint(platform::Bitmap& target, const platform::TextRun& run, const RECT& clip) const override {
        const uint32_t ink = platform::PixelFromColor(run.color);
        const int ascent = measurer_.Metrics(run.font).tmAscent;
        int left = run.left;
        for (size_t i = 0; i < run.text.size(); ++i) {
            const int right = left + measurer_.Width(run.font, run.text.substr(i, 1));
            // Each column keeps a blank pixel at its right, so the characters stay apart.
            Fill(target, RECT{left, run.baseline - ascent, right - 1, run.baseline}, clip, ink);
            if (static_cast<int>(i) == run.underlineIndex)
                Fill(target, RECT{left, run.baseline + 1, right, run.baseline + 2}, clip, ink);
            left = right;
        }
    }

private:
    static void Fill(platform::Bitmap& target, const RECT& box, const RECT& clip, uint32_t ink) {
        const RECT area = platform::IntersectRect(box, clip);
        for (int y = area.top; y < area.bottom; ++y)
            std::fill(target.row(y) + area.left, target.row(y) + area.right, ink);
    }

    const platform::TextMeasurer& measurer_;
};

}  // namespace

// The allocator holds freed blocks back (its quarantine) so that a use after free is caught. Until the
// quarantine is full every new block comes from fresh pages, and on a virtual machine a page fault costs
// as much as an input: the default 256 MB took longer to fill than a smoke run lasts, a fault or more per
// input all the way. 16 MB still holds back what thousands of inputs free, each tree being a few kB.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

// The control is made and warmed up once. Layout measures text by the fixed formula and the glyphs are
// painted as blocks: the same decisions from the same code, without shaping and rasterising every label
// through the font libraries, whose caches and allocations are not what this target tests.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsetup::SettleFoundation();
    static const platform::FormulaTextMeasurer measurer;
    platform::SetTextMeasurer(&measurer);
    static const BlockGlyphPainter painter(measurer);
    platform::SetGlyphPainter(&painter);
    Run(u"12 sr |Accounts12 ad 1 0 |East12 ad 1 0 |West4 dn 1");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text =
        platform::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::u16string_view all(text);
    for (std::u16string_view record : SplitTreeUpdateStream(all)) {
        if (record.empty() || record.data() < all.data() ||
            record.data() + record.size() > all.data() + all.size())
            std::abort();
        if (ParseUpdateRecords(record).size() > 6) std::abort();
    }
    Run(text);
    return 0;
}
