#include "platform/script/script_heap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/call_scope.h"
#include "platform/base/script_budget.h"
#include "platform/base/text.h"
#include "platform/kernel/debug_output.h"
#include "platform/page/document.h"
#include "platform/page/window.h"
#include "platform/script/cesu8.h"
#include "platform/script/script_bridge.h"
#include "platform/script/script_window.h"

namespace platform::script {

namespace {

// Every block carries its size in front of it, so that a reallocation knows what it gives back, and whether
// it is a script object kept as a COM object's (KeepWrapper) or one that owns a native part (AdoptBox),
// whose relation ends when the engine frees it. The header keeps the block aligned as malloc's own.
struct alignas(std::max_align_t) BlockHeader {
    size_t size;
    bool wrapper;
    bool owner;
};

BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

// The properties of an error that the engine answers with getters of its own, from what it recorded as it
// made the error, in the order of ScriptHeap::errorAccessors_.
constexpr const char* kErrorAccessors[] = {"lineNumber", "fileName"};

// The getter of the property `key` that script reading it on the object at the index would call: the
// first object up its prototype chain that has the property of its own has it as an accessor whose getter
// is a native function. Pushes nothing. Throws (inside Protect); runs script of the page's only as reading
// the property would.
duk_c_function NativeGetter(duk_context* ctx, duk_idx_t index, const char* key) {
    // The engine refuses a prototype chain longer than its own sanity bound; so does this walk.
    constexpr int kChainLimit = 10'000;
    duk_c_function getter = nullptr;
    duk_dup(ctx, index);
    for (int depth = 0; depth < kChainLimit && duk_is_object(ctx, -1); ++depth) {
        duk_push_string(ctx, key);
        duk_get_prop_desc(ctx, -2, 0);
        if (duk_is_object(ctx, -1)) {
            duk_get_prop_string(ctx, -1, "get");
            getter = duk_is_c_function(ctx, -1) ? duk_get_c_function(ctx, -1) : nullptr;
            duk_pop_2(ctx);
            break;
        }
        duk_pop(ctx);
        duk_get_prototype(ctx, -1);
        duk_remove(ctx, -2);
    }
    duk_pop(ctx);
    return getter;
}

// Pushes stash[key], making it an empty object first when missing. Throws (inside Protect).
void PushStashObject(duk_context* ctx, const char* key) {
    duk_push_heap_stash(ctx);
    if (!duk_get_prop_string(ctx, -1, key)) {
        duk_pop(ctx);
        duk_push_bare_object(ctx);
        duk_dup_top(ctx);
        duk_put_prop_string(ctx, -3, key);
    }
    duk_remove(ctx, -2);
}

// [global key] -> [result]: the global's property of that key now holds undefined, even when
// the page declared it fixed.
duk_ret_t ForgetGlobal(duk_context* ctx, void* /*udata*/) {
    duk_push_undefined(ctx);
    duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE);
    return 0;
}

// The page may have given its scope a prototype of its own, which holds what a property would: a gone
// scope has none.
void ForgetGlobalPrototype(duk_context* ctx, duk_idx_t global) {
    duk_push_undefined(ctx);
    duk_set_prototype(ctx, global);
}

// Empties the global scope of a page that has gone, as a browser closes the page's script engine. A script
// object that the client still holds (a chart's script object, say) closes over that scope; the scope holds
// the page's COM objects, and one of them may hold the script object: a cycle through COM that the
// collector cannot see, which would keep the page's controls, and their windows, alive. The client's later
// calls into such an object fail, as calls into a freed script do. [global] -> [global]. Throws (inside
// Protect).
void EmptyGlobalScope(duk_context* ctx) {
    const duk_idx_t global = duk_get_top_index(ctx);
    duk_enum(ctx, global,
             DUK_ENUM_OWN_PROPERTIES_ONLY | DUK_ENUM_INCLUDE_NONENUMERABLE | DUK_ENUM_INCLUDE_SYMBOLS);
    while (duk_next(ctx, -1, 0)) {
        duk_dup(ctx, global);
        duk_insert(ctx, -2);
        // One property that refuses (a virtual one) does not keep the others.
        (void)duk_safe_call(ctx, &ForgetGlobal, nullptr, 2, 1);
        duk_pop(ctx);
    }
    duk_pop(ctx);
    ForgetGlobalPrototype(ctx, global);
}

// [global] -> [global]: EmptyGlobalScope in one protected call, which stops at the first property that
// refuses. A scope has a hundred properties, the built-ins' names most of them: a protected call for each,
// and an enumeration that checks each name is still there before it answers it, were half the emptying.
// The keys (symbols too) come from the heap's own Reflect.ownKeys, which the page cannot have changed.
duk_ret_t EmptyGlobalScopeAtOnce(duk_context* ctx, void* /*udata*/) {
    // A protected call sees its caller's whole stack: the global is on top.
    const duk_idx_t global = duk_get_top_index(ctx);
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kStashOwnKeys);
    duk_remove(ctx, -2);
    duk_dup(ctx, global);
    duk_call(ctx, 1);
    const duk_size_t count = duk_get_length(ctx, -1);
    for (duk_size_t i = 0; i < count; ++i) {
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
        duk_push_undefined(ctx);
        duk_def_prop(ctx, global, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE);
    }
    duk_pop(ctx);
    ForgetGlobalPrototype(ctx, global);
    return 0;
}

