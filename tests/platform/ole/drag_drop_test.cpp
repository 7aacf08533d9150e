/*
 * Runs scripted mouse and key input through DoDragDrop and checks which calls the loop makes on
 * the drop source and the drop targets. The source and the targets append to one shared list of
 * strings, so a single comparison covers the order of calls across objects. A button press on the
 * source window enters the drag loop from inside its message handler, and the final result and
 * effect are stored once that loop returns. Each drag test therefore scripts its input, pumps
 * until idle, and only then reads the list, the result and the effect.
 */
#include "platform/ole/drag_drop.h"

#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/ui/messages.h"
#include "platform/ui/styles.h"
#include "platform/ui/uitest.h"

namespace platform {
namespace {

using Calls = std::vector<std::string>;

// A source that ends the drag as a list does: Escape cancels, letting go of the left button drops.
class LoggingSource final : public ComObject<LoggingSource, IDropSource> {
public:
    explicit LoggingSource(Calls* calls) : calls_(calls) {}
    HRESULT QueryContinueDrag(bool escape, DWORD keys) override {
        calls_->push_back("query" + std::string(escape ? " escape" : "") +
                          ((keys & MK_LBUTTON) ? " left" : ""));
        // Escape is tested before the button: a cancelling user usually still holds the left
        // button, and the line below would then answer S_OK and let the drag go on.
        if (escape) return DRAGDROP_S_CANCEL;
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD effect) override {
        calls_->push_back("feedback " + std::to_string(effect));
        return DRAGDROP_S_USEDEFAULTCURSORS;
    }

private:
    // Borrowed, not owned: the list must outlive this object. The fixture owns it.
    Calls* calls_;
};

class LoggingTarget final : public ComObject<LoggingTarget, IDropTarget> {
public:
    LoggingTarget(Calls* calls, std::string name, DWORD effect)
        : calls_(calls), name_(std::move(name)), effect_(effect) {}
    // The effect is read and written: it arrives holding what the source allows, and the target
    // masks it with its own. With copy and link allowed (1 | 4 = 5), the copy target leaves 5 & 1
    // = 1 and the move target 5 & 2 = 0, the numbers later seen in the "feedback" entries.
    HRESULT DragEnter(IDataObject* data, DWORD, POINT point, DWORD* effect) override {
        Log("enter", point, data);
        *effect &= effect_;
        return S_OK;
    }
    HRESULT DragOver(DWORD, POINT point, DWORD* effect) override {
        Log("over", point, nullptr);
        *effect &= effect_;
        return S_OK;
    }
    HRESULT DragLeave() override {
        calls_->push_back(name_ + " leave");
        return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD keys, POINT point, DWORD* effect) override {
        Log("drop", point, data);
        // The extra entry makes an exact comparison of the list fail if the drop arrives with the
        // button still reported as down.
        if (keys & MK_LBUTTON) calls_->push_back("button still held");
        *effect &= effect_;
        return S_OK;
    }

private:
    // Builds entries such as "copy enter 210,20 data". The point is in screen coordinates, and the
    // suffix shows only that a data object was passed, not which one.
    void Log(const char* what, POINT point, IDataObject* data) {
        calls_->push_back(name_ + " " + what + " " + std::to_string(point.x) + "," + std::to_string(point.y) +
                          (data ? " data" : ""));
    }
    Calls* calls_;
    std::string name_;
    DWORD effect_;
};

// The data object is only handed on by the loop.
class NoData final : public ComObject<NoData, IDataObject> {
public:
    HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, bool) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

// A source window at (0, 0) that starts a drag when the left button goes down on it, and two drop windows:
// a copy target at (200, 0) whose child (no target of its own) covers its left half, and a move target at
// (400, 0).
class DragDropTest : public uitest::UiTest {
protected:
    void SetUp() override {
        source_ = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 100, 100});
        copyTarget_ = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {200, 0, 300, 100});
        // A child's rectangle is relative to its parent, so this one spans 200 to 250 on the
        // screen. It is left unregistered so that a hit on it has to be resolved to the parent's
        // target.
        child_ = recorder_.Create(WS_CHILD | WS_VISIBLE, copyTarget_, {0, 0, 50, 100});
        moveTarget_ = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {400, 0, 500, 100});
        Register(copyTarget_, "copy", DROPEFFECT_COPY);
        Register(moveTarget_, "move", DROPEFFECT_MOVE);
        recorder_.Handle(source_, [this](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_LBUTTONDOWN) return std::nullopt;
            ComPtr<LoggingSource> source;
            ComPtr<NoData> data;
            EXPECT_EQ(CreateComObject(&source, &calls_), S_OK);
            EXPECT_EQ(CreateComObject(&data), S_OK);
            // Blocks until the drag ends, while the two local pointers keep the source and the
            // data alive. Move is left out of the allowed effects, which is why the move target
            // can accept nothing.
            result_ = DoDragDrop(data.Get(), source.Get(), DROPEFFECT_COPY | DROPEFFECT_LINK, &effect_);
            return 0;
        });
    }
    void TearDown() override {
        // The results are ignored because a test may already have revoked a target itself.
        RevokeDragDrop(copyTarget_);
        RevokeDragDrop(moveTarget_);
    }
    void Register(HWND hwnd, std::string name, DWORD effect) {
        // The local pointer goes away on return; from then on the registration's own reference
        // keeps the target alive.
        ComPtr<LoggingTarget> target;
        ASSERT_EQ(CreateComObject(&target, &calls_, std::move(name), effect), S_OK);
        ASSERT_EQ(RegisterDragDrop(hwnd, target.Get()), S_OK);
    }

    HWND source_ = nullptr, copyTarget_ = nullptr, child_ = nullptr, moveTarget_ = nullptr;
    Calls calls_;
    // Neither this nor the effect's starting value is one a test expects, so a drag that never ran
    // cannot pass.
    HRESULT result_ = E_UNEXPECTED;
    DWORD effect_ = 0xFF;
};

