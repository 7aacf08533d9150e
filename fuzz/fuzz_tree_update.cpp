// Runs arbitrary text through the tree control as an update stream from the server. Every record cut from
// it must lie inside the text, and the control must neither crash nor hang, whatever the lengths, commands
// and positions say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lists/treectrl.h"
#include "platform/base/text.h"
#include "platform/ui/window.h"

namespace {

CKXTreeCtrl& Tree() {
    static CKXTreeCtrl* const tree = [] {
        const HWND host =
            platform::CreateWindowEx(0, u"Static", u"host", WS_POPUP | WS_VISIBLE, 0, 0, 300, 400, nullptr);
        platform::ComPtr<CKXTreeCtrl> created;
        if (FAILED(platform::CreateComObject(&created)) ||
            !created->CreateControlWindow(host, RECT{0, 0, 300, 400}))
            std::abort();
        return created.Detach();  // kept for the whole run
    }();
    return *tree;
}

}  // namespace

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
    CKXTreeCtrl& tree = Tree();
    tree.UpdateTree(BSTR(text));
    platform::UpdateWindow(tree.GetTreeWindow());
    int32_t width = 0;
    int32_t height = 0;
    tree.GetDesiredSize(&width, &height);
    tree.DeleteAllItems();
    return 0;
}
