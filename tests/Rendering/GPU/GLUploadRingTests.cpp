// Where the GL layer's upload ring puts each command buffer's inline bytes while earlier ones are still
// read by the GPU: a slice handed out over one in flight corrupts that frame's uniforms.
#include "Rendering/GPU/GL/GLUploadRing.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace Solvarin::GPU {
namespace {

constexpr size_t kRelease = 0;

struct Step {
    size_t take; // bytes to take, or kRelease to free the oldest slice
    std::optional<size_t> offset;
};

struct Scenario {
    const char* name;
    size_t size;
    std::vector<Step> steps;
};

TEST(UploadRingSpace, SlicesNeverOverlapOnesInFlight)
{
    const Scenario scenarios[] = {
        {"wrapped back onto the oldest slice: full, not empty",
            10,
            {{4, 0}, {4, 4}, {kRelease, {}}, {4, 0}, {2, std::nullopt}, {kRelease, {}}, {2, 4}}},
        {"past the end: wraps only when the start is free, and fills up to the oldest slice",
            10,
            {{6, 0}, {3, 6}, {2, std::nullopt}, {kRelease, {}}, {2, 0}, {4, 2}, {1, std::nullopt}}},
        {"the whole ring fits only when nothing is in flight",
            8,
            {{8, 0}, {1, std::nullopt}, {kRelease, {}}, {8, 0}, {kRelease, {}}, {9, std::nullopt}}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        UploadRingSpace space(s.size);
        for (size_t i = 0; i < s.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            const Step& step = s.steps[i];
            if (step.take == kRelease)
                space.releaseOldest();
            else
                EXPECT_EQ(space.take(step.take), step.offset);
        }
    }
}

} // namespace
} // namespace Solvarin::GPU
