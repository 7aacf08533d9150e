// Runs arbitrary text through the tree control as an update stream from the server. Every record cut from
// it must lie inside the text, and the control must neither crash nor hang, whatever the lengths, commands
// and positions say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_setup.h"
#include "lists/treectrl.h"
#include "platform/base/text.h"
#include "platform/gdi/text_metrics.h"
#include "platform/ui/window.h"

namespace {

// A small window: a few rows show every kind of item, and each input paints it whole.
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
    platform::UpdateWindow(tree.GetTreeWindow());
    int32_t width = 0;
    int32_t height = 0;
    tree.GetDesiredSize(&width, &height);
    tree.DeleteAllItems();
}

}  // namespace

// The control and the font libraries behind its painting are made and warmed up once: the font caches
// filled by the first text drawn live for the process. Layout measures text by the fixed formula: the
// same decisions from the same code, without shaping every label through the font libraries twice.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsetup::SettleFoundation();
    static const platform::FormulaTextMeasurer measurer;
    platform::SetTextMeasurer(&measurer);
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
