// The sample application for tests, opened on a fresh copy of its generated data set. Generating the data
// set (thousands of rows, every allocation through the sanitizer's allocator) costs more than most cases
// that use it, so each test process generates it once per set of store options and every case gets its own
// copy in memory: the same rows, and nothing one case writes is seen by another.
#pragma once

#include <memory>

#include "webengine/sample/sample_application.h"

namespace testsupport {

// As std::make_unique<sample::SampleApplication>(options). A store that names a file is opened as it is;
// an in-memory one (":memory:") starts as a copy of the data set that options.store generates.
std::unique_ptr<sample::SampleApplication> MakeSampleApplication(sample::SampleOptions options);

}  // namespace testsupport
