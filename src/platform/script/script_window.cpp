#include "platform/script/script_window.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/page/browser.h"
#include "platform/page/page_dispatch.h"
#include "platform/page/window.h"
#include "platform/script/cesu8.h"
#include "platform/script/script_bridge.h"
#include "platform/script/script_heap.h"

namespace platform::script {

namespace {

// The realm id on a realm's global object, and on the window's native functions.
constexpr const char* kRealmKey = DUK_HIDDEN_SYMBOL("realm");
constexpr const char* kOwnerKey = DUK_HIDDEN_SYMBOL("owner");
constexpr const char* kStashWindowHandler = "windowHandler";
constexpr const char* kArrayKey = DUK_HIDDEN_SYMBOL("vbarray");

// A DOM member of the window as the global object shows it.
struct WindowMember {
    std::string name;
    std::u16string wide;  // the name as the window's dispatch takes it
    bool get = false;
    bool put = false;
    bool method = false;
};

// The members of the window's DOM tables, but the timers, which the global scope has natively (they take
// functions).
const std::vector<WindowMember>& WindowMembersByName() {
    static const std::vector<WindowMember> members = [] {
        std::vector<WindowMember> list;
        for (const DispatchTable* table : {&WindowMembers(), &Window3Members(), &Window4Members()}) {
            for (const DispatchMember& member : table->Members()) {
                if (member.name == u"setTimeout" || member.name == u"clearTimeout") continue;
                const std::string name = ToCesu8(member.name);
                auto found = std::find_if(list.begin(), list.end(),
                                          [&](const WindowMember& m) { return m.name == name; });
                if (found == list.end())
                    found = list.insert(list.end(), WindowMember{name, std::u16string(member.name)});
                switch (member.kind) {
                    case DispatchKind::Method:
                        found->method = true;
                        break;
                    case DispatchKind::PropertyGet:
                        found->get = true;
                        break;
                    case DispatchKind::PropertyPut:
                        found->put = true;
                        break;
                }
            }
        }
        return list;
    }();
    return members;
}

// The magic number of a native function of the window that stands for no DOM member (a timer, alert).
constexpr duk_int_t kNoMember = -1;

// What a native function of the window knows: its realm's window and the member it stands for (its magic
// number, the member's place in WindowMembersByName: a realm made per page sets no property for it). The
// realm is read inside a protected call, as reading properties may run out of memory.
struct Callee {
    Window* window = nullptr;
    std::u16string_view member;
};

bool ReadCallee(ScriptHeap& heap, duk_context* ctx, Callee& callee) {
    uint32_t owner = 0;
    duk_int_t magic = kNoMember;
    const bool ok = heap.Protect(ctx, [&](duk_context* c) -> duk_ret_t {
        duk_push_current_function(c);
        magic = duk_get_magic(c, -1);
        duk_get_prop_string(c, -1, kOwnerKey);
        owner = duk_get_uint(c, -1);
        return 0;
    });
    duk_pop(ctx);
    if (!ok) return false;
    const std::vector<WindowMember>& members = WindowMembersByName();
    if (magic >= 0 && static_cast<size_t>(magic) < members.size())
        callee.member = members[static_cast<size_t>(magic)].wide;
    const Realm* realm = heap.FindRealm(owner);
    callee.window = realm ? realm->window.Get() : nullptr;
    return true;
}

IDispatch* AsDispatch(Window* window) { return static_cast<IHTMLWindow2*>(window); }

duk_ret_t WindowGetter(duk_context* ctx) {
    return NativeBoundary(ctx, [ctx]() -> duk_ret_t {
        ScriptHeap& heap = ScriptHeap::Of(ctx);
        Callee callee;
        if (!ReadCallee(heap, ctx, callee)) return kThrowTop;
        if (!callee.window) return 0;
        const ComPtr<Window> window(callee.window);
        return GetMember(heap, ctx, AsDispatch(window.Get()), callee.member) ? 1 : kThrowTop;
    });
}

duk_ret_t WindowSetter(duk_context* ctx) {
    return NativeBoundary(ctx, [ctx]() -> duk_ret_t {
        ScriptHeap& heap = ScriptHeap::Of(ctx);
        Callee callee;
        if (!ReadCallee(heap, ctx, callee)) return kThrowTop;
        if (!callee.window) return 0;
        const ComPtr<Window> window(callee.window);
        bool added = false;
        return SetMember(heap, ctx, AsDispatch(window.Get()), callee.member, 0, &added) ? 0 : kThrowTop;
    });
}

duk_ret_t WindowMethod(duk_context* ctx) {
    return NativeBoundary(ctx, [ctx]() -> duk_ret_t {
        ScriptHeap& heap = ScriptHeap::Of(ctx);
        const duk_idx_t count = duk_get_top(ctx);
        Callee callee;
        if (!ReadCallee(heap, ctx, callee)) return kThrowTop;
        if (!callee.window) return 0;
        const ComPtr<Window> window(callee.window);
        DISPID dispid = DISPID_UNKNOWN;
        const std::u16string_view names[] = {callee.member};
        (void)window->GetIDsOfNames(names, &dispid);
        return CallMember(heap, ctx, AsDispatch(window.Get()), dispid, callee.member, 0, count) ? 1
                                                                                                : kThrowTop;
    });
}

// A function (and its arguments) that a timer calls, held in the heap for as long as the timer lasts.
class TimerFunction {
public:
    // The function held under `holdId`, which the script of `realm` handed over.
    TimerFunction(ScriptHeap& heap, uint32_t holdId, uint32_t realm)
        : heap_(heap.shared_from_this()), holdId_(holdId), realm_(realm) {}
    ~TimerFunction() {
        if (const std::shared_ptr<ScriptHeap> heap = heap_.lock()) heap->Unhold(holdId_);
    }
    TimerFunction(const TimerFunction&) = delete;
    TimerFunction& operator=(const TimerFunction&) = delete;

