/*
 * Compares a screenshot with a stored PNG pixel by pixel, and makes small PNG files for tests that
 * need a picture. The shot is written to a temporary PNG first, since that one file serves both as
 * the new reference in an update run and as the actual picture left for review. A reference that
 * is missing or cannot be decoded is a failure, not a first recording.
 */
#include "support/reference_image.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/gdi/picture.h"
#include "support/temp_dir.h"

namespace testsupport {

::testing::AssertionResult MatchesReference(const platform::Bitmap& shot,
                                            const std::filesystem::path& reference,
                                            const std::filesystem::path& reviewFolder, const RECT& moving) {
    const std::string name = reference.stem().string();
    TempDir dir;
    const std::filesystem::path actual = dir / (name + ".png");
    if (!platform::WritePng(shot, actual)) return ::testing::AssertionFailure() << "cannot write " << actual;
    // Only whether the variable is set counts, so even the value 0 asks for an update. The shot
    // then becomes the reference without being compared.
    if (std::getenv("KARVEL_UPDATE_REFERENCE_IMAGES")) {
        std::filesystem::copy_file(actual, reference, std::filesystem::copy_options::overwrite_existing);
        return ::testing::AssertionSuccess() << "reference written: " << reference;
    }
    const std::string bytes = std::filesystem::exists(reference) ? ReadFile(reference) : std::string();
    const auto expected =
        platform::DecodePicture(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    int differing = 0;
    // The sizes must agree before the loop starts, as it reads both pictures at the same x and y.
    bool same = expected && expected->width() == shot.width() && expected->height() == shot.height();
    for (int y = 0; same && y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            // Right and bottom lie outside the rectangle, so the default RECT{} leaves nothing
            // out: x >= 0 holds for every pixel.
            const bool compared =
                x < moving.left || x >= moving.right || y < moving.top || y >= moving.bottom;
            // The mask drops the top byte, so only the low 24 bits of a pixel decide.
            differing += compared && (expected->Pixel(x, y) & 0xFFFFFF) != (shot.row(y)[x] & 0xFFFFFF);
        }
    }
    if (same && differing == 0) return ::testing::AssertionSuccess();
    // Both pictures go where a person can look at them side by side.
    std::filesystem::create_directories(reviewFolder);
    std::filesystem::copy_file(actual, reviewFolder / (name + ".actual.png"),
                               std::filesystem::copy_options::overwrite_existing);
    if (expected)
        std::filesystem::copy_file(reference, reviewFolder / (name + ".expected.png"),
                                   std::filesystem::copy_options::overwrite_existing);
    return ::testing::AssertionFailure()
           << (expected ? "the screenshot differs from the reviewed picture " + reference.string() + " (" +
                              (same ? std::to_string(differing) + " pixels" : std::string("size")) + ")"
                        : "no reference picture at " + reference.string())
           << "; the pictures are in " << reviewFolder
           << " (after a reviewed change, run with KARVEL_UPDATE_REFERENCE_IMAGES=1)";
}

std::string SquarePng(int size, COLORREF color) {
    platform::Bitmap bitmap(size, size);
    // Size 16 fills from 1 to 15, a square of 14 pixels a side.
    bitmap.Fill(RECT{1, 1, size - 1, size - 1}, platform::PixelFromColor(color));
    TempDir dir;
    EXPECT_TRUE(platform::WritePng(bitmap, dir / "picture.png"));
    return ReadFile(dir / "picture.png");
}

}  // namespace testsupport