// Takes the engine's own object (Duktape, with its finalizers, its call stack and its collector) out of
// the global scope at the index, as a browser's page has no such object. Throws (inside Protect).
void HideEngineObject(duk_context* ctx, duk_idx_t global) { duk_del_prop_string(ctx, global, "Duktape"); }

}  // namespace

void ReportScriptError(std::u16string_view where, const ScriptError& error) {
    std::u16string line = u"Script error in " + std::u16string(where) + u": " + error.message;
    if (!error.file.empty() || error.line > 0) {
        line += u" (" + (error.file.empty() ? std::u16string(u"script") : error.file);
        if (error.line > 0) line += u" line " + ToU16(error.line);
        line += u")";
    }
    CurrentDebugOutput().Write(line + u"\r\n");
}

std::shared_ptr<ScriptHeap> ScriptHeap::Create(Window& top, size_t memoryLimit,
                                               std::chrono::milliseconds timeLimit,
                                               ServerWaitAllowance serverWaits) {
    std::shared_ptr<ScriptHeap> heap(new ScriptHeap(top, memoryLimit, timeLimit, serverWaits));
    if (!heap->ctx_) return nullptr;
    const bool installed = heap->Protect(heap->ctx_, [&heap](duk_context* c) -> duk_ret_t {
        duk_push_global_object(c);
        HideEngineObject(c, -1);
        // Before any page's script could change them: every realm's errors have the same native getters.
        duk_get_prop_string(c, -1, "Error");
        duk_get_prop_string(c, -1, "prototype");
        for (size_t i = 0; i < std::size(kErrorAccessors); ++i)
            heap->errorAccessors_[i] = NativeGetter(c, -1, kErrorAccessors[i]);
        duk_pop_3(c);
        InstallBridge(c);
        duk_push_heap_stash(c);
        duk_get_global_string(c, "Reflect");
        duk_get_prop_string(c, -1, "ownKeys");
        duk_put_prop_string(c, -3, kStashOwnKeys);
        duk_pop_2(c);
        return 0;
    });
    duk_pop(heap->ctx_);
    return installed ? heap : nullptr;
}

ScriptHeap::ScriptHeap(Window& top, size_t memoryLimit, std::chrono::milliseconds timeLimit,
                       ServerWaitAllowance serverWaits)
    : top_(top.Weak()), limit_(memoryLimit), timeLimit_(timeLimit), serverWaits_(serverWaits) {
    ctx_ = duk_create_heap(&ScriptHeap::Allocate, &ScriptHeap::Reallocate, &ScriptHeap::Free, this,
                           &ScriptHeap::Fatal);
}

