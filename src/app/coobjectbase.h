// CKXCoObjectBase: the common base of the script faces, the COM objects through which page script and
// test tools reach client objects. A face holds a plain pointer to its client object, which the client
// object clears (Detach) when it dies; from then on every method reports "Wrapper object is out of scope"
// and answers OLE_E_CANT_BINDTOSOURCE, however long script keeps the face. The base implements the
// methods of IKXObjectBase, the error and child methods of IKXAutomation, and IKXCoObjectInternal, with
// one map of child faces per automation object type.
//
// A face class derives from ScriptFace, which lists the face's interfaces:
//
//     class CKXCoView final
//         : public ScriptFace<CKXCoView, platform::DispatchImpl<IKXViewScript>, IKXView, IKXAutomation> {
//         ...
//     };
//
// Whatever the face does not override of the base's methods answers through every listed interface that
// declares it.
#pragma once

#include <array>

#include "foundation/axobjectbase.h"
#include "foundation/axpropmap.h"
#include "foundation/typelib/ikxautomation.h"
#include "foundation/typelib/ikxcoobjectinternal.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

class CKXCoObjectBase : public IKXCoObjectInternal {
public:
    // The interface under which ComObject answers for this base.
    using ImplementedInterface = IKXCoObjectInternal;

    // ----- IKXCoObjectInternal -----
    HRESULT Init(CKXAxObjectBase* clientObject, IAxObjectBaseHost* application) override;
    HRESULT Detach() override;
    HRESULT AddChild(AUTO_OBJECTTYPE type, const BSTR& name, IDispatch* child) override;
    HRESULT RemoveChild(AUTO_OBJECTTYPE type, const BSTR& name) override;

    // The client object; null before Init and after Detach.
    CKXAxObjectBase* GetAxObject() const { return m_pAxObject; }
    IAxObjectBaseHost* GetParentObject() const { return m_pApp; }
    bool IsDetached() const { return m_pAxObject == nullptr; }

    // ----- The base's methods, in the order of its table -----

    // IKXObjectBase
    virtual HRESULT AddErrorMsg(const BSTR& code, const BSTR& parameter, VARIANT_BOOL* added);
    virtual HRESULT GetName(BSTR* name);
    virtual HRESULT HasErrorMsg(VARIANT_BOOL* hasErrors);
    virtual HRESULT ProcessError();

    // IKXAutomation. The last error is the oldest pending one (new errors go first); its code reads as a
    // number truncated to 16 bits, so "OK" and text codes give 0.
    virtual HRESULT GetLastErrorCode(int16_t* code);
    virtual HRESULT GetLastErrorText(BSTR* text);
    // The child's automation interface (E_NOINTERFACE when it has none); OLE_E_INVALIDRECT for a name not
    // registered; 0x8004000C (reported) for a type outside 0..15.
    virtual HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child);
    // The registered names as an array of strings in the map's order; empty (with a trace line) when the
    // type has no children; E_INVALIDARG for a type outside 0..15.
    virtual HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names);

protected:
    CKXCoObjectBase() = default;
    ~CKXCoObjectBase() override;

private:
    using ChildMap = CKXAxPropertyMap<platform::ComPtr<IDispatch>>;

    // The map of `type`; null when the type is outside 0..15.
    ChildMap* ChildrenOf(AUTO_OBJECTTYPE type);

    IAxObjectBaseHost* m_pApp = nullptr;
    CKXAxObjectBase* m_pAxObject = nullptr;
    std::array<ChildMap, OBJTYPE_NUMTYPES> m_childMaps;
};

// The COM class of a script face: ComObject over the face's interfaces and the base's internal
// interface. Each of the base's methods is overridden here once, so that it answers for every listed
// interface that declares it; a face replaces one by overriding it again.
template <typename Derived, typename... Interfaces>
class ScriptFace : public platform::ComObject<Derived, Interfaces..., CKXCoObjectBase> {
public:
    HRESULT AddErrorMsg(const BSTR& code, const BSTR& parameter, VARIANT_BOOL* added) override {
        return CKXCoObjectBase::AddErrorMsg(code, parameter, added);
    }
    HRESULT GetName(BSTR* name) override { return CKXCoObjectBase::GetName(name); }
    HRESULT HasErrorMsg(VARIANT_BOOL* hasErrors) override { return CKXCoObjectBase::HasErrorMsg(hasErrors); }
    HRESULT ProcessError() override { return CKXCoObjectBase::ProcessError(); }
    HRESULT GetLastErrorCode(int16_t* code) override { return CKXCoObjectBase::GetLastErrorCode(code); }
    HRESULT GetLastErrorText(BSTR* text) override { return CKXCoObjectBase::GetLastErrorText(text); }
    HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) override {
        return CKXCoObjectBase::GetChild(type, name, child);
    }
    HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) override {
        return CKXCoObjectBase::GetChildNames(type, names);
    }
};
