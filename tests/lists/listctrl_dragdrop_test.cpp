// Dragging records out of a list and dropping data on one: two real lists in windows of their own, the
// platform's drag loop over the window system's input, and the list applet's part played by the owners.
#include <cstring>
#include <deque>
#include <functional>

#include "foundation/axprops.h"
#include "foundation/axutil.h"
#include "list_fixture.h"
#include "lists/karveldataobject.h"
#include "platform/base/text.h"
#include "platform/ole/internet_shortcut.h"
#include "platform/ui/headless.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace listtest {
namespace {

using platform::ComPtr;

// Data offered in the formats a test stores in it.
class OfferedData final : public platform::ComObject<OfferedData, CKXDataObject> {
public:
    void Offer(uint32_t format, std::string_view bytes) {
        FORMATETC etc{static_cast<CLIPFORMAT>(format), DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{TYMED_HGLOBAL, platform::GlobalAlloc(GMEM_MOVEABLE, bytes.size())};
        {
            platform::ScopedGlobalLock<char> target(medium.hGlobal);
            std::memcpy(target.data(), bytes.data(), bytes.size());
        }
        EXPECT_EQ(SetData(&etc, &medium, true), S_OK);
    }
};

std::u16string Utf16Of(IDataObject* data, uint32_t format) {
    FORMATETC etc{static_cast<CLIPFORMAT>(format), DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    platform::ScopedStgMedium medium;
    if (data->GetData(&etc, medium.Receive()) != S_OK) return u"<no data>";
    platform::ScopedGlobalLock<char16_t> text(medium.get().hGlobal);
    const std::u16string_view all(text.data(), text.count());
    return std::u16string(all.substr(0, all.find(u'\0')));
}

class ListDragDropTest : public ListFixture {
protected:
    ListDragDropTest() {
        platform::RegisterInternetShortcutClass();
        Fill({100, 100}, 3);
        targetParent_ = platform::CreateWindowEx(0, u"Static", u"drop host", WS_POPUP | WS_VISIBLE, 600, 0,
                                                 400, 200, nullptr);
        EXPECT_EQ(platform::CreateComObject(&target_), S_OK);
        EXPECT_EQ(platform::CreateComObject(&targetOwner_), S_OK);
        target_->SetCallbackInterface(targetOwner_.Get());
        EXPECT_TRUE(target_->CreateControlWindow(targetParent_, RECT{0, 0, 400, 200}));
        int32_t col = 0;
        EXPECT_EQ(target_->AddColumn(BSTR(u"Name"), BSTR(u"text"), 0, BSTR(u"left"), 1, BSTR(u""), 1, 100,
                                     BSTR(u"Name"), 0, &col),
                  S_OK);
        EXPECT_EQ(target_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{3})), S_OK);
        platform::InvalidateRect(target_->GetControlWindow(), nullptr, false);
        driver_.PumpUntilIdle();  // laid out, so that its cells can be made active
        target_->EnableDropTarget(1);
        target_->DoSetDropTypes(BSTR(u"CF_KARVEL,CF_TEXT"));

        // The dragging applet's answer to the list's request for drag data.
        owner_->onEvent = [this](EVENTTYPE event) {
            if (event != EVENT_GETDATAOBJ) return;
            ComPtr<CKXKarvelDataObj> data;
            ASSERT_EQ(platform::CreateComObject(&data), S_OK);
            data->SetKarvelFormat(u"Account List Applet::1-ABC");
            CKXAtlStringArray bookmarks{u"http://crm/start.html?ZORRowId0=1-ABC"};
            std::u16string encoded;
            CKXAxUtil::EncodeStringArray(bookmarks, encoded);
            CKXAxPropertySet set;
            set.SetProperty(u"Bookmarks", encoded);
            set.SetProperty(u"AppletTitle", u"Accounts");
            std::u16string text;
            set.EncodeAsString(text, false);
            data->OnDropBookmarks(text);
            list_->SetDataObject(data->GetUnknown());
            dragEnded_ = true;
        };
        // The receiving applet reads the dropped data while it is told of the drop.
        targetOwner_->onEvent = [this](EVENTTYPE event) {
            if (event != EVENT_DROP) return;
            const FiredEvent& fired = targetOwner_->events.back();
            const std::vector<VARIANT> elements = fired.Elements();
            ASSERT_EQ(elements.size(), 2u);
            ASSERT_EQ(elements[0].vt(), VT_UI4);
            ComPtr<IDataObject> data;
            ASSERT_EQ(platform::QueryInterfaceTo(elements[1].punkVal(), &data), S_OK);
            droppedFormat_ = elements[0].ulVal();
            droppedText_ = Utf16Of(data.Get(), droppedFormat_);
            if (onDrop_) onDrop_();
        };
        backend_.SetDragInputScript([this] {
            if (steps_.empty()) return false;
            steps_.front()();
            steps_.pop_front();
            return true;
        });
    }
    ~ListDragDropTest() override {
        target_->ClearCallbackInterface();
        target_->InPlaceDeactivate();
        platform::DestroyWindow(targetParent_);
    }