ScriptHeap::~ScriptHeap() {
    Close();
    if (ctx_) {
        // The engine runs the finalizers of what is left: on the budget of a task, like any script.
        const ScriptTask task(timeLimit_, serverWaits_);
        duk_destroy_heap(ctx_);
    }
    ctx_ = nullptr;
    // What the engine's finalizers left: deleting a part may let a COM object go, whose release runs code
    // of the client; the table is empty by then.
    liveBoxes_.clear();
    boxesByOwner_.clear();
    lastOwner_ = nullptr;
    for (const auto& [box, adopted] : std::exchange(boxes_, {}))
        adopted.destroy(box);
}

void ScriptHeap::AdoptBox(void* box, void (*destroy)(void*), uint32_t realm, void* owner) {
    boxes_.emplace(box, Box{destroy, realm, owner});
    ++liveBoxes_[realm];
    if (!owner) return;
    if (owner == lastOwner_) lastOwner_ = nullptr;
    // Without memory for the relation, BoxOf does not know the part and its callers read the property.
    try {
        boxesByOwner_.insert_or_assign(owner, box);
    } catch (...) {
        return;
    }
    HeaderOf(owner)->owner = true;
}

void ScriptHeap::ForgetBox(void* box) {
    const auto found = boxes_.find(box);
    if (found == boxes_.end()) return;
    const auto live = liveBoxes_.find(found->second.realm);
    if (live != liveBoxes_.end() && --live->second == 0) liveBoxes_.erase(live);
    const auto owned = boxesByOwner_.find(found->second.owner);
    if (owned != boxesByOwner_.end() && owned->second == box) {
        if (owned->first == lastOwner_) lastOwner_ = nullptr;
        boxesByOwner_.erase(owned);
    }
    boxes_.erase(found);
}

void ScriptHeap::ForgetOwner(const void* object) {
    if (object == lastOwner_) lastOwner_ = nullptr;
    boxesByOwner_.erase(object);
}

size_t ScriptHeap::LiveBoxes(uint32_t realm) const {
    const auto live = liveBoxes_.find(realm);
    return live == liveBoxes_.end() ? 0 : live->second;
}

void* ScriptHeap::FindWrapper(uint32_t realm, const void* identity) const {
    if (wrappers_.empty()) return nullptr;
    const auto found = wrappers_.find(WrapperKey{realm, identity});
    return found == wrappers_.end() ? nullptr : found->second;
}

void ScriptHeap::KeepWrapper(uint32_t realm, const void* identity, void* object) {
    if (!object || !identity) return;
    try {
        const WrapperKey key{realm, identity};
        const auto [at, added] = wrappers_.try_emplace(key, object);
        if (!added) return;
        try {
            wrapperKeys_.emplace(object, key);
        } catch (...) {
            wrappers_.erase(at);
            return;
        }
    } catch (...) {
        return;
    }
    HeaderOf(object)->wrapper = true;
}

void ScriptHeap::ForgetWrapper(void* object) {
    const auto found = wrapperKeys_.find(object);
    if (found == wrapperKeys_.end()) return;
    wrappers_.erase(found->second);
    wrapperKeys_.erase(found);
}

uint32_t ScriptHeap::RealmOf(duk_context* ctx) const {
    if (ctx != ctx_ && duk_check_stack(ctx, 1)) {
        duk_push_global_object(ctx);
        const void* global = duk_get_heapptr(ctx, -1);
        duk_pop(ctx);
        for (const Realm& realm : realms_) {
            if (realm.global == global) return realm.id;
        }
    }
    return callRealm_;
}

ScriptHeap& ScriptHeap::Of(duk_context* ctx) {
    duk_memory_functions functions{};
    duk_get_memory_functions(ctx, &functions);
    return *static_cast<ScriptHeap*>(functions.udata);
}

