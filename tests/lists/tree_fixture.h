// A tree control in a window of its own, with an owner that records the events it is told (and may answer
// them as an applet does, with an update), an application that records what the recorder and the timer are
// told, a fake clock, the window-system driver and the formula text measurer, so that places are exact.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/typelib/ikxapp.h"
#include "lists/treectrl.h"
#include "platform/base/clock.h"
#include "platform/com/com_object.h"
#include "platform/gdi/text_metrics.h"
#include "support/interface_stubs.h"
#include "support/ui_driver.h"

namespace treetest {

struct TreeEvent {
    EVENTTYPE type;
    std::u16string position;
    friend bool operator==(const TreeEvent&, const TreeEvent&) = default;
};

// The owner, with an automation face of its own (the tree's automation parent).
class RecordingOwner final
    : public platform::ComObject<RecordingOwner, testsupport::ControlUIStub, testsupport::AutomationStub> {
public:
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                           VARIANT_BOOL* proceed) override;

    std::vector<TreeEvent> events;
    std::vector<int16_t> callbackIds;
    // Runs while an event is being handled, as the applet's answer would.
    std::function<void(const TreeEvent&)> onEvent;
};

struct RecorderEvent {
    AUTO_REQID request;
    IKXAutomation* object;
    AUTO_OBJECTTYPE objectType;
    std::u16string item;  // the "item" argument; "-" when there is none
    friend bool operator==(const RecorderEvent&, const RecorderEvent&) = default;
};

class RecordingApp final : public platform::ComObject<RecordingApp, testsupport::AppStub> {
public:
    bool recording = false;
    std::vector<RecorderEvent> recorded;
    std::vector<int16_t> timerNotes;

    HRESULT IsRecording(VARIANT_BOOL* value) override;
    HRESULT NewPropertySet(IKXPropertySet** set) override;
    HRESULT FireRecorderEvent(AUTO_REQID request, IKXAutomation* object, AUTO_OBJECTTYPE type,
                              IKXPropertySet* args) override;
    // The list's records: the request, the object type and the alternating names and values, joined by "|".
    struct ListRecord {
        AUTO_REQID request;
        AUTO_OBJECTTYPE objectType;
        std::u16string args;
        friend bool operator==(const ListRecord&, const ListRecord&) = default;
    };
    std::vector<ListRecord> listRecords;
    HRESULT FireRecorderEvent2(AUTO_REQID request, IKXAutomation* object, AUTO_OBJECTTYPE type,
                               const VARIANT& args) override;
    HRESULT NotifyTimer(int16_t type) override {
        timerNotes.push_back(type);
        return S_OK;
    }
};

class TreeFixture : public ::testing::Test {
protected:
    TreeFixture();
    ~TreeFixture() override;

    // Runs the records as one update stream, each prefixed by its length, separated by `separator`.
    void Update(const std::vector<std::u16string>& records, std::u16string_view separator = u"");
    // The items as text: each item's text, "+" after an expanded one, "*" after one whose selected flag
    // is set, its children in parentheses; siblings separated by ", ".
    std::u16string Dump() const;
    std::u16string CurrentPosition() const;
    HTREEITEM Item(std::u16string_view position) const;
    POINT LabelPoint(std::u16string_view position) const;
    POINT ButtonPoint(std::u16string_view position) const;
    HWND TreeWindow() const { return tree_->GetTreeWindow(); }

    platform::FakeClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    platform::FormulaTextMeasurer measurer_;
    platform::ScopedTextMeasurer scopedMeasurer_{measurer_};
    testsupport::UiDriver driver_{clock_};
    platform::ComPtr<RecordingApp> app_;
    HWND parent_ = nullptr;
    platform::ComPtr<CKXTreeCtrl> tree_;
    platform::ComPtr<RecordingOwner> owner_;
};

// Builds "<length> <record>" runs.
std::u16string Stream(const std::vector<std::u16string>& records, std::u16string_view separator = u"");

}  // namespace treetest
