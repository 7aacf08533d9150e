// Stand-ins for the page objects that register with the application (toolbars, menus, external objects,
// the thread bar), for the test tool's automation object, and for a client object with a script face that
// test tools can walk. Each records what the application asked of it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/axapp.h"
#include "foundation/axobjectbase.h"
#include "foundation/axprops.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxautomation.h"
#include "foundation/typelib/ikxcoobjectinternal.h"
#include "foundation/typelib/ikxmenu.h"
#include "foundation/typelib/ikxtaskpane.h"
#include "foundation/typelib/ikxthreadbar.h"
#include "foundation/typelib/ikxtoolbar.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch_table.h"
#include "support/interface_stubs.h"

namespace apptest {

// The automation side of a registered object: answers the properties it holds, nothing else.
template <typename Derived, typename... Interfaces>
class AutomationFake : public platform::ComObject<Derived, Interfaces..., testsupport::AutomationStub> {
public:
    HRESULT GetProperty(const BSTR& name, const VARIANT&, int16_t, VARIANT* value) override {
        const auto found = properties.find(name.Text());
        if (found == properties.end()) return OLE_E_WRONGCOMPOBJ;
        *value = found->second;
        return S_OK;
    }

    std::map<std::u16string, VARIANT> properties;
};

class FakeToolbar final : public AutomationFake<FakeToolbar, platform::DispatchImpl<IKXToolbar>> {
public:
    static platform::ComPtr<FakeToolbar> Create(std::u16string name);

