#include "platform/script/script_bridge.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/enum_variant.h"
#include "platform/com/safearray.h"
#include "platform/page/html_dom.h"
#include "platform/page/window.h"
#include "platform/script/cesu8.h"
#include "platform/script/script_window.h"

namespace platform::script {

namespace {

// Hidden properties: the C++ side of a script object that stands for a COM object, a method of one, or a
// VB array. Arrays, so that their reads go through the engine's cache of literal keys (BoxAt).
// DUK_HIDDEN_SYMBOL's texts, written out: an array cannot be initialised by the macro's parentheses.
constexpr char kBoxKey[] = "\377box";
constexpr char kMethodKey[] = "\377method";
constexpr char kArrayKey[] = "\377vbarray";
// On the target of a COM object's script object: the name of the property script read last (ComBox).
constexpr const char* kLastNameKey = DUK_HIDDEN_SYMBOL("lastName");

// The heap's stash: shared parts of the bridge.
constexpr const char* kStashComHandler = "comHandler";
constexpr const char* kStashArrayPrototype = "vbarrayPrototype";
constexpr const char* kStashObjectToString = "objectToString";
constexpr const char* kStashDate = "Date";
constexpr const char* kStashDateParts = "dateParts";

// The date parts, in the order of the Date constructor's arguments.
constexpr const char* kDateGetters[] = {"getFullYear", "getMonth",   "getDate",        "getHours",
                                        "getMinutes",  "getSeconds", "getMilliseconds"};

// Automation dates count days from 30 December 1899; days of the proleptic Gregorian calendar from 1970.
constexpr int64_t kDateEpochDays = -25569;

enum class MemberKind : uint8_t { Unknown, Property, Method };

struct MemberInfo {
    DISPID dispid = DISPID_UNKNOWN;
    MemberKind kind = MemberKind::Unknown;
};

// What stands behind the script object of a COM object: the object, and what script has learnt of its
// members (names are looked up once, and a member that is a method is not asked for as a property again).
struct ComBox {
    ComPtr<IDispatch> dispatch;
    ComPtr<IUnknown> unknown;  // for an object without IDispatch, which script can only hand on
    std::unordered_map<std::u16string, MemberInfo> members;
    // The property script read last, by the engine's own string of its name, which the target keeps alive
    // (kLastNameKey) so that no other string takes its address: a loop that reads it again goes straight
    // to the property, without converting and looking up its name.
    const void* lastName = nullptr;
    DISPID lastDispid = DISPID_UNKNOWN;
    // Whether the target may have properties of its own that script names: a function's, or an expando
    // that script put on it (ComSet). A bare target that never took one has only the bridge's hidden ones,
    // and no prototype, so the get trap need not ask it for a name.
    bool targetHasNames = false;
};

// A method of a COM object, as a function.
struct MethodBox {
    ComPtr<IDispatch> dispatch;
    DISPID dispid = DISPID_UNKNOWN;
    std::u16string name;
};

struct ArrayBox {
    SAFEARRAY array;
};

void PushStash(duk_context* ctx, const char* key) {
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, key);
    duk_remove(ctx, -2);
}

// The box a hidden property holds; null when the value has none. Reads of our own hidden properties run
// no script. The key is one of the constant arrays above: the engine finds its string by the array's
// address instead of hashing and looking up the text on every property a script reads.
template <typename Box, size_t N>
Box* BoxAt(duk_context* ctx, duk_idx_t index, const char (&key)[N]) {
    if (!duk_is_object(ctx, index)) return nullptr;
    duk_get_prop_literal(ctx, index, key);
    void* box = duk_get_pointer(ctx, -1);
    duk_pop(ctx);
    return static_cast<Box*>(box);
}

template <typename Box, size_t N>
duk_ret_t FinalizeBox(duk_context* ctx, const char (&key)[N]) {
    return NativeBoundary(ctx, [&]() -> duk_ret_t {
        Box* box = BoxAt<Box>(ctx, 0, key);
        if (!box) return 0;
        // Cleared first: letting the COM object go may run code that reaches this object again.
        duk_push_pointer(ctx, nullptr);
        duk_put_prop_string(ctx, 0, key);
        ScriptHeap::Of(ctx).ForgetBox(box);
        delete box;
        return 0;
    });
}

duk_ret_t FinalizeComBox(duk_context* ctx) { return FinalizeBox<ComBox>(ctx, kBoxKey); }
duk_ret_t FinalizeMethodBox(duk_context* ctx) { return FinalizeBox<MethodBox>(ctx, kMethodKey); }
duk_ret_t FinalizeArrayBox(duk_context* ctx) { return FinalizeBox<ArrayBox>(ctx, kArrayKey); }

// Gets the object at the index ready for its box: an empty slot (allocated now, so that filling it later
// needs no memory) and the finalizer that deletes the box. Throws.
void PrepareBoxSlot(duk_context* ctx, duk_idx_t index, const char* key, duk_c_function finalizer) {
    index = duk_normalize_index(ctx, index);
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, index, key);
    duk_push_c_function(ctx, finalizer, 2);
    duk_set_finalizer(ctx, index);
}

// Hands the box to the object at the index, which deletes it when the heap drops the object. Throws (inside
// Protect) when that fails; the box is deleted then.
template <typename Box>
void AttachBox(ScriptHeap& heap, duk_context* ctx, duk_idx_t index, const char* key, Box* box) {
    index = duk_normalize_index(ctx, index);
    if (!box) {
        (void)duk_error(ctx, DUK_ERR_RANGE_ERROR, "out of memory");
        return;
    }
    const bool attached = heap.Protect(ctx, [&](duk_context* c) -> duk_ret_t {
        duk_push_pointer(c, box);
        duk_put_prop_string(c, index, key);
        return 0;
    });
    if (!attached) {
        delete box;
        (void)duk_throw(ctx);
        return;
    }
    duk_pop(ctx);
    heap.AdoptBox(
        box, [](void* adopted) { delete static_cast<Box*>(adopted); }, heap.RealmOf(ctx),
        duk_get_heapptr(ctx, index));
}

bool IsArrayIndex(std::u16string_view name) {
    if (name.empty() || name.size() > 9) return false;
    for (char16_t c : name) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

// ---- Dates ----

int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, int64_t& month, int64_t& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year = yearOfEra + era * 400 + (month <= 2);
}

