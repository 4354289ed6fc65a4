// The crate series' layout (bench/crate_series.py) for benchmarks that fill the engine's default scene in
// code: the cubes on a square grid over 20 x 20 m of the sample's ground, seen from the sample's camera under
// its sun. Cubes piled at one point make every frame shade the same pixels a thousand times over, and how
// many of those layers the depth test lets through changes from run to run.
#pragma once

#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <cmath>
#include <string>

namespace Solvarin::BenchLayout {

constexpr float kCrateGroundSide = 20.0f;
constexpr float kCrateGroundHeight = -1.0f;

/// Fills `scene` with the ground, `count` cubes named "Cube <i>" on the grid, and poses the scene's
/// "Main Camera" and "Directional Light" as the sample's. Runs where the scene may be touched (the engine
/// queue).
inline void fillCrateGrid(Scene* scene, int count)
{
    if (Entity* ground = SceneCommands::createPlane(scene, "Ground")) {
        ground->getTransform()->setPosition({0.0f, kCrateGroundHeight, 0.0f});
        ground->getTransform()->setLocalScale({2.0f, 1.0f, 2.0f});
    }
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    const float spacing = kCrateGroundSide / static_cast<float>(side);
    for (int i = 0; i < count; ++i) {
        Entity* cube = SceneCommands::createCube(scene, "Cube " + std::to_string(i));
        if (!cube)
            continue;
        const int row = i / side, column = i % side;
        cube->getTransform()->setPosition({-kCrateGroundSide / 2 + spacing * (static_cast<float>(column) + 0.5f),
            kCrateGroundHeight + 0.5f, -kCrateGroundSide / 2 + spacing * (static_cast<float>(row) + 0.5f)});
    }
    if (Entity* camera = scene->findEntityByName("Main Camera")) {
        camera->getTransform()->setPosition({0.0f, 3.0f, 8.0f});
        camera->getTransform()->setRotation({-0.15679441f, -0.22675176f, -0.03701414f, 0.96053588f});
    }
    if (Entity* sun = scene->findEntityByName("Directional Light"))
        sun->getTransform()->setRotation({-0.37731227f, 0.22787414f, 0.09634364f, 0.89242744f});
}

} // namespace Solvarin::BenchLayout
