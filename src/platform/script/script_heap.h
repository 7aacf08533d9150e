// One heap of the script engine: the script world of one top-level browser window and the frames below it.
// Each window's page gets a global scope of its own (a realm: a thread of the heap with a fresh global
// object), so frames see each other's objects directly, as frames of one page do in a browser. The heap
// counts what the engine allocates and refuses more than its ceiling: the script that wanted it fails
// with a RangeError, the heap lives on. Each script task has a time budget (platform/base/script_budget.h):
// the outermost protected call on the thread starts it, and all the task does until it returns counts (its
// script, the client's functions it calls, the script those call back, the description of the errors it
// threw) but the waits for the user and a few for a server request with a time-out of its own. A script
// past its task's deadline is stopped by the engine with "RangeError: execution timeout", a script error
// like any other, and the heap lives on. The engine asks every so many instructions and at every call it
// makes (native functions, getters and proxy traps included) and every step of a regular expression's
// backtracking; from then on the task's script fails at once until it has returned, while the client's own
// protected calls still get in (the heap's bookkeeping, the engine's getters of an error's line and file).
// So does what the engine runs as the heap goes.
//
// The engine reports errors by a long jump out of the call that failed, which skips C++ destructors. So
// every call into the engine that may fail runs inside Protect, and the code inside it keeps no C++ object
// alive across such a call: what it builds lives outside, in the caller's frame. Native functions that
// script calls follow the same rule through NativeBoundary (script_bridge.h).
//
// The engine runs one thread at a time and cannot re-enter a thread that has called into another one. So
// the heap keeps track of the thread that runs now (CurrentContext): the client's calls run on it, and a
// window's code runs on a new thread that shares the window's global scope, made from the realm's base
// thread, which itself never runs.
//
// Everything runs on the browser's user-interface thread.
#pragma once

#include <duktape.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/base/call_scope.h"
#include "platform/base/script_budget.h"
#include "platform/page/page_object.h"

namespace platform {
class Document;
class Window;
}  // namespace platform

namespace platform::script {

class ScriptDispatch;

// What a failed script left behind, for the trace.
struct ScriptError {
    std::u16string message;  // "TypeError: ..."
    std::u16string file;
    int line = 0;
};

// A window's global scope in the heap, made for the window's current document.
struct Realm {
    uint32_t id = 0;
    WeakRef<Window> window;
    WeakRef<Document> document;
    duk_context* base = nullptr;  // the thread that holds the global scope, kept alive by the heap's stash
    void* global = nullptr;       // its global object, which every thread of the realm shares
};

class ScriptHeap : public std::enable_shared_from_this<ScriptHeap> {
public:
    // A heap for the top-level window, allowed `memoryLimit` bytes, each script task that starts in it
    // allowed `timeLimit` and the waits on the server's time of `serverWaits`; null when the engine cannot
    // start.
    static std::shared_ptr<ScriptHeap> Create(Window& top, size_t memoryLimit,
                                              std::chrono::milliseconds timeLimit,
                                              ServerWaitAllowance serverWaits = {});
    // Destroys the engine's heap; its objects' finalizers let go of the COM objects script held, within a
    // script task of their own (or the one that drops the heap).
    ~ScriptHeap();
    ScriptHeap(const ScriptHeap&) = delete;
    ScriptHeap& operator=(const ScriptHeap&) = delete;

    // The heap a context of the engine belongs to.
    static ScriptHeap& Of(duk_context* ctx);
    duk_context* MainContext() const { return ctx_; }

    // Whether the window is this heap's top-level window or a frame below it.
    bool Owns(Window& window) const;
    // The realm of the window's current document (made on `ctx`, the current context, when missing); null
    // once the heap is closed. Throws (inside Protect).
    Realm* RealmFor(duk_context* ctx, Window& window);
    // Pushes a new thread that runs in the realm's global scope. Throws (inside Protect).
    duk_context* PushRealmThread(duk_context* ctx, const Realm& realm);
    Realm* FindRealm(uint32_t id);
    // The window's page has gone: its realm goes, at once or, while script runs, when it has returned.
    // A page's functions and its global scope refer to each other, which only a full collection frees:
    // with `collect`, the heap collects once the realm has gone (and the realms dropped before without
    // it), so that the COM objects the pages held are let go with them; not when no native object that a
    // gone realm made is alive any more (Collect). A frame tree that unloads drops its frames' realms
    // without and its own with it: one collection for the tree.
    void DropRealm(Window& window, bool collect);
    // The window shows a document that script wrote into it: its realm, if any, stays and serves that
    // document. The frames of the page before dropped theirs without a collection, which follows here, as
    // DropRealm's with `collect` does. Answers the realm.
    Realm* KeepRealm(Window& window);
    // The realm whose script runs on `ctx`: the realm of the thread's global scope, or, on the heap's main
    // thread, the realm of the client's call in progress (RealmScope); 0 for none. Safe outside Protect.
    uint32_t RealmOf(duk_context* ctx) const;