// A date as the script engine makes it: the local time of the automation date's calendar parts (an
// automation date has no time zone, and script reads it as the user's local time). Throws.
void PushDate(duk_context* ctx, double date) {
    // The whole days count from the epoch; the fraction is the time of day even before the epoch.
    const double whole = std::trunc(date);
    const int64_t ms = std::llround(std::fabs(date - whole) * 86400000.0);
    int64_t year = 0;
    int64_t month = 0;
    int64_t day = 0;
    CivilFromDays(static_cast<int64_t>(whole) + kDateEpochDays, year, month, day);
    PushStash(ctx, kStashDate);
    const double parts[] = {static_cast<double>(year),
                            static_cast<double>(month - 1),
                            static_cast<double>(day),
                            static_cast<double>(ms / 3600000),
                            static_cast<double>(ms / 60000 % 60),
                            static_cast<double>(ms / 1000 % 60),
                            static_cast<double>(ms % 1000)};
    for (double part : parts)
        duk_push_number(ctx, part);
    duk_new(ctx, 7);
}

bool IsDate(duk_context* ctx, duk_idx_t index) {
    if (duk_is_function(ctx, index)) return false;
    PushStash(ctx, kStashObjectToString);
    duk_dup(ctx, index);
    duk_call_method(ctx, 0);
    duk_size_t length = 0;
    const char* text = duk_get_lstring(ctx, -1, &length);
    const bool date = text && std::string_view(text, length) == "[object Date]";
    duk_pop(ctx);
    return date;
}

