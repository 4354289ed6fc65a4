// Portal visibility of one view over 64 cells (an 8 x 8 grid of rooms), 96 open doorways and 5,000 boxes,
// beside bare box-against-frustum loops over the same 5,000 world boxes: once against the camera's six
// planes, and once against them for every cell (the box-per-cell work a membership pass cannot avoid).
#include "Core/Math/Quaternion.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Visibility/PortalVisibility.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Solvarin;
using Math::Vector3;
using Math::Vector4;

namespace {

constexpr int kGrid = 8;
// Eight rows of seven side-by-side doorways make 56, which leaves 40 for the row-to-row walls. At
// eight per wall those fill the walls behind rows 0 to 4, so rows 6 and 7 have doorways only
// within their own row and no path from the first room.
constexpr int kPortals = 96;
constexpr int kEntities = 5000;
constexpr float kRoom = 8.0f;

// One scene and one view shared by the benchmarks here. centers and sizes run in parallel, one
// entry per box, and are taken once at build time, so they do not follow a box that is moved
// later.
struct Fixture {
    std::unique_ptr<Scene> scene = std::make_unique<Scene>("Grid");
    std::array<Vector4, 6> planes {};
    Vector3 eye {0.0f, 1.6f, 2.0f};
    std::vector<Vector3> centers, sizes;
};

// Built on the first call and kept until exit. The scene sits behind a unique_ptr, so its address
// and the entity pointers into it stay good when the Fixture itself is returned by value.
Fixture& fixture()
{
    static Fixture f = [] {
        Fixture f;
        std::vector<Entity*> cells;
        for (int row = 0; row < kGrid; ++row)
            for (int column = 0; column < kGrid; ++column) {
                Entity* cell = f.scene->createEntity("Cell " + std::to_string(row) + "," + std::to_string(column));
                // Rooms stand one room width apart and are one room width wide, so neighbours
                // touch without a gap. Cell (row 2, column 3) is centred at (24, 1.5, -16).
                cell->getTransform()->setLocalPosition({kRoom * column, 1.5f, -kRoom * row});
                cell->addComponent<VisibilityCell>()->size = {kRoom, 3.0f, kRoom};
                cells.push_back(cell);
            }
        int made = 0;
        // Links the two cells by their UUID strings with autoLink off, so the pairing comes from
        // the loops below and not from where the doorway stands. alongX marks a wall between
        // column neighbours: the doorway is turned a quarter turn about Y to face along X, while
        // row-to-row doorways keep the unrotated pose.
        auto doorway = [&](Entity* a, Entity* b, const Vector3& at, bool alongX) {
            Entity* entity = f.scene->createEntity("Doorway " + std::to_string(made++));
            entity->getTransform()->setLocalPosition(at);
            if (alongX)
                entity->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(Vector3::UnitY, 1.5707964f));
            auto* portal = entity->addComponent<VisibilityPortal>();
            portal->autoLink = false;
            portal->cellA = a->getUUIDString();
            portal->cellB = b->getUUIDString();
        };
        for (int row = 0; row < kGrid && made < kPortals; ++row)
            for (int column = 0; column + 1 < kGrid; ++column)
                doorway(cells[row * kGrid + column], cells[row * kGrid + column + 1],
                    {kRoom * (column + 0.5f), 1.25f, -kRoom * row}, true);
        // Both loops test the count, since the limit is reached within this pass: made goes from
        // 56 to 96 after five rows.
        for (int row = 0; row + 1 < kGrid && made < kPortals; ++row)
            for (int column = 0; column < kGrid && made < kPortals; ++column)
                doorway(cells[(row + 1) * kGrid + column], cells[row * kGrid + column],
                    {kRoom * column, 1.25f, -kRoom * (row + 0.5f)}, false);

        // A fixed seed gives the same boxes on each run with the same standard library. The x and
        // z ranges are the outer walls of the grid, -4 to 60 and -60 to 4.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> x(-kRoom * 0.5f, kRoom * (kGrid - 0.5f));
        std::uniform_real_distribution<float> z(-kRoom * (kGrid - 0.5f), kRoom * 0.5f);
        std::uniform_real_distribution<float> y(0.25f, 2.5f);
        const auto cube = Mesh::CreateCube(0.5f);
        for (int i = 0; i < kEntities; ++i) {
            Entity* entity = f.scene->createEntity("Box " + std::to_string(i));
            // The braces matter: a braced list is evaluated left to right, so the three draws come
            // in a fixed order. Plain function arguments would leave that order to the compiler.
            entity->getTransform()->setLocalPosition({x(random), y(random), z(random)});
            entity->addComponent<MeshRenderer>()->setMesh(cube);
            Vector3 min, max;
            // The world box is read after the position is set, so the bare loops test the same
            // placement as the scene holds.
            entity->getTransform()->getWorldMatrix().transformAABB(cube->bounds.min, cube->bounds.max, min, max);
            f.centers.push_back((min + max) * 0.5f);
            f.sizes.push_back(max - min);
        }
        // A 90-degree view down -Z from the first room, through the doorways of the first column.
        const float s = std::sqrt(0.5f);
        // Normals point into the view, so a point ahead gives a positive value on each plane. The
        // near plane is -z + 1.9, positive once z is below 1.9, which is 0.1 in front of the eye
        // at z = 2; the far plane lies 1000 from the eye.
        f.planes = {Vector4 {s, 0.0f, -s, 0.0f}, Vector4 {-s, 0.0f, -s, 0.0f}, Vector4 {0.0f, s, -s, 0.0f},
            Vector4 {0.0f, -s, -s, 0.0f}, Vector4 {0.0f, 0.0f, -1.0f, f.eye.z - 0.1f},
            Vector4 {0.0f, 0.0f, 1.0f, 1000.0f - f.eye.z}};
        // The four side planes pass through the eye, so w cancels the dot product there. For the
        // first plane that is -(-0.7071 * 2) = 1.414.
        for (size_t i = 0; i < 4; ++i)
            f.planes[i].w = -(f.planes[i].x * f.eye.x + f.planes[i].y * f.eye.y + f.planes[i].z * f.eye.z);
        return f;
    }();
    return f;
}

