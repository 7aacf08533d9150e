// CallHold: keeps a counted object alive for the length of a call that may let it go.
//
// Running page script, firing an event to an owner or applying a server reply can release the last outside
// reference to the object that made the call: a handler re-renders its applet, the page navigates, object
// info replaces the view. The object's memory must outlive the call all the same, so every such call site
// takes a CallHold first, in the manner of a browser engine's protect-this local:
//
//     const platform::CallHold hold(this);
//     FireEventToOwner(...);
//     if (!m_spOwner) return S_OK;  // let go meanwhile: answer, but touch nothing the owner gave
//
// The hold only keeps the memory valid. Whether the object is still attached to what it was given (its site,
// its page, its list) is the object's own question, asked after the call and before it touches that state.
// Objects that are not counted (applets, views, business components) are never deleted under a call: the
// application deletes them at its safe point, after the outermost call has returned.
#pragma once

#include <utility>

namespace platform {

template <typename T>
class [[nodiscard]] CallHold {
public:
    explicit CallHold(T* object) : object_(object) {
        if (object_) object_->AddRef();
    }
    ~CallHold() {
        if (object_) object_->Release();
    }
    CallHold(const CallHold&) = delete;
    CallHold& operator=(const CallHold&) = delete;
    CallHold(CallHold&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    CallHold& operator=(CallHold&&) = delete;

    T* Get() const { return object_; }
    T* operator->() const { return object_; }

private:
    T* object_;
};

template <typename T>
CallHold(T*) -> CallHold<T>;

}  // namespace platform
