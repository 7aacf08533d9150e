// What the field controls of a process keep of the shared UI property set (the section they published or
// took, whether the set was handled, the browser's user agent that decides whether they publish), fresh for
// one test and put back after it: the fields keep it for the whole process, so a test that runs after
// another in the same process would otherwise find that test's section, flag or agent. The test's sections
// go in a scope of its own, apart from every other process of the user.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "fieldctrl/genctrl_internal.h"
#include "platform/base/text.h"
#include "platform/kernel/file_mapping.h"

namespace fieldtest {

class FreshSharedSet {
public:
    // `scope` empty: one made of the process and the test's name.
    explicit FreshSharedSet(std::u16string scope = {}) : scope_(std::move(scope)) {
        if (scope_.empty()) {
            const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
            scope_ = u"fields" + platform::ToU16(static_cast<int64_t>(::getpid())) +
                     (test ? platform::FromUtf8(test->name()) : std::u16string());
        }
        platform::SetSharedSectionScope(scope_);
        auto& shared = fieldctrl_detail::Shared();
        shared.sharedSection.reset();
        shared.sharedSetHandled = false;
        shared.sharedSetSize = 0;
        shared.userAgent.clear();
    }
    ~FreshSharedSet() {
        auto& shared = fieldctrl_detail::Shared();
        shared.sharedSection = std::move(saved_.section);
        shared.sharedSetHandled = saved_.handled;
        shared.sharedSetSize = saved_.size;
        shared.userAgent = std::move(saved_.userAgent);
        platform::SetSharedSectionScope(u"");
    }
    FreshSharedSet(const FreshSharedSet&) = delete;
    FreshSharedSet& operator=(const FreshSharedSet&) = delete;

    const std::u16string& Scope() const { return scope_; }

private:
    struct Saved {
        std::shared_ptr<platform::FileMapping> section;
        bool handled;
        size_t size;
        std::u16string userAgent;
    };
    Saved saved_{fieldctrl_detail::Shared().sharedSection, fieldctrl_detail::Shared().sharedSetHandled,
                 fieldctrl_detail::Shared().sharedSetSize, fieldctrl_detail::Shared().userAgent};
    std::u16string scope_;
};

}  // namespace fieldtest
