/*
 * Checks that KX_TRACE leaves its arguments unevaluated while KRVLCL_TRACEMODE turns tracing off.
 */
#include <gtest/gtest.h>

#include "foundation/clccftrc.h"
#include "trace_fixture.h"

namespace {

using TraceCall = tracetest::TraceTest;

TEST_F(TraceCall, EvaluatesNoArgumentWhileTracingIsOff) {
    environment.Set(u"KRVLCL_TRACEMODE", u"0");
    // Resetting after the change lets the tracer start over under the new variable.
    Tracer().ResetForTesting();
    int evaluated = 0;
    auto costly = [&] {
        ++evaluated;
        return 1;
    };
    KX_TRACE(TRACE_ERROR, TRACE_AREA_CCF, u"value %d", costly());
    KX_TRACE(TRACE_INFO, TRACE_AREA_CCF, u"no arguments");
    EXPECT_EQ(0, evaluated);
}

}  // namespace
