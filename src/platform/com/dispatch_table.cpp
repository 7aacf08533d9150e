/*
 * Indexes a fixed list of member descriptions once, then answers name lookups and calls from it.
 * Invoke picks the member by dispid and call kind, puts the arguments into parameter order,
 * converts each to its declared type and hands them to the member's thunk. The index is written
 * only by the constructor; the other methods just read it.
 */
#include "platform/com/dispatch_table.h"

#include <algorithm>
#include <cassert>

#include "platform/base/text.h"

namespace platform {
namespace {

// The value a left-out optional parameter of this type receives.
VARIANT MissingArgument(VARTYPE type) {
    switch (type) {
        case VT_VARIANT:
            return VARIANT::Missing();
        case VT_BSTR:
            return VARIANT(BSTR());
        case VT_I2:
            return VARIANT(int16_t{0});
        case VT_I4:
            return VARIANT(int32_t{0});
        case VT_UI4:
            return VARIANT(uint32_t{0});
        case VT_UI1:
            return VARIANT(uint8_t{0});
        case VT_R8:
            return VARIANT(0.0);
        case VT_BOOL:
            return VARIANT(VARIANT_FALSE);
        default:  // interfaces
            return VARIANT();
    }
}

// Converts one argument to the parameter's type. By-value types are read through any reference
// first, and every failed conversion is reported as DISP_E_TYPEMISMATCH.
HRESULT ConvertArgument(const VARIANT& argument, VARTYPE type, VARIANT* converted) {
    if (type == VT_VARIANT) {
        *converted = argument;  // as given, references included, so that the callee can write through them
        return S_OK;
    }
    const VARIANT& value = argument.Dereference();
    if ((type == VT_DISPATCH || type == VT_UNKNOWN) && (value.vt() == VT_EMPTY || value.vt() == VT_NULL)) {
        converted->Clear();  // a null object
        return S_OK;
    }
    return SUCCEEDED(VariantChangeType(converted, value, type)) ? S_OK : DISP_E_TYPEMISMATCH;
}

}  // namespace

DispatchTable::DispatchTable(std::initializer_list<DispatchMember> members) : members_(members) {
    for (size_t i = 0; i < members_.size(); ++i) {
        const DispatchMember& member = members_[i];
        // Inserting at the lower bound keeps byDispid_ sorted, which the binary search in Find
        // relies on. A property's get and put with the same dispid share one entry.
        auto slot =
            std::lower_bound(byDispid_.begin(), byDispid_.end(), member.dispid,
                             [](const DispidMembers& entry, DISPID dispid) { return entry.dispid < dispid; });
        if (slot == byDispid_.end() || slot->dispid != member.dispid)
            slot = byDispid_.insert(slot, DispidMembers{member.dispid});
        switch (member.kind) {
            case DispatchKind::Method:
                slot->method = i;
                break;
            case DispatchKind::PropertyGet:
                slot->get = i;
                break;
            case DispatchKind::PropertyPut:
                slot->put = i;
                break;
        }
    }
    // A separate pass, because insertions above shift the positions being recorded. Dispids 1 and
    // 5 alone give direct_ six elements, with direct_[1] = 1, direct_[5] = 2 and 0 elsewhere.
    for (size_t i = 0; i < byDispid_.size(); ++i) {
        const DISPID dispid = byDispid_[i].dispid;
        if (dispid < 0 || dispid >= kDirectDispids) continue;
        if (static_cast<size_t>(dispid) >= direct_.size()) direct_.resize(static_cast<size_t>(dispid) + 1);
        direct_[static_cast<size_t>(dispid)] = static_cast<uint32_t>(i + 1);
    }
#ifndef NDEBUG
    for (size_t i = 0; i < members_.size(); ++i) {
        // Invoke subtracts optionalCount from the unsigned parameter count, which would wrap if it
        // were larger.
        assert(members_[i].optionalCount <= members_[i].params.size());
        for (size_t j = 0; j < i; ++j) {
            assert(!(members_[i].dispid == members_[j].dispid && members_[i].kind == members_[j].kind));
        }
    }
#endif
}

HRESULT DispatchTable::GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) const {
    if (names.empty()) return E_INVALIDARG;
    if (!dispids) return E_POINTER;
    // Parameters have no names of their own here, so any name after the member's is unknown.
    for (size_t i = 1; i < names.size(); ++i)
        dispids[i] = DISPID_UNKNOWN;
    dispids[0] = DISPID_UNKNOWN;
    // The first match in declaration order wins, so a get and a put of the same name must share a
    // dispid for both to be reachable by name.
    for (const DispatchMember& member : members_) {
        if (EqualsNoCase(member.name, names[0])) {
            dispids[0] = member.dispid;
            return names.size() == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

const DispatchTable::DispidMembers* DispatchTable::Find(DISPID dispid) const {
    if (dispid >= 0 && dispid < kDirectDispids) {
        const size_t at = static_cast<size_t>(dispid);
        // Every member dispid in this range was entered in direct_, so a miss here is final and
        // needs no search.
        return at < direct_.size() && direct_[at] != 0 ? &byDispid_[direct_[at] - 1] : nullptr;
    }
    const auto slot =
        std::lower_bound(byDispid_.begin(), byDispid_.end(), dispid,
                         [](const DispidMembers& entry, DISPID id) { return entry.dispid < id; });
    return slot == byDispid_.end() || slot->dispid != dispid ? nullptr : &*slot;
}

const DispatchMember* DispatchTable::Select(DISPID dispid, uint16_t flags) const {
    const DispidMembers* slot = Find(dispid);
    if (!slot) return nullptr;
    // A put never falls back to a method or a get. With METHOD | PROPERTYGET a method is preferred
    // and the get is the fallback; METHOD alone does not reach a get.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return MemberAt(slot->put);
    if ((flags & DISPATCH_METHOD) && slot->method != DispidMembers::kNone) return MemberAt(slot->method);
    if (flags & DISPATCH_PROPERTYGET) return MemberAt(slot->get);
    return nullptr;
}

HRESULT DispatchTable::Invoke(IDispatch* self, DISPID dispid, uint16_t flags, DISPPARAMS& params,
                              VARIANT* result) const {
    const DispatchMember* member = Select(dispid, flags);
    if (!member) return DISP_E_MEMBERNOTFOUND;
    // Keeps the subspan below within the arguments.
    if (params.namedArgs.size() > params.args.size()) return E_INVALIDARG;

    // A property put names its value DISPID_PROPERTYPUT; no other named argument is understood.
    const bool namedValue = member->kind == DispatchKind::PropertyPut && params.namedArgs.size() == 1 &&
                            params.namedArgs[0] == DISPID_PROPERTYPUT;
    if (!params.namedArgs.empty() && !namedValue) return DISP_E_NONAMEDARGS;

    const size_t inputs = member->params.size();
    const std::span<const VARIANT> positional = params.args.subspan(params.namedArgs.size());
    const size_t given = positional.size() + (namedValue ? 1 : 0);
    // With three inputs, one of them optional, two or three arguments pass; one fails, since 1 + 1
    // < 3.
    if (given > inputs || given + member->optionalCount < inputs) return DISP_E_BADPARAMCOUNT;

    // The arguments in parameter order; positional ones arrive last first.
    std::vector<const VARIANT*> sources(inputs, nullptr);
    for (size_t i = 0; i < positional.size(); ++i)
        sources[i] = &positional[positional.size() - 1 - i];
    // The value belongs to the last parameter however many positional arguments precede it, so a
    // gap can remain between them. The count check has ensured that there is at least one input.
    if (namedValue) sources[inputs - 1] = &params.args[0];

    std::vector<VARIANT> converted(inputs);
    for (size_t i = 0; i < inputs; ++i) {
        const bool optional = i >= inputs - member->optionalCount;
        const VARIANT* source = sources[i];
        // Reached by a put with such a gap: of three inputs with the last one optional, one
        // positional argument and the value pass the count check but leave the required second
        // input empty.
        if (!source && !optional) return DISP_E_PARAMNOTOPTIONAL;
        // An explicit Missing counts as left out for an optional parameter. VARIANT parameters
        // skip this replacement and receive the caller's argument as it is.
        if (!source || (optional && source->Dereference().IsMissing() && member->params[i] != VT_VARIANT)) {
            converted[i] = MissingArgument(member->params[i]);
            continue;
        }
        const HRESULT hr = ConvertArgument(*source, member->params[i], &converted[i]);
        if (FAILED(hr)) return hr;
    }

    // Cleared only once all arguments are converted, so the earlier error returns leave the
    // caller's result untouched. `converted` outlives the call, as the thunk's holders point into
    // it.
    if (result) result->Clear();
    return member->call(self, converted, result);
}

}  // namespace platform