// The automation date of a script date, from its local calendar parts. Throws.
double ReadDate(duk_context* ctx, duk_idx_t index) {
    double parts[7] = {};
    PushStash(ctx, kStashDateParts);
    for (size_t i = 0; i < 7; ++i) {
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
        duk_dup(ctx, index);
        duk_call_method(ctx, 0);
        parts[i] = duk_get_number(ctx, -1);
        duk_pop(ctx);
    }
    duk_pop(ctx);
    if (std::isnan(parts[0])) return 0;
    const int64_t days = DaysFromCivil(static_cast<int64_t>(parts[0]), static_cast<int64_t>(parts[1]) + 1,
                                       static_cast<int64_t>(parts[2])) -
                         kDateEpochDays;
    const double time = (parts[3] * 3600000 + parts[4] * 60000 + parts[5] * 1000 + parts[6]) / 86400000.0;
    return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

// ---- COM objects ----

// Pushes the script object of a COM object: this heap's own script objects and windows come back as
// themselves, any other object as the one script object it has in the calling realm, made the first time.
// Throws. The VARIANT that holds the object keeps it alive meanwhile, so only raw pointers are held here (a
// long jump would skip a release).
void PushObject(ScriptHeap& heap, duk_context* ctx, IDispatch* dispatch, IUnknown* unknown) {
    IUnknown* object = dispatch ? static_cast<IUnknown*>(dispatch) : unknown;
    if (!object) {
        duk_push_null(ctx);
        return;
    }
    ScriptDispatch* script = nullptr;
    Window* window = nullptr;
    IUnknown* identity = nullptr;  // the object's own IUnknown, the same through whichever face it came
    {
        ComPtr<IUnknown> own;
        if (SUCCEEDED(QueryInterfaceTo(object, &own))) identity = own.Get();
        ComPtr<IScriptValue> value;
        if (SUCCEEDED(QueryInterfaceTo(object, &value))) script = static_cast<ScriptDispatch*>(value.Get());
        ComPtr<IHTMLWindow2> asWindow;
        if (SUCCEEDED(QueryInterfaceTo(object, &asWindow))) window = Window::From(asWindow.Get());
        if (!dispatch) {
            ComPtr<IDispatch> asDispatch;
            if (SUCCEEDED(QueryInterfaceTo(object, &asDispatch))) dispatch = asDispatch.Get();
        }
    }
    if (script && script->PushValue(heap, ctx)) return;
    if (window && heap.Owns(*window)) {
        if (const Realm* realm = heap.RealmFor(ctx, *window)) {
            PushWindowObject(ctx, *realm);
            return;
        }
    }
    const uint32_t realm = heap.RealmOf(ctx);
    if (void* kept = identity ? heap.FindWrapper(realm, identity) : nullptr) {
        duk_push_heapptr(ctx, kept);
        return;
    }
    const bool callable = script && script->IsCallable();
    if (callable) {
        // A function of another heap: the object is called, with its proxy's traps for its properties.
        duk_push_c_function(
            ctx,
            [](duk_context* c) -> duk_ret_t {
                return NativeBoundary(c, [c]() -> duk_ret_t {
                    ScriptHeap& h = ScriptHeap::Of(c);
                    duk_push_current_function(c);
                    ComBox* box = BoxAt<ComBox>(c, -1, kBoxKey);
                    duk_pop(c);
                    if (!box || !box->dispatch) return 0;
                    return CallMember(h, c, box->dispatch.Get(), DISPID_VALUE, u"function", 0, duk_get_top(c))
                               ? 1
                               : kThrowTop;
                });
            },
            DUK_VARARGS);
    } else {
        duk_push_bare_object(ctx);
    }
    PrepareBoxSlot(ctx, -1, kBoxKey, &FinalizeComBox);
    duk_dup_top(ctx);
    PushStash(ctx, kStashComHandler);
    duk_push_proxy(ctx, 0);
    // [target proxy]: the box goes to the target, where the traps find it.
    ComBox* box = new (std::nothrow) ComBox;
    if (box) {
        box->dispatch = dispatch;
        if (!dispatch) box->unknown = unknown;
        box->targetHasNames = callable;
    }
    AttachBox(heap, ctx, -2, kBoxKey, box);
    duk_remove(ctx, -2);
    heap.KeepWrapper(realm, identity, duk_get_heapptr(ctx, -1));
}

MemberInfo LookUp(IDispatch* object, ComBox* box, std::u16string_view name) {
    if (box) {
        const auto known = box->members.find(std::u16string(name));
        if (known != box->members.end()) return known->second;
    }
    DISPID dispid = DISPID_UNKNOWN;
    const std::u16string_view names[] = {name};
    if (FAILED(object->GetIDsOfNames(names, &dispid))) return MemberInfo{};
    // Names an object does not know now may come later (an attribute, an expando), so only found ones stay.
    if (box) box->members[std::u16string(name)] = MemberInfo{dispid, MemberKind::Unknown};
    return MemberInfo{dispid, MemberKind::Unknown};
}

void Remember(ComBox* box, std::u16string_view name, MemberKind kind) {
    if (!box) return;
    const auto known = box->members.find(std::u16string(name));
    if (known != box->members.end()) known->second.kind = kind;
}

bool PushResult(ScriptHeap& heap, duk_context* ctx, const VARIANT& value) {
    // A number, a boolean or nothing needs no memory of the engine's: the room a native function is given
    // on the value stack holds it, so it is pushed without the cost of a protected call.
    switch (value.vt()) {
        case VT_EMPTY:
            duk_push_undefined(ctx);
            return true;
        case VT_I2:
            duk_push_int(ctx, value.iVal());
            return true;
        case VT_I4:
            duk_push_int(ctx, value.lVal());
            return true;
        case VT_BOOL:
            duk_push_boolean(ctx, value.boolVal() != VARIANT_FALSE);
            return true;
        default:
            return heap.Protect(ctx, [&](duk_context* c) -> duk_ret_t {
                PushVariant(heap, c, value);
                return 1;
            });
    }
}

duk_ret_t CallMethodFunction(duk_context* ctx) {
    return NativeBoundary(ctx, [ctx]() -> duk_ret_t {
        ScriptHeap& heap = ScriptHeap::Of(ctx);
        duk_push_current_function(ctx);
        MethodBox* box = BoxAt<MethodBox>(ctx, -1, kMethodKey);
        duk_pop(ctx);
        if (!box) return 0;
        const ComPtr<IDispatch> object = box->dispatch;
        const std::u16string name = box->name;
        return CallMember(heap, ctx, object.Get(), box->dispid, name, 0, duk_get_top(ctx)) ? 1 : kThrowTop;
    });
}

// Leaves a function that calls the method on the stack.
bool PushMethod(ScriptHeap& heap, duk_context* ctx, IDispatch* object, DISPID dispid,
                std::u16string_view name) {
    const bool made = heap.Protect(ctx, [](duk_context* c) -> duk_ret_t {
        duk_push_c_function(c, &CallMethodFunction, DUK_VARARGS);
        PrepareBoxSlot(c, -1, kMethodKey, &FinalizeMethodBox);
        return 1;
    });
    if (!made) return false;
    MethodBox* box = new (std::nothrow) MethodBox;
    if (box) *box = MethodBox{ComPtr<IDispatch>(object), dispid, std::u16string(name)};
    const bool attached = heap.Protect(ctx, [&](duk_context* c) -> duk_ret_t {
        AttachBox(heap, c, -1, kMethodKey, box);
        return 0;
    });
    duk_pop(ctx);  // the protected call's value, or its error
    if (attached) return true;
    duk_pop(ctx);
    return PushComError(heap, ctx, name, E_OUTOFMEMORY);
}

bool GetMemberOf(ScriptHeap& heap, duk_context* ctx, IDispatch* object, ComBox* box,
                 std::u16string_view name) {
    const ComPtr<IDispatch> held(object);  // a call may drop the last other reference to it
    const MemberInfo member = LookUp(object, box, name);
    if (member.dispid == DISPID_UNKNOWN) {
        // A collection's elements, and a form's controls, by index and by name.
        if (HasMember(object, u"item")) {
            const DISPID item = LookUp(object, nullptr, u"item").dispid;
            VARIANT key = IsArrayIndex(name) ? VARIANT(ParseInt32(name).value_or(0)) : VARIANT(BSTR(name));
            DISPPARAMS params{std::span<VARIANT>(&key, 1), {}};
            VARIANT found;
            if (SUCCEEDED(object->Invoke(item, DISPATCH_METHOD | DISPATCH_PROPERTYGET, params, &found)) &&
                found.vt() != VT_EMPTY && found.vt() != VT_NULL &&
                !(found.vt() == VT_DISPATCH && !found.pdispVal())) {
                return PushResult(heap, ctx, found);
            }
        }
        return PushResult(heap, ctx, VARIANT());
    }
    if (member.kind != MemberKind::Method) {
        VARIANT result;
        DISPPARAMS none{};
        const HRESULT hr = object->Invoke(member.dispid, DISPATCH_PROPERTYGET, none, &result);
        if (SUCCEEDED(hr)) {
            Remember(box, name, MemberKind::Property);
            return PushResult(heap, ctx, result);
        }
        // A member that is no property is a method, which script reads as a function.
        if (hr != DISP_E_MEMBERNOTFOUND && hr != DISP_E_BADPARAMCOUNT && hr != DISP_E_PARAMNOTOPTIONAL)
            return PushComError(heap, ctx, name, hr);
        // Unless the name has gone since it was learnt (an expando taken away): then there is none.
        if (box && hr == DISP_E_MEMBERNOTFOUND && !HasMember(object, name)) {
            box->members.erase(std::u16string(name));
            return PushResult(heap, ctx, VARIANT());
        }
        Remember(box, name, MemberKind::Method);
    }
    return PushMethod(heap, ctx, object, member.dispid, name);
}

bool SetMemberOf(ScriptHeap& heap, duk_context* ctx, IDispatch* object, ComBox* box, std::u16string_view name,
                 duk_idx_t valueIndex, bool* added) {
    if (added) *added = true;
    const ComPtr<IDispatch> held(object);
    valueIndex = duk_normalize_index(ctx, valueIndex);
    DISPID dispid = LookUp(object, box, name).dispid;
    if (dispid == DISPID_UNKNOWN) {
        ComPtr<IDispatchEx> expandable;
        if (FAILED(QueryInterfaceTo(object, &expandable)) ||
            FAILED(expandable->GetDispID(name, fdexNameEnsure, &dispid))) {
            if (added) *added = false;
            return PushResult(heap, ctx, VARIANT());
        }
    }
    VARIANT value;
    if (!heap.Protect(ctx, [&](duk_context* c) -> duk_ret_t {
            ReadVariant(heap, c, valueIndex, value);
            return 0;
        })) {
        return false;
    }
    duk_pop(ctx);
    static constexpr DISPID kPutName = DISPID_PROPERTYPUT;
    DISPPARAMS params{std::span<VARIANT>(&value, 1), std::span<const DISPID>(&kPutName, 1)};
    const HRESULT hr = object->Invoke(dispid, DISPATCH_PROPERTYPUT, params, nullptr);
    if (FAILED(hr)) return PushComError(heap, ctx, name, hr);
    return PushResult(heap, ctx, VARIANT());
}

// The box of a trap's target, found by the target's identity (ScriptHeap::BoxOf), or else read from it.
ComBox* TrapBox(ScriptHeap& heap, duk_context* ctx) {
    if (void* box = heap.BoxOf(duk_get_heapptr(ctx, 0))) return static_cast<ComBox*>(box);
    return BoxAt<ComBox>(ctx, 0, kBoxKey);
}

// The key a trap got: a name, or nothing for a symbol.
bool TrapName(duk_context* ctx, std::u16string& name) {
    return ReadKeyName(ScriptHeap::Of(ctx), ctx, 1, name);
}

// get (target, key, receiver)
duk_ret_t ComGet(duk_context* ctx) {
    return NativeBoundary(ctx, [ctx]() -> duk_ret_t {
        ScriptHeap& heap = ScriptHeap::Of(ctx);
        ComBox* box = TrapBox(heap, ctx);
        const auto getOwn = [&heap, ctx]() -> duk_ret_t {
            return heap.Protect(ctx,
                                [](duk_context* c) -> duk_ret_t {
                                    duk_dup(c, 1);
                                    duk_get_prop(c, 0);
                                    return 1;
                                })
                       ? 1
                       : kThrowTop;
        };
        // Only a name (script passes array indices as numbers) can be a member; a symbol never is.
        const bool isString = duk_is_string(ctx, 1);  // symbols too
        if (!box || !box->dispatch || (isString ? duk_is_symbol(ctx, 1) : !duk_is_number(ctx, 1)))
            return getOwn();
        // The engine's own string of the name; null for a number.
        void* const key = isString ? duk_get_heapptr(ctx, 1) : nullptr;
        // What script put on the object itself (expandos, a function's own members) comes first. The target
        // is no proxy and has no getters, so asking it for a string key runs nothing and needs no memory;
        // a number key is turned into a string first, which does.
        bool own = false;
        if (key) {
            own = box->targetHasNames && duk_has_prop_heapptr(ctx, 0, key);
        } else if (!heap.Protect(ctx, [&own](duk_context* c) -> duk_ret_t {
                       duk_dup(c, 1);
                       own = duk_has_prop(c, 0);
                       return 0;
                   })) {
            return kThrowTop;
        } else {
            duk_pop(ctx);
        }
        if (own) return getOwn();
        if (key && key == box->lastName) {
            const ComPtr<IDispatch> held(box->dispatch);  // a call may drop the last other reference to it
            VARIANT result;
            DISPPARAMS none{};
            if (SUCCEEDED(held->Invoke(box->lastDispid, DISPATCH_PROPERTYGET, none, &result)))
                return PushResult(heap, ctx, result) ? 1 : kThrowTop;
            // No longer a property: the general way finds out what it is now.
            box->lastName = nullptr;
        }
        std::u16string name;
        if (!TrapName(ctx, name)) return getOwn();
        if (name == u"toString" && !HasMember(box->dispatch.Get(), name)) {
            return heap.Protect(ctx,
                                [](duk_context* c) -> duk_ret_t {
                                    duk_push_c_function(
                                        c,
                                        [](duk_context* f) -> duk_ret_t {
                                            duk_push_string(f, "[object]");
                                            return 1;
                                        },
                                        0);
                                    return 1;
                                })
                       ? 1
                       : kThrowTop;
        }
        if (!GetMemberOf(heap, ctx, box->dispatch.Get(), box, name)) return kThrowTop;
        const auto member = box->members.find(name);
        if (key && member != box->members.end() && member->second.kind == MemberKind::Property) {
            const bool kept = heap.Protect(ctx, [](duk_context* c) -> duk_ret_t {
                duk_dup(c, 1);
                duk_put_prop_string(c, 0, kLastNameKey);
                return 0;
            });
            duk_pop(ctx);  // the protected call's value, or its error
            if (kept) {
                box->lastName = key;
                box->lastDispid = member->second.dispid;
            }
        }
        return 1;
    });
}

// set (target, key, value, receiver)
duk_ret_t ComSet(duk_context* ctx) {
    return NativeBoundary(ctx, [ctx]() -> duk_ret_t {
        ScriptHeap& heap = ScriptHeap::Of(ctx);
        ComBox* box = TrapBox(heap, ctx);
        std::u16string name;
        bool added = false;
        if (TrapName(ctx, name) && box && box->dispatch) {
            if (!SetMemberOf(heap, ctx, box->dispatch.Get(), box, name, 2, &added)) return kThrowTop;
            duk_pop(ctx);
        }
        if (!added) {
            // An object that takes no new members keeps script's expando on its script object.
            if (box) box->targetHasNames = true;
            if (!PutOnTarget(heap, ctx)) return kThrowTop;
        }
        duk_push_true(ctx);
        return 1;
    });
}

// has (target, key)
duk_ret_t ComHas(duk_context* ctx) {
    return NativeBoundary(ctx, [ctx]() -> duk_ret_t {
        ScriptHeap& heap = ScriptHeap::Of(ctx);
        bool found = false;
        if (!TargetHas(heap, ctx, found)) return kThrowTop;
        ComBox* box = TrapBox(heap, ctx);
        std::u16string name;
        if (!found && box && box->dispatch && TrapName(ctx, name))
            found = HasMember(box->dispatch.Get(), name);
        duk_push_boolean(ctx, found);
        return 1;
    });
}

// deleteProperty (target, key)
duk_ret_t ComDelete(duk_context* ctx) {
    return NativeBoundary(ctx, [ctx]() -> duk_ret_t {
        ScriptHeap& heap = ScriptHeap::Of(ctx);
        if (!heap.Protect(ctx, [](duk_context* c) -> duk_ret_t {
                duk_dup(c, 1);
                duk_del_prop(c, 0);
                return 0;
            })) {
            return kThrowTop;
        }
        duk_pop(ctx);
        duk_push_true(ctx);
        return 1;
    });
}

// ---- VB arrays ----

// The array of `this`, or null.
ArrayBox* ThisArray(duk_context* ctx) {
    duk_push_this(ctx);
    ArrayBox* box = BoxAt<ArrayBox>(ctx, -1, kArrayKey);
    duk_pop(ctx);
    return box;
}

int32_t DimensionArgument(duk_context* ctx, duk_idx_t index) {
    return duk_is_number(ctx, index) ? static_cast<int32_t>(duk_get_number(ctx, index)) : 1;
}

duk_ret_t ArrayBound(duk_context* ctx, bool upper) {
    return NativeBoundary(ctx, [ctx, upper]() -> duk_ret_t {
        ScriptHeap& heap = ScriptHeap::Of(ctx);
        const std::u16string_view member = upper ? u"ubound" : u"lbound";
        ArrayBox* box = ThisArray(ctx);
        int32_t bound = 0;
        const auto dimension = static_cast<uint32_t>(DimensionArgument(ctx, 0));
        const HRESULT hr = !box    ? DISP_E_TYPEMISMATCH
                           : upper ? box->array.GetUBound(dimension, &bound)
                                   : box->array.GetLBound(dimension, &bound);
        if (FAILED(hr)) {
            PushComError(heap, ctx, member, hr);
            return kThrowTop;
        }
        duk_push_int(ctx, bound);
        return 1;
    });
}

duk_ret_t ArrayUBound(duk_context* ctx) { return ArrayBound(ctx, true); }
duk_ret_t ArrayLBound(duk_context* ctx) { return ArrayBound(ctx, false); }

duk_ret_t ArrayDimensions(duk_context* ctx) {
    return NativeBoundary(ctx, [ctx]() -> duk_ret_t {
        ArrayBox* box = ThisArray(ctx);
        duk_push_uint(ctx, box ? box->array.Dimensions() : 0);
        return 1;
    });
}

duk_ret_t ArrayGetItem(duk_context* ctx) {
    return NativeBoundary(ctx, [ctx]() -> duk_ret_t {
        ScriptHeap& heap = ScriptHeap::Of(ctx);
        ArrayBox* box = ThisArray(ctx);
        std::vector<int32_t> indices;
        for (duk_idx_t i = 0; i < duk_get_top(ctx); ++i)
            indices.push_back(duk_is_number(ctx, i) ? static_cast<int32_t>(duk_get_number(ctx, i)) : 0);
        VARIANT element;
        const HRESULT hr = box ? box->array.GetElement(indices, &element) : DISP_E_TYPEMISMATCH;
        if (FAILED(hr)) {
            PushComError(heap, ctx, u"getItem", hr);
            return kThrowTop;
        }
        return PushResult(heap, ctx, element) ? 1 : kThrowTop;
    });
}

duk_ret_t ArrayToArray(duk_context* ctx) {
    return NativeBoundary(ctx, [ctx]() -> duk_ret_t {
        ScriptHeap& heap = ScriptHeap::Of(ctx);
        ArrayBox* box = ThisArray(ctx);
        if (!box) {
            PushComError(heap, ctx, u"toArray", DISP_E_TYPEMISMATCH);
            return kThrowTop;
        }
        // As script's VB arrays do: one list, the first dimension varying fastest.
        const SAFEARRAY& array = box->array;
        std::vector<VARIANT> elements;
        elements.reserve(array.ElementCount());
        int32_t low1 = 0, high1 = -1, low2 = 0, high2 = 0;
        (void)array.GetLBound(1, &low1);
        (void)array.GetUBound(1, &high1);
        const bool twoDimensions = array.Dimensions() == 2;
        if (twoDimensions) {
            (void)array.GetLBound(2, &low2);
            (void)array.GetUBound(2, &high2);
        }
        for (int32_t j = low2; j <= high2; ++j) {
            for (int32_t i = low1; i <= high1; ++i) {
                VARIANT element;
                if (twoDimensions) {
                    (void)array.GetElement({i, j}, &element);
                } else {
                    (void)array.GetElement({i}, &element);
                }
                elements.push_back(std::move(element));
            }
        }
        return heap.Protect(ctx,
                            [&](duk_context* c) -> duk_ret_t {
                                duk_push_array(c);
                                for (size_t i = 0; i < elements.size(); ++i) {
                                    PushVariant(heap, c, elements[i]);
                                    duk_put_prop_index(c, -2, static_cast<duk_uarridx_t>(i));
                                }
                                return 1;
                            })
                   ? 1
                   : kThrowTop;
    });
}

void PushArray(ScriptHeap& heap, duk_context* ctx, const SAFEARRAY& array) {
    duk_push_object(ctx);
    PushStash(ctx, kStashArrayPrototype);
    duk_set_prototype(ctx, -2);
    PrepareBoxSlot(ctx, -1, kArrayKey, &FinalizeArrayBox);
    ArrayBox* box = nullptr;
    try {
        box = new ArrayBox{array};
    } catch (...) {
        box = nullptr;
    }
    AttachBox(heap, ctx, -1, kArrayKey, box);
}

void PutFunction(duk_context* ctx, const char* name, duk_c_function function, duk_idx_t arguments) {
    duk_push_c_function(ctx, function, arguments);
    duk_put_prop_string(ctx, -2, name);
}

}  // namespace

