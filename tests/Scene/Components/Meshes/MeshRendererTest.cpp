/*
 * Drives a mesh renderer through its public calls and checks what its getters return afterwards.
 * The render mesh is either the source mesh or a prepared reduction of it, and a change to the
 * simplification settings or to the lighting record drops the reduction. For that reason the steps
 * of the first test depend on each other and can't be reordered. Lighting records are value types
 * that the renderer copies, whereas baked colours go into the shared mesh itself.
 */
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <string>

using namespace Solvarin;

TEST(MeshRenderer, DefaultsSlotsAndSimplification)
{
    MeshRenderer renderer;
    ASSERT_EQ(renderer.getMaterials().size(), 1u);
    EXPECT_EQ(renderer.getMaterial(0)->name, "Default");
    EXPECT_FLOAT_EQ(renderer.getMaterial(0)->albedo.x, 0.8f);
    EXPECT_FALSE(renderer.hasStaticLightingData());
    // Writing slot 3 of a one-slot list grows it to four, leaving slots 1 and 2 empty. Slot 9 lies
    // past the end and reads as null too.
    renderer.setMaterial(3, Material::CreateDefault());
    EXPECT_EQ(renderer.getMaterials().size(), 4u);
    EXPECT_FALSE(renderer.getMaterial(1));
    EXPECT_FALSE(renderer.getMaterial(9));

    auto mesh = Mesh::CreateCube(1.0f);
    renderer.setMesh(mesh);
    MeshRenderer::StaticLightingData lighting;
    // One section here means one index range in each call to setPreparedRenderMesh below.
    lighting.sections.resize(1);
    renderer.setStaticLighting(lighting);
    EXPECT_TRUE(renderer.hasStaticLightingData());
    auto reduced = std::make_shared<Mesh>();
    reduced->setVertices(mesh->vertices);
    reduced->setIndices({0, 1, 2, 0, 2, 3});
    EXPECT_FALSE(renderer.setPreparedRenderMesh(reduced, {{4, 3}})); // start not a multiple of 3
    EXPECT_FALSE(renderer.setPreparedRenderMesh(reduced, {{0, 3}, {3, 3}})); // one range per section
    renderer.setRenderSimplification(0.5f, 0.0005f);
    // Range {3, 3} covers the second of the two triangles, and its start replaces the section's
    // own indexStart in the lighting used for rendering.
    ASSERT_TRUE(renderer.setPreparedRenderMesh(reduced, {{3, 3}}));
    EXPECT_EQ(renderer.getRenderMesh(), reduced);
    EXPECT_EQ(renderer.getRenderStaticLighting().sections[0].indexStart, 3u);
    renderer.setRenderSimplification(0.5f, 0.0005f);
    EXPECT_EQ(renderer.getRenderMesh(), reduced);
    renderer.setRenderSimplification(0.6f, 0.0005f);
    EXPECT_EQ(renderer.getRenderMesh(), mesh);

    // Changing the record in place drops the prepared mesh, as replacing it does.
    renderer.setRenderSimplification(0.5f, 0.0005f);
    ASSERT_TRUE(renderer.setPreparedRenderMesh(reduced, {{3, 3}}));
    MeshRenderer::StaticLightingData& edited = renderer.editStaticLighting();
    // Asking for the editable record is enough to fall back to the source mesh, before any field
    // is written.
    EXPECT_EQ(renderer.getRenderMesh(), mesh);
    edited.lightmapIndex = 7;
    EXPECT_EQ(renderer.getStaticLighting().lightmapIndex, 7);
    EXPECT_EQ(renderer.getRenderStaticLighting().lightmapIndex, 7);
}

TEST(MeshRenderer, StaticLightingRecordsAreCopiedWhole)
{
    MeshRenderer::StaticLightingData source;
    source.lightmap = "Lightmaps/atlas_0.exr";
    for (int i = 0; i < 3; ++i) {
        MeshRenderer::StaticLightingSection section;
        section.indexStart = 6u * static_cast<uint32_t>(i);
        section.indexCount = 6;
        section.lightmapIndex = i;
        section.lightmap = "Lightmaps/atlas_" + std::to_string(i) + ".exr";
        section.directionalLightmap = "Lightmaps/dir_" + std::to_string(i) + ".exr";
        section.shadowmask = "Lightmaps/mask_" + std::to_string(i) + ".exr";
        source.sections.push_back(section);
    }
    const MeshRenderer::StaticLightingData original = source;

    MeshRenderer::StaticLightingData copy(source);
    copy.sections[0].lightmap = "Lightmaps/changed.exr";
    EXPECT_EQ(source, original);
    EXPECT_EQ(source.sections[0].lightmap, "Lightmaps/atlas_0.exr");

    // The renderer keeps its own copy too.
    MeshRenderer renderer;
    renderer.setStaticLighting(source);
    // Shrinking the source after the hand-over would show through if the renderer shared its
    // strings or sections.
    source.sections[0].shadowmask.clear();
    source.sections.pop_back();
    EXPECT_EQ(renderer.getStaticLighting(), original);
}

TEST(MeshRenderer, BakedColoursAndBounds)
{
    Scene scene("Bounds");
    Entity* e = scene.createEntity("Box");
    auto* renderer = e->addComponent<MeshRenderer>();
    EXPECT_EQ(renderer->getBoundsSize().x, 0.0f);
    auto mesh = Mesh::CreateCube(2.0f);
    renderer->setMesh(mesh);
    e->getTransform()->setLocalPosition({10, 0, 0});
    EXPECT_FLOAT_EQ(renderer->getBoundsCenter().x, 10.0f);
    EXPECT_FLOAT_EQ(renderer->getBoundsSize().y, 2.0f);

    // One colour can't cover every vertex of the cube, so it is stored but not used; a list of
    // mesh->vertices.size() entries switches baked lighting on.
    renderer->setBakedVertexColors({{1, 0, 0, 1}});
    EXPECT_FALSE(renderer->getUseBakedVertexLighting());
    EXPECT_EQ(renderer->getBakedVertexColors().size(), 1u);
    renderer->setBakedVertexColors(std::vector<Math::Vector4>(mesh->vertices.size(), {0, 0, 1, 1}));
    EXPECT_TRUE(renderer->getUseBakedVertexLighting());
    EXPECT_EQ(mesh->vertices[5].color.z, 1.0f);
    EXPECT_EQ(mesh->vertices[5].color.x, 0.0f);
}
