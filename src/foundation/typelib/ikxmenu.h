// The interfaces of a popup menu object (coclass CKXCoMenu): IKXMenu, through which the menu's script object
// prepares and shows the native menu, and the two custom interfaces through which the application shows its
// menu and an applet its menu and context menu.
#pragma once

#include <cstdint>

#include "foundation/typelib/ikxautomation.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"

struct IKXPropertySet;

struct IKXMenu : platform::Interface<IDispatch, "{BF87970E-C7AA-4866-B991-18397A0AD613}"> {
    virtual HRESULT SetMenuName(const BSTR& menuType, const BSTR& menuName) = 0;
    virtual HRESULT SetApplication(IDispatch* application) = 0;
    virtual HRESULT RecordEvent(const BSTR& operation, IKXPropertySet* input) = 0;
    virtual HRESULT IsRecording(VARIANT_BOOL* recording) = 0;
    virtual HRESULT SetHtmlID(const BSTR& htmlId) = 0;
    // The menu's script object.
    virtual HRESULT get_jsObj(IDispatch** menu) = 0;
    virtual HRESULT put_jsObj(IDispatch* menu) = 0;
    // The page element of the menu's button image.
    virtual HRESULT get_img(IDispatch** image) = 0;
    virtual HRESULT put_img(IDispatch* image) = 0;
    // `backgroundColor` is an HTML colour text; `rtlEnabled` may be left out.
    virtual HRESULT CreatePopupMenu(const VARIANT& backgroundColor, VARIANT_BOOL rtlEnabled) = 0;
    virtual HRESULT AddMenuItems(const BSTR& menuType, IKXPropertySet* menu) = 0;
    // At a point in screen coordinates.
    virtual HRESULT ShowMenu(int16_t x, int16_t y) = 0;

    static const platform::DispatchTable& TypeInfo();
};

// Custom, dispid 0xA.
struct IKXAppMenu : platform::Interface<IUnknown, "{43F435F9-E168-4408-A2CE-BA0C8E6F762B}"> {
    virtual HRESULT ShowAppMenu(int16_t index, int32_t isRTL) = 0;
};

// Custom, dispids 0xA to 0xC.
struct IKXAppletMenu : platform::Interface<IUnknown, "{63EAC16E-8D34-4D6C-8B16-788B9317F26D}"> {
    virtual HRESULT ShowAppletMenu(const BSTR& menuName, int32_t isRTL) = 0;
    virtual HRESULT ShowContextMenu(int16_t x, int16_t y, const BSTR& menuName, int32_t isRTL) = 0;
    virtual HRESULT SetParent(IKXAutomation* parent) = 0;
};
