/*
 * Hosts a tree control in a window of its own and turns what goes in and comes out of it into
 * plain text and points that tests can compare. Update packs records into one stream for the
 * control; what the control then tells its owner and the application is stored in their vectors in
 * the order of arrival. Dump reads the items straight from the tree window, while the position
 * helpers go through the control and its current item. The constructor sets the application before
 * creating the tree, and the destructor detaches the owner before letting the tree go.
 */
#include "tree_fixture.h"

#include <algorithm>

#include "foundation/axuiproperty.h"
#include "foundation/copropertyset.h"
#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "platform/ui/window.h"

namespace treetest {

HRESULT RecordingOwner::OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                                       VARIANT_BOOL* proceed) {
    // A local copy, so the reference handed to onEvent stays valid even when the handler causes
    // further events and the vector reallocates. Storing it before the handler runs keeps the
    // outer event ahead of the nested ones.
    const TreeEvent fired{event, data.vt() == VT_BSTR ? data.bstrVal().Text() : u"<not text>"};
    events.push_back(fired);
    callbackIds.push_back(callbackId);
    if (onEvent) onEvent(fired);
    *proceed = VARIANT_FALSE;  // the tree does not listen to the answer
    return S_OK;
}

HRESULT RecordingApp::IsRecording(VARIANT_BOOL* value) {
    *value = recording ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// A working property set, not a stub, since FireRecorderEvent reads the "item" value back out of
// it.
HRESULT RecordingApp::NewPropertySet(IKXPropertySet** set) {
    return CKXCoPropertySet::NewCOMPropertySet(set);
}

HRESULT RecordingApp::FireRecorderEvent2(AUTO_REQID request, IKXAutomation*, AUTO_OBJECTTYPE type,
                                         const VARIANT& args) {
    std::u16string joined;
    // The array may come by reference, hence Dereference. Elements are read from index 0 and taken
    // as strings, so "a" and "b" are stored as "a|b"; without an array the text stays empty.
    if (const SAFEARRAY* array = args.Dereference().parray()) {
        for (uint32_t i = 0; i < array->ElementCount(); ++i) {
            VARIANT element;
            array->GetElement({static_cast<int32_t>(i)}, &element);
            if (i > 0) joined += u"|";
            joined += element.bstrVal().Text();
        }
    }
    listRecords.push_back({request, type, joined});
    return S_OK;
}

HRESULT RecordingApp::FireRecorderEvent(AUTO_REQID request, IKXAutomation* object, AUTO_OBJECTTYPE type,
                                        IKXPropertySet* args) {
    std::u16string item = u"-";
    VARIANT_BOOL exists = VARIANT_FALSE;
    // The "-" stays when there is no set, when the lookup fails or when the property is absent.
    // The object pointer is stored without a reference, so it serves for comparing only.
    if (args && SUCCEEDED(args->PropertyExists(BSTR(u"item"), &exists)) && exists == VARIANT_TRUE) {
        BSTR value;
        args->GetProperty(BSTR(u"item"), &value);
        item = value.Text();
    }
    recorded.push_back({request, object, type, item});
    return S_OK;
}

std::u16string Stream(const std::vector<std::u16string>& records, std::u16string_view separator) {
    std::u16string stream;
    for (const std::u16string& record : records) {
        if (!stream.empty()) stream += separator;
        // The length counts UTF-16 units of the record alone, without prefix or separator: "ab"
        // and "c" give "2 ab1 c". Even an empty record adds "0 ", so the test for an empty stream
        // holds only for the first one.
        stream += platform::ToU16(static_cast<int64_t>(record.size())) + u" " + record;
    }
    return stream;
}

TreeFixture::TreeFixture() {
    // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
    EXPECT_EQ(S_OK, platform::CreateComObject(&app_));
    SetAxApp(app_.Get());
    parent_ = platform::CreateWindowEx(0, u"Static", u"host", WS_POPUP | WS_VISIBLE, 0, 0, 300, 400, nullptr);
    EXPECT_EQ(S_OK, platform::CreateComObject(&tree_));
    EXPECT_EQ(S_OK, platform::CreateComObject(&owner_));
    EXPECT_TRUE(tree_->CreateControlWindow(parent_, RECT{0, 0, 300, 400}));
    tree_->SetCallbackInterface(owner_.Get());
}

TreeFixture::~TreeFixture() {
    tree_->ClearCallbackInterface();
    tree_.Reset();
    if (platform::IsWindow(parent_)) platform::DestroyWindow(parent_);
    // Done before the app_ member lets go of its reference, which happens only after this body.
    SetAxApp(nullptr);
}

void TreeFixture::Update(const std::vector<std::u16string>& records, std::u16string_view separator) {
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(S_OK, tree_->UpdateTree(BSTR(Stream(records, separator))));
}

namespace {

// Writes one level and calls itself for the children, also those of a collapsed item. An expanded
// A with children B and a selected C reads "A+(B, C*)".
void DumpLevel(HWND tree, HTREEITEM first, std::u16string& out) {
    for (HTREEITEM item = first; item; item = platform::TreeView_GetNextSibling(tree, item)) {
        if (item != first) out += u", ";
        char16_t text[256] = {};
        TVITEM data;
        data.mask = TVIF_TEXT | TVIF_STATE;
        data.hItem = item;
        data.pszTextOut = text;
        data.cchTextMax = 256;
        data.stateMask = TVIS_EXPANDED | TVIS_SELECTED;
        platform::TreeView_GetItem(tree, &data);
        out += text;
        if (data.state & TVIS_EXPANDED) out += u"+";
        if (data.state & TVIS_SELECTED) out += u"*";
        if (const HTREEITEM child = platform::TreeView_GetChild(tree, item)) {
            out += u"(";
            DumpLevel(tree, child, out);
            out += u")";
        }
    }
}

}  // namespace

std::u16string TreeFixture::Dump() const {
    std::u16string out;
    DumpLevel(TreeWindow(), platform::TreeView_GetRoot(TreeWindow()), out);
    return out;
}

std::u16string TreeFixture::CurrentPosition() const {
    return tree_->GetItemPosition(tree_->GetCurrentItem()).value_or(u"none");
}

// Looks an item up by making it the current one, so the old position has to be restored before
// returning.
HTREEITEM TreeFixture::Item(std::u16string_view position) const {
    const HTREEITEM saved = tree_->GetCurrentItem();
    tree_->PositionOnItem(BSTR(position));
    const HTREEITEM item = tree_->GetCurrentItem();
    // Put the cursor back: the tests look at items without moving it.
    const std::optional<std::u16string> back = tree_->GetItemPosition(saved);
    tree_->PositionOnItem(back ? BSTR(*back) : BSTR());
    return item;
}

POINT TreeFixture::LabelPoint(std::u16string_view position) const {
    RECT text;
    // The last argument asks for the rectangle of the text alone, so the middle lies on the label
    // and not elsewhere in the row.
    EXPECT_TRUE(platform::TreeView_GetItemRect(TreeWindow(), Item(position), &text, true));
    return {(text.left + text.right) / 2, (text.top + text.bottom) / 2};
}

POINT TreeFixture::ButtonPoint(std::u16string_view position) const {
    const POINT label = LabelPoint(position);
    // Each dot in a position is one level down: "2.1" has depth 1, and its button sits in the
    // middle of the second indent step. With an indent of 20 that would be 20 * 2 - 10 = 30.
    const int depth = static_cast<int>(std::count(position.begin(), position.end(), u'.'));
    return {platform::kTreeIndent * (depth + 1) - platform::kTreeIndent / 2, label.y};
}

}  // namespace treetest