    void Run() const {
        const std::shared_ptr<ScriptHeap> heap = heap_.lock();
        if (!heap || heap->IsClosed()) return;
        const ScriptHeap::Entry entry(*heap);
        const ScriptHeap::RealmScope scope(*heap, realm_);
        duk_context* ctx = heap->CurrentContext();
        ScriptError error;
        const bool ok = heap->Protect(
            ctx,
            [&](duk_context* c) -> duk_ret_t {
                heap->PushHeld(c, holdId_);  // [function, arguments...]
                const duk_idx_t held = duk_get_top_index(c);
                const auto count = static_cast<duk_idx_t>(duk_get_length(c, held));
                duk_get_prop_index(c, held, 0);
                duk_push_undefined(c);
                for (duk_idx_t i = 1; i < count; ++i)
                    duk_get_prop_index(c, held, static_cast<duk_uarridx_t>(i));
                duk_call_method(c, count - 1);
                return 0;
            },
            &error);
        duk_pop(ctx);
        if (!ok) ReportScriptError(u"a timer", error);
    }

private:
    std::weak_ptr<ScriptHeap> heap_;
    uint32_t holdId_;
    uint32_t realm_;
};

// The first argument as text, through its toString, which is the caller's script: it may throw (false, the
// error on the stack's top) or take the window's frame out of its page. The protected call leaves its result
// on the stack, for the caller to pop.
bool ReadFirstArgumentAsText(ScriptHeap& heap, duk_context* ctx, std::u16string& text) {
    return heap.Protect(ctx, [&text](duk_context* c) -> duk_ret_t {
        duk_size_t length = 0;
        const char* chars = duk_safe_to_lstring(c, 0, &length);
        text = FromCesu8(std::string_view(chars, length));
        return 0;
    });
}

duk_ret_t StartTimer(duk_context* ctx, bool repeat) {
    return NativeBoundary(ctx, [ctx, repeat]() -> duk_ret_t {
        ScriptHeap& heap = ScriptHeap::Of(ctx);
        const duk_idx_t count = duk_get_top(ctx);
        const int32_t delay =
            count > 1 && duk_is_number(ctx, 1) ? static_cast<int32_t>(duk_get_number(ctx, 1)) : 0;
        // The arguments are read before the window is looked up: reading code as text runs the caller's
        // script (its toString), which may take the window's frame out of its page.
        const bool callable = duk_is_callable(ctx, 0);
        uint32_t holdId = 0;
        std::u16string code;
        if (callable) {
            if (!heap.Protect(ctx, [&](duk_context* c) -> duk_ret_t {
                    duk_push_array(c);
                    duk_dup(c, 0);
                    duk_put_prop_index(c, -2, 0);
                    for (duk_idx_t i = 2; i < count; ++i) {
                        duk_dup(c, i);
                        duk_put_prop_index(c, -2, static_cast<duk_uarridx_t>(i - 1));
                    }
                    holdId = heap.Hold(c, -1);
                    return 0;
                })) {
                return kThrowTop;
            }
        } else if (!ReadFirstArgumentAsText(heap, ctx, code)) {
            return kThrowTop;
        }
        duk_pop(ctx);
        Callee callee;
        const bool read = ReadCallee(heap, ctx, callee);
        Browser* browser = read && callee.window ? callee.window->GetBrowser() : nullptr;
        if (!browser) {
            if (holdId != 0) heap.Unhold(holdId);
            return read ? 0 : kThrowTop;
        }
        const ComPtr<Window> window(callee.window);
        int32_t id = 0;
        if (callable) {
            const auto function = std::make_shared<TimerFunction>(heap, holdId, heap.RealmOf(ctx));
            id = browser->AddTimer(
                *window, [function] { function->Run(); }, delay, repeat);
        } else {
            id = browser->AddTimer(*window, code, u"JScript", delay, repeat);
        }
        duk_push_int(ctx, id);
        return 1;
    });
}

duk_ret_t SetTimeout(duk_context* ctx) { return StartTimer(ctx, false); }
duk_ret_t SetInterval(duk_context* ctx) { return StartTimer(ctx, true); }

duk_ret_t ClearTimer(duk_context* ctx) {
    return NativeBoundary(ctx, [ctx]() -> duk_ret_t {
        ScriptHeap& heap = ScriptHeap::Of(ctx);
        Callee callee;
        if (!ReadCallee(heap, ctx, callee)) return kThrowTop;
        Browser* browser = callee.window ? callee.window->GetBrowser() : nullptr;
        if (browser && duk_is_number(ctx, 0))
            browser->ClearTimer(*callee.window, static_cast<int32_t>(duk_get_number(ctx, 0)));
        return 0;
    });
}

// alert(text): the browser shows no box; its journal keeps what the page said.
duk_ret_t Alert(duk_context* ctx) {
    return NativeBoundary(ctx, [ctx]() -> duk_ret_t {
        ScriptHeap& heap = ScriptHeap::Of(ctx);
        // The text first: its toString is the caller's script, which may take the window's frame out.
        std::u16string text;
        if (!ReadFirstArgumentAsText(heap, ctx, text)) return kThrowTop;
        duk_pop(ctx);
        Callee callee;
        if (!ReadCallee(heap, ctx, callee)) return kThrowTop;
        if (Browser* browser = callee.window ? callee.window->GetBrowser() : nullptr)
            browser->Record(u"alert " + text);
        return 0;
    });
}

// new VBArray(array): page script wraps automation arrays so; ours already are.
duk_ret_t MakeVBArray(duk_context* ctx) {
    duk_get_prop_string(ctx, 0, kArrayKey);
    const bool array = duk_get_pointer(ctx, -1) != nullptr;
    duk_pop(ctx);
    if (!array) return DUK_RET_TYPE_ERROR;
    duk_dup(ctx, 0);
    return 1;
}

// Pushes a native function of the window's realm standing for the member at `member` in
// WindowMembersByName (kNoMember for none). Throws.
void PushWindowFunction(duk_context* ctx, duk_c_function function, duk_idx_t arguments, uint32_t realmId,
                        duk_int_t member) {
    duk_push_c_function(ctx, function, arguments);
    duk_set_magic(ctx, -1, member);
    duk_push_uint(ctx, realmId);
    duk_put_prop_string(ctx, -2, kOwnerKey);
}

// ---- The window object's handler: the global object's names first, then the Window's ----

Window* TargetWindow(ScriptHeap& heap, duk_context* ctx) {
    Realm* realm = RealmOfValue(heap, ctx, 0);
    return realm ? realm->window.Get() : nullptr;
}

// get (global, key, receiver)
duk_ret_t WindowGet(duk_context* ctx) {
    return NativeBoundary(ctx, [ctx]() -> duk_ret_t {
        ScriptHeap& heap = ScriptHeap::Of(ctx);
        bool own = true;
        std::u16string name;
        if (ReadKeyName(heap, ctx, 1, name)) {
            if (!heap.Protect(ctx, [&own](duk_context* c) -> duk_ret_t {
                    duk_dup(c, 1);
                    own = duk_has_prop(c, 0);
                    return 0;
                })) {
                return kThrowTop;
            }
            duk_pop(ctx);
        }
        Window* window = own ? nullptr : TargetWindow(heap, ctx);
        if (!window) {
            return heap.Protect(ctx,
                                [](duk_context* c) -> duk_ret_t {
                                    duk_dup(c, 1);
                                    duk_get_prop(c, 0);
                                    return 1;
                                })
                       ? 1
                       : kThrowTop;
        }
        const ComPtr<Window> held(window);
        return GetMember(heap, ctx, AsDispatch(window), name) ? 1 : kThrowTop;
    });
}

// set (global, key, value, receiver): a variable of the window, or one of its DOM members.
duk_ret_t WindowSet(duk_context* ctx) {
    return NativeBoundary(ctx, [ctx]() -> duk_ret_t {
        ScriptHeap& heap = ScriptHeap::Of(ctx);
        if (!PutOnTarget(heap, ctx)) return kThrowTop;
        duk_push_true(ctx);
        return 1;
    });
}

// has (global, key)
duk_ret_t WindowHas(duk_context* ctx) {
    return NativeBoundary(ctx, [ctx]() -> duk_ret_t {
        ScriptHeap& heap = ScriptHeap::Of(ctx);
        bool found = false;
        if (!TargetHas(heap, ctx, found)) return kThrowTop;
        std::u16string name;
        if (!found && ReadKeyName(heap, ctx, 1, name)) {
            if (Window* window = TargetWindow(heap, ctx)) found = HasMember(AsDispatch(window), name);
        }
        duk_push_boolean(ctx, found);
        return 1;
    });
}

}  // namespace

void InstallWindowHandler(duk_context* ctx) {
    duk_push_heap_stash(ctx);
    duk_push_bare_object(ctx);
    duk_push_c_function(ctx, &WindowGet, 3);
    duk_put_prop_string(ctx, -2, "get");
    duk_push_c_function(ctx, &WindowSet, 4);
    duk_put_prop_string(ctx, -2, "set");
    duk_push_c_function(ctx, &WindowHas, 2);
    duk_put_prop_string(ctx, -2, "has");
    duk_put_prop_string(ctx, -2, kStashWindowHandler);
    duk_pop(ctx);
}

void SetUpWindowScope(ScriptHeap& /*heap*/, duk_context* ctx, uint32_t realmId) {
    const duk_idx_t global = duk_get_top_index(ctx);
    duk_push_uint(ctx, realmId);
    duk_put_prop_string(ctx, global, kRealmKey);

    const std::vector<WindowMember>& members = WindowMembersByName();
    for (size_t index = 0; index < members.size(); ++index) {
        const WindowMember& member = members[index];
        const auto magic = static_cast<duk_int_t>(index);
        duk_push_string(ctx, member.name.c_str());
        if (member.method) {
            PushWindowFunction(ctx, &WindowMethod, DUK_VARARGS, realmId, magic);
            duk_def_prop(ctx, global,
                         DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_CONFIGURABLE);
            continue;
        }
        duk_uint_t flags = DUK_DEFPROP_SET_CONFIGURABLE | DUK_DEFPROP_SET_ENUMERABLE;
        if (member.get) {
            PushWindowFunction(ctx, &WindowGetter, 0, realmId, magic);
            flags |= DUK_DEFPROP_HAVE_GETTER;
        }
        if (member.put) {
            PushWindowFunction(ctx, &WindowSetter, 1, realmId, magic);
            flags |= DUK_DEFPROP_HAVE_SETTER;
        }
        duk_def_prop(ctx, global, flags);
    }

    struct Native {
        const char* name;
        duk_c_function function;
        duk_idx_t arguments;
    };
    static constexpr Native kNatives[] = {
        {"setTimeout", &SetTimeout, DUK_VARARGS},
        {"setInterval", &SetInterval, DUK_VARARGS},
        {"clearTimeout", &ClearTimer, 1},
        {"clearInterval", &ClearTimer, 1},
        {"alert", &Alert, 1},
    };
    for (const Native& native : kNatives) {
        PushWindowFunction(ctx, native.function, native.arguments, realmId, kNoMember);
        duk_put_prop_string(ctx, global, native.name);
    }
    duk_push_c_function(ctx, &MakeVBArray, 1);
    duk_put_prop_string(ctx, global, "VBArray");

    // The window object that script sees from outside (window, top, frames[...]).
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kStashProxies);
    if (!duk_is_object(ctx, -1)) {
        duk_pop(ctx);
        duk_push_bare_object(ctx);
        duk_dup_top(ctx);
        duk_put_prop_string(ctx, -3, kStashProxies);
    }
    duk_dup(ctx, global);
    duk_get_prop_string(ctx, -3, kStashWindowHandler);
    duk_push_proxy(ctx, 0);
    duk_put_prop_index(ctx, -2, realmId);
    duk_pop_2(ctx);
}

void PushWindowObject(duk_context* ctx, const Realm& realm) {
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kStashProxies);
    duk_get_prop_index(ctx, -1, realm.id);
    duk_remove(ctx, -2);
    duk_remove(ctx, -2);
}

Realm* RealmOfValue(ScriptHeap& heap, duk_context* ctx, duk_idx_t index) {
    if (!duk_is_object(ctx, index) || duk_is_function(ctx, index)) return nullptr;
    duk_get_prop_string(ctx, index, kRealmKey);
    const bool found = duk_is_number(ctx, -1);
    const uint32_t id = duk_get_uint(ctx, -1);
    duk_pop(ctx);
    return found ? heap.FindRealm(id) : nullptr;
}

}  // namespace platform::script
