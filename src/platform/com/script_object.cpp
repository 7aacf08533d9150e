/*
 * A dispatch object backed by a list of members, each with a value or a function. A caller turns a
 * name into a dispid through GetIDsOfNames or GetDispID and hands the dispid to Invoke. Members
 * are not removed, which keeps dispids valid while the list grows. Two paths fill it: Set and
 * SetFunction charge the account by force, while Ensure and a property put through Invoke can be
 * refused.
 */
#include "platform/com/script_object.h"

namespace platform {

namespace {

// What a member holds besides its value's text: its name and its place.
size_t MemberBytes(std::u16string_view name) { return 64 + TextBytes(name.size()); }

}  // namespace

ComPtr<ScriptObject> ScriptObject::Create(std::shared_ptr<MemoryAccount> account) {
    ComPtr<ScriptObject> object;
    (void)CreateComObject(&object);
    object->held_ = MemoryCharge(std::move(account));
    return object;
}

// The pointer leads into members_, so it holds only until the next member is added.
ScriptObject::Member* ScriptObject::Find(std::u16string_view name) {
    for (Member& member : members_) {
        if (member.name == name) return &member;
    }
    return nullptr;
}

const ScriptObject::Member* ScriptObject::Find(std::u16string_view name) const {
    return const_cast<ScriptObject*>(this)->Find(name);
}

ScriptObject::Member* ScriptObject::Ensure(std::u16string_view name) {
    if (Member* member = Find(name)) return member;
    if (!held_.Take(MemberBytes(name))) return nullptr;
    members_.push_back(Member{std::u16string(name), VARIANT(), nullptr});
    return &members_.back();
}

void ScriptObject::Set(std::u16string_view name, VARIANT value) {
    // What the client sets is its own, not the page's: it is not refused.
    if (!Find(name)) {
        held_.Force(MemberBytes(name));
        members_.push_back(Member{std::u16string(name), VARIANT(), nullptr});
    }
    // Looked up after the push_back, which may have moved the members.
    Member& member = *Find(name);
    // The new text is measured before `value` is moved from, the old one before it is overwritten.
    held_.Force(VariantTextBytes(value));
    held_.Give(VariantTextBytes(member.value));
    member.value = std::move(value);
    member.function = nullptr;
}

void ScriptObject::SetFunction(std::u16string_view name, Function function) {
    // Set has to come first, because it resets the function.
    Set(name, VARIANT());
    Find(name)->function = std::move(function);
}

VARIANT ScriptObject::Get(std::u16string_view name) const {
    const Member* member = Find(name);
    return member ? member->value : VARIANT();
}

bool ScriptObject::Has(std::u16string_view name) const { return Find(name) != nullptr; }

HRESULT ScriptObject::GetTypeInfoCount(uint32_t* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT ScriptObject::GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) {
    if (names.empty()) return E_INVALIDARG;
    if (!dispids) return E_POINTER;
    HRESULT hr = S_OK;
    // Filled before the look-up, so that every name has an answer on failure too.
    for (size_t i = 0; i < names.size(); ++i)
        dispids[i] = DISPID_UNKNOWN;
    const Member* member = Find(names[0]);
    if (!member) return DISP_E_UNKNOWNNAME;
    dispids[0] = static_cast<DISPID>(member - members_.data()) + 1;
    if (names.size() > 1) hr = DISP_E_UNKNOWNNAME;  // script functions take no named arguments
    return hr;
}

HRESULT ScriptObject::GetDispID(std::u16string_view name, uint32_t flags, DISPID* dispid) {
    if (!dispid) return E_POINTER;
    if ((flags & fdexNameEnsure) && !Ensure(name)) return E_OUTOFMEMORY;
    const std::u16string_view names[] = {name};
    return GetIDsOfNames(names, dispid);
}

HRESULT ScriptObject::Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) {
    if (dispid < 1 || static_cast<size_t>(dispid) > members_.size()) return DISP_E_MEMBERNOTFOUND;
    if (result) result->Clear();

    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (params.args.size() != 1) return DISP_E_BADPARAMCOUNT;
        Member& member = members_[static_cast<size_t>(dispid) - 1];
        // A VARIANT passed by reference is followed, so that the member keeps its value and not a
        // pointer to the caller's variable.
        const VARIANT& value = params.args[0].Dereference();
        if (!held_.Replace(VariantTextBytes(member.value), VariantTextBytes(value))) return E_OUTOFMEMORY;
        member.value = value;
        member.function = nullptr;
        return S_OK;
    }
    // Checked only after the put branch, because automation passes a put's value as the named
    // argument DISPID_PROPERTYPUT.
    if (!params.namedArgs.empty()) return DISP_E_NONAMEDARGS;

    // Copies: the function may change this object, which would move the member.
    const Function function = members_[static_cast<size_t>(dispid) - 1].function;
    if (function) {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        // DISPPARAMS lists arguments last to first: f(1, 2) arrives as 2, 1 and is turned round
        // here. Copied BYREF arguments still point to the caller's variables.
        std::vector<VARIANT> args(params.args.rbegin(), params.args.rend());
        return function(args, result);
    }
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (!params.args.empty()) return DISP_E_BADPARAMCOUNT;
    if (result) *result = members_[static_cast<size_t>(dispid) - 1].value;
    return S_OK;
}

}  // namespace platform
