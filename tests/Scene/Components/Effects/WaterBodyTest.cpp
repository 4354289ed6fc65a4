/*
 * Starts a scene with two water bodies of the same outline and inspects the meshes they end up
 * with. The one without a renderer gets one, with a generated surface of a centre vertex and 32
 * nested rings; the one whose renderer already has a mesh keeps it.
 */
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Solvarin;

namespace {

TEST(WaterBodySurfaceStart, StartingBuildsTheSurfaceButKeepsAnArtistMesh)
{
    Scene scene("Water");
    Entity* pool = scene.createEntity("Pool");
    auto* water = pool->addComponent<WaterBody>();
    water->shoreline = {{-2, -1}, {2, -1}, {2, 1}, {-2, 1}, {0, 2}};

    Entity* pond = scene.createEntity("Pond");
    auto* artistWater = pond->addComponent<WaterBody>();
    artistWater->shoreline = water->shoreline;
    auto artist = std::make_shared<Mesh>();
    artist->vertices.resize(6);
    artist->indices.resize(3);
    // Set before the scene starts, because the start is when a surface would be built.
    pond->addComponent<MeshRenderer>()->setMesh(artist);

    scene.OnStart();

    auto* renderer = pool->getComponent<MeshRenderer>();
    ASSERT_NE(renderer, nullptr) << "a renderer is added for the surface";
    const auto mesh = renderer->getMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->name, WaterBody::kSurfaceMeshName);
    // 32 rings of 5 points plus the centre make 161 vertices.
    EXPECT_EQ(mesh->vertices.size(), 32u * 5u + 1u);
    // Each outline point owns one fan triangle and one quad in each of the 31 gaps between rings:
    // 3 + 31 x 6 = 189 indices.
    EXPECT_EQ(mesh->indices.size(), 189u * 5u);
    // Innermost fan and the first ring-to-ring quad wind the same way.
    EXPECT_EQ(std::vector<uint32_t>(mesh->indices.begin(), mesh->indices.begin() + 3),
        (std::vector<uint32_t> {0, 2, 1}));
    // The 5 fan triangles fill indices 0 to 14, so the quads start at 15. Ring 0 holds vertices 1
    // to 5 and ring 1 holds 6 to 10.
    EXPECT_EQ(std::vector<uint32_t>(mesh->indices.begin() + 15, mesh->indices.begin() + 21),
        (std::vector<uint32_t> {1, 7, 6, 1, 2, 7}));
    EXPECT_EQ(std::vector<uint32_t>(mesh->indices.begin() + 12, mesh->indices.begin() + 15),
        (std::vector<uint32_t> {0, 1, 5}))
        << "the last point closes the outline";
    const Vertex& centre = mesh->vertices[0];
    EXPECT_EQ(centre.uv0.x, 0.5f);
    EXPECT_EQ(centre.bitangent.z, -1.0f);
    const Vertex& inner = mesh->vertices[5]; // ring 0, point (0, 2)
    // Ring 0 lies 1/32 of the way from the centre to the outline.
    EXPECT_FLOAT_EQ(inner.position.z, 2.0f / 32.0f);
    EXPECT_FLOAT_EQ(inner.uv1.y, 2.0f / 32.0f);
    EXPECT_EQ(inner.bitangent.z, 1.0f);

    EXPECT_EQ(pond->getComponent<MeshRenderer>()->getMesh(), artist) << "an artist's mesh survives";
}

} // namespace
