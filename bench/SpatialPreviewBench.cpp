// The workbench preview's playback tick (pose update of its scene and one 640 x 360 capture) beside the
// renderer capturing the same 24 boxes in a scene built once.
#include "BenchSupport.h"

#include "Bridge/SpatialPreviewRenderer.h"
#include "Bridge/SpatialPreviewScene.h"
#include "Core/Log.h"
#include "Rendering/Frame/Capture/SpatialCameraCapture.h"
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/Renderer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Solvarin;

namespace {

// Times the editor preview's playback step, which poses the crates and captures an image, against
// a direct renderer capture of an unmoving scene built from the same bodies. Both benchmarks share
// one renderer, set up their scene and warm up before the timed loop, and skip themselves if the
// renderer did not start. At this size an RGBA image is 640 * 360 * 4 = 921600 bytes.
constexpr uint32_t kWidth = 640, kHeight = 360;
constexpr int kBodies = 24;

Renderer* benchRenderer()
{
    // Initialisation is tried once. A failure is kept as null, so the second benchmark skips
    // without another attempt. The renderer is not deleted, so no teardown runs among the static
    // destructors.
    static Renderer* renderer = [] {
        auto* made = new Renderer();
        if (!made->initialize(nullptr)) {
            std::fprintf(stderr, "bench_SpatialPreview: the renderer did not start\n");
            return static_cast<Renderer*>(nullptr);
        }
        return made;
    }();
    return renderer;
}

/// 24 bodies on a 6 x 4 grid: 23 dynamic crates and a static floor, as a task lists them.
std::vector<nlohmann::json> benchBodies()
{
    std::vector<nlohmann::json> bodies;
    // The floor's top is at -0.25 + 0.25 = 0, where the crates' undersides also lie.
    bodies.push_back({{"id", 0}, {"mass", 0}, {"half_extents", {6, 0.25, 6}}, {"position", {0, -0.25, 0}}});
    // Starts at 1 because id 0 is the floor, which leaves the first grid cell empty. Crate 1 is at
    // (-1.5, 0.25, -1.5) and crate 23 at (2.5, 0.25, 1.5).
    for (int i = 1; i < kBodies; ++i)
        bodies.push_back({{"id", i}, {"mass", 1}, {"half_extents", {0.25, 0.25, 0.25}},
            {"position", {double(i % 6) - 2.5, 0.25, double(i / 6) - 1.5}}});
    return bodies;
}

/// The recorded poses of frame `tick`: every crate slides and turns a little.
std::vector<SpatialPreviewScene::Pose> benchPoses(int tick)
{
    std::vector<SpatialPreviewScene::Pose> poses;
    for (int i = 1; i < kBodies; ++i) {
        // A turn about Y in radians, written below as a unit quaternion in x, y, z, w order. The
        // grid position must stay in step with benchBodies.
        const double angle = 0.01 * tick + i;
        const std::vector<double> position {double(i % 6) - 2.5 + 0.001 * tick, 0.25, double(i / 6) - 1.5};
        const std::vector<double> rotation {0, std::sin(angle / 2), 0, std::cos(angle / 2)};
        if (const auto pose = SpatialPreviewScene::pose(i, position, rotation))
            poses.push_back(*pose);
    }
    return poses;
}

void BM_PreviewPlaybackTick(benchmark::State& state)
{
    Renderer* renderer = benchRenderer();
    if (!renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    SpatialPreviewRenderer preview(*renderer);
    preview.rebuild(SpatialPreviewScene::build(benchBodies(), {{"position", {1, 0.25, 0}}, {"radius", 0.5}}));
    std::vector<uint8_t> rgba;
    int tick = 0;
    Bench::warmUp([&] { preview.capture(kWidth, kHeight, rgba); });
    for (auto _ : state) {
        // A new tick each time moves the crates before every capture. Making the poses is part of
        // the measured time.
        preview.apply(benchPoses(++tick));
        if (!preview.capture(kWidth, kHeight, rgba)) {
            state.SkipWithError("capture failed");
            return;
        }
        benchmark::DoNotOptimize(rgba.data());
    }
}

void BM_RendererCaptureOfTheSameBoxes(benchmark::State& state)
{
    Renderer* renderer = benchRenderer();
    if (!renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    // The same scene, built once and never moved: only the renderer's capture and the copy of its colour.
    SpatialPreviewRenderer preview(*renderer);
    preview.rebuild(SpatialPreviewScene::build(benchBodies(), {{"position", {1, 0.25, 0}}, {"radius", 0.5}}));
    // Sized in advance because the memcpy below takes its length from this vector.
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    SpatialCameraCapture& capture = renderer->spatialCameraCapture();
    const uint32_t flags = SpatialCaptureFlags::Color | SpatialCaptureFlags::Depth;
    SVSpatialCameraView view {};
    auto once = [&] {
        return capture.capture(&preview.scene(), preview.camera(), kWidth, kHeight, flags, &view, nullptr, nullptr, nullptr);
    };
    Bench::warmUp(once);
    for (auto _ : state) {
        if (!once()) {
            state.SkipWithError("capture failed");
            return;
        }
        std::memcpy(rgba.data(), view.color, rgba.size());
        benchmark::DoNotOptimize(rgba.data());
    }
}

} // namespace

// Wall-clock time is used because a capture can wait on work done outside this thread, which CPU
// time would miss.
BENCHMARK(BM_PreviewPlaybackTick)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(Bench::minTime(2.0));
BENCHMARK(BM_RendererCaptureOfTheSameBoxes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(Bench::minTime(2.0));

BENCHMARK_MAIN();
