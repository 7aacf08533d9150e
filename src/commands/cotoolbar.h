// CKXCoToolbar: the native face of one toolbar of the page. The toolbar is drawn and run by its script
// object; this object gives it an identity that the application keeps by name and index, forwards native
// calls to it by name, and owns the CKXCoMenu of the toolbar's drop-down menus.
#pragma once

#include <string>

#include "app/coobjectbase.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxmenu.h"
#include "foundation/typelib/ikxtoolbar.h"
#include "platform/com/object_safety.h"

struct ICKXCoToolbarObject : platform::Interface<IUnknown, "{2432C73E-EF58-489F-A1D3-A40701FF1101}"> {};

class CKXCoToolbar final
    : public ScriptFace<
          CKXCoToolbar, platform::DispatchImpl<IKXToolbar>, IKXAutomation,
          platform::ObjectSafetyImpl<INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA>,
          ICKXCoToolbarObject> {
public:
    static HRESULT CreateInstance(const IID& iid, void** object);

    // ----- IKXToolbar -----
    HRESULT SetName(const BSTR& name) override;
    HRESULT SetHtmlID(const BSTR& htmlId) override;
    HRESULT GoToItem(const BSTR& item) override;
    HRESULT SetIndex(int16_t index) override;
    HRESULT GetIndex(int16_t* index) override;
    HRESULT GetName(BSTR* name) override;
    HRESULT Update() override;
    HRESULT HandleEvent(int16_t index, IDispatch* event) override;
    HRESULT Draw(IDispatch* span) override;
    HRESULT SetApplication(IDispatch* application) override;
    HRESULT RecordEvent(const BSTR& operation, IKXPropertySet* input) override;
    HRESULT IsRecording(VARIANT_BOOL* recording) override;
    HRESULT get_jsObj(IDispatch** toolbar) override;
    HRESULT put_jsObj(IDispatch* toolbar) override;
    HRESULT CreatePopupMenu(const VARIANT& backgroundColor, VARIANT_BOOL rtlEnabled) override;
    HRESULT AddMenuItems(const BSTR& menuType, IKXPropertySet* menu) override;
    HRESULT ShowMenu(int16_t x, int16_t y) override;

    // ----- IKXAutomation -----
    HRESULT GetParent(IKXAutomation** parent) override;
    HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) override;
    HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) override;
    HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                        VARIANT* value) override;
    HRESULT GetAllProperties(VARIANT* properties) override;
    HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) override;
    HRESULT GetLastErrorCode(int16_t* code) override;
    HRESULT GetLastErrorText(BSTR* text) override;

    // ----- The base's -----
    HRESULT HasErrorMsg(VARIANT_BOOL* hasErrors) override;
    HRESULT ProcessError() override;

    // The owned drop-down menu object; null before CreatePopupMenu.
    IKXMenu* GetMenu() const { return m_spMenu.Get(); }

protected:
    void FinalRelease() override;

private:
    // Calls a method of the script object; `failure` is reported when there is none or the call fails.
    HRESULT CallScript(std::u16string_view method, std::initializer_list<VARIANT> args,
                       const char16_t* failure);
    HRESULT GetToolbarItemNames(std::u16string_view list, VARIANT* value);

    platform::ComPtr<IDispatch> m_spJSObj;
    platform::ComPtr<IKXApp> m_spApp;
    int16_t m_index = 0;
    std::u16string m_strName;
    std::u16string m_strHtmlID;
    platform::ComPtr<IKXMenu> m_spMenu;
};
