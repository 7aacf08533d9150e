/*
 * Maps the one method of IKXCoDetect to its script name and dispid 1.
 */
#include "foundation/typelib/ikxcodetect.h"

const platform::DispatchTable& IKXCoDetect::TypeInfo() {
    using I = IKXCoDetect;
    static const platform::DispatchTable table{
        platform::Method<&I::CheckMultipleBrowser>(u"CheckMultipleBrowser", 1),
    };
    return table;
}
