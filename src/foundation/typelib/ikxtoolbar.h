// IKXToolbar: the native face of one toolbar of the page (coclass CKXCoToolbar). The toolbar is drawn and
// run by its script object; the face gives it an identity the application keeps by name and index, and owns
// the native drop-down menu of its items.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"

struct IKXPropertySet;

struct IKXToolbar : platform::Interface<IDispatch, "{EF35038A-B3A5-4739-951F-E6E45DC23146}"> {
    virtual HRESULT SetName(const BSTR& name) = 0;
    virtual HRESULT SetHtmlID(const BSTR& htmlId) = 0;
    virtual HRESULT GoToItem(const BSTR& item) = 0;
    virtual HRESULT SetIndex(int16_t index) = 0;
    virtual HRESULT GetIndex(int16_t* index) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT Update() = 0;
    virtual HRESULT HandleEvent(int16_t index, IDispatch* event) = 0;
    // `span` is the page element that receives the toolbar.
    virtual HRESULT Draw(IDispatch* span) = 0;
    virtual HRESULT SetApplication(IDispatch* application) = 0;
    virtual HRESULT RecordEvent(const BSTR& operation, IKXPropertySet* input) = 0;
    virtual HRESULT IsRecording(VARIANT_BOOL* recording) = 0;
    virtual HRESULT get_jsObj(IDispatch** toolbar) = 0;
    virtual HRESULT put_jsObj(IDispatch* toolbar) = 0;
    // The drop-down menu, as IKXMenu's methods of the same names.
    virtual HRESULT CreatePopupMenu(const VARIANT& backgroundColor, VARIANT_BOOL rtlEnabled) = 0;
    virtual HRESULT AddMenuItems(const BSTR& menuType, IKXPropertySet* menu) = 0;
    virtual HRESULT ShowMenu(int16_t x, int16_t y) = 0;

    static const platform::DispatchTable& TypeInfo();
};