// What the renderer does every frame: the viewmodel answers and the kept boxes and memberships live on from
// frame to frame.
void BM_BuildPortalVisibility(benchmark::State& state)
{
    Fixture& f = fixture();
    // Both caches are declared outside the timed loop. Moving them inside would turn this into the
    // fresh case measured further down.
    FirstPersonViewmodelCache cache;
    PortalVisibilityCache kept;
    size_t hidden = 0, visibleCells = 0;
    for (auto _ : state) {
        PortalVisibilityResult result = BuildPortalVisibility(f.scene.get(), f.eye, f.planes, &cache, nullptr, &kept);
        hidden = result.hiddenEntities.size();
        visibleCells = result.visibleCells.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["hidden"] = static_cast<double>(hidden);
    state.counters["visibleCells"] = static_cast<double>(visibleCells);
}
BENCHMARK(BM_BuildPortalVisibility)->Unit(benchmark::kMicrosecond);

// A frame after one box moved: every box is read again, only the moved one is placed anew.
void BM_BuildPortalVisibilityAfterAMove(benchmark::State& state)
{
    Fixture& f = fixture();
    FirstPersonViewmodelCache cache;
    PortalVisibilityCache kept;
    Transform* moving = f.scene->findEntityByName("Box 0")->getTransform();
    // Offsets are added to this saved position and not to the last one, so rounding does not make
    // the box drift.
    const Vector3 home = moving->getLocalPosition();
    float step = 0.0f;
    for (auto _ : state) {
        // Steps by 0.01 and returns to 0 once past 0.5, so the box has a new position in each
        // iteration and stays within about half a unit of home.
        step = step > 0.5f ? 0.0f : step + 0.01f;
        moving->setLocalPosition(home + Vector3 {step, 0.0f, 0.0f});
        PortalVisibilityResult result = BuildPortalVisibility(f.scene.get(), f.eye, f.planes, &cache, nullptr, &kept);
        benchmark::DoNotOptimize(result);
    }
    // The scene is shared, so the box goes back to where centers and sizes still record it.
    moving->setLocalPosition(home);
}
BENCHMARK(BM_BuildPortalVisibilityAfterAMove)->Unit(benchmark::kMicrosecond);

// A scene seen for the first time (or a build without kept state): everything is read and placed.
void BM_BuildPortalVisibilityFresh(benchmark::State& state)
{
    Fixture& f = fixture();
    FirstPersonViewmodelCache cache;
    for (auto _ : state) {
        // No kept state is passed, so no boxes or memberships carry over, but the viewmodel cache
        // still lives across iterations.
        PortalVisibilityResult result = BuildPortalVisibility(f.scene.get(), f.eye, f.planes, &cache, nullptr);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_BuildPortalVisibilityFresh)->Unit(benchmark::kMicrosecond);

void BM_BareFrustumLoop(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        // The count makes the result depend on every test, which keeps the loop from being
        // optimised away.
        size_t inside = 0;
        for (size_t i = 0; i < f.centers.size(); ++i)
            inside += IsAABBInFrustum(f.planes, f.centers[i], f.sizes[i]) ? 1 : 0;
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_BareFrustumLoop)->Unit(benchmark::kMicrosecond);

void BM_BareFrustumLoopPerCell(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        size_t inside = 0;
        for (int cell = 0; cell < kGrid * kGrid; ++cell) {
            // The inner loop does not use the cell index. Making the compiler treat it as changed
            // keeps it from computing one pass and multiplying by 64, so the full 320,000 tests
            // are run.
            benchmark::DoNotOptimize(cell);
            for (size_t i = 0; i < f.centers.size(); ++i)
                inside += IsAABBInFrustum(f.planes, f.centers[i], f.sizes[i]) ? 1 : 0;
        }
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_BareFrustumLoopPerCell)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