// ---- Text and errors ----

void PushText(duk_context* ctx, std::u16string_view text) {
    const size_t length = Cesu8Length(text);
    void* buffer = duk_push_fixed_buffer(ctx, length);
    if (length > 0) EncodeCesu8(text, static_cast<char*>(buffer));
    duk_buffer_to_string(ctx, -1);
}

bool ReadKeyName(ScriptHeap& heap, duk_context* ctx, duk_idx_t index, std::u16string& name) {
    if (duk_is_string(ctx, index) && !duk_is_symbol(ctx, index)) {
        name = ReadText(ctx, index);
        return true;
    }
    if (!duk_is_number(ctx, index)) return false;
    index = duk_normalize_index(ctx, index);
    const bool read = heap.Protect(ctx, [index](duk_context* c) -> duk_ret_t {
        duk_dup(c, index);
        duk_to_string(c, -1);
        return 1;
    });
    if (read) name = ReadText(ctx, -1);
    duk_pop(ctx);
    return read;
}

std::u16string ReadText(duk_context* ctx, duk_idx_t index) {
    if (!duk_is_string(ctx, index)) return std::u16string();
    duk_size_t length = 0;
    const char* text = duk_get_lstring(ctx, index, &length);
    return text ? FromCesu8(std::string_view(text, length)) : std::u16string();
}