    // The client calls into script of a realm on the heap's main thread (a handler or a timer it keeps):
    // the native objects script makes meanwhile count as that realm's.
    class RealmScope {
    public:
        RealmScope(ScriptHeap& heap, uint32_t realm) : heap_(heap), outer_(heap.callRealm_) {
            heap.callRealm_ = realm;
        }
        ~RealmScope() { heap_.callRealm_ = outer_; }
        RealmScope(const RealmScope&) = delete;
        RealmScope& operator=(const RealmScope&) = delete;

    private:
        ScriptHeap& heap_;
        uint32_t outer_;
    };

    // The top-level window's page has gone: script objects that the client still holds go dead, and no
    // script runs here again. The engine's heap is destroyed with this object.
    void Close();
    bool IsClosed() const { return closed_; }

    // Values that the client keeps alive in the heap (the script objects behind ScriptDispatch, timer
    // functions), by a number. Hold and PushHeld throw inside Protect; Unhold is safe anywhere.
    uint32_t Hold(duk_context* ctx, duk_idx_t index);
    void PushHeld(duk_context* ctx, uint32_t id);
    void Unhold(uint32_t id);

    // Pushes the function of `source` compiled as eval code under the file name `name`, in the global scope
    // of `ctx`'s realm, as duk_compile does. Text compiled before (`key` names it with its file) is loaded
    // from the bytecode kept of it: a page loaded again runs the same scripts and handlers, and the compiler
    // is most of the cost of a short script. Throws (inside Protect), as the compiler does on a syntax error.
    void PushCompiled(duk_context* ctx, std::string_view source, std::string_view name,
                      const std::string& key);
    // The key of a text and its file name for PushCompiled, made outside Protect.
    static std::string CompiledKey(std::string_view source, std::string_view name);

    // Runs `body` protected; it answers how many values it pushed (0 or 1). Either way one value is left on
    // top of the stack: the body's result (undefined for none), or the error when it failed; the caller
    // pops it. On failure `error`, when given, takes the error's description. The call is a script task,
    // or a part of the one that runs (platform/base/script_budget.h): past the task's deadline the call
    // itself gets in, but any script it calls fails at once.
    template <typename Body>
    bool Protect(duk_context* ctx, Body&& body, ScriptError* error = nullptr) {
        using Function = std::remove_reference_t<Body>;
        struct Call {
            Function* body;
            ScriptHeap* heap;
        } call{&body, this};
        const ScriptTask task(timeLimit_, serverWaits_);
        frames_.push_back(ctx);
        admitting_ = true;
        const duk_int_t rc = duk_safe_call(
            ctx,
            [](duk_context* c, void* udata) -> duk_ret_t {
                Call& call = *static_cast<Call*>(udata);
                call.heap->admitting_ = false;
                // A C++ exception must not cross the engine's frames: it becomes a script Error here.
                try {
                    return (*call.body)(c);
                } catch (...) {
                }
                return DUK_RET_ERROR;
            },
            &call, 0, 1);
        admitting_ = false;
        frames_.pop_back();
        if (rc == DUK_EXEC_SUCCESS) return true;
        if (error) *error = DescribeError(ctx, -1);
        return false;
    }
    // The description of the error value at the index (its name and message, file and line), read as
    // part of the running task, on its deadline.
    ScriptError DescribeError(duk_context* ctx, duk_idx_t index);

    // A call from the client into the heap: keeps the heap alive and counts how deep calls are nested, so
    // that what must wait until no script runs waits. It is a call into the client of its own
    // (platform/base/call_scope.h): a navigation that script asks for waits until the outermost one ends.
    class Entry {
    public:
        explicit Entry(ScriptHeap& heap);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        CallScope call_;  // first: it closes after the heap is let go
        std::shared_ptr<ScriptHeap> heap_;
    };

