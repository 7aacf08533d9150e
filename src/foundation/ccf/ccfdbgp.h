// Assertion reports: how every subsystem reports a broken invariant. A report never changes the caller's
// path; what it does (nothing, a report file, a message box, a process dump) is chosen by the assertion
// mode read once from KARVEL_ASSERT_MODE.
#pragma once

#include <string_view>

namespace ccf {

void AssertFailed(const char* sourcePath, int line);
void AssertFailedMsg(const char* sourcePath, int line, std::u16string_view message);
void PreferFailed(const char* sourcePath, int line);
int GetAssertFailureCount();

}  // namespace ccf

// Reports when the condition is false; the caller then goes on along its own safe path.
#define KX_ASSERT(condition) ((condition) ? (void)0 : ::ccf::AssertFailed(__FILE__, __LINE__))
#define KX_ASSERT_MSG(condition, message) \
    ((condition) ? (void)0 : ::ccf::AssertFailedMsg(__FILE__, __LINE__, (message)))
#define KX_ASSERT_FAILED() ::ccf::AssertFailed(__FILE__, __LINE__)
#define KX_ASSERT_FAILED_MSG(message) ::ccf::AssertFailedMsg(__FILE__, __LINE__, (message))
