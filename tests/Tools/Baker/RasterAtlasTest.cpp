#include "Baker/RasterAtlas.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Solvarin::Baker;

namespace {

// Atlas UVs of one triangle given in texel coordinates of a w x h atlas.
std::vector<float> uvs(std::initializer_list<float> texelCorners, float w, float h)
{
    std::vector<float> out;
    size_t i = 0;
    for (float c : texelCorners)
        out.push_back(c / (i++ % 2 == 0 ? w : h));
    return out;
}

void append(std::vector<float>& all, const std::vector<float>& one)
{
    all.insert(all.end(), one.begin(), one.end());
}

const TexelSample& at(const AtlasRaster& r, int x, int y)
{
    return r.texels[size_t(y * r.width + x)];
}

} // namespace

TEST(BakerRasterAtlas, OverlapTestCountsTouching)
{
    const struct {
        float corners[6];
        int x, y;
        bool overlaps;
    } cases[] = {
        {{0, 0, 1, 0, 0, 1}, 0, 0, true},
        // Sharing only the corner (1, 1) of texel (0, 0): touching counts.
        {{1, 1, 2, 1, 1, 2}, 0, 0, true},
        {{1.000001f, 1, 2, 1, 1, 2}, 0, 0, true},
        {{1.00002f, 1.00002f, 2, 1.00002f, 1.00002f, 2}, 0, 0, false},
        // The bounding boxes overlap but the hypotenuse passes the texel by (edge-normal axis).
        {{0, 2.5f, 2.5f, 0, 2.5f, 2.5f}, 0, 0, false},
        {{0, 2.0f, 2.0f, 0, 2.5f, 2.5f}, 0, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(triangle_overlaps_texel(c.corners, c.x, c.y), c.overlaps)
            << c.corners[0] << "," << c.corners[1] << " texel " << c.x << "," << c.y;
}

TEST(BakerRasterAtlas, CentreOwnershipAndTies)
{
    // A quad of a 4 x 4 atlas cut along its diagonal; texel centres on the diagonal lie in both halves.
    const std::vector<float> lower = uvs({0, 0, 4, 0, 4, 4}, 4, 4), upper = uvs({0, 0, 4, 4, 0, 4}, 4, 4);
    for (bool lowerFirst : {true, false}) {
        SCOPED_TRACE(lowerFirst ? "lower first" : "upper first");
        std::vector<float> all;
        append(all, lowerFirst ? lower : upper);
        append(all, lowerFirst ? upper : lower);
        const AtlasRaster r = rasterize_atlas(all, 4, 4);
        const int lowerIndex = lowerFirst ? 0 : 1;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const int expected = x > y ? lowerIndex : x < y ? 1 - lowerIndex : 0;
                EXPECT_EQ(at(r, x, y).primitive, expected) << x << "," << y;
                EXPECT_EQ(at(r, x, y).seed, y * 4 + x);
                EXPECT_EQ(at(r, x, y).score, 0.0f);
            }
        EXPECT_EQ(r.coveredTexels, 16u);
        EXPECT_EQ(r.triangleTexelCount[0] + r.triangleTexelCount[1], 16u);
        EXPECT_EQ(r.zeroSampleTriangles + r.coalescedMicroTriangles + r.degenerateUVTriangles, 0u);
    }
    // Weights and derivatives of the lower half at texel (3, 0), centre (3.5, 0.5).
    const AtlasRaster r = rasterize_atlas(lower, 4, 4);
    const TexelSample& s = at(r, 3, 0);
    EXPECT_FLOAT_EQ(s.u, 1.0f - 3.5f / 4.0f);
    EXPECT_FLOAT_EQ(s.v, (3.5f - 0.5f) / 4.0f);
    EXPECT_FLOAT_EQ(s.dudx, -0.25f);
    EXPECT_FLOAT_EQ(s.dudy, 0.0f);
    EXPECT_FLOAT_EQ(s.dvdx, 0.25f);
    EXPECT_FLOAT_EQ(s.dvdy, -0.25f);
    // Untouched texels keep their initial record.
    EXPECT_EQ(at(r, 0, 3).primitive, -1);
    EXPECT_EQ(at(r, 0, 3).seed, 0);
    EXPECT_TRUE(std::isinf(at(r, 0, 3).score));
}

TEST(BakerRasterAtlas, TrianglesLeftWithoutTexels)
{
    const float point[] = {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f};
    const std::vector<float> degenerate(point, point + 6);
    const std::vector<float> big = uvs({0, 0, 8, 0, 0, 8}, 8, 8);
    struct Case {
        const char* what;
        std::vector<std::vector<float>> triangles;
        uint64_t zeroSample, coalesced, degenerate;
        std::vector<int32_t> examples;
    };
    std::vector<std::vector<float>> seventy(70, big);
    std::vector<int32_t> first64;
    for (int i = 1; i <= 64; ++i)
        first64.push_back(i);
    const Case cases[] = {
        {"identical triangles 3 and 7",
            {degenerate, degenerate, degenerate, big, degenerate, degenerate, degenerate, big}, 1, 0, 6, {7}},
        {"only the first 64 examples", seventy, 69, 0, 0, first64},
        {"three identical corners", {big, degenerate}, 0, 0, 1, {}},
        {"collinear corners", {big, uvs({1, 1, 2, 2, 3, 3}, 8, 8)}, 0, 0, 1, {}},
        // A tiny triangle inside a texel the big one owns by its centre.
        {"micro triangle", {big, uvs({0.1f, 0.1f, 0.3f, 0.1f, 0.1f, 0.3f}, 8, 8)}, 0, 1, 0, {}},
        // A sliver along a row boundary: every texel it touches goes to the later big triangle's centres.
        {"sliver", {uvs({0, 4, 8, 4, 0, 4.05f}, 8, 8), uvs({0, 0, 16, 0, 0, 16}, 8, 8)}, 0, 1, 0, {}},
        {"outside the atlas", {big, uvs({10, 10, 18, 10, 10, 18}, 8, 8)}, 1, 0, 0, {1}},
        // A right isosceles triangle of legs a has inradius a / (2 + sqrt 2): 0.732 for 2.5, 0.674 for 2.3.
        {"inradius above the micro limit", {uvs({1, 1, 3.5f, 1, 1, 3.5f}, 8, 8), uvs({1, 1, 3.5f, 1, 1, 3.5f}, 8, 8)},
            1, 0, 0, {1}},
        {"inradius below the micro limit", {uvs({1, 1, 3.3f, 1, 1, 3.3f}, 8, 8), uvs({1, 1, 3.3f, 1, 1, 3.3f}, 8, 8)},
            0, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> all;
        for (const auto& t : c.triangles)
            append(all, t);
        const AtlasRaster r = rasterize_atlas(all, 8, 8);
        EXPECT_EQ(r.zeroSampleTriangles, c.zeroSample);
        EXPECT_EQ(r.coalescedMicroTriangles, c.coalesced);
        EXPECT_EQ(r.degenerateUVTriangles, c.degenerate);
        EXPECT_EQ(r.zeroSampleExamples, c.examples);
        const bool anyZero = c.zeroSample + c.coalesced > 0;
        EXPECT_EQ(r.largestZeroSampleTriangleArea > 0.0f, anyZero);
    }
    // The largest area of a triangle left without texels, in square texels.
    const AtlasRaster r = rasterize_atlas({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, 8, 8);
    EXPECT_FLOAT_EQ(r.largestZeroSampleTriangleArea, 32.0f);
}

TEST(BakerRasterAtlas, DegenerateBoundary)
{
    // Doubled area exactly 2^-23 is degenerate; just above it is not.
    const float e = 1.1920929e-7f;
    const AtlasRaster at = rasterize_atlas({0, 0, e, 0, 0, 1}, 1, 1);
    EXPECT_EQ(at.degenerateUVTriangles, 1u);
    const AtlasRaster above = rasterize_atlas({0, 0, 2 * e, 0, 0, 1}, 1, 1);
    EXPECT_EQ(above.degenerateUVTriangles, 0u);
    EXPECT_EQ(above.coveredTexels, 1u);
}
