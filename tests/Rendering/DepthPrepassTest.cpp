/*
 * Checks the decisions a depth prepass takes before recording draws: which materials need
 * coverage, how draws are ordered, whether the pass splits around occlusion culling, and which
 * fallback pipeline index is used. Draws are reduced to small references holding a kind, an index,
 * a coverage flag and a sort depth. Coverage and depth feed the sort, and the split decision then
 * reads the same kind of list together with a per-batch billboard table. Everything runs on plain
 * values.
 */
#include "Rendering/Passes/DepthPrepass.h"

#include "Rendering/Materials/Material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Solvarin;

namespace {

// The kind comes last here, though first in the struct, so that regular draws can leave it out.
PrepassDrawRef ref(uint64_t index, bool coverage, float depth, PrepassDrawKind kind = PrepassDrawKind::Regular)
{
    return {kind, index, coverage, depth};
}

} // namespace

TEST(DepthPrepassTest, SortPutsSolidFirstNearFirstAndNonFiniteLastKeepingTies)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<PrepassDrawRef> refs = {
        ref(0, true, 1.0f),
        ref(1, false, nan),
        ref(2, false, 5.0f),
        ref(3, true, 0.5f),
        ref(4, false, 2.0f),
        ref(5, false, 2.0f, PrepassDrawKind::CulledBatch),
        ref(6, false, -inf),
        ref(7, true, nan),
        ref(8, false, 1e30f),
    };
    // Coverage outranks depth: draw 3 at 0.5 still follows every solid draw. Draws 4 and 5 tie at
    // 2.0 and must keep their input order, which needs a stable sort.
    SortPrepassDraws(refs);
    const uint64_t expected[] = {4, 5, 2, 8, 1, 6, 3, 0, 7};
    // Stops the test on a size mismatch, because the loop below uses refs.size() to index the
    // expected array.
    ASSERT_EQ(refs.size(), std::size(expected));
    for (size_t i = 0; i < refs.size(); ++i)
        EXPECT_EQ(refs[i].index, expected[i]) << "position " << i;
    // Position 4 holds the NaN draw. Its depth is replaced by the largest float, which puts it
    // behind 1e30 and keeps NaN out of the comparisons, where it would break the ordering.
    // Negative infinity is treated the same way instead of sorting as nearest.
    EXPECT_EQ(refs[4].sortDepth, std::numeric_limits<float>::max());
}

TEST(DepthPrepassTest, CoverageAndSortDepth)
{
    EXPECT_FALSE(PrepassCoverage(nullptr));
    Material material("Surface");
    EXPECT_FALSE(PrepassCoverage(&material));
    material.renderMode = Material::kCutout;
    EXPECT_TRUE(PrepassCoverage(&material));
    material.renderMode = Material::kOpaque;
    material.ditherEnabled = true;
    EXPECT_FALSE(PrepassCoverage(&material)) << "dithering alone never discards";
    // Dithering stays on from here to the last check, so these two results are for fade and
    // billboard combined with it.
    material.lodFadeEnabled = true;
    EXPECT_TRUE(PrepassCoverage(&material));
    material.lodFadeEnabled = false;
    material.billboardEnabled = true;
    EXPECT_TRUE(PrepassCoverage(&material));

    const Math::Vector3 origin {0.0f, 0.0f, 0.0f}, forward {0.0f, 0.0f, -1.0f};
    // The centre is 10 along the view direction and half of the box's depth of 4 is subtracted,
    // giving the nearest face at 8. In the next check -1 - 1 = -2 is clamped to 0.
    EXPECT_FLOAT_EQ(PrepassSortDepth({0.0f, 0.0f, -10.0f}, {2.0f, 2.0f, 4.0f}, origin, forward), 8.0f);
    EXPECT_EQ(PrepassSortDepth({0.0f, 0.0f, 1.0f}, {2.0f, 2.0f, 2.0f}, origin, forward), 0.0f) << "behind";
}

