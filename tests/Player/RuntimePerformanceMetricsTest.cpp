/*
 * Pins the texts and values that RuntimePerformanceMetrics derives from a JSON statistics
 * snapshot. The tests go from parsing with fromStats to the headline, render target, prepass,
 * cascade and log line texts, setting fields by hand where a text needs particular values. Absent
 * values show as a dash or zero, so an empty snapshot can still be formatted.
 */
#include "Player/RuntimePerformanceMetrics.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Solvarin;
using json = nlohmann::json;

TEST(RuntimePerformanceMetrics, CompactCounts)
{
    // The unit is picked before rounding: 999999 is below a million, so it is divided by 1000 and
    // 999.999 prints as 1000.0K.
    const std::pair<int64_t, const char*> cases[] = {
        {999, "999"}, {1000, "1.0K"}, {65536, "65.5K"}, {999999, "1000.0K"}, {1000000, "1.0M"}, {2500000, "2.5M"}, {-5, "-5"}};
    for (const auto& [n, text] : cases)
        EXPECT_EQ(RuntimePerformanceMetrics::compactCount(n), text) << n;
}

TEST(RuntimePerformanceMetrics, ParsesValuesArraysAndFrameRate)
{
    const auto m = RuntimePerformanceMetrics::fromStats({{"frameTimeMs", 16.6667}, {"drawCalls", 12},
        {"shadowCascadeDrawCalls", {1, 2}}, {"shadowCascadeTriangles", {1, 2, 3, 4, 5, 6}},
        {"shadowCascadeCasterCounts", {1, "x"}}, {"portalActive", 1}, {"triangles", "many"}});
    // 1000 / 16.6667 is 59.9999, so the rate must be rounded, as truncation would give 59.
    EXPECT_EQ(m.fps, 60);
    EXPECT_EQ(m.drawCalls, 12);
    EXPECT_EQ(m.triangles, 0);
    // Short arrays are filled with zeros, and longer ones are cut to four entries.
    EXPECT_EQ(m.shadowCascadeDrawCalls, (RuntimePerformanceMetrics::Cascades {1, 2, 0, 0}));
    EXPECT_EQ(m.shadowCascadeTriangles, (RuntimePerformanceMetrics::Cascades {1, 2, 3, 4}));
    // One entry that is not a number voids the whole array, including the valid 1.
    EXPECT_EQ(m.shadowCascadeCasterCounts, (RuntimePerformanceMetrics::Cascades {0, 0, 0, 0}));
    EXPECT_TRUE(m.portalActive);
    // 0.001 ms would mean a million frames a second; so short a time counts as no rate.
    EXPECT_EQ(RuntimePerformanceMetrics::fromStats({{"frameTimeMs", 0.001}}).fps, 0);
}

TEST(RuntimePerformanceMetrics, EmptySnapshotTexts)
{
    const RuntimePerformanceMetrics m = RuntimePerformanceMetrics::fromStats(json::object());
    const auto head = m.headlineTexts();
    EXPECT_EQ(head[0], "- FPS");
    EXPECT_EQ(head[3], "GDelta -");
    EXPECT_EQ(m.renderTargetText(), "RT -");
    EXPECT_EQ(m.shadowCascadeText(), "ShC -");
}

TEST(RuntimePerformanceMetrics, DerivedTexts)
{
    RuntimePerformanceMetrics m;
    m.renderWidth = 1280;
    m.renderHeight = 720;
    m.outputWidth = 2560;
    m.outputHeight = 1440;
    EXPECT_EQ(m.renderTargetText(), "RT 1280x720 -> 2560x1440");
    m.outputHeight = 0;
    EXPECT_EQ(m.renderTargetText(), "RT 1280x720");

    // The mask is a set of bits: 5 is 4 + 1 and 384 is 256 + 128, giving two names each, while 512
    // has no name.
    const std::pair<int64_t, const char*> masks[] = {{5, "AO+MB"}, {384, "Base+Depth"}, {512, ""}};
    for (const auto& [mask, text] : masks) {
        m.prepassReasonMask = mask;
        EXPECT_EQ(m.prepassReasonText(), text);
    }
    m.prepassReasonMask = 0;
    m.prepassForcedByCutout = true;
    EXPECT_EQ(m.prepassReasonText(), "Alpha");

    RuntimePerformanceMetrics c;
    c.shadowCascadeCount = 2;
    c.shadowCascadeUpdated = {1, 0, 0, 0};
    c.shadowCascadeRestored = {0, 1, 0, 0};
    c.shadowCascadeDrawCalls = {12, 0, 0, 0};
    c.shadowCascadeTriangles = {3400, 0, 0, 0};
    c.shadowCascadeCasterCounts = {40, 12, 0, 0};
    c.shadowCascadeStaticCasterCounts = {30, 12, 0, 0};
    c.shadowCascadeDynamicCasterCounts = {10, 0, 0, 0};
    c.shadowCascadeMovedCasterCounts = {2, 0, 0, 0};
    // Cascade 0 was updated and shows R; cascade 1 was restored and shows C.
    EXPECT_EQ(c.shadowCascadeText(), "ShC C0R d12/3.4K a0/0 n40 st30 dy10 mv2 C1C d0/0 a0/0 n12 st12 dy0 mv0");
    // The arrays hold four cascades, so a count of 6 must stop at C3, which shows a dash as
    // neither updated nor restored.
    c.shadowCascadeCount = 6;
    EXPECT_NE(c.shadowCascadeText().find(" C3-"), std::string::npos);
    EXPECT_EQ(c.shadowCascadeText().find(" C4"), std::string::npos);

    RuntimePerformanceMetrics g;
    g.gpuPassTiming = true;
    const std::string post = g.postText();
    for (const char* label : {"GPre ", "GMain ", "GAO ", "GSSR ", "GBloomP ", "GPost "})
        EXPECT_NE(post.find(label), std::string::npos) << label;
    EXPECT_EQ(g.passText().rfind("GSh ", 0), 0u);
    g.shadowTileResolution = 2048;
    EXPECT_NE(g.passText().find(" tile2048 "), std::string::npos);
}

TEST(RuntimePerformanceMetrics, LogLineEnding)
{
    RuntimePerformanceMetrics m;
    m.renderWidth = 1920;
    m.renderHeight = 1080;
    m.outputWidth = 2560;
    m.outputHeight = 1440;
    const std::string line = m.logLine();
    EXPECT_EQ(line.rfind("[RuntimePerf] fps=0 cpu=0.00 gpu=0.00 gFrame=0 gTimingFrame=0 ", 0), 0u);
    const std::string tail = "rt=1920x1080 out=2560x1440 cell=off visible=0/0 portals=0/0 hidden=0 evict=0/0";
    // Keeps the subtraction below from wrapping around when the line is shorter than the tail.
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    EXPECT_NE(line.find(" shC=ShC - pre=0.00 "), std::string::npos);
}
