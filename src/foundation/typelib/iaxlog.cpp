/*
 * Publishes the client log's four methods to late-bound callers, pairing each IAxLog member with
 * its script name and a dispid from 0x50 to 0x53.
 */
#include "foundation/typelib/iaxlog.h"

const platform::DispatchTable& IAxLog::TypeInfo() {
    using I = IAxLog;
    static const platform::DispatchTable table{
        platform::Method<&I::GetClientLogState>(u"GetClientLogState", 0x50),
        platform::Method<&I::LogPropSet>(u"LogPropSet", 0x51),
        platform::Method<&I::LogStr>(u"LogStr", 0x52),
        platform::Method<&I::InitializeClientLog>(u"InitializeClientLog", 0x53),
    };
    return table;
}
