/*
 * Collects the assertion texts passed to Ask and searches them as plain substrings. The
 * constructor moves the process into a scratch folder and sets the mode variable before it resets
 * the assert mode; the destructor resets the mode again and restores the directory.
 */
#include "support/assert_recorder.h"

namespace testsupport {

AssertRecorder::AssertRecorder() : previousDirectory_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder_.path());
    environment_.Set(u"KARVEL_ASSERT_MODE", u"1");
    ccf::ResetAssertModeForTesting();
}

AssertRecorder::~AssertRecorder() {
    ccf::ResetAssertModeForTesting();
    // The members are destroyed after this body, so the process has left the scratch folder before
    // folder_ goes.
    std::filesystem::current_path(previousDirectory_);
}

ccf::AssertAnswer AssertRecorder::Ask(std::string_view, std::string_view text) {
    reports_.emplace_back(text);
    return ccf::AssertAnswer::Ignore;
}

// A report reads "... at line N in <path><message>\n<stack>".
bool AssertRecorder::Saw(std::string_view message) const {
    // The newline pins the end of the message but not its start: "full" finds "disk full\n",
    // "disk" does not.
    const std::string needle = std::string(message) + "\n";
    for (const std::string& report : reports_) {
        if (report.find(needle) != std::string::npos) return true;
    }
    return false;
}

bool AssertRecorder::SawFrom(std::string_view pathSuffix, std::string_view message) const {
    const std::string needle = std::string(pathSuffix) + std::string(message) + "\n";
    for (const std::string& report : reports_) {
        if (report.find(needle) != std::string::npos) return true;
    }
    return false;
}

}  // namespace testsupport