    // The thread that runs now (the innermost protected call's or native function's), or the main one
    // when none runs. Native functions announce theirs.
    duk_context* CurrentContext() const { return frames_.empty() ? ctx_ : frames_.back(); }
    void PushContext(duk_context* ctx) { frames_.push_back(ctx); }
    void PopContext() { frames_.pop_back(); }
    // Whether the script task that runs on the thread is past its deadline, but while the client's own
    // protected call gets in or the heap keeps its books (which run no script); the engine asks as it
    // runs (and then, until the script has given up, keeps hearing yes, since the clock only moves on).
    bool TimedOut() const;

    // The client's live wrappers of this heap's script objects, which Close makes dead.
    void Attach(ScriptDispatch* dispatch);
    void Detach(ScriptDispatch* dispatch);

    // The native parts of script objects (the COM object a script object stands for, a method's object),
    // which the objects' finalizers delete. The engine leaves some objects unfinalized when the heap goes
    // (those a call nested in another call made): their parts go with the heap, so that the COM objects
    // they hold are let go with the page. Each counts for the realm that made it (RealmOf), so that a
    // realm that has gone and left none alive needs no collection to let go of what it held.
    // `owner` is the script object that holds the part (in a hidden property): BoxOf finds the part by it.
    void AdoptBox(void* box, void (*destroy)(void*), uint32_t realm, void* owner);
    void ForgetBox(void* box);
    // The native part the script object holds, by the object's heap pointer, without the engine's lookup of
    // the hidden property that holds it, which the traps of a COM object's script object would pay on every
    // member script reads. The relation ends when the part is forgotten or the engine frees the object;
    // null when none is known (the caller then reads the property). The part found last is at hand
    // without the table, as for a loop that reads one object.
    void* BoxOf(const void* owner) {
        if (owner == lastOwner_ && owner) return lastBox_;
        const auto found = boxesByOwner_.find(owner);
        if (found == boxesByOwner_.end()) return nullptr;
        lastOwner_ = owner;
        lastBox_ = found->second;
        return lastBox_;
    }
    // The native parts alive that the realm made.
    size_t LiveBoxes(uint32_t realm) const;

    // The script object that stands for a COM object in a realm, one for each object (by its COM identity)
    // and realm, so that script reading the same object twice gets the same object: equal to itself, with
    // the expandos it was given. The relation is weak: it keeps neither the script object nor the COM
    // object alive (the script object holds the COM object, and the engine's freeing of the script object
    // ends the relation), and goes with the realm. FindWrapper answers the script object's heap pointer,
    // which may be pushed at once, or null. KeepWrapper is safe anywhere; without memory it keeps nothing.
    void* FindWrapper(uint32_t realm, const void* identity) const;
    void KeepWrapper(uint32_t realm, const void* identity, void* object);

    size_t BytesInUse() const { return used_; }
    size_t MemoryLimit() const { return limit_; }
    std::chrono::milliseconds TimeLimit() const { return timeLimit_; }
    Window* TopWindow() const { return top_.Get(); }

private:
    // The heap keeps its books (drops a value it held, empties a gone page's scope): work of the client
    // that runs no script, which a task past its deadline must not stop half-way.
    class Bookkeeping {
    public:
        explicit Bookkeeping(ScriptHeap& heap) : heap_(heap) { ++heap.bookkeeping_; }
        ~Bookkeeping() { --heap_.bookkeeping_; }
        Bookkeeping(const Bookkeeping&) = delete;
        Bookkeeping& operator=(const Bookkeeping&) = delete;

    private:
        ScriptHeap& heap_;
    };

    ScriptHeap(Window& top, size_t memoryLimit, std::chrono::milliseconds timeLimit,
               ServerWaitAllowance serverWaits);

    static void* Allocate(void* udata, duk_size_t size);
    static void* Reallocate(void* udata, void* block, duk_size_t size);
    static void Free(void* udata, void* block);
    static void Fatal(void* udata, const char* message);