void* ScriptHeap::Allocate(void* udata, duk_size_t size) {
    auto* heap = static_cast<ScriptHeap*>(udata);
    if (size == 0) return nullptr;
    if (size > heap->limit_ - std::min(heap->used_, heap->limit_)) return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!header) return nullptr;
    header->size = size;
    header->wrapper = false;
    header->owner = false;
    heap->used_ += size;
    return header + 1;
}

void* ScriptHeap::Reallocate(void* udata, void* block, duk_size_t size) {
    auto* heap = static_cast<ScriptHeap*>(udata);
    if (!block) return Allocate(udata, size);
    if (size == 0) {
        Free(udata, block);
        return nullptr;
    }
    BlockHeader* header = HeaderOf(block);
    // The engine never moves an object's own block; were it to, the relation would not follow it.
    if (header->wrapper) {
        heap->ForgetWrapper(block);
        header->wrapper = false;
    }
    if (header->owner) {
        heap->ForgetOwner(block);
        header->owner = false;
    }
    const size_t old = header->size;
    if (size > old && size - old > heap->limit_ - std::min(heap->used_, heap->limit_)) return nullptr;
    auto* moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + size));
    if (!moved) return nullptr;
    moved->size = size;
    heap->used_ = heap->used_ - old + size;
    return moved + 1;
}

void ScriptHeap::Free(void* udata, void* block) {
    if (!block) return;
    auto* heap = static_cast<ScriptHeap*>(udata);
    BlockHeader* header = HeaderOf(block);
    if (header->wrapper) heap->ForgetWrapper(block);
    if (header->owner) heap->ForgetOwner(block);
    heap->used_ -= header->size;
    std::free(header);
}

void ScriptHeap::Fatal(void*, const char* message) {
    // The engine calls this only when its own state is broken; it must not return.
    CurrentDebugOutput().Write(u"The script engine failed beyond repair: " +
                               FromUtf8(message ? message : "") + u"\r\n");
    std::abort();
}

bool ScriptHeap::TimedOut() const { return !admitting_ && bookkeeping_ == 0 && ScriptTaskOverdue(); }

bool ScriptHeap::Owns(Window& window) const {
    Window* top = top_.Get();
    return top && &window.Top() == top;
}

Realm* ScriptHeap::FindRealm(uint32_t id) {
    for (Realm& realm : realms_) {
        if (realm.id == id) return &realm;
    }
    return nullptr;
}

Realm* ScriptHeap::RealmFor(duk_context* ctx, Window& window) {
    if (closed_ || !Owns(window)) return nullptr;
    Document* document = window.GetDocument();
    for (Realm& realm : realms_) {
        if (realm.window.Get() != &window) continue;
        if (realm.document.Get() == document && document) return &realm;
        // The window shows another page now: the old page's scope goes.
        DropRealm(window, true);
        break;
    }
    const uint32_t id = nextRealmId_++;
    PushStashObject(ctx, kStashRealms);
    duk_push_thread_new_globalenv(ctx);
    duk_context* thread = duk_get_context(ctx, -1);
    duk_put_prop_index(ctx, -2, id);
    duk_pop(ctx);
    // The new thread has never run: its stack is free to hand its global object over.
    duk_push_global_object(thread);
    duk_xmove_top(ctx, thread, 1);
    void* global = duk_get_heapptr(ctx, -1);
    HideEngineObject(ctx, -1);
    SetUpWindowScope(*this, ctx, id);
    duk_pop(ctx);
    realms_.push_back(
        Realm{id, window.Weak(), document ? document->Weak() : WeakRef<Document>(), thread, global});
    return &realms_.back();
}

duk_context* ScriptHeap::PushRealmThread(duk_context* ctx, const Realm& realm) {
    // The base thread never runs, so its stack is free to make the thread on.
    duk_push_thread(realm.base);
    duk_xmove_top(ctx, realm.base, 1);
    return duk_get_context(ctx, -1);
}

