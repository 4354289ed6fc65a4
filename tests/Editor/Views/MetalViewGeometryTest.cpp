/*
 * Checks the pure sizing functions row by row: how many pixels a view draws for a given
 * resolution, and where its layer sits inside the view.
 */
#include "Views/MetalViewGeometry.h"

#include <gtest/gtest.h>

using namespace Solvarin;

TEST(MetalViewGeometryTest, DrawableAndLayerFrameFollowTheResolution)
{
    using R = RenderTargetResolution;
    struct Row {
        const char* name;
        ViewSize points;
        R resolution;
        bool exact;
        double scale;
        ViewSize drawable;
        ViewRect frame;
    };
    // Without exact, a fixed resolution is a box the view's aspect is fitted into: 1000 x 1000 in
    // 1920 x 1080 gives 1080 x 1080, whatever the scale. With exact, the frame is 16:9 within the
    // view and the pixels are frame times scale: 1000 * 16 / 9 rounds up to 1778, twice that is
    // 3556, and the bar is (2000 - 1778) / 2 = 111.
    const Row rows[] = {
        {"native at 2x", {800, 600}, R::Native, false, 2, {1600, 1200}, {0, 0, 800, 600}},
        {"native rounds up", {100.3, 50.2}, R::Native, false, 1, {101, 51}, {0, 0, 100.3, 50.2}},
        {"hd1080 fits the view's aspect", {1000, 1000}, R::Hd1080, false, 2, {1080, 1080}, {0, 0, 1000, 1000}},
        {"hd1080 grows a small view", {480, 270}, R::Hd1080, false, 1, {1920, 1080}, {0, 0, 480, 270}},
        {"hd1080 exact, pillarboxed", {2000, 1000}, R::Hd1080, true, 2, {3556, 2000}, {111, 0, 1778, 1000}},
        {"uhd exact, letterboxed", {1000, 1000}, R::Uhd2160, true, 1, {1000, 563}, {0, 218, 1000, 563}},
        {"zero view still one pixel", {0, 0}, R::Qhd1440, true, 1, {1, 1}, {0, 0, 1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(effectiveDrawableSize(row.points, row.resolution, row.exact, row.scale), row.drawable);
        EXPECT_EQ(metalLayerFrame(row.points, row.resolution, row.exact, row.scale), row.frame);
    }
}

TEST(MetalViewGeometryTest, ResolutionsParseOnlyTheirRawValues)
{
    using R = RenderTargetResolution;
    for (R resolution : {RenderTargetResolution::Native, RenderTargetResolution::Hd1080,
             RenderTargetResolution::Qhd1440, RenderTargetResolution::ThreeK, RenderTargetResolution::Uhd2160})
        EXPECT_EQ(renderTargetResolutionFromRaw(rawValue(resolution)), resolution);
    // The spaces around the x belong to the raw value; the unspaced form below is refused.
    EXPECT_EQ(rawValue(RenderTargetResolution::ThreeK), "3072 x 1728");
    EXPECT_FALSE(renderTargetResolutionFromRaw("1920x1080"));
    EXPECT_FALSE(renderTargetResolutionFromRaw("native"));
}
