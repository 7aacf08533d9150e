// A list grid in a window of its own, with an owner that records the events it is told and answers each
// kind as the test says, a fake clock, the window-system driver and the formula text measurer, so that
// layout numbers are exact.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "lists/listctrl.h"
#include "platform/base/clock.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_object.h"
#include "platform/gdi/text_metrics.h"
#include "support/interface_stubs.h"
#include "support/ui_driver.h"

namespace listtest {

struct FiredEvent {
    EVENTTYPE type;
    VARIANT data;
    // The elements of array data, else the data itself.
    std::vector<VARIANT> Elements() const;
    int32_t Int(size_t index) const;
    std::u16string Text(size_t index) const;
    bool Flag(size_t index) const;
};

class RecordingOwner final : public platform::ComObject<RecordingOwner, testsupport::ControlUIStub> {
public:
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                           VARIANT_BOOL* proceed) override;
    HRESULT StringToFormatted(const VARIANT& data, VARIANT* formatted) override;

    std::vector<FiredEvent> events;
    // The answer per kind; VARIANT_TRUE for kinds not named.
    std::map<EVENTTYPE, VARIANT_BOOL> answers;
    // Runs while an event is being handled.
    std::function<void(EVENTTYPE)> onEvent;

    std::vector<FiredEvent> Of(EVENTTYPE type) const;
    std::vector<EVENTTYPE> Types() const;
};

// Makes the field control by its class, as the module's class factory does.
HRESULT CreateFieldControl(const IID& iid, void** object);

class ListFixture : public ::testing::Test {
protected:
    ListFixture();
    ~ListFixture() override;

    // Columns of the given widths named "Col1", ... (left-aligned, sortable, editable text) and `rows` rows.
    void Fill(std::vector<int32_t> widths, int32_t rows);
    // Pumps until the list has painted.
    void Paint();
    POINT CellPoint(int32_t row, int32_t col) const;  // 0-based; the middle of the cell
    POINT HeadingPoint(int32_t col) const;            // the middle of the heading
    POINT ColumnRightEdge(int32_t col) const;         // the resize zone of the heading
    HWND ListWindow() const { return list_->GetControlWindow(); }

    platform::FakeClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    platform::FormulaTextMeasurer measurer_;
    platform::ScopedTextMeasurer scopedMeasurer_{measurer_};
    testsupport::UiDriver driver_{clock_};
    // The list makes its editor by the field control's class id, as the module registers it.
    platform::ScopedClassRegistration fieldControlClass_;
    HWND parent_ = nullptr;
    platform::ComPtr<CKXBriskList> list_;
    platform::ComPtr<RecordingOwner> owner_;
    int width_ = 500;
    int height_ = 200;
};

}  // namespace listtest