void ScriptHeap::DropRealm(Window& window, bool collect) {
    for (const Realm& realm : realms_) {
        if (realm.window.Get() != &window) continue;
        if (depth_ > 0) {
            deferredRealmDrops_.push_back(realm.id);
            // Out of reach at once; the thread itself goes when script has returned.
            const uint32_t id = realm.id;
            std::erase_if(realms_, [id](const Realm& r) { return r.id == id; });
        } else {
            RemoveRealm(realm.id);
        }
        break;
    }
    // A window without a realm of its own (a frame set) still ends its tree's drops.
    if (collect) CollectDropped();
}

Realm* ScriptHeap::KeepRealm(Window& window) {
    Realm* kept = nullptr;
    if (Document* document = window.GetDocument(); document && !closed_) {
        for (Realm& realm : realms_) {
            if (realm.window.Get() != &window) continue;
            realm.document = document->Weak();
            kept = &realm;
            break;
        }
    }
    CollectDropped();
    return kept;
}

void ScriptHeap::CollectDropped() {
    if (depth_ > 0) {
        deferredCollect_ = true;
    } else {
        CollectAfterCall();
    }
}

void ScriptHeap::RemoveRealm(uint32_t id) {
    std::erase_if(realms_, [id](const Realm& r) { return r.id == id; });
    // The realm's script objects of COM objects that script still reaches elsewhere (another frame kept
    // one) stay, but no longer as the realm's.
    std::erase_if(wrapperKeys_, [this, id](const auto& entry) {
        if (entry.second.realm != id) return false;
        HeaderOf(entry.first)->wrapper = false;
        wrappers_.erase(entry.second);
        return true;
    });
    if (closed_) return;
    duk_context* ctx = CurrentContext();
    const Bookkeeping books(*this);
    (void)Protect(ctx, [id](duk_context* c) -> duk_ret_t {
        PushStashObject(c, kStashRealms);
        if (duk_get_prop_index(c, -1, id) && duk_is_thread(c, -1)) {
            // The realm's base thread never runs: its stack is free to hand its global object over.
            duk_context* base = duk_get_context(c, -1);
            duk_push_global_object(base);
            duk_xmove_top(c, base, 1);
            duk_dup_top(c);
            const bool emptied = duk_safe_call(c, &EmptyGlobalScopeAtOnce, nullptr, 1, 1) == DUK_EXEC_SUCCESS;
            duk_pop(c);
            if (!emptied) EmptyGlobalScope(c);
            duk_pop(c);
        }
        duk_pop_2(c);
        for (const char* key : {kStashRealms, kStashProxies}) {
            PushStashObject(c, key);
            duk_del_prop_index(c, -1, id);
            duk_pop(c);
        }
        return 0;
    });
    duk_pop(ctx);
    uncollected_.push_back(id);
}

void ScriptHeap::Collect() {
    if (closed_ || uncollected_.empty()) return;
    // Emptying a realm's scope let go at once of what nothing else refers to; only cycles are left, which
    // matter when they may hold a native part (a page's control) or have grown large.
    for (const uint32_t id : std::exchange(uncollected_, {}))
        goneAlive_.push_back(id);
    const auto dead = [this](uint32_t id) { return LiveBoxes(id) == 0; };
    std::erase_if(goneAlive_, dead);
    if (goneAlive_.empty() && LiveBoxes(0) == 0 && used_ <= usedAfterCollect_ + kGarbageGrowth) return;
    duk_context* ctx = CurrentContext();
    (void)Protect(ctx, [](duk_context* c) -> duk_ret_t {
        duk_gc(c, 0);
        return 0;
    });
    duk_pop(ctx);
    usedAfterCollect_ = used_;
    std::erase_if(goneAlive_, dead);
}

void ScriptHeap::CollectAfterCall() {
    if (collectQueued_ || uncollected_.empty()) return;
    // The pages that other tasks of the same call unload (the frames a change of view navigates one
    // after the other) go in the same collection.
    collectQueued_ = true;
    RunAfterOutermostCall([heap = weak_from_this()] {
        const std::shared_ptr<ScriptHeap> held = heap.lock();
        if (!held) return;
        held->collectQueued_ = false;
        if (held->depth_ > 0) {
            held->deferredCollect_ = true;
        } else {
            held->Collect();
        }
    });
}

