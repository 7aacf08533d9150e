// The test tool that karvel plays: the object a test tool hands the application with SetCAS, which hears
// of every user action the client records, and the reading of what the tool was told. The session's
// automation steps (session.h) drive and read the client through IKXAutomation with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/typelib/ikxapp.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"

namespace karvel {

// One recorder event as the tool received it: what the event object called itself ("Name") at that
// moment, since the object may be gone when the event is read.
struct RecordedEvent {
    AUTO_REQID request = REQID_NULL;
    AUTO_OBJECTTYPE objectType = OBJTYPE_NULL;
    std::u16string objectName;
    std::vector<std::pair<std::u16string, std::u16string>> arguments;  // in the set's order
};

class TestTool final : public platform::ComObject<TestTool, platform::DispatchImpl<IKXCAS>> {
public:
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT OnUnload() override;
    HRESULT OnRecorderEvent(AUTO_REQID request, IKXAutomation* object, AUTO_OBJECTTYPE objectType,
                            IKXPropertySet* arguments) override;

    const std::vector<RecordedEvent>& Events() const { return events_; }
    // The events not yet matched by TakeEvent.
    std::vector<RecordedEvent> Unread() const { return {events_.begin() + read_, events_.end()}; }
    // The first unread event of the request made by an object of that name whose arguments hold every
    // pair of `expected`; the events before it count as read too.
    std::optional<RecordedEvent> TakeEvent(
        AUTO_REQID request, std::u16string_view objectName,
        const std::vector<std::pair<std::u16string, std::u16string>>& expected);
    bool Unloaded() const { return unloaded_; }

private:
    std::vector<RecordedEvent> events_;
    size_t read_ = 0;
    bool unloaded_ = false;
};

// The automation request of that name without its prefix ("SETFOCUS" for REQID_SETFOCUS), or nullopt.
std::optional<AUTO_REQID> RequestByName(std::string_view name);
std::string RequestName(AUTO_REQID request);

// A property value as the steps compare it: a text, a number in decimal, "TRUE" or "FALSE", an array's
// items joined by "|" (the rows of a two-dimensional one by ";"), empty for no value.
std::u16string ValueText(const VARIANT& value);

}  // namespace karvel
