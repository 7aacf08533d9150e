// Screenshots compared with pictures a person has reviewed: a test compares what a window shows with its
// reference PNG and, when they differ, leaves both pictures side by side in a review folder. After a
// reviewed change, running with KARVEL_UPDATE_REFERENCE_IMAGES=1 writes the new references.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/gdi/bitmap.h"

namespace testsupport {

// Success when the shot has the reference's size and every pixel's colour; else a failure that names the
// review folder where "<name>.actual.png" and "<name>.expected.png" now are.
::testing::AssertionResult MatchesReference(const platform::Bitmap& shot,
                                            const std::filesystem::path& reference,
                                            const std::filesystem::path& reviewFolder);

}  // namespace testsupport