void ScriptHeap::FinishDeferred() {
    while (depth_ == 0 && !deferredRealmDrops_.empty()) {
        const uint32_t id = deferredRealmDrops_.back();
        deferredRealmDrops_.pop_back();
        RemoveRealm(id);
    }
    if (depth_ == 0 && deferredCollect_) {
        deferredCollect_ = false;
        CollectAfterCall();
    }
}

void ScriptHeap::Close() {
    if (closed_) return;
    closed_ = true;
    realms_.clear();
    deferredRealmDrops_.clear();
    // Handles the client still holds go dead before the heap goes.
    const std::vector<ScriptDispatch*> dispatches = std::move(dispatches_);
    dispatches_.clear();
    for (ScriptDispatch* dispatch : dispatches)
        dispatch->Disconnect();
}

uint32_t ScriptHeap::Hold(duk_context* ctx, duk_idx_t index) {
    index = duk_normalize_index(ctx, index);
    const uint32_t id = nextHoldId_++;
    PushStashObject(ctx, kStashHeld);
    duk_dup(ctx, index);
    duk_put_prop_index(ctx, -2, id);
    duk_pop(ctx);
    return id;
}

void ScriptHeap::PushHeld(duk_context* ctx, uint32_t id) {
    PushStashObject(ctx, kStashHeld);
    duk_get_prop_index(ctx, -1, id);
    duk_remove(ctx, -2);
}

void ScriptHeap::Unhold(uint32_t id) {
    if (closed_ || !ctx_) return;
    duk_context* ctx = CurrentContext();
    const Bookkeeping books(*this);
    (void)Protect(ctx, [id](duk_context* c) -> duk_ret_t {
        PushStashObject(c, kStashHeld);
        duk_del_prop_index(c, -1, id);
        duk_pop(c);
        return 0;
    });
    duk_pop(ctx);
}

std::string ScriptHeap::CompiledKey(std::string_view source, std::string_view name) {
    std::string key;
    key.reserve(name.size() + 1 + source.size());
    key.append(name).push_back('\0');
    key.append(source);
    return key;
}

void ScriptHeap::PushCompiled(duk_context* ctx, std::string_view source, std::string_view name,
                              const std::string& key) {
    // Nothing here lives across a call that can throw but the iterator, which needs no destruction.
    if (const auto found = compiled_.find(key); found != compiled_.end()) {
        void* bytes = duk_push_fixed_buffer(ctx, found->second.size());
        std::memcpy(bytes, found->second.data(), found->second.size());
        duk_load_function(ctx);
        return;
    }
    duk_push_lstring(ctx, source.data(), source.size());
    duk_push_lstring(ctx, name.data(), name.size());
    duk_compile(ctx, DUK_COMPILE_EVAL);
    duk_dup_top(ctx);
    duk_dump_function(ctx);
    duk_size_t size = 0;
    const auto* bytes = static_cast<const char*>(duk_get_buffer(ctx, -1, &size));
    if (compiledBytes_ + key.size() + size > kCompiledBytes) {
        compiled_.clear();
        compiledBytes_ = 0;
    }
    if (key.size() + size <= kCompiledBytes && compiled_.try_emplace(key, bytes, size).second)
        compiledBytes_ += key.size() + size;
    duk_pop(ctx);
}

