// What a fuzz target settles before its first input. libFuzzer counts the allocations of each input, and
// when more blocks were allocated than freed it runs the input again and scans the whole heap for leaks:
// process-wide state that the code under test fills lazily would turn every input into such a scan. So
// that state is created here, once, as the client has it once it runs.
#pragma once

#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"

namespace fuzzsetup {

// Trace lines wait in a queue until the application's first object info chooses a trace mode; nothing
// here sends one, so the queue would grow with every traced failure. A client whose object info asks for
// no tracing turns it off, and so does this. The assertion mode is read once, on first use.
inline void SettleFoundation() {
    CKXClientTracer::GetInstance().Terminate();
    (void)ccf::GetAssertMode();
}

}  // namespace fuzzsetup