TEST(DepthPrepassTest, SplitNeedsSolidFirstAndANonBillboardCulledBatchAmongCoverage)
{
    using K = PrepassDrawKind;
    // Indexed by culled batch: batch 0 is not a billboard, batch 1 is. Indices count within a
    // kind, so a regular draw 0 and a culled batch 0 can share a list.
    const std::vector<bool> billboard = {false, true};
    const std::vector<PrepassDrawRef> mixed
        = {ref(0, false, 1.0f), ref(1, true, 2.0f), ref(0, true, 3.0f, K::CulledBatch)};
    const std::vector<PrepassDrawRef> onlyCutout = {ref(0, true, 1.0f), ref(0, true, 2.0f, K::CulledBatch)};
    const std::vector<PrepassDrawRef> regularCoverage = {ref(0, false, 1.0f), ref(1, true, 2.0f)};
    const std::vector<PrepassDrawRef> billboardCoverage
        = {ref(0, false, 1.0f), ref(1, true, 2.0f, K::CulledBatch)};
    const std::vector<PrepassDrawRef> solidBatchOnly
        = {ref(0, false, 1.0f, K::CulledBatch), ref(1, true, 2.0f)};
    const std::vector<PrepassDrawRef> directBatch = {ref(0, false, 1.0f), ref(0, true, 2.0f, K::InstancedDraw)};
    struct Case {
        const char* name;
        const std::vector<PrepassDrawRef>* refs;
        // The first row meets all conditions; the three after it keep its list and change one flag
        // each, so each flag alone is shown to prevent the split.
        bool occlusion, msaa, hzb, split;
    };
    const Case cases[] = {
        {"solid then a culled coverage batch", &mixed, true, false, true, true},
        {"occlusion culling off", &mixed, false, false, true, false},
        {"multisampled", &mixed, true, true, true, false},
        {"no pyramid", &mixed, true, false, false, false},
        {"only coverage draws", &onlyCutout, true, false, true, false},
        {"coverage draws are regular", &regularCoverage, true, false, true, false},
        {"the coverage batch is a billboard", &billboardCoverage, true, false, true, false},
        {"the culled batch is solid", &solidBatchOnly, true, false, true, false},
        {"direct instanced draws are not culled", &directBatch, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShouldSplitPrepass(*c.refs, c.occlusion, c.msaa, c.hzb, billboard), c.split);
    }
}

TEST(DepthPrepassTest, LateOcclusionPhaseRunsAfterASplitOrWithTwoCornersPerPyramidTexel)
{
    constexpr uint64_t texels = 1280 * 720;
    struct Case {
        const char* name;
        bool split;
        // The threshold is inclusive: 1280 * 720 is 921600 texels, so 1843200 corners run the
        // phase and 1843199 do not. After a split the count is ignored. The 2^40 row would become
        // 0 if cut to 32 bits, and so wrongly skip the phase.
        uint64_t corners;
        bool runs;
    };
    const Case cases[] = {
        {"two corners per texel", false, 2 * texels, true},
        {"one corner short", false, 2 * texels - 1, false},
        {"no culled batch", false, 0, false},
        {"after the early phase", true, 0, true},
        {"corners past 32 bits", false, uint64_t(1) << 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShouldRunLateOcclusionPhase(c.split, c.corners, texels), c.runs);
    }
}

TEST(DepthPrepassTest, FallbackPicksTheDefaultOfTheVertexKind)
{
    struct Case {
        uint32_t kind;
        // Listed in the order of the call's arguments; swapping two of these bools would still
        // compile. Rows with a normal expect indices below 12, rows without one 12 or more. The
        // two rows expecting 12 differ in reflections and foliage, so neither moves the index for
        // kind 0 without normal and coverage.
        bool normal, reflections, foliage, coverage;
        size_t index;
    };
    const Case cases[] = {
        {0, true, true, false, false, 0},
        {0, true, false, false, true, 3},
        {2, true, true, true, false, 8},
        {1, true, false, true, true, 10},
        {0, false, true, false, false, 12},
        {1, false, false, false, true, 16},
        {2, false, false, true, true, 20},
        {0, false, false, true, false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(FallbackPrepassPipelineIndex(c.kind, c.normal, c.reflections, c.foliage, c.coverage), c.index);
    }
    // The plain lookup takes no vertex kind and lands on 3 and 12, indices the table above also
    // expects for kind 0.
    EXPECT_EQ(PlainPrepassPipelineIndex(true, false), 3u);
    EXPECT_EQ(PlainPrepassPipelineIndex(false, true), 12u);
}