    // Presses on a cell of the dragging list and moves 6 pixels to the right, which starts the drag; the
    // steps then come one at a time as the drag loop waits for the user.
    void Drag(std::deque<std::function<void()>> steps) {
        steps_ = std::move(steps);
        const POINT start = CellPoint(1, 0);
        driver_.ButtonDown(ListWindow(), start);
        driver_.MoveMouse(ListWindow(), {start.x + 6, start.y});
        driver_.PumpUntilIdle();
    }
    std::function<void()> MoveOverTarget(POINT point = {50, 60}) {
        return [this, point] { driver_.MoveMouse(target_->GetControlWindow(), point); };
    }
    std::function<void()> ReleaseOverTarget(POINT point = {50, 60}) {
        return [this, point] { driver_.ButtonUp(target_->GetControlWindow(), point); };
    }
    std::vector<EVENTTYPE> SourceEventsAfterDrag() {
        std::vector<EVENTTYPE> types = owner_->Types();
        const auto drag = std::find(types.begin(), types.end(), EVENT_GETDATAOBJ);
        return drag == types.end() ? std::vector<EVENTTYPE>{} : std::vector<EVENTTYPE>(drag, types.end());
    }

    platform::HeadlessBackend backend_;
    platform::ScopedBackend scopedBackend_{backend_};
    HWND targetParent_ = nullptr;
    ComPtr<CKXBriskList> target_;
    ComPtr<RecordingOwner> targetOwner_;
    std::deque<std::function<void()>> steps_;
    bool dragEnded_ = false;
    uint32_t droppedFormat_ = 0;
    std::u16string droppedText_;
    std::function<void()> onDrop_;
};

TEST_F(ListDragDropTest, ARecordDraggedOntoAnotherListArrivesInThePrivateFormat) {
    Drag({MoveOverTarget(), ReleaseOverTarget()});

    EXPECT_TRUE(dragEnded_);
    ASSERT_EQ(targetOwner_->Of(EVENT_DROP).size(), 1u);
    EXPECT_EQ(droppedFormat_, platform::RegisterClipboardFormat(u"CF_KARVEL"));
    EXPECT_EQ(droppedText_, u"Account List Applet::1-ABC");
    // The release that ended the drag is no click on the source, and nothing is left pressed.
    EXPECT_EQ(SourceEventsAfterDrag(), std::vector<EVENTTYPE>{EVENT_GETDATAOBJ});
    EXPECT_EQ(platform::GetCapture(), nullptr);
    EXPECT_EQ(platform::GetForegroundWindow(), targetParent_);
}

TEST_F(ListDragDropTest, EscapeCancelsTheDragAndLeavesNothingPressed) {
    Drag({MoveOverTarget(), [this] { driver_.KeyDown(VK_ESCAPE); }});
    EXPECT_TRUE(dragEnded_);
    // The user lets go only after the drag was cancelled.
    driver_.KeyUp(VK_ESCAPE);
    driver_.ButtonUp(target_->GetControlWindow(), {50, 60});
    driver_.PumpUntilIdle();

    EXPECT_TRUE(targetOwner_->Of(EVENT_DROP).empty());
    // Moving over the source with no button held starts nothing again.
    driver_.MoveMouse(ListWindow(), CellPoint(2, 1));
    driver_.PumpUntilIdle();
    EXPECT_EQ(SourceEventsAfterDrag(), std::vector<EVENTTYPE>{EVENT_GETDATAOBJ});
    EXPECT_EQ(platform::GetCapture(), nullptr);
}

TEST_F(ListDragDropTest, AListThatRefusesDropsIsNotTold) {
    target_->EnableDropTarget(0);
    Drag({MoveOverTarget(), ReleaseOverTarget()});
    EXPECT_TRUE(dragEnded_);
    EXPECT_TRUE(targetOwner_->Of(EVENT_DROP).empty());
}

// A drop does not count as a cell event being fired: a cell move the owner makes meanwhile can still be
// refused by it.
TEST_F(ListDragDropTest, ACellMoveDuringADropCanStillBeRefused) {
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(target_->SetActiveCell(1, 1, 0, &done), S_OK);
    ASSERT_EQ(done, VARIANT_TRUE);
    targetOwner_->answers[EVENT_ONCTRLBLUR] = VARIANT_FALSE;
    onDrop_ = [this] {
        VARIANT_BOOL moved = VARIANT_TRUE;
        target_->SetActiveCell(3, 1, 1, &moved);
    };
    Drag({MoveOverTarget(), ReleaseOverTarget()});

    ASSERT_EQ(targetOwner_->Of(EVENT_DROP).size(), 1u);
    EXPECT_EQ(targetOwner_->Of(EVENT_ONCTRLBLUR).size(), 1u);
    EXPECT_EQ(target_->GetActiveRowIndex(), 0);
}

// The format a drop is read in: the first drop type the data offers, else a file list or virtual files.
TEST_F(ListDragDropTest, TheDropTypesChooseTheFormat) {
    const uint32_t karvel = platform::RegisterClipboardFormat(u"CF_KARVEL");
    const uint32_t descriptorW = platform::RegisterClipboardFormat(u"FileGroupDescriptorW");
    const struct {
        const char16_t* types;
        std::vector<uint32_t> offered;
        uint32_t chosen;  // 0: refused
    } cases[] = {
        {u"CF_KARVEL,CF_TEXT", {CF_TEXT}, CF_TEXT},
        {u"CF_KARVEL,CF_TEXT", {CF_HDROP}, CF_HDROP},
        {u"CF_KARVEL,CF_TEXT", {CF_TEXT, karvel}, karvel},
        {u"CF_KARVEL, cf_text ", {CF_TEXT}, CF_TEXT},
        {u"  CF_TEXT\t", {CF_UNICODETEXT, CF_TEXT}, CF_TEXT},
        {u"CF_UNICODETEXT,,", {CF_UNICODETEXT}, CF_UNICODETEXT},
        {u"", {CF_TEXT}, 0},
        {u"", {descriptorW}, descriptorW},
        {u"CF_TEXT", {karvel}, 0},
    };
    ComPtr<IDropTarget> dropTarget;
    ASSERT_EQ(target_->GetDropTarget(dropTarget.Receive()), S_OK);
    for (const auto& c : cases) {
        ComPtr<OfferedData> data;
        ASSERT_EQ(platform::CreateComObject(&data), S_OK);
        for (const uint32_t format : c.offered)
            data->Offer(format, std::string_view("x\0\0", 3));
        target_->DoSetDropTypes(BSTR(c.types));
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        ASSERT_EQ(dropTarget->DragEnter(data.Get(), MK_LBUTTON, {0, 0}, &effect), S_OK);
        EXPECT_EQ(effect, c.chosen ? DROPEFFECT_COPY : DROPEFFECT_NONE) << platform::ToUtf8(c.types);
        effect = DROPEFFECT_COPY;
        ASSERT_EQ(dropTarget->Drop(data.Get(), 0, {0, 0}, &effect), S_OK);
        const auto drops = targetOwner_->Of(EVENT_DROP);
        if (c.chosen) {
            ASSERT_FALSE(drops.empty());
            EXPECT_EQ(drops.back().Elements()[0].ulVal(), c.chosen) << platform::ToUtf8(c.types);
        }
        targetOwner_->events.clear();
    }
    // The target is the list's own object, but not one its QueryInterface answers.
    ComPtr<IDropTarget> queried;
    EXPECT_EQ(platform::QueryInterfaceTo(target_.Get(), &queried), E_NOINTERFACE);
    ComPtr<IDropSource> source;
    EXPECT_EQ(platform::QueryInterfaceTo(target_.Get(), &source), S_OK);
}

TEST_F(ListDragDropTest, DataThatCannotBeReadIsNotHandedOn) {
    ComPtr<OfferedData> data;
    ASSERT_EQ(platform::CreateComObject(&data), S_OK);
    data->Offer(CF_TEXT, "abc");
    ComPtr<IDropTarget> dropTarget;
    ASSERT_EQ(target_->GetDropTarget(dropTarget.Receive()), S_OK);
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(dropTarget->DragEnter(data.Get(), MK_LBUTTON, {0, 0}, &effect), S_OK);
    // Entered with data it could read, dropped with other data that has none in the chosen format.
    ComPtr<OfferedData> empty;
    ASSERT_EQ(platform::CreateComObject(&empty), S_OK);
    EXPECT_EQ(dropTarget->Drop(empty.Get(), 0, {0, 0}, &effect), DV_E_FORMATETC);
    EXPECT_TRUE(targetOwner_->Of(EVENT_DROP).empty());
}

}  // namespace
}  // namespace listtest
