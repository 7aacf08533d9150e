/*
 * Builds the fake page objects, records what the application sends to the test tool, and reads
 * rows out of the application's state dump. The factories create an object and preset the name or
 * property that the application will ask it for. The dump helpers work in two steps: DumpOf takes
 * a copy, and the row functions then search that copy.
 */
#include "face_fakes.h"

#include <gtest/gtest.h>

namespace apptest {

namespace {

// The result code is dropped, and the factories use the pointer at once, so creation has to
// succeed.
template <typename T>
platform::ComPtr<T> New() {
    platform::ComPtr<T> object;
    (void)platform::CreateComObject(&object);
    return object;
}

// A script face that only binds; `Automation` adds the walk of test tools.
template <typename... Extra>
class BindingFace final : public AutomationFake<BindingFace<Extra...>, IKXCoObjectInternal, Extra...> {
public:
    HRESULT Init(CKXAxObjectBase*, IAxObjectBaseHost*) override { return S_OK; }
    HRESULT Detach() override { return S_OK; }
    HRESULT AddChild(AUTO_OBJECTTYPE, const BSTR&, IDispatch*) override { return S_OK; }
    HRESULT RemoveChild(AUTO_OBJECTTYPE, const BSTR&) override { return S_OK; }
};

// Does not derive from AutomationFake, so a query for IKXAutomation finds nothing to walk.
class PlainFace final : public platform::ComObject<PlainFace, IKXCoObjectInternal> {
public:
    HRESULT Init(CKXAxObjectBase*, IAxObjectBaseHost*) override { return S_OK; }
    HRESULT Detach() override { return S_OK; }
    HRESULT AddChild(AUTO_OBJECTTYPE, const BSTR&, IDispatch*) override { return S_OK; }
    HRESULT RemoveChild(AUTO_OBJECTTYPE, const BSTR&) override { return S_OK; }
};

}  // namespace

platform::ComPtr<FakeToolbar> FakeToolbar::Create(std::u16string name) {
    auto toolbar = New<FakeToolbar>();
    toolbar->name = std::move(name);
    return toolbar;
}

platform::ComPtr<FakeMenu> FakeMenu::Create(std::u16string name) {
    auto menu = New<FakeMenu>();
    menu->properties[u"Name"] = VARIANT(BSTR(name));
    return menu;
}

// With no properties set, asking for "Name" fails with OLE_E_WRONGCOMPOBJ.
platform::ComPtr<FakeMenu> FakeMenu::CreateNameless() { return New<FakeMenu>(); }

platform::ComPtr<FakeExtObject> FakeExtObject::Create(int32_t objectType) {
    auto object = New<FakeExtObject>();
    object->properties[u"ObjType"] = VARIANT(objectType);
    return object;
}

platform::ComPtr<FakeThreadBar> FakeThreadBar::Create() { return New<FakeThreadBar>(); }

platform::ComPtr<RecordingCAS> RecordingCAS::Create() { return New<RecordingCAS>(); }

HRESULT RecordingCAS::OnRecorderEvent(AUTO_REQID id, IKXAutomation* object, AUTO_OBJECTTYPE type,
                                      IKXPropertySet* args) {
    Event event{id, platform::ComPtr<IKXAutomation>(object), type, args != nullptr, {}, false};
    if (args) {
        // Copies the arguments before the probe below, so a writable set's "probe" entry never
        // shows up in the recorded event.
        if (const CKXAxPropertySet* data = CKXCoPropertySet::GetDataFromCOM(args)) event.args = *data;
        VARIANT_BOOL ignored = VARIANT_FALSE;
        // Read-only is found by trying to write: a failed SetProperty means the set refuses
        // changes.
        event.argsReadOnly = FAILED(args->SetProperty(BSTR(u"probe"), BSTR(u"1"), &ignored));
    }
    events.push_back(std::move(event));
    // The event is recorded even when the test has set a failing answer.
    return answer;
}

CKXAxPropertySet DumpOf(CKXAxApp& app) {
    CKXAxPropertySet parent;
    CKXAxPropertySet* row = app.DumpState(parent);
    EXPECT_EQ(parent.GetChildCount(), 1);
    EXPECT_EQ(row->GetType(), u"CKXAxApp");
    // The row belongs to the local parent, so it is returned by value.
    return *row;
}

// The result points into the dump and is valid only as long as the dump is. A row without an ID
// never matches, even when the wanted ID is empty.
CKXAxPropertySet* FindRow(CKXAxPropertySet& dump, std::u16string_view id) {
    for (int i = 0; i < dump.GetChildCount(); ++i) {
        CKXAxPropertySet* row = dump.GetChild(i);
        std::u16string rowId;
        if (row->GetProperty(u"ID", rowId) && rowId == id) return row;
    }
    return nullptr;
}

std::u16string RowValue(CKXAxPropertySet& dump, std::u16string_view id) {
    const CKXAxPropertySet* row = FindRow(dump, id);
    return row ? row->GetValue() : u"<no row>";
}

std::vector<std::u16string> RowIds(CKXAxPropertySet& dump) {
    std::vector<std::u16string> ids;
    for (int i = 0; i < dump.GetChildCount(); ++i) {
        std::u16string id;
        // The result is ignored so that a row without an ID still takes a place in the list,
        // keeping positions in step with the rows.
        dump.GetChild(i)->GetProperty(u"ID", id);
        ids.push_back(std::move(id));
    }
    return ids;
}

HRESULT WalkableObject::CreateCOMObject(IKXCoObjectInternal** face) {
    if (automation_) {
        auto walkable = New<BindingFace<>>();
        // The query adds a reference for the caller, so the face survives when the local pointer
        // releases its own.
        return walkable->QueryInterface(IKXCoObjectInternal::kIid, reinterpret_cast<void**>(face));
    }
    auto plain = New<PlainFace>();
    return plain->QueryInterface(IKXCoObjectInternal::kIid, reinterpret_cast<void**>(face));
}

}  // namespace apptest
