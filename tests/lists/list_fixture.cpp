/*
 * Puts a list grid in its own 500 by 200 window under a recording owner, and turns what that owner
 * hears into values a test can compare. The list calls the owner back; each call is stored in
 * arrival order with its data, and Of, Types and the FiredEvent readers work on that store. Tests
 * call Fill first, which paints and then empties the store, so that only later events count. The
 * point helpers read the list's live layout, so their results hold until it scrolls or resizes.
 */
#include "list_fixture.h"

#include "foundation/typelib/classids.h"
#include "platform/com/safearray.h"
#include "platform/ui/window.h"

namespace listtest {

std::vector<VARIANT> FiredEvent::Elements() const {
    std::vector<VARIANT> elements;
    if (const SAFEARRAY* array = data.parray()) {
        for (uint32_t i = 0; i < array->ElementCount(); ++i) {
            VARIANT element;
            array->GetElement({static_cast<int32_t>(i)}, &element);
            elements.push_back(element);
        }
    } else {
        elements.push_back(data);
    }
    return elements;
}

// Scalar data answers to index 0 alone; an index past the end throws std::out_of_range from at(),
// which gtest reports as a failure.
int32_t FiredEvent::Int(size_t index) const { return Elements().at(index).lVal(); }
std::u16string FiredEvent::Text(size_t index) const {
    return std::u16string(Elements().at(index).bstrVal().Text());
}
bool FiredEvent::Flag(size_t index) const { return Elements().at(index).boolVal() == VARIANT_TRUE; }

HRESULT RecordingOwner::OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t, VARIANT_BOOL* proceed) {
    // Stored before the callback runs, so onEvent finds the event already in the list. The answer
    // is looked up after it, so onEvent can still set the answer to the very event being handled.
    events.push_back({event, data});
    if (onEvent) onEvent(event);
    const auto answer = answers.find(event);
    *proceed = answer == answers.end() ? VARIANT_TRUE : answer->second;
    return S_OK;
}

HRESULT RecordingOwner::StringToFormatted(const VARIANT&, VARIANT* formatted) {
    *formatted = VARIANT(u"from owner");
    return S_OK;
}

std::vector<FiredEvent> RecordingOwner::Of(EVENTTYPE type) const {
    std::vector<FiredEvent> found;
    for (const FiredEvent& event : events)
        if (event.type == type) found.push_back(event);
    return found;
}

std::vector<EVENTTYPE> RecordingOwner::Types() const {
    std::vector<EVENTTYPE> types;
    for (const FiredEvent& event : events)
        types.push_back(event.type);
    return types;
}

HRESULT CreateFieldControl(const IID& iid, void** object) {
    platform::ComPtr<CKXJGenCtrl> control;
    const HRESULT hr = platform::CreateComObject(&control);
    return FAILED(hr) ? hr : control->QueryInterface(iid, object);
}

ListFixture::ListFixture() : fieldControlClass_(CLSID_KXJGenCtrl, u"KXJGenCtrl", CreateFieldControl) {
    parent_ = platform::CreateWindowEx(0, u"Static", u"host", WS_POPUP | WS_VISIBLE, 0, 0, width_, height_,
                                       nullptr);
    EXPECT_EQ(S_OK, platform::CreateComObject(&list_));
    EXPECT_EQ(S_OK, platform::CreateComObject(&owner_));
    // Connected before the window is made, so that events raised during creation have an owner to
    // go to.
    list_->SetCallbackInterface(owner_.Get());
    EXPECT_TRUE(list_->CreateControlWindow(parent_, RECT{0, 0, width_, height_}));
}

ListFixture::~ListFixture() {
    if (list_) {
        // The owner is disconnected before the deactivation, so that closing down can't run an
        // onEvent whose captured test locals are already gone.
        list_->ClearCallbackInterface();
        list_->InPlaceDeactivate();
    }
    if (platform::IsWindow(parent_)) platform::DestroyWindow(parent_);
}

void ListFixture::Fill(std::vector<int32_t> widths, int32_t rows) {
    int32_t n = 0;
    for (int32_t width : widths) {
        // One character is added to '1', so the names run from Col1 to Col9: nine columns at most.
        const std::u16string name = u"Col" + std::u16string(1, static_cast<char16_t>(u'1' + n++));
        int32_t col = 0;
        ASSERT_EQ(S_OK, list_->AddColumn(BSTR(name), BSTR(u"text"), 0, BSTR(u"left"), 1, BSTR(u""), 1, width,
                                         BSTR(name), 0, &col));
    }
    // A failed ASSERT leaves only Fill, and the calling test goes on. Rows must exist before the
    // loop below writes their cells, which it addresses from 1.
    ASSERT_EQ(S_OK, list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(rows)));
    for (int32_t r = 1; r <= rows; ++r) {
        list_->SetRowEditable(r, 1);
        for (int32_t c = 1; c <= static_cast<int32_t>(widths.size()); ++c)
            list_->SetCellValue(r, c, BSTR(u"v"), 0, VARIANT(), BSTR(u""));
    }
    Paint();
    owner_->events.clear();
}

void ListFixture::Paint() {
    platform::InvalidateRect(ListWindow(), nullptr, false);
    driver_.PumpUntilIdle();
}

POINT ListFixture::CellPoint(int32_t row, int32_t col) const {
    const KXListColumn& column = list_->Columns().at(static_cast<size_t>(col));
    const KXListRow& r = list_->Rows().at(static_cast<size_t>(row));
    return {column.x + column.width / 2, r.y + r.height / 2};
}

POINT ListFixture::HeadingPoint(int32_t col) const {
    const KXListColumn& column = list_->Columns().at(static_cast<size_t>(col));
    return {column.x + column.width / 2, list_->GetGridTop() + list_->GetHeaderHeight() / 2};
}

POINT ListFixture::ColumnRightEdge(int32_t col) const {
    const KXListColumn& column = list_->Columns().at(static_cast<size_t>(col));
    return {column.x + column.width, list_->GetGridTop() + list_->GetHeaderHeight() / 2};
}

}  // namespace listtest
