// CKXCoMenu: the COM object behind every popup menu of the client (application, applet and context menus,
// and the toolbars' drop-downs). Its script object decides what the menu shows and hands it a menu
// property set; the object builds the native menu from it, each command item carrying a KXMenuItemData
// record, and shows it. The chosen item reaches the command manager as WM_MENUCOMMAND on the owner window,
// whose hook runs it from the record.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "app/coobjectbase.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxmenu.h"
#include "platform/com/object_safety.h"
#include "platform/gdi/gdi_types.h"
#include "platform/ui/popup_menu.h"

// Answered for the class id, so that native callers can reach the object behind an interface.
struct ICKXCoMenuObject : platform::Interface<IUnknown, "{E80EA6EC-654D-4164-A9BD-DC96C82FB078}"> {};

class CKXCoMenu final
    : public ScriptFace<
          CKXCoMenu, platform::DispatchImpl<IKXMenu>, IKXAutomation, IKXAppMenu, IKXAppletMenu,
          platform::ObjectSafetyImpl<INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA>,
          ICKXCoMenuObject> {
public:
    static HRESULT CreateInstance(const IID& iid, void** object);
    // The object behind `unknown`, or null when it is not a menu of this client.
    static CKXCoMenu* FromUnknown(IUnknown* unknown);

    // ----- IKXMenu -----
    HRESULT SetMenuName(const BSTR& menuType, const BSTR& menuName) override;
    HRESULT SetApplication(IDispatch* application) override;
    HRESULT RecordEvent(const BSTR& operation, IKXPropertySet* input) override;
    HRESULT IsRecording(VARIANT_BOOL* recording) override;
    HRESULT SetHtmlID(const BSTR& htmlId) override;
    HRESULT get_jsObj(IDispatch** menu) override;
    HRESULT put_jsObj(IDispatch* menu) override;
    HRESULT get_img(IDispatch** image) override;
    HRESULT put_img(IDispatch* image) override;
    HRESULT CreatePopupMenu(const VARIANT& backgroundColor, VARIANT_BOOL rtlEnabled) override;
    HRESULT AddMenuItems(const BSTR& menuType, IKXPropertySet* menu) override;
    HRESULT ShowMenu(int16_t x, int16_t y) override;

    // ----- IKXAppMenu, IKXAppletMenu -----
    HRESULT ShowAppMenu(int16_t index, int32_t isRTL) override;
    HRESULT ShowAppletMenu(const BSTR& menuName, int32_t isRTL) override;
    HRESULT ShowContextMenu(int16_t x, int16_t y, const BSTR& menuName, int32_t isRTL) override;
    HRESULT SetParent(IKXAutomation* parent) override;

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

    // The native menu; null when there is none.
    HMENU GetMenuHandle() const { return m_hMenu; }
    HBRUSH GetBackgroundBrush() const { return m_hBkBrush; }

protected:
    void FinalRelease() override;

private:
    // Fills `menu` from the entries of `set`.
    HRESULT FillMenu(HMENU menu, const BSTR& menuType, IKXPropertySet* set, const BSTR& toolbar);
    HRESULT InsertCommandItem(HMENU menu, UINT position, const BSTR& menuType, IKXPropertySet* item);
    // Deletes the records of `menu` and its sub menus; destroys the menu with `destroy`.
    static void DeleteRecords(HMENU menu);
    void DestroyNativeMenu();
    HRESULT GetMenuItemsInfo(const std::u16string& property, VARIANT* value);
    // Calls the menu's page script object, held: the page's handler may give the menu another one. E_FAIL
    // without a script object.
    HRESULT CallScript(std::u16string_view method, std::initializer_list<VARIANT> args,
                       VARIANT* result = nullptr);

    platform::ComPtr<IDispatch> m_spJSObj;
    std::u16string m_strMenuName;
    std::u16string m_strMenuType;
    platform::ComPtr<IDispatch> m_spImg;
    platform::ComPtr<IKXApp> m_spApp;
    platform::ComPtr<IKXAutomation> m_spParent;
    std::u16string m_strHtmlID;
    HMENU m_hMenu = nullptr;
    UINT m_uTrackFlags = 0;
    int16_t m_trackX = 0;
    int16_t m_trackY = 0;
    HRESULT m_trackResult = S_OK;
    bool m_bRTL = false;
    HBRUSH m_hBkBrush = nullptr;
    bool m_bAutomationInProgress = false;
};