    HRESULT SetIndex(int16_t value) override {
        if (failSetIndex) return E_FAIL;
        index = value;
        return S_OK;
    }
    HRESULT GetIndex(int16_t* value) override {
        *value = index;
        return S_OK;
    }
    HRESULT GetName(BSTR* value) override {
        *value = BSTR(name);
        return S_OK;
    }
    HRESULT Update() override {
        ++updates;
        if (onUpdate) onUpdate();
        return S_OK;
    }
    HRESULT SetName(const BSTR&) override { return E_NOTIMPL; }
    HRESULT SetHtmlID(const BSTR&) override { return E_NOTIMPL; }
    HRESULT GoToItem(const BSTR&) override { return E_NOTIMPL; }
    HRESULT HandleEvent(int16_t, IDispatch*) override { return E_NOTIMPL; }
    HRESULT Draw(IDispatch*) override { return E_NOTIMPL; }
    HRESULT SetApplication(IDispatch*) override { return E_NOTIMPL; }
    HRESULT RecordEvent(const BSTR&, IKXPropertySet*) override { return E_NOTIMPL; }
    HRESULT IsRecording(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_jsObj(IDispatch**) override { return E_NOTIMPL; }
    HRESULT put_jsObj(IDispatch*) override { return E_NOTIMPL; }
    HRESULT CreatePopupMenu(const VARIANT&, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT AddMenuItems(const BSTR&, IKXPropertySet*) override { return E_NOTIMPL; }
    HRESULT ShowMenu(int16_t, int16_t) override { return E_NOTIMPL; }

    std::u16string name;
    int16_t index = -1;
    bool failSetIndex = false;
    int updates = 0;
    std::function<void()> onUpdate;
};

class FakeMenu final : public AutomationFake<FakeMenu, platform::DispatchImpl<IKXMenu>, IKXAppMenu> {
public:
    // A menu whose automation property "Name" is `name`.
    static platform::ComPtr<FakeMenu> Create(std::u16string name);
    // A menu without the property.
    static platform::ComPtr<FakeMenu> CreateNameless();

    HRESULT ShowAppMenu(int16_t index, int32_t isRTL) override {
        shown.emplace_back(index, isRTL);
        return S_OK;
    }
    HRESULT SetMenuName(const BSTR&, const BSTR&) override { return E_NOTIMPL; }
    HRESULT SetApplication(IDispatch*) override { return E_NOTIMPL; }
    HRESULT RecordEvent(const BSTR&, IKXPropertySet*) override { return E_NOTIMPL; }
    HRESULT IsRecording(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetHtmlID(const BSTR&) override { return E_NOTIMPL; }
    HRESULT get_jsObj(IDispatch**) override { return E_NOTIMPL; }
    HRESULT put_jsObj(IDispatch*) override { return E_NOTIMPL; }
    HRESULT get_img(IDispatch**) override { return E_NOTIMPL; }
    HRESULT put_img(IDispatch*) override { return E_NOTIMPL; }
    HRESULT CreatePopupMenu(const VARIANT&, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT AddMenuItems(const BSTR&, IKXPropertySet*) override { return E_NOTIMPL; }
    HRESULT ShowMenu(int16_t, int16_t) override { return E_NOTIMPL; }

    std::vector<std::pair<int16_t, int32_t>> shown;
};

class FakeExtObject final : public AutomationFake<FakeExtObject, IKXExtObject> {
public:
    // An external object whose automation property "ObjType" is `objectType`.
    static platform::ComPtr<FakeExtObject> Create(int32_t objectType);

    HRESULT ProcessObjectInfo(IKXPropertySet*) override { return S_OK; }
    HRESULT OnIdle() override { return S_OK; }
    HRESULT UpdateExtObjectInfo() override { return S_OK; }
};

class FakeThreadBar final : public AutomationFake<FakeThreadBar, platform::DispatchImpl<IKXThreadBar>> {
public:
    static platform::ComPtr<FakeThreadBar> Create();

    HRESULT AddThreadbarLink(const BSTR&, IDispatch*) override { return E_NOTIMPL; }
    HRESULT RemoveThreadbarLinks() override { return E_NOTIMPL; }
    HRESULT SetApplication(IDispatch*) override { return E_NOTIMPL; }
    HRESULT RecordEvent(IKXPropertySet*) override { return E_NOTIMPL; }
    HRESULT ProcessObjectInfo(IKXPropertySet*) override { return E_NOTIMPL; }
    HRESULT SetDocument(IDispatch*) override { return E_NOTIMPL; }
    HRESULT UpdateThreadBar() override { return E_NOTIMPL; }
};

// The test tool's automation object: records every recorder event with a copy of its arguments.
class RecordingCAS final : public platform::ComObject<RecordingCAS, platform::DispatchImpl<IKXCAS>> {
public:
    struct Event {
        AUTO_REQID id;
        platform::ComPtr<IKXAutomation> object;
        AUTO_OBJECTTYPE type;
        bool hasArgs;
        CKXAxPropertySet args;
        bool argsReadOnly;
    };

    static platform::ComPtr<RecordingCAS> Create();

    HRESULT Reserved() override { return S_OK; }
    HRESULT OnUnload() override {
        ++unloaded;
        return S_OK;
    }
    HRESULT OnRecorderEvent(AUTO_REQID id, IKXAutomation* object, AUTO_OBJECTTYPE type,
                            IKXPropertySet* args) override;

    std::vector<Event> events;
    int unloaded = 0;
    HRESULT answer = S_OK;
};

// A client object whose script face test tools can walk; `withAutomation` false gives a face without
// IKXAutomation.
// The application's state dump: its one row of type "CKXAxApp", with the member rows as children.
CKXAxPropertySet DumpOf(CKXAxApp& app);
// The first member row with that ID, or null.
CKXAxPropertySet* FindRow(CKXAxPropertySet& dump, std::u16string_view id);
// The value of the first member row with that ID; "<no row>" when there is none.
std::u16string RowValue(CKXAxPropertySet& dump, std::u16string_view id);
// The IDs of the member rows, in order.
std::vector<std::u16string> RowIds(CKXAxPropertySet& dump);

class WalkableObject final : public CKXAxObjectBase {
public:
    WalkableObject(IAxObjectBaseHost* app, bool withAutomation)
        : CKXAxObjectBase(app), automation_(withAutomation) {}

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;

private:
    bool automation_;
};

}  // namespace apptest
