/*
 * Checks a picture in one pass that gathers the count of close pixels, the summed channel
 * difference and a difference image. The failure text carries the verdict: empty means a pass,
 * anything else leads to the output files and a recorded failure.
 */
#pragma once

// Comparing a rendered picture with its golden PNG in tests/fixtures/render/golden. SOLVARIN_UPDATE_GOLDEN=1
// rewrites the golden instead; a mismatch leaves the actual picture and a difference image in
// build/test-output/golden.

#include "Assets/Images/PngWriter.h"
#include "Support/RenderingTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace Solvarin::Testing {

/// Passes when at least 99.5 % of the pixels are within 3 per channel and the mean difference is at most 1.
inline void expectMatchesGoldenPicture(const std::string& name, const RgbaPicture& actual)
{
    const std::filesystem::path golden = std::filesystem::path(SOLVARIN_FIXTURES_DIR) / "render" / "golden"
        / (name + ".png");
    const char* update = std::getenv("SOLVARIN_UPDATE_GOLDEN");
    // Only the exact value "1" rewrites; "0", "true" or an empty value compares as usual.
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(WriteRGBA8PNG(golden.string(), actual.rgba.data(), static_cast<int>(actual.width),
            static_cast<int>(actual.height)));
        return;
    }
    const auto expected = readRgbaPng(golden);
    std::string failure;
    // Filling with 255 makes the image opaque, as the loop writes only the colour channels.
    std::vector<uint8_t> difference(actual.rgba.size(), 255);
    // Must be tested first, because the other branches read through expected.
    if (!expected) {
        failure = "no golden image at " + golden.string();
    } else if (expected->width != actual.width || expected->height != actual.height) {
        failure = "golden is " + std::to_string(expected->width) + "x" + std::to_string(expected->height);
    } else {
        size_t within = 0;
        double total = 0.0;
        const size_t pixels = static_cast<size_t>(actual.width) * actual.height;
        for (size_t p = 0; p < pixels; ++p) {
            int worst = 0;
            for (size_t c = 0; c < 4; ++c) {
                const int d = std::abs(int(actual.rgba[p * 4 + c]) - int(expected->rgba[p * 4 + c]));
                worst = std::max(worst, d);
                total += d;
                // Alpha counts towards worst and total but is not drawn. The factor 16 makes small
                // misses visible: a difference of 3 becomes 48, and 16 or more saturates at 255.
                if (c < 3)
                    difference[p * 4 + c] = static_cast<uint8_t>(std::min(255, d * 16));
            }
            within += worst <= 3 ? 1 : 0;
        }
        const double mean = total / static_cast<double>(pixels * 4);
        // Whole-number arithmetic keeps the limit exact: of 1000 pixels, 995 close ones pass and
        // 994 fail. The mean is taken over all four channels, so it catches a slight shift of the
        // whole picture that the pixel count lets through.
        if (within * 1000 < pixels * 995 || mean > 1.0)
            failure = std::to_string(pixels - within) + " of " + std::to_string(pixels)
                + " pixels differ by more than 3; mean difference " + std::to_string(mean);
    }
    if (failure.empty())
        return;
    const std::filesystem::path out = std::filesystem::path(SOLVARIN_BINARY_DIR) / "test-output" / "golden";
    WriteRGBA8PNG((out / (name + ".actual.png")).string(), actual.rgba.data(), static_cast<int>(actual.width),
        static_cast<int>(actual.height));
    // Without a golden, or with one of another byte count, there is no difference worth drawing.
    if (expected && expected->rgba.size() == actual.rgba.size())
        WriteRGBA8PNG((out / (name + ".diff.png")).string(), difference.data(), static_cast<int>(actual.width),
            static_cast<int>(actual.height));
    ADD_FAILURE() << name << ": " << failure << " (actual written to " << out.string() << ")";
}

} // namespace Solvarin::Testing