    void RemoveRealm(uint32_t id);
    // Pushes the property of the error value at the index, as script reads it (inside Protect).
    duk_ret_t PushErrorProperty(duk_context* ctx, duk_idx_t index, const char* key);
    // Calls the engine's error accessor that the call's magic names on the call's `this`: the call gets
    // in past the task's deadline, what the accessor calls does not.
    static duk_ret_t CallEngineErrorAccessor(duk_context* ctx);
    // The engine frees a block that is a kept script object: the relation ends.
    void ForgetWrapper(void* object);
    // The engine frees a block that is the owner of a native part (AdoptBox): BoxOf no longer finds it.
    void ForgetOwner(const void* object);
    // Collects when what dropped realms held may still be alive only in garbage: a native part that one of
    // them made (or that no realm made) is still alive after their scopes were emptied, which let go at
    // once of everything they alone held outside a cycle; or the heap has grown past kGarbageGrowth since
    // the last collection, so that cycles of script alone go in time too.
    void Collect();
    // Collects once the outermost call into the client has returned (at once outside any), after the
    // tasks it queued.
    void CollectAfterCall();
    // Ends a frame tree's drops: the collection after them, once script has returned.
    void CollectDropped();
    void FinishDeferred();

    WeakRef<Window> top_;
    duk_context* ctx_ = nullptr;
    size_t limit_;
    std::chrono::milliseconds timeLimit_;
    ServerWaitAllowance serverWaits_;
    // The engine's own getters of an error's line and file (kErrorAccessors), which read what the engine
    // recorded as it made the error; null until the heap has read them.
    std::array<duk_c_function, 2> errorAccessors_{};
    size_t used_ = 0;
    bool closed_ = false;
    int depth_ = 0;
    uint32_t nextRealmId_ = 1;
    uint32_t nextHoldId_ = 1;
    std::vector<Realm> realms_;
    std::vector<uint32_t> deferredRealmDrops_;
    // Realms that have gone since the last drop with `collect`, and those gone before whose native parts
    // were still alive then.
    std::vector<uint32_t> uncollected_;
    std::vector<uint32_t> goneAlive_;
    // The heap's size after the last collection, and the growth past it after which a drop collects.
    size_t usedAfterCollect_ = 0;
    static constexpr size_t kGarbageGrowth = 4 << 20;
    uint32_t callRealm_ = 0;
    bool deferredCollect_ = false;
    bool collectQueued_ = false;
    std::vector<duk_context*> frames_;  // the protected calls and native functions that run, innermost last
    bool admitting_ = false;            // a protected call of the client's is getting in
    int bookkeeping_ = 0;
    std::vector<ScriptDispatch*> dispatches_;
    struct Box {
        void (*destroy)(void*);
        uint32_t realm;
        const void* owner;  // compared only, never followed
    };
    std::unordered_map<void*, Box> boxes_;
    std::unordered_map<const void*, void*> boxesByOwner_;
    const void* lastOwner_ = nullptr;  // an entry of boxesByOwner_, or null
    void* lastBox_ = nullptr;
    std::unordered_map<uint32_t, size_t> liveBoxes_;  // by realm, while not 0
    struct WrapperKey {
        uint32_t realm;
        const void* identity;  // compared only, never followed
        bool operator==(const WrapperKey&) const = default;
    };
    struct WrapperKeyHash {
        size_t operator()(const WrapperKey& key) const noexcept {
            return std::hash<const void*>()(key.identity) ^ (size_t{key.realm} * 0x9E3779B97F4A7C15ULL);
        }
    };
    std::unordered_map<WrapperKey, void*, WrapperKeyHash> wrappers_;
    std::unordered_map<void*, WrapperKey> wrapperKeys_;  // the other way, for the engine's free
    // Bytecode of the texts compiled, by their keys, while they take no more than kCompiledBytes.
    static constexpr size_t kCompiledBytes = 4 << 20;
    std::unordered_map<std::string, std::string> compiled_;
    size_t compiledBytes_ = 0;
};

// Writes a script error to the trace, with where it happened.
void ReportScriptError(std::u16string_view where, const ScriptError& error);

// Keys of the heap's stash and of the engine's hidden properties.
inline constexpr const char* kStashRealms = "realms";    // realm id -> thread
inline constexpr const char* kStashHeld = "held";        // hold id -> value
inline constexpr const char* kStashProxies = "proxies";  // realm id -> the window object script sees
inline constexpr const char* kStashOwnKeys = "ownKeys";  // Reflect.ownKeys, the heap's own

}  // namespace platform::script