ScriptError ScriptHeap::DescribeError(duk_context* ctx, duk_idx_t index) {
    ScriptError error;
    index = duk_normalize_index(ctx, index);
    // Describing the error is the client's work for the task whose script failed, on the task's deadline,
    // however often the script failed and whatever its error runs when read: a getter of the page's runs
    // as the rest of its script does, and past the deadline it fails at once, its property read as
    // missing. Each read is protected, as it can fail in turn (a getter, memory).
    const auto read = [&](const char* key) -> duk_idx_t {
        const bool ok = Protect(ctx, [this, index, key](duk_context* c) -> duk_ret_t {
            return PushErrorProperty(c, index, key);
        });
        if (!ok) {
            duk_pop(ctx);
            duk_push_undefined(ctx);
        }
        return duk_get_top_index(ctx);
    };
    if (duk_is_object(ctx, index)) {
        const duk_idx_t name = read("name");
        const duk_idx_t message = read("message");
        const duk_idx_t line = read(kErrorAccessors[0]);
        const duk_idx_t file = read(kErrorAccessors[1]);
        error.message = ReadText(ctx, name);
        if (duk_is_string(ctx, message)) error.message += u": " + ReadText(ctx, message);
        error.line = duk_is_number(ctx, line) ? static_cast<int>(duk_get_number(ctx, line)) : 0;
        error.file = ReadText(ctx, file);
        duk_pop_n(ctx, 4);
    } else {
        // The text of a number, a string or the like runs no script, and a number's is made by the
        // engine's conversion, which a task past its deadline may not call: it is the heap's own work.
        std::optional<Bookkeeping> plain;
        if (duk_check_type_mask(ctx, index,
                                DUK_TYPE_MASK_UNDEFINED | DUK_TYPE_MASK_NULL | DUK_TYPE_MASK_BOOLEAN |
                                    DUK_TYPE_MASK_NUMBER | DUK_TYPE_MASK_STRING))
            plain.emplace(*this);
        duk_size_t length = 0;
        const char* text = duk_safe_to_lstring(ctx, index, &length);
        error.message = FromCesu8(std::string_view(text ? text : "", text ? length : 0));
    }
    return error;
}

duk_ret_t ScriptHeap::PushErrorProperty(duk_context* ctx, duk_idx_t index, const char* key) {
    if (!duk_is_object(ctx, index)) return 0;
    // Most scripts that are described failed because their task ran out of time, and the trace tells
    // where they were stopped: the engine's own getters of the line and the file get in past the
    // deadline, as a protected call does, and what they call in turn (a function's name, which a page
    // may have made a getter) does not.
    for (size_t i = 0; i < std::size(kErrorAccessors); ++i) {
        if (std::strcmp(key, kErrorAccessors[i]) != 0 || !errorAccessors_[i] ||
            NativeGetter(ctx, index, key) != errorAccessors_[i])
            continue;
        duk_push_c_function(ctx, &ScriptHeap::CallEngineErrorAccessor, 0);
        duk_set_magic(ctx, -1, static_cast<duk_int_t>(i));
        duk_dup(ctx, index);
        // The enclosing Protect lowers it again, should the call fail before it gets in.
        admitting_ = true;
        duk_call_method(ctx, 0);
        return 1;
    }
    duk_get_prop_string(ctx, index, key);
    return 1;
}

duk_ret_t ScriptHeap::CallEngineErrorAccessor(duk_context* ctx) {
    ScriptHeap& heap = Of(ctx);
    heap.admitting_ = false;
    return heap.errorAccessors_[static_cast<size_t>(duk_get_current_magic(ctx))](ctx);
}

ScriptHeap::Entry::Entry(ScriptHeap& heap) : heap_(heap.shared_from_this()) { ++heap_->depth_; }

ScriptHeap::Entry::~Entry() {
    if (--heap_->depth_ == 0) heap_->FinishDeferred();
}

void ScriptHeap::Attach(ScriptDispatch* dispatch) { dispatches_.push_back(dispatch); }

void ScriptHeap::Detach(ScriptDispatch* dispatch) { std::erase(dispatches_, dispatch); }

}  // namespace platform::script

// The engine's execution time-out check and its native stack check (the build's Duktape configuration
// names both), with the heap's own pointer, which the heap gave the engine as its allocation data. A heap
// made without one has no time limit.
extern "C" duk_bool_t karvel_script_timed_out(void* udata) {
    return udata && static_cast<const platform::script::ScriptHeap*>(udata)->TimedOut() ? 1 : 0;
}
