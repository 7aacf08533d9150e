// Screenshots compared with pictures a person has reviewed: a test compares what a window shows with its
// reference PNG and, when they differ, leaves both pictures side by side in a review folder. After a
// reviewed change, running with KARVEL_UPDATE_REFERENCE_IMAGES=1 writes the new references.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi_types.h"

namespace testsupport {

// Success when the shot has the reference's size and every pixel's colour; else a failure that names the
// review folder where "<name>.actual.png" and "<name>.expected.png" now are. Pixels in `moving` (a picture
// that plays on a clock of its own) are not compared: the reference shows them as they were when it was
// written.
::testing::AssertionResult MatchesReference(const platform::Bitmap& shot,
                                            const std::filesystem::path& reference,
                                            const std::filesystem::path& reviewFolder,
                                            const RECT& moving = RECT{});

// The bytes of a PNG file of `size` by `size` pixels: a square of the colour inside a clear one-pixel
// border, as a page's picture a server sends.
std::string SquarePng(int size, COLORREF color);

}  // namespace testsupport
