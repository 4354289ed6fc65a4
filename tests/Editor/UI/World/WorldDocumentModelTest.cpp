/*
 * Pins the numbers and strings that the world editor's helpers produce for display: panel sizes,
 * the stats line, compass markers, camera vectors, viewport and dock state, and the outcome of
 * file drops. The layout, stats and camera tests build their values directly and need no editor.
 * The WorldDocumentModel tests take an EditorState from ModelFixture, change its fields and read
 * the answers back through functions that get the state as an argument. The drop test also uses
 * the fixture's scheduler and fake bridge, which must be drained and emptied before the drops so
 * that only their effects are compared.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "UI/World/CameraBasis.h"
#include "UI/World/EditorLayoutMetrics.h"
#include "UI/World/ViewportPerformanceMetrics.h"
#include "UI/World/WorldDocumentModel.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;
using namespace Solvarin::EditorLayoutRules;
using nlohmann::json;

TEST(EditorLayoutMetrics, DefaultSizesFollowTheBands)
{
    struct Case {
        double width, hierarchy, inspector, dock;
    };
    // Widths do not grow steadily with the window. From 1608 to 1609 the hierarchy drops from 300
    // to 272.17 and the inspector from 304 to 280, because a new band begins there. At height 900
    // the dock goes from 225, a quarter, to 252, which is 0.28 of the height.
    for (const Case& c : {Case {1180, 220, 280, 225}, Case {1500, 283.48, 283.48, 252}, Case {1608, 300, 304, 252},
             Case {1609, 272.17, 280, 252}, Case {2400, 300, 380, 252}}) {
        SCOPED_TRACE(c.width);
        const EditorLayoutMetrics m(c.width, 900, true, true);
        EXPECT_NEAR(m.hierarchyWidth, c.hierarchy, 0.01);
        EXPECT_NEAR(m.inspectorWidth, c.inspector, 0.01);
        EXPECT_NEAR(m.dockHeight, c.dock, 0.01);
    }
    // Panels give way as the window narrows: at 1000 both are hidden, at 1080 the hierarchy is
    // back at 220, and at 1179 the inspector is still hidden.
    const EditorLayoutMetrics narrow(1000, 900, true, true);
    EXPECT_FALSE(narrow.showsHierarchy);
    EXPECT_FALSE(narrow.showsInspector);
    const EditorLayoutMetrics mid(1080, 900, true, true);
    EXPECT_TRUE(mid.showsHierarchy);
    EXPECT_FALSE(mid.showsInspector);
    EXPECT_EQ(mid.hierarchyWidth, 220);
    EXPECT_FALSE(EditorLayoutMetrics(1179, 900, true, true).showsInspector);
}

TEST(EditorLayoutMetrics, ResolvedSizesClampOverridesAndCollapse)
{
    // A quarter of 600 would be 150, so the 190 expected here is a floor.
    const EditorLayoutMetrics low(1200, 600, true, true);
    EXPECT_EQ(low.dockHeight, 190);
    EXPECT_EQ(resolvedDockHeight(low, 600, false, std::nullopt), 190);
    // An override is capped by the window: 400 becomes 228, which is 0.38 of 600. Collapsing wins
    // over the override and gives 36.
    EXPECT_EQ(resolvedDockHeight(low, 600, false, 400.0), 228);
    EXPECT_EQ(resolvedDockHeight(low, 600, true, 400.0), 36);
    // With the flag set, both side panels come out at 220 and the override of 400 has no effect.
    EXPECT_EQ(resolvedHierarchyWidth(low, 1200, true, 400.0), 220);
    EXPECT_EQ(resolvedInspectorWidth(low, 1200, true, 400.0), 220);
    // Drags stay inside their clamps.
    EXPECT_EQ(hierarchyDrag(220, -120, 1200), 220);
    // The upper limit is the smaller of a share and a fixed cap. At 1200 the share is 408 and
    // wins; at 2000 it would be 680, so the cap of 460 holds.
    EXPECT_EQ(hierarchyDrag(220, 780, 1200), 0.34 * 1200);
    EXPECT_EQ(hierarchyDrag(220, 780, 2000), 460);
    // The inspector's sign is reversed: a positive drag narrows it, a negative one widens it. 280
    // - 500 stops at the floor of 260, and 280 + 500 stops at 432.
    EXPECT_EQ(inspectorDrag(280, 500, 1200), 260);
    EXPECT_EQ(inspectorDrag(280, -500, 1200), 0.36 * 1200);
    EXPECT_EQ(dockDrag(low, 190, 100, 600), 260);
    // The dragged floor of 260 lies above this window's limit; the resolve rule still shows 228.
    EXPECT_EQ(dockDrag(low, 190, -300, 600), 260);
    EXPECT_EQ(resolvedDockHeight(low, 600, false, dockDrag(low, 190, -300, 600)), 228);
}

TEST(ViewportPerformanceMetrics, SummariesAndCounts)
{
    // Missing timings show a dash, while missing waits and counts show zero. The RT and CSM parts
    // are left out altogether.
    EXPECT_EQ(ViewportPerformanceMetrics(json::object()).summary(),
        "- FPS  CPU -  GPU -  Wait 0.0  Drawable 0.0  Draw 0 Tri 0 Inst 0/0");
    const json stats {{"frameTimeMs", 16.67}, {"gpuFrameTimeMs", 4.21}, {"inFlightWaitMs", 0.03},
        {"drawableWaitMs", 1.24}, {"drawCalls", 142}, {"triangles", 1234567}, {"instanceVisible", 30},
        {"instanceInput", 45}, {"renderWidth", 1920}, {"renderHeight", 1080}, {"shadowCascadeCount", 4},
        {"shadowTileResolution", 2048}};
    // The frame rate comes from the second argument and not from the JSON. Without an output size,
    // RT falls back to the render size.
    EXPECT_EQ(ViewportPerformanceMetrics(stats, 60).summary(),
        "60 FPS  CPU 16.7  GPU 4.2  Wait 0.0  Drawable 1.2  Draw 142 Tri 1.2M Inst 30/45  RT 1920x1080  CSM 4 \u00b7 max 2048");
    for (const auto& [value, text] : std::vector<std::pair<int64_t, std::string>> {
             {999, "999"}, {1000, "1.0K"}, {999999, "1000.0K"}, {1000000, "1.0M"}, {-5, "-5"}})
        EXPECT_EQ(ViewportPerformanceMetrics::compactCount(value), text);
    // The rate is the view's presented frames, never 1000 / CPU time (0.3 ms once read as 3333 FPS).
    EXPECT_EQ(ViewportPerformanceMetrics(json {{"frameTimeMs", 0.3}}).summary().substr(0, 18), "- FPS  CPU 0.3  GP");
    EXPECT_EQ(ViewportPerformanceMetrics(json {{"frameTimeMs", 0.3}}, 58).summary().substr(0, 19), "58 FPS  CPU 0.3  GP");
    // A rate of 0 reads as unknown and shows a dash; 1 is the lowest whole rate shown as a number.
    EXPECT_EQ(ViewportPerformanceMetrics(json::object(), 1).summary().substr(0, 5), "1 FPS");
    EXPECT_EQ(ViewportPerformanceMetrics(json::object(), 0).summary().substr(0, 5), "- FPS");
    // "RT" is the target the view gets (its pixel size at Native); a scaled render follows as a share.
    const auto tail = [](const json& sizes) {
        const std::string line = ViewportPerformanceMetrics(sizes).summary();
        // The search includes the two separating spaces, and at + 2 drops them again. A line
        // without the part gives an empty string.
        const size_t at = line.find("  RT ");
        return at == std::string::npos ? std::string() : line.substr(at + 2);
    };
    // The share is the render size over the output size, rounded: 573 / 764 is 0.75. It is left
    // out when both sizes are equal or the render size is missing.
    EXPECT_EQ(tail({{"outputWidth", 764}, {"outputHeight", 394}, {"renderWidth", 573}, {"renderHeight", 296}}),
        "RT 764x394 @75%");
    EXPECT_EQ(tail({{"outputWidth", 764}, {"outputHeight", 394}, {"renderWidth", 764}, {"renderHeight", 394}}),
        "RT 764x394");
    EXPECT_EQ(tail({{"outputWidth", 1920}, {"outputHeight", 991}, {"renderWidth", 1440}, {"renderHeight", 743},
                  {"shadowCascadeCount", 2}, {"shadowTileResolution", 1024}}),
        "RT 1920x991 @75%  CSM 2 \u00b7 max 1024");
    EXPECT_EQ(tail({{"outputWidth", 1920}, {"outputHeight", 1080}}), "RT 1920x1080");
    // The double nearest to 0.05 lies slightly above it, so one-decimal formatting alone would
    // give 0.1. Expecting 0.0 pins a cut-off at that value.
    EXPECT_NE(ViewportPerformanceMetrics(json {{"inFlightWaitMs", 0.05}}).summary().find("Wait 0.0"), std::string::npos);
    EXPECT_NE(ViewportPerformanceMetrics(json {{"inFlightWaitMs", 0.06}}).summary().find("Wait 0.1"), std::string::npos);
    // A value of the wrong JSON type counts as 0 and does not throw.
    EXPECT_EQ(ViewportPerformanceMetrics(json {{"drawCalls", "many"}}).drawCalls, 0);
    // A zero render width and a cascade count without a tile resolution leave both parts out.
    const ViewportPerformanceMetrics noTarget(json {{"renderWidth", 0}, {"shadowCascadeCount", 4}});
    EXPECT_EQ(noTarget.summary().find("RT"), std::string::npos);
    EXPECT_EQ(noTarget.summary().find("CSM"), std::string::npos);
}

TEST(CameraBasis, CompassAndShortAnswers)
{
    // The compass is 56 wide, so its centre is 28. Under the identity basis X points right, Y
    // points up (a smaller y on screen), and Z is seen end-on and stays at the centre.
    auto m = compassMarkers(CameraBasis::identity(), 56);
    EXPECT_GT(m[0].endX, 28);
    EXPECT_DOUBLE_EQ(m[0].endY, 28);
    EXPECT_LT(m[1].endY, 28);
    EXPECT_DOUBLE_EQ(m[2].endX, 28);
    EXPECT_DOUBLE_EQ(m[2].endY, 28);
    for (const auto& marker : m)
        EXPECT_EQ(marker.opacity, 0.4);
    // Here the camera looks along X: that marker falls on the centre and brightens to 0.95, while
    // Z now points right.
    m = compassMarkers({{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, 56);
    EXPECT_DOUBLE_EQ(m[0].endX, 28);
    EXPECT_EQ(m[0].opacity, 0.95);
    EXPECT_GT(m[2].endX, 28);
    // Up is -Z here, so the Z marker points down the screen. Y runs against the forward vector and
    // stays dim at 0.4.
    m = compassMarkers({{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, 56);
    EXPECT_GT(m[2].endY, 28);
    EXPECT_EQ(m[1].opacity, 0.4);

    const CameraBasis previous {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    // A vector with fewer than three numbers cannot be read, so the previous one is kept.
    const CameraBasis kept = CameraBasis::fromDictionary(
        json {{"right", {1, 0}}, {"up", {0, 1, 0}}, {"forward", {0, 0, -1}}}, previous);
    EXPECT_EQ(kept.right, previous.right);
    // Extra numbers are ignored: the first three are read and the 9 is dropped.
    const CameraBasis read = CameraBasis::fromDictionary(
        json {{"right", {1, 0, 0, 9}}, {"up", {0, 1, 0}}, {"forward", {0, 0, -1}}}, previous);
    EXPECT_EQ(read.right, (CameraBasis::Vector {1, 0, 0}));
}

TEST(WorldDocumentModel, ActivePanelsBrushBoxesAndDock)
{
    ModelFixture f;
    EditorState& e = f.make();
    using K = RenderViewKind;
    // Only the viewport of the current view mode is active, and neither the project hub nor
    // another document may be in front of it.
    EXPECT_TRUE(WorldDocumentModel::isViewportActive(e, K::Scene));
    EXPECT_FALSE(WorldDocumentModel::isViewportActive(e, K::Game));
    EXPECT_FALSE(WorldDocumentModel::isViewportActive(e, K::Preview));
    e.viewMode.set(ViewMode::Game);
    EXPECT_TRUE(WorldDocumentModel::isViewportActive(e, K::Game));
    e.showProjectHub.set(true);
    EXPECT_FALSE(WorldDocumentModel::isViewportActive(e, K::Game));
    e.showProjectHub.set(false);
    e.activeDocument.set(EditorDocument::Build);
    EXPECT_FALSE(WorldDocumentModel::isViewportActive(e, K::Game));

    // The resolution is stored per view: changing Scene leaves Game at Hd1080, and Preview reports
    // Native.
    WorldDocumentModel::setRenderTargetResolution(e, K::Scene, RenderTargetResolution::Qhd1440);
    EXPECT_EQ(e.sceneRenderResolution(), RenderTargetResolution::Qhd1440);
    EXPECT_EQ(e.gameRenderResolution(), RenderTargetResolution::Hd1080);
    EXPECT_EQ(WorldDocumentModel::renderTargetResolution(e, K::Preview), RenderTargetResolution::Native);

    EXPECT_EQ(WorldDocumentModel::terrainBrushLines(e)[1], "Layer 0  Radius 1.50  Strength 0.35");
    e.terrainBrushMode.set(TerrainBrushMode::Sculpt);
    const auto sculpt = WorldDocumentModel::terrainBrushLines(e);
    EXPECT_EQ(sculpt[0], "Terrain Sculpt ON");
    EXPECT_EQ(sculpt[2], "Hardness 0.65  Spacing 0.25  Grid 128x128  Alt=Lower");
    e.foliageModelPath.set("/models/Oak.glb");
    // The brush box shows the file name without its folder.
    EXPECT_EQ(WorldDocumentModel::foliageBrushLines(e)[1], "Oak.glb  Radius 2.50  Density 4");

    using WorldDocumentModel::dockContent;
    EXPECT_EQ(WorldDocumentModel::availableDockTabs(true, true), (std::vector<DockTab> {DockTab::Assets, DockTab::Console}));
    // The selected tab is kept while it is available. Otherwise the other available tab takes its
    // place, and with none available there is no content.
    EXPECT_EQ(dockContent(true, true, DockTab::Console), DockTab::Console);
    EXPECT_EQ(dockContent(true, false, DockTab::Console), DockTab::Assets);
    EXPECT_EQ(dockContent(false, true, DockTab::Assets), DockTab::Console);
    EXPECT_EQ(dockContent(false, false, DockTab::Assets), std::nullopt);
    // Trailing zeros are dropped: 0.25 keeps its decimals, 1.0 becomes 1.
    EXPECT_EQ(WorldDocumentModel::timeScaleTitle(0.25f), "0.25\u00d7");
    EXPECT_EQ(WorldDocumentModel::timeScaleTitle(1.0f), "1\u00d7");
}

TEST(WorldDocumentModel, DroppedFilesByExtension)
{
    using WorldDocumentModel::DropKind;
    using WorldDocumentModel::dropKind;
    // Extensions match in any letter case but must match whole: "hdri" is not accepted, although
    // "hdr" is.
    EXPECT_EQ(dropKind("/a/sky.HDR"), DropKind::EnvironmentMap);
    EXPECT_EQ(dropKind("/a/sky.Exr"), DropKind::EnvironmentMap);
    EXPECT_EQ(dropKind("/a/tree.glb"), DropKind::Model);
    for (const char* path : {"/a/sky.hdri", "/a/t.png", "/a/folder", "/a/folder/"})
        EXPECT_EQ(dropKind(path), DropKind::Unsupported) << path;

    ModelFixture f;
    EditorState& e = f.make();
    // Run pending work, then empty the log and the call list, so that the comparisons below see
    // only what the drops cause.
    f.scheduler.drain();
    e.consoleLogs.set({});
    f.bridge.takeCalls();
    // Nothing imported: the dropped file itself is loaded.
    f.bridge.loadEnvironmentResult = false;
    WorldDocumentModel::handleDroppedFile(e, "/a/sky.HDR");
    EXPECT_EQ(f.bridge.takeCalls(), (std::vector<std::string> {"importAsset /a/sky.HDR hdri", "loadEnvironmentMap /a/sky.HDR"}));
    WorldDocumentModel::handleDroppedFile(e, "/a/sky.hdri");
    WorldDocumentModel::handleDroppedFile(e, "/a/Folder/");
    f.scheduler.drain();
    // Messages are read after the drain. They name just the last path component, even when the
    // path ends in a slash.
    EXPECT_EQ(f.messages(), (std::vector<std::string> {"Failed to load HDRI: sky.HDR", "Unsupported drop: sky.hdri",
                                "Unsupported drop: Folder"}));
}
