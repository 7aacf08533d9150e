// The process-wide UI properties and current application between the tests of one process.
#pragma once

#include <gtest/gtest.h>

#include "foundation/axuiproperty.h"
#include "foundation/typelib/ikxapp.h"
#include "platform/com/com_ptr.h"

namespace testsupport {

// Empties the UI properties, as a new process has them.
inline void ResetUIProperties() { CKXAxUIProperty::ResetForTesting(); }

// The end of a test: whatever application it ran has unloaded with its page, so none may be current any
// more (one that still is, something holds on to, and it would outlive the page); then the UI properties
// the test set are emptied for the next one.
inline void ExpectNoApplicationLeft() {
    platform::ComPtr<IKXApp> current;
    EXPECT_FALSE(GetAxApp(current.Receive())) << "an application is still current after the test";
    ResetUIProperties();
}

}  // namespace testsupport