TEST_F(DragDropTest, AScriptedDragCallsSourceAndTargetsInOrder) {
    driver_.ButtonDown(source_, {10, 10});
    driver_.MoveMouse(child_, {10, 20});       // over the child: its parent's target
    driver_.MoveMouse(copyTarget_, {60, 20});  // the same target: only moved over
    driver_.MoveMouse(moveTarget_, {10, 10});  // a target that takes no effect the source allows
    driver_.MoveMouse(copyTarget_, {70, 30});
    driver_.ButtonUp(copyTarget_, {70, 30});
    driver_.PumpUntilIdle();

    // Each step asks the source first, then tells the target, then gives feedback. Changing
    // targets sends the leave before the next enter, and coming back to the copy target is a new
    // enter, not an over. The last query has no "left", so the source answers drop and no feedback
    // follows.
    EXPECT_EQ(calls_, (Calls{
                          "query left",
                          "feedback 0",  // where the drag started: no target
                          "query left",
                          "copy enter 210,20 data",
                          "feedback 1",
                          "query left",
                          "copy over 260,20",
                          "feedback 1",
                          "query left",
                          "copy leave",
                          "move enter 410,10 data",
                          "feedback 0",
                          "query left",
                          "move leave",
                          "copy enter 270,30 data",
                          "feedback 1",
                          "query",
                          "copy drop 270,30 data",
                      }));
    EXPECT_EQ(result_, DRAGDROP_S_DROP);
    EXPECT_EQ(effect_, DROPEFFECT_COPY);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(DragDropTest, EscapeCancelsAndLeavesTheTarget) {
    driver_.ButtonDown(source_, {10, 10});
    driver_.MoveMouse(copyTarget_, {10, 10});
    driver_.KeyDown(VK_ESCAPE);
    driver_.MoveMouse(copyTarget_, {20, 10});
    driver_.ButtonUp(copyTarget_, {20, 10});
    driver_.PumpUntilIdle();

    // The move and release scripted after Escape add no entries, since the drag is already over.
    EXPECT_EQ(calls_, (Calls{"query left", "feedback 0", "query left", "copy enter 210,10 data", "feedback 1",
                             "query escape left", "copy leave"}));
    EXPECT_EQ(result_, DRAGDROP_S_CANCEL);
    EXPECT_EQ(effect_, DROPEFFECT_NONE);
}

TEST_F(DragDropTest, ReleasingWhereNothingTakesTheDataDropsNothing) {
    driver_.ButtonDown(source_, {10, 10});
    driver_.MoveMouse(moveTarget_, {10, 10});
    driver_.ButtonUp(moveTarget_, {10, 10});
    driver_.PumpUntilIdle();

    EXPECT_EQ(calls_.back(), "move leave");  // a target offering no allowed effect never sees the drop
    // The source still answered drop, so the result is the same as for a successful one; only the
    // effect of none tells that nothing was taken.
    EXPECT_EQ(result_, DRAGDROP_S_DROP);
    EXPECT_EQ(effect_, DROPEFFECT_NONE);
}

TEST_F(DragDropTest, ADragThatRunsOutOfInputIsCancelled) {
    driver_.ButtonDown(source_, {10, 10});
    driver_.MoveMouse(copyTarget_, {10, 10});
    driver_.PumpUntilIdle();

    // Neither a release nor Escape was scripted, so the loop itself ends the drag once input runs
    // out, and the target under the pointer still gets its leave.
    EXPECT_EQ(calls_.back(), "copy leave");
    EXPECT_EQ(result_, DRAGDROP_S_CANCEL);
    EXPECT_EQ(GetCapture(), nullptr);
    driver_.ButtonUp(copyTarget_, {10, 10});
}

TEST_F(DragDropTest, RegistrationIsOnePerLiveWindow) {
    ComPtr<LoggingTarget> target;
    ASSERT_EQ(CreateComObject(&target, &calls_, "x", DROPEFFECT_COPY), S_OK);
    // SetUp has already registered this window, so even a different target object is refused, and
    // the first one stays until it is revoked below.
    EXPECT_EQ(RegisterDragDrop(copyTarget_, target.Get()), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(RegisterDragDrop(nullptr, target.Get()), DRAGDROP_E_INVALIDHWND);
    EXPECT_EQ(RegisterDragDrop(source_, nullptr), E_INVALIDARG);
    EXPECT_EQ(RevokeDragDrop(source_), DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(RevokeDragDrop(copyTarget_), S_OK);
    EXPECT_EQ(RevokeDragDrop(copyTarget_), DRAGDROP_E_NOTREGISTERED);
    DWORD effect = 0;
    EXPECT_EQ(DoDragDrop(nullptr, nullptr, DROPEFFECT_COPY, &effect), E_INVALIDARG);
}

}  // namespace
}  // namespace platform
