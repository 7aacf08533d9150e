#include "foundation/ccf/ccfdbgp.h"

#include <atomic>

namespace ccf {
namespace {
std::atomic<int> g_failureCount{0};
}

// The default assertion mode: a report only counts the failure.
void AssertFailed(const char*, int) { ++g_failureCount; }

void AssertFailedMsg(const char*, int, std::u16string_view) { ++g_failureCount; }

void PreferFailed(const char*, int) {}

int GetAssertFailureCount() { return g_failureCount.load(); }

}  // namespace ccf
