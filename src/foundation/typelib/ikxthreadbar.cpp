/*
 * Builds the dispatch table of the thread bar: seven plain methods under dispids 1 to 7.
 */
#include "foundation/typelib/ikxthreadbar.h"

#include "foundation/copropertyset.h"

const platform::DispatchTable& IKXThreadBar::TypeInfo() {
    using I = IKXThreadBar;
    using platform::Method;
    // The application and document are set by method calls, not by property assignment.
    static const platform::DispatchTable table{
        Method<&I::AddThreadbarLink>(u"AddThreadbarLink", 0x1),
        Method<&I::RemoveThreadbarLinks>(u"RemoveThreadbarLinks", 0x2),
        Method<&I::SetApplication>(u"SetApplication", 0x3),
        Method<&I::RecordEvent>(u"RecordEvent", 0x4),
        Method<&I::ProcessObjectInfo>(u"ProcessObjectInfo", 0x5),
        Method<&I::SetDocument>(u"SetDocument", 0x6),
        Method<&I::UpdateThreadBar>(u"UpdateThreadBar", 0x7),
    };
    // The static table is built on the first call and outlives it, so the reference stays valid.
    return table;
}