std::u16string DescribeHResult(HRESULT hr) {
    switch (hr) {
        case E_NOTIMPL:
            return u"Not implemented";
        case E_NOINTERFACE:
            return u"No such interface supported";
        case E_POINTER:
            return u"Invalid pointer";
        case E_FAIL:
            return u"Unspecified error";
        case E_UNEXPECTED:
            return u"Catastrophic failure";
        case E_OUTOFMEMORY:
            return u"Out of memory";
        case E_INVALIDARG:
            return u"Invalid procedure call or argument";
        case E_ACCESSDENIED:
            return u"Permission denied";
        case DISP_E_MEMBERNOTFOUND:
        case DISP_E_UNKNOWNNAME:
            return u"Object doesn't support this property or method";
        case DISP_E_TYPEMISMATCH:
            return u"Type mismatch";
        case DISP_E_BADPARAMCOUNT:
            return u"Wrong number of arguments or invalid property assignment";
        case DISP_E_PARAMNOTOPTIONAL:
            return u"Argument not optional";
        case DISP_E_OVERFLOW:
            return u"Overflow";
        case DISP_E_BADINDEX:
            return u"Subscript out of range";
        case DISP_E_EXCEPTION:
            return u"Exception occurred";
        case DISP_E_NONAMEDARGS:
            return u"Object doesn't support named arguments";
        case OLE_E_CANT_BINDTOSOURCE:
            return u"The object is no longer available";
        case REGDB_E_CLASSNOTREG:
            return u"Class not registered";
        default:
            return u"Automation error";
    }
}

