// Records the assertion reports made while it lives, so that a test can see what was reported and from
// where. It switches on the assertion mode that asks the user, answers every question with Ignore and keeps
// the report text; the report files of that mode go to a scratch folder that is the current directory
// meanwhile.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/environment.h"
#include "support/temp_dir.h"

namespace testsupport {

class AssertRecorder : public ccf::AssertPrompt {
public:
    AssertRecorder();
    ~AssertRecorder() override;
    AssertRecorder(const AssertRecorder&) = delete;
    AssertRecorder& operator=(const AssertRecorder&) = delete;

    ccf::AssertAnswer Ask(std::string_view caption, std::string_view text) override;

    size_t count() const { return reports_.size(); }
    // Whether a report carried this message (reported with the source path just before it).
    bool Saw(std::string_view message) const;
    // Whether a report came from a source path ending in `pathSuffix`, with `message` (empty for none).
    bool SawFrom(std::string_view pathSuffix, std::string_view message = {}) const;
    void Clear() { reports_.clear(); }
    // The report texts, oldest first.
    const std::vector<std::string>& reports() const { return reports_; }

    // The environment the recorder installed, for a test to set further variables in.
    platform::FakeEnvironment& environment() { return environment_; }
    // The test's scratch folder, which is the current directory meanwhile.
    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    TempDir folder_;
    std::filesystem::path previousDirectory_;
    platform::FakeEnvironment environment_;
    platform::ScopedEnvironment scopedEnvironment_{environment_};
    ccf::ScopedAssertPrompt scopedPrompt_{*this};
    std::vector<std::string> reports_;
};

}  // namespace testsupport
