// The two interfaces every typed script face and every automation object begins with, as far as the rest of
// the type library refers to them: IKXObjectBase, the error and name methods of a client object's face, and
// IKXAutomation, the walk of test-automation tools. The automation enumerations are only named here.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

enum AUTO_OBJECTTYPE : int32_t;
enum AUTO_REQID : int32_t;

// Dispids 1 to 4; typed face interfaces number their own methods from 11.
struct IKXObjectBase : platform::Interface<IUnknown, "{93674303-179B-4036-A7F5-FC84DF52C64D}"> {
    virtual HRESULT AddErrorMsg(const BSTR& code, const BSTR& parameter, VARIANT_BOOL* added) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT HasErrorMsg(VARIANT_BOOL* hasErrors) = 0;
    virtual HRESULT ProcessError() = 0;
};

// Dispids 1 to 8, in slot order.
struct IKXAutomation : platform::Interface<IUnknown, "{DB8D45CB-381A-4ABB-9E92-BDAD9AD86664}"> {
    virtual HRESULT GetParent(IKXAutomation** parent) = 0;
    virtual HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) = 0;
    virtual HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) = 0;
    virtual HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                                VARIANT* value) = 0;
    virtual HRESULT GetAllProperties(VARIANT* properties) = 0;
    virtual HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) = 0;
    virtual HRESULT GetLastErrorCode(int16_t* code) = 0;
    virtual HRESULT GetLastErrorText(BSTR* text) = 0;
};
