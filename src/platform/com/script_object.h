// ScriptObject: an object of page script, made of named values and functions, for the script side of tests
// and fakes (shadows, frame functions, the page's script objects). Like script, it matches names exactly,
// with regard to case, answers DISP_E_UNKNOWNNAME for a name it lacks, and takes new names that are
// assigned through IDispatchEx. One that a page's script fills (a window's global names, the navigator's
// expandos, an event) takes what script puts in from the page's memory account, and refuses a name or a
// text past it with E_OUTOFMEMORY.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/memory_account.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

namespace platform {

class ScriptObject final : public ComObject<ScriptObject, IDispatchEx> {
public:
    // A script function: the arguments first to last, BYREF ones as given; `result` may be null.
    using Function = std::function<HRESULT(std::span<VARIANT> args, VARIANT* result)>;

    static ComPtr<ScriptObject> Create(std::shared_ptr<MemoryAccount> account = nullptr);

    // Adds the member or replaces what it held; a member keeps its dispid for the object's life.
    void Set(std::u16string_view name, VARIANT value);
    void SetFunction(std::u16string_view name, Function function);
    // The value of a member (EMPTY for none or for a function).
    VARIANT Get(std::u16string_view name) const;
    bool Has(std::u16string_view name) const;

    // A method call runs a function; a property get reads a value and a property put writes one.
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override;
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override;
    HRESULT GetDispID(std::u16string_view name, uint32_t flags, DISPID* dispid) override;

private:
    struct Member {
        std::u16string name;
        VARIANT value;
        Function function;
    };

    Member* Find(std::u16string_view name);
    const Member* Find(std::u16string_view name) const;
    // The member of the name, added when missing; null when the account refuses a new one.
    Member* Ensure(std::u16string_view name);

    std::vector<Member> members_;  // a member's dispid is its index + 1
    MemoryCharge held_;            // the members' names and texts
};

}  // namespace platform