bool PushComError(ScriptHeap& heap, duk_context* ctx, std::u16string_view member, HRESULT hr) {
    const std::u16string description = DescribeHResult(hr);
    const std::u16string message =
        std::u16string(member) + u": " + description + Format(u" (0x%08X)", static_cast<uint32_t>(hr));
    (void)heap.Protect(ctx, [&](duk_context* c) -> duk_ret_t {
        PushText(c, message);
        duk_push_error_object(c, DUK_ERR_ERROR, "%s", duk_get_string(c, -1));
        duk_remove(c, -2);
        // As script's errors from automation carry them: the code (signed) and the text.
        duk_push_int(c, hr);
        duk_put_prop_string(c, -2, "number");
        PushText(c, description);
        duk_put_prop_string(c, -2, "description");
        return 1;
    });
    return false;
}

// ---- Values ----

void PushVariant(ScriptHeap& heap, duk_context* ctx, const VARIANT& source) {
    const VARIANT& value = source.Dereference();
    switch (value.vt()) {
        case VT_EMPTY:
            duk_push_undefined(ctx);
            return;
        case VT_NULL:
            duk_push_null(ctx);
            return;
        case VT_I2:
            duk_push_int(ctx, value.iVal());
            return;
        case VT_I4:
            duk_push_int(ctx, value.lVal());
            return;
        case VT_UI4:
            duk_push_uint(ctx, value.ulVal());
            return;
        case VT_UI1:
            duk_push_uint(ctx, value.bVal());
            return;
        case VT_R8:
            duk_push_number(ctx, value.dblVal());
            return;
        case VT_DATE:
            PushDate(ctx, value.date());
            return;
        case VT_BOOL:
            duk_push_boolean(ctx, value.boolVal() != VARIANT_FALSE);
            return;
        case VT_BYREF | VT_BOOL:
            duk_push_boolean(ctx, value.pboolVal() && *value.pboolVal() != VARIANT_FALSE);
            return;
        case VT_BSTR:
            PushText(ctx, value.bstrVal().Text());
            return;
        case VT_ERROR:
            // A left-out argument is script's undefined; another code is a number, as script reads it.
            if (value.IsMissing()) {
                duk_push_undefined(ctx);
            } else {
                duk_push_int(ctx, value.scode());
            }
            return;
        case VT_DISPATCH:
            PushObject(heap, ctx, value.pdispVal(), nullptr);
            return;
        case VT_UNKNOWN:
            PushObject(heap, ctx, nullptr, value.punkVal());
            return;
        default:
            if (const SAFEARRAY* array = value.parray()) {
                PushArray(heap, ctx, *array);
            } else {
                duk_push_undefined(ctx);
            }
            return;
    }
}

void ReadVariant(ScriptHeap& heap, duk_context* ctx, duk_idx_t index, VARIANT& out) {
    index = duk_normalize_index(ctx, index);
    switch (duk_get_type(ctx, index)) {
        case DUK_TYPE_NULL:
            out = VARIANT::Null();
            return;
        case DUK_TYPE_BOOLEAN:
            out = VARIANT(ToVariantBool(duk_get_boolean(ctx, index)));
            return;
        case DUK_TYPE_NUMBER: {
            // Whole numbers go as 32-bit integers, as script engines hand them to automation.
            const double number = duk_get_number(ctx, index);
            const bool whole =
                std::trunc(number) == number && number >= std::numeric_limits<int32_t>::min() &&
                number <= std::numeric_limits<int32_t>::max() && !(number == 0 && std::signbit(number));
            out = whole ? VARIANT(static_cast<int32_t>(number)) : VARIANT(number);
            return;
        }
        case DUK_TYPE_STRING:
            if (duk_is_symbol(ctx, index)) {
                out.Clear();
            } else {
                out = VARIANT(BSTR(ReadText(ctx, index)));
            }
            return;
        case DUK_TYPE_OBJECT:
            break;
        default:
            out.Clear();
            return;
    }
    if (ComBox* box = BoxAt<ComBox>(ctx, index, kBoxKey)) {
        out = box->dispatch ? VARIANT(box->dispatch.Get()) : VARIANT(box->unknown.Get());
        return;
    }
    if (ArrayBox* array = BoxAt<ArrayBox>(ctx, index, kArrayKey)) {
        out = VARIANT(SAFEARRAY(array->array));
        return;
    }
    if (Realm* realm = RealmOfValue(heap, ctx, index)) {
        Window* window = realm->window.Get();
        out = window ? VARIANT(static_cast<IDispatch*>(static_cast<IHTMLWindow2*>(window))) : VARIANT::Null();
        return;
    }
    if (IsDate(ctx, index)) {
        const double date = ReadDate(ctx, index);
        out = VARIANT::Date(date);
        return;
    }
    // Any other object (a function, an array, a plain object): the client's handle on it.
    const bool callable = duk_is_callable(ctx, index);
    const uint32_t holdId = heap.Hold(ctx, index);
    out = VARIANT(
        static_cast<IDispatch*>(ScriptDispatch::Create(heap, holdId, callable, heap.RealmOf(ctx)).Get()));
}

