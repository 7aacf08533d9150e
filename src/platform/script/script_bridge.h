// The bridge between script values and COM. A VARIANT becomes a script value and back: numbers, strings,
// booleans, dates, null and undefined as themselves; a SAFEARRAY as a VB array (an object with toArray(),
// ubound(), lbound(), getItem() and dimensions(), as page script reads the arrays of automation); a COM
// object as a script object that reaches its members by name through IDispatch; a script object as a
// ScriptDispatch, the IDispatch through which the client calls page functions and shadows by name. Objects
// that go back where they came from come out as themselves, and a window of the heap is script's own
// window object.
//
// A COM object stays alive while script can reach its wrapper: the wrapper holds a reference and gives it
// back when the heap drops the wrapper. A ScriptDispatch holds its script object in the heap until the
// client releases it, and goes dead (answering E_UNEXPECTED) when the heap closes.
#pragma once

#include <duktape.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/page/page_object.h"
#include "platform/script/script_heap.h"

namespace platform::script {

// The text of a failure code, as script's errors give it ("Type mismatch").
std::u16string DescribeHResult(HRESULT hr);

// Native functions that script calls keep their C++ work inside the body, which answers how many values it
// left on the stack (0 or 1), or kThrowTop when the value on top is an error to throw: the error is thrown
// once the body's C++ objects are gone. A C++ exception becomes a script Error.
inline constexpr duk_ret_t kThrowTop = -100;

template <typename Body>
duk_ret_t NativeBoundary(duk_context* ctx, Body&& body) {
    ScriptHeap& heap = ScriptHeap::Of(ctx);
    heap.PushContext(ctx);
    duk_ret_t result = 0;
    bool cppFailure = false;
    try {
        result = body();
    } catch (...) {
        cppFailure = true;
    }
    heap.PopContext();
    if (cppFailure) return DUK_RET_ERROR;
    if (result == kThrowTop) return duk_throw(ctx);
    return result;
}

// In a proxy trap (target at index 0, key at 1, value at 2): sets the key on the target itself, or answers
// whether the target itself has it. Both run protected: false when script threw, with the error on top
// of the stack for the trap to throw (kThrowTop).
bool PutOnTarget(ScriptHeap& heap, duk_context* ctx);
bool TargetHas(ScriptHeap& heap, duk_context* ctx, bool& found);

// Pushes the value as a script value. Throws (inside Protect).
void PushVariant(ScriptHeap& heap, duk_context* ctx, const VARIANT& value);
// Reads the script value at the index. Throws (inside Protect).
void ReadVariant(ScriptHeap& heap, duk_context* ctx, duk_idx_t index, VARIANT& out);
// Pushes the text as a script string. Throws (inside Protect).
void PushText(duk_context* ctx, std::u16string_view text);
// The text of the string at the index (empty for any other value).
std::u16string ReadText(duk_context* ctx, duk_idx_t index);
// The name of a property key at the index: a string, or a number (script passes array indices as numbers);
// false for a symbol or when the key cannot be read.
bool ReadKeyName(ScriptHeap& heap, duk_context* ctx, duk_idx_t index, std::u16string& name);
// Leaves an Error for a failed COM call on the stack and answers false: its message names the member and
// the failure, its `number` is the HRESULT and its `description` the failure's text. Safe outside Protect.
bool PushComError(ScriptHeap& heap, duk_context* ctx, std::u16string_view member, HRESULT hr);

// Member access on a COM object as script does it, for the script objects that stand for COM objects and
// for the members of a window's global scope. Each leaves one value on the stack: the result, or an error
// (then the answer is false). Safe outside Protect.
//   GetMember: a property's value; a method comes back as a function that calls it. Missing: undefined.
//   SetMember: writes a property; a name the object lacks is added through IDispatchEx when the object
//              takes expandos (answering true with nothing written otherwise, `added` false).
//   CallMember: calls a method with the arguments at [first, first + count).
bool GetMember(ScriptHeap& heap, duk_context* ctx, IDispatch* object, std::u16string_view name);
bool SetMember(ScriptHeap& heap, duk_context* ctx, IDispatch* object, std::u16string_view name,
               duk_idx_t value, bool* added);
bool CallMember(ScriptHeap& heap, duk_context* ctx, IDispatch* object, DISPID dispid,
                std::u16string_view name, duk_idx_t first, duk_idx_t count);
// Whether the object answers the name.
bool HasMember(IDispatch* object, std::u16string_view name);

// Makes the heap's shared parts of the bridge (the handler of COM objects' script objects, the VB array
// prototype). Throws (inside Protect).
void InstallBridge(duk_context* ctx);

// The identity through which a ScriptDispatch is recognised when it comes back into script.
struct IScriptValue : Interface<IUnknown, "{B6E0A7D2-3C41-4F58-9E2A-71D4C8F05B93}"> {};

// The client's handle on a script object (a function, an array, any object): IDispatch by name, as the
// client calls page functions and shadows. A name the object lacks answers DISP_E_UNKNOWNNAME, which the
// client reads as "no handler"; a script error in a call answers DISP_E_EXCEPTION and is traced.
class ScriptDispatch final : public IDispatchEx, public IScriptValue {
public:
    // A handle on the value held in the heap under `holdId` (which the handle takes over), which the
    // script of `realm` made (ScriptHeap::RealmOf): the client's calls run as that realm's.
    static ComPtr<ScriptDispatch> Create(ScriptHeap& heap, uint32_t holdId, bool callable, uint32_t realm);

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override;
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override;
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override;
    HRESULT GetDispID(std::u16string_view name, uint32_t flags, DISPID* dispid) override;

    // When the handle belongs to the heap: pushes its script object and answers true (throws inside
    // Protect).
    bool PushValue(ScriptHeap& heap, duk_context* ctx) const;
    bool IsCallable() const { return callable_; }
    // The heap has closed: the script object is out of reach.
    void Disconnect();

private:
    ScriptDispatch(ScriptHeap& heap, uint32_t holdId, bool callable, uint32_t realm);
    ~ScriptDispatch();

    DISPID DispidOf(std::u16string_view name);
    // DISPID_NEWENUM of an array: an enumerator over its items, as the client reads a list script answers.
    HRESULT EnumerateArray(ScriptHeap& heap, VARIANT* result);

    RefCount refs_;
    std::weak_ptr<ScriptHeap> heap_;
    ScriptHeap* heapIdentity_;  // compared only, never followed
    uint32_t holdId_;
    uint32_t realm_;
    bool callable_;
    std::vector<std::u16string> names_;  // a name's dispid is its index + 1; DISPID_VALUE calls the object
};

}  // namespace platform::script
