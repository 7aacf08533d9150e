/*
 * Maps the late-bound part of the transport to dispatch ids.
 */
#include "foundation/typelib/irpcconnect.h"

const platform::DispatchTable& Irpcconnect::TypeInfo() {
    using I = Irpcconnect;
    using platform::Method;
    // Ids 2, 6 and 7 belong to the native-only methods; do not reuse them.
    static const platform::DispatchTable table{
        Method<&I::Send>(u"Send", 1),
        Method<&I::StreamSend>(u"StreamSend", 3),
        Method<&I::CloseUpStream>(u"CloseUpStream", 4),
        Method<&I::OpenSession>(u"OpenSession", 5),
        Method<&I::CloseDownStream>(u"CloseDownStream", 8),
    };
    return table;
}