// ---- Members ----

bool HasMember(IDispatch* object, std::u16string_view name) {
    if (!object) return false;
    DISPID dispid = DISPID_UNKNOWN;
    const std::u16string_view names[] = {name};
    return SUCCEEDED(object->GetIDsOfNames(names, &dispid)) && dispid != DISPID_UNKNOWN;
}

bool GetMember(ScriptHeap& heap, duk_context* ctx, IDispatch* object, std::u16string_view name) {
    return GetMemberOf(heap, ctx, object, nullptr, name);
}

bool SetMember(ScriptHeap& heap, duk_context* ctx, IDispatch* object, std::u16string_view name,
               duk_idx_t value, bool* added) {
    return SetMemberOf(heap, ctx, object, nullptr, name, value, added);
}

bool CallMember(ScriptHeap& heap, duk_context* ctx, IDispatch* object, DISPID dispid,
                std::u16string_view name, duk_idx_t first, duk_idx_t count) {
    const ComPtr<IDispatch> held(object);
    first = duk_normalize_index(ctx, first);
    std::vector<VARIANT> args(static_cast<size_t>(count));
    // Automation takes the arguments last first.
    if (!heap.Protect(ctx, [&](duk_context* c) -> duk_ret_t {
            for (duk_idx_t i = 0; i < count; ++i)
                ReadVariant(heap, c, first + i, args[static_cast<size_t>(count - 1 - i)]);
            return 0;
        })) {
        return false;
    }
    duk_pop(ctx);
    DISPPARAMS params{args, {}};
    VARIANT result;
    const HRESULT hr = object->Invoke(dispid, DISPATCH_METHOD | DISPATCH_PROPERTYGET, params, &result);
    if (FAILED(hr)) return PushComError(heap, ctx, name, hr);
    return PushResult(heap, ctx, result);
}

// ---- The heap's shared parts ----

void InstallBridge(duk_context* ctx) {
    duk_push_heap_stash(ctx);

    duk_push_bare_object(ctx);
    PutFunction(ctx, "get", &ComGet, 3);
    PutFunction(ctx, "set", &ComSet, 4);
    PutFunction(ctx, "has", &ComHas, 2);
    PutFunction(ctx, "deleteProperty", &ComDelete, 2);
    duk_put_prop_string(ctx, -2, kStashComHandler);

    duk_push_object(ctx);
    PutFunction(ctx, "toArray", &ArrayToArray, 0);
    PutFunction(ctx, "ubound", &ArrayUBound, 1);
    PutFunction(ctx, "lbound", &ArrayLBound, 1);
    PutFunction(ctx, "getItem", &ArrayGetItem, DUK_VARARGS);
    PutFunction(ctx, "dimensions", &ArrayDimensions, 0);
    duk_put_prop_string(ctx, -2, kStashArrayPrototype);

    // The heap's own copies of what the bridge calls, out of the reach of page script's changes.
    duk_get_global_string(ctx, "Object");
    duk_get_prop_string(ctx, -1, "prototype");
    duk_get_prop_string(ctx, -1, "toString");
    duk_put_prop_string(ctx, -4, kStashObjectToString);
    duk_pop_2(ctx);
    duk_get_global_string(ctx, "Date");
    duk_dup_top(ctx);
    duk_put_prop_string(ctx, -3, kStashDate);
    duk_get_prop_string(ctx, -1, "prototype");
    duk_push_array(ctx);
    for (size_t i = 0; i < std::size(kDateGetters); ++i) {
        duk_get_prop_string(ctx, -2, kDateGetters[i]);
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
    }
    duk_put_prop_string(ctx, -4, kStashDateParts);
    duk_pop_2(ctx);

    duk_pop(ctx);
    InstallWindowHandler(ctx);
}

// ---- ScriptDispatch ----

ComPtr<ScriptDispatch> ScriptDispatch::Create(ScriptHeap& heap, uint32_t holdId, bool callable,
                                              uint32_t realm) {
    ComPtr<ScriptDispatch> dispatch;
    dispatch.Attach(new ScriptDispatch(heap, holdId, callable, realm));
    return dispatch;
}

ScriptDispatch::ScriptDispatch(ScriptHeap& heap, uint32_t holdId, bool callable, uint32_t realm)
    : heap_(heap.shared_from_this()),
      heapIdentity_(&heap),
      holdId_(holdId),
      realm_(realm),
      callable_(callable) {
    heap.Attach(this);
}

ScriptDispatch::~ScriptDispatch() {
    if (const std::shared_ptr<ScriptHeap> heap = heap_.lock()) {
        heap->Detach(this);
        heap->Unhold(holdId_);
    }
}

uint32_t ScriptDispatch::Release() {
    const uint32_t remaining = refs_.Drop();
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT ScriptDispatch::QueryInterface(const IID& iid, void** object) {
    return AnswerQuery(FindPageInterface<IDispatchEx, IScriptValue>(this, iid),
                       static_cast<IDispatchEx*>(this), object);
}

HRESULT ScriptDispatch::GetTypeInfoCount(uint32_t* count) { return AnswerNoTypeInfo(count); }

void ScriptDispatch::Disconnect() { heap_.reset(); }

bool ScriptDispatch::PushValue(ScriptHeap& heap, duk_context* ctx) const {
    if (&heap != heapIdentity_ || heap_.expired() || heap.IsClosed()) return false;
    heap.PushHeld(ctx, holdId_);
    return true;
}

DISPID ScriptDispatch::DispidOf(std::u16string_view name) {
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) return static_cast<DISPID>(i + 1);
    }
    names_.emplace_back(name);
    return static_cast<DISPID>(names_.size());
}

