// Runs one test of the running test program in a process of its own, for behaviour that only shows
// between two processes (a section one process publishes and another reads). The child is the same program
// started anew, so it shares nothing of this process's memory; what it needs travels in environment
// variables, and the test it runs skips itself unless they are set.
#pragma once

#include <map>
#include <string>

namespace testsupport {

// Runs the test named "Suite.Name" in a new process of this program with these variables added to the
// environment, and answers its exit status (0 when the test passed); -1 when it could not be started.
int RunChildTest(const std::string& test, const std::map<std::string, std::string>& variables);

}  // namespace testsupport