HRESULT ScriptDispatch::GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) {
    if (names.empty()) return E_INVALIDARG;
    if (!dispids) return E_POINTER;
    for (size_t i = 0; i < names.size(); ++i)
        dispids[i] = DISPID_UNKNOWN;
    const std::shared_ptr<ScriptHeap> heap = heap_.lock();
    if (!heap || heap->IsClosed()) return E_UNEXPECTED;
    const ScriptHeap::Entry entry(*heap);
    const ScriptHeap::RealmScope scope(*heap, realm_);
    duk_context* ctx = heap->CurrentContext();
    const std::u16string name(names[0]);
    bool found = false;
    const bool ok = heap->Protect(ctx, [&](duk_context* c) -> duk_ret_t {
        heap->PushHeld(c, holdId_);
        if (!duk_is_object(c, -1)) return 0;
        PushText(c, name);
        found = duk_has_prop(c, -2);
        return 0;
    });
    duk_pop(ctx);
    if (!ok || !found) return DISP_E_UNKNOWNNAME;
    dispids[0] = DispidOf(names[0]);
    return names.size() > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT ScriptDispatch::GetDispID(std::u16string_view name, uint32_t flags, DISPID* dispid) {
    if (!dispid) return E_POINTER;
    if (heap_.expired()) return E_UNEXPECTED;
    if (flags & fdexNameEnsure) {
        *dispid = DispidOf(name);
        return S_OK;
    }
    const std::u16string_view names[] = {name};
    return GetIDsOfNames(names, dispid);
}

HRESULT ScriptDispatch::EnumerateArray(ScriptHeap& heap, VARIANT* result) {
    const ScriptHeap::Entry entry(heap);
    const ScriptHeap::RealmScope scope(heap, realm_);
    duk_context* ctx = heap.CurrentContext();
    std::vector<VARIANT> items;
    bool isArray = false;
    ScriptError error;
    const bool ok = heap.Protect(
        ctx,
        [&](duk_context* c) -> duk_ret_t {
            heap.PushHeld(c, holdId_);
            const duk_idx_t array = duk_get_top_index(c);
            isArray = duk_is_array(c, array);
            const duk_size_t length = isArray ? duk_get_length(c, array) : 0;
            for (duk_size_t i = 0; i < length; ++i) {
                duk_get_prop_index(c, array, static_cast<duk_uarridx_t>(i));
                ReadVariant(heap, c, -1, items.emplace_back());
                duk_pop(c);
            }
            return 0;
        },
        &error);
    duk_pop(ctx);
    if (!ok) {
        ReportScriptError(u"the items of an array the client read", error);
        return DISP_E_EXCEPTION;
    }
    // Only an array has items to go through.
    if (!isArray) return DISP_E_MEMBERNOTFOUND;
    const ComPtr<IEnumVARIANT> enumerator = MakeEnumVariant(std::move(items));
    if (!enumerator) return E_OUTOFMEMORY;
    if (result) *result = VARIANT(static_cast<IUnknown*>(enumerator.Get()));
    return S_OK;
}

HRESULT ScriptDispatch::Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) {
    if (result) result->Clear();
    const std::shared_ptr<ScriptHeap> heap = heap_.lock();
    if (!heap || heap->IsClosed()) return E_UNEXPECTED;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (put && params.args.size() != 1) return DISP_E_BADPARAMCOUNT;
    if (!put && !params.namedArgs.empty()) return DISP_E_NONAMEDARGS;
    if (dispid == DISPID_NEWENUM && !put) return EnumerateArray(*heap, result);
    if (dispid != DISPID_VALUE && (dispid < 1 || static_cast<size_t>(dispid) > names_.size()))
        return DISP_E_MEMBERNOTFOUND;
    if (dispid == DISPID_VALUE && put) return DISP_E_MEMBERNOTFOUND;
    const std::u16string name =
        dispid == DISPID_VALUE ? std::u16string() : names_[static_cast<size_t>(dispid - 1)];

    const ScriptHeap::Entry entry(*heap);
    const ScriptHeap::RealmScope scope(*heap, realm_);
    duk_context* ctx = heap->CurrentContext();
    VARIANT value;
    bool missing = false;
    ScriptError error;
    const bool ok = heap->Protect(
        ctx,
        [&](duk_context* c) -> duk_ret_t {
            heap->PushHeld(c, holdId_);
            const duk_idx_t object = duk_get_top_index(c);
            if (put) {
                PushText(c, name);
                PushVariant(*heap, c, params.args[0]);
                duk_put_prop(c, object);
                return 0;
            }
            if (dispid == DISPID_VALUE) {
                if (!(flags & DISPATCH_METHOD) || !duk_is_callable(c, object)) {
                    missing = true;
                    return 0;
                }
                duk_dup(c, object);
                duk_push_undefined(c);
            } else {
                PushText(c, name);
                duk_get_prop(c, object);
                if (!(flags & DISPATCH_METHOD) || !duk_is_callable(c, -1)) {
                    if (!(flags & DISPATCH_PROPERTYGET)) {
                        missing = true;
                        return 0;
                    }
                    if (result) ReadVariant(*heap, c, -1, value);
                    return 0;
                }
                duk_dup(c, object);
            }
            // The arguments come last first.
            const size_t count = params.args.size();
            for (size_t i = 0; i < count; ++i)
                PushVariant(*heap, c, params.args[count - 1 - i]);
            duk_call_method(c, static_cast<duk_idx_t>(count));
            if (result) ReadVariant(*heap, c, -1, value);
            return 0;
        },
        &error);
    duk_pop(ctx);
    if (!ok) {
        ReportScriptError(name.empty() ? u"a function the client called" : u"the page's " + name, error);
        return DISP_E_EXCEPTION;
    }
    if (missing) return DISP_E_MEMBERNOTFOUND;
    if (result) *result = std::move(value);
    return S_OK;
}

bool PutOnTarget(ScriptHeap& heap, duk_context* ctx) {
    if (!heap.Protect(ctx, [](duk_context* c) -> duk_ret_t {
            duk_dup(c, 1);
            duk_dup(c, 2);
            duk_put_prop(c, 0);
            return 0;
        })) {
        return false;
    }
    duk_pop(ctx);
    return true;
}

bool TargetHas(ScriptHeap& heap, duk_context* ctx, bool& found) {
    if (!heap.Protect(ctx, [&found](duk_context* c) -> duk_ret_t {
            duk_dup(c, 1);
            found = duk_has_prop(c, 0);
            return 0;
        })) {
        return false;
    }
    duk_pop(ctx);
    return true;
}

}  // namespace platform::script
