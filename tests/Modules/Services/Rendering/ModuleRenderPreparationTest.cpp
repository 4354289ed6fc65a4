/*
 * Exercises the render preparation service table by asking it to prewarm textures, copy one mesh
 * renderer's look onto another and read a renderer's box in world space. Tests build entities
 * through the fixture's owner scene, pass integer and component handles into the table, then
 * inspect the engine objects directly to see what changed. An accepted call answers 1 and a
 * refused one 0, and several refusals are followed by a check that the target or the output kept
 * its former value.
 */
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace Solvarin;

namespace {

// Members are built in declaration order and destroyed in reverse, so the execution scope is
// already open when the owner is set up and closes only after the owner is gone.
class RenderPreparationTest : public testing::Test {
protected:
    // An entity of the owner's scene with a mesh renderer; its handle and the renderer's component handle.
    struct Shown {
        Entity* entity;
        MeshRenderer* renderer;
        SVComponentHandle handle;
    };
    // A null mesh leaves the renderer without one, and a count of 0 sets no material. Each slot
    // gets its own Material object, so comparing pointers later tells the source's materials from
    // the target's even though they are built alike.
    Shown shown(const char* name, std::shared_ptr<Mesh> mesh, size_t materials)
    {
        Entity* entity = owner.scene.createEntity(name);
        auto* renderer = entity->addComponent<MeshRenderer>();
        if (mesh)
            renderer->setMesh(std::move(mesh));
        for (size_t i = 0; i < materials; ++i)
            renderer->setMaterial(static_cast<uint32_t>(i), std::make_shared<Material>(name));
        return {entity, renderer, {handleFor(entity), renderer->getInstanceId()}};
    }

    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    const SVRenderPreparationService& api
        = SlotFrame::service<SVRenderPreparationService>("Solvarin.RenderPreparation", 1);
};

TEST_F(RenderPreparationTest, EverySlotKeepsTheSlotFrame)
{
    const Shown source = shown("Source", Mesh::CreateCube(1.0f), 1);
    auto* own = owner.owner->addComponent<MeshRenderer>();
    // The min corner lands in raw bytes because the case below takes the address of a byte vector;
    // as() views the same bytes as an SVVec3. The max corner is not handed to the case.
    std::vector<uint8_t> corners(sizeof(SVVec3));
    SVVec3 max {};
    const auto as = [&] { return reinterpret_cast<SVVec3*>(corners.data()); };
    // Only the entity half of the handle follows the argument; the component half stays fixed to
    // the renderer on the owner entity.
    const auto self = [&](uint64_t second) { return SVComponentHandle {second, own->getInstanceId()}; };
    const std::vector<SlotFrame::Case> cases = {
        {"prewarmTextures", [&](uint64_t o, uint64_t t) { return api.prewarmTextures(o, t, 1.0f) == 1; },
            false, true, nullptr, true},
        {"copyMeshRenderer",
            [&](uint64_t o, uint64_t t) { return api.copyMeshRenderer(o, self(t), source.handle) == 1; },
            false, true, nullptr, true},
        {"readMeshBounds",
            [&](uint64_t o, uint64_t t) { return api.readMeshBounds(o, self(t), as(), &max) == 1; }, false,
            true, &corners, true,
            [&](uint64_t o) { return api.readMeshBounds(o, self(o), nullptr, &max) == 1; }},
    };
    SlotFrame::World world = owner.world();
    // The renderer behind self() sits on the owner entity, so the second handle has to be the
    // owner's for the pair to name a real component.
    world.second = owner.handle;
    SlotFrame::check(cases, world);
}

TEST_F(RenderPreparationTest, PrewarmSecondsLieInTheOpenRangeUpToSixty)
{
    const uint64_t entity = handleFor(owner.scene.createEntity("Warm"));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float seconds;
        int32_t result;
    };
    // Zero is outside the range and 60 inside it, with 60.001 just past the end. NaN needs its own
    // row because comparisons such as `seconds <= 0` and `seconds > 60` are both false for it, so
    // a check written that way would let it through.
    for (const Case& c : {Case {0.0f, 0}, Case {-1.0f, 0}, Case {60.0f, 1}, Case {60.001f, 0},
             Case {61.0f, 0}, Case {0.01f, 1}, Case {nan, 0}, Case {inf, 0}}) {
        SCOPED_TRACE(c.seconds);
        // Without a renderer an accepted call still answers 1.
        EXPECT_EQ(api.prewarmTextures(owner.handle, entity, c.seconds), c.result);
    }
    // One second is a valid duration, so this 0 can only come from the entity belonging elsewhere.
    EXPECT_EQ(api.prewarmTextures(owner.handle, owner.foreign, 1.0f), 0);
}

TEST_F(RenderPreparationTest, CopyGivesTheSourcesMeshAndMaterialsAndKeepsTheRest)
{
    const Shown source = shown("Source", Mesh::CreateCube(1.0f), 2);
    // Three slots against the source's two: slots 0 and 1 are replaced while slot 2 must keep its
    // own material.
    const Shown target = shown("Target", nullptr, 3);
    const auto third = target.renderer->getMaterials()[2];
    ASSERT_EQ(api.copyMeshRenderer(owner.handle, target.handle, source.handle), 1);
    EXPECT_EQ(target.renderer->getMesh(), source.renderer->getMesh());
    ASSERT_EQ(target.renderer->getMaterials().size(), 3u);
    EXPECT_EQ(target.renderer->getMaterials()[0], source.renderer->getMaterials()[0]);
    EXPECT_EQ(target.renderer->getMaterials()[1], source.renderer->getMaterials()[1]);
    EXPECT_EQ(target.renderer->getMaterials()[2], third);

    // A shorter target list grows to the source's.
    const Shown bare = shown("Bare", nullptr, 0);
    ASSERT_EQ(api.copyMeshRenderer(owner.handle, bare.handle, source.handle), 1);
    EXPECT_EQ(bare.renderer->getMaterials(), source.renderer->getMaterials());

    // This source has a material but no mesh, which is enough to refuse the copy.
    const Shown empty = shown("Empty", nullptr, 1);
    const auto before = target.renderer->getMaterials();
    EXPECT_EQ(api.copyMeshRenderer(owner.handle, target.handle, empty.handle), 0);
    // The entity half is still valid here; only the component id is shifted away from the real
    // renderer.
    EXPECT_EQ(api.copyMeshRenderer(
                  owner.handle, {target.handle.entity, target.handle.component + 1000}, source.handle),
        0);
    EXPECT_EQ(api.copyMeshRenderer(owner.handle, target.handle, {source.handle.entity, 0}), 0);
    EXPECT_EQ(target.renderer->getMaterials(), before);
}

TEST_F(RenderPreparationTest, BoundsAreTheMeshBoxInTheWorld)
{
    const Shown cube = shown("Cube", Mesh::CreateCube(2.0f), 0);
    // An edge of 2 reaches 1 to each side of the centre, so moving the cube to x = 10 gives 9 to
    // 11 on x and leaves y ending at 1.
    cube.entity->getTransform()->setLocalPosition({10.0f, 0.0f, 0.0f});
    SVVec3 min {}, max {};
    ASSERT_EQ(api.readMeshBounds(owner.handle, cube.handle, &min, &max), 1);
    EXPECT_FLOAT_EQ(min.x, 9.0f);
    EXPECT_FLOAT_EQ(max.x, 11.0f);
    EXPECT_FLOAT_EQ(max.y, 1.0f);

    const Shown empty = shown("Empty", nullptr, 0);
    // Filling both corners with 5 first proves that the call writes zeros for a renderer without a
    // mesh, rather than leaving them alone.
    min = max = {5.0f, 5.0f, 5.0f};
    ASSERT_EQ(api.readMeshBounds(owner.handle, empty.handle, &min, &max), 1);
    EXPECT_EQ(min.x, 0.0f);
    EXPECT_EQ(max.z, 0.0f);
    // With one output missing the call must not half succeed: min would read 9 here if the cube's
    // box had been written.
    EXPECT_EQ(api.readMeshBounds(owner.handle, cube.handle, &min, nullptr), 0);
    EXPECT_EQ(min.x, 0.0f);
}

TEST_F(RenderPreparationTest, ASkinnedRendererIsNoMeshRenderer)
{
    Entity* skinned = owner.scene.createEntity("Skinned");
    auto* skin = skinned->addComponent<SkinnedMeshRenderer>();
    skin->setMesh(Mesh::CreateCube(1.0f));
    const SVComponentHandle handle {handleFor(skinned), skin->getInstanceId()};
    // A valid partner for both directions of the copy, so each refusal is due to the skinned
    // handle alone.
    const Shown plain = shown("Plain", Mesh::CreateCube(1.0f), 1);
    SVVec3 min {}, max {};
    EXPECT_EQ(api.readMeshBounds(owner.handle, handle, &min, &max), 0);
    EXPECT_EQ(api.copyMeshRenderer(owner.handle, handle, plain.handle), 0);
    EXPECT_EQ(api.copyMeshRenderer(owner.handle, plain.handle, handle), 0);
}

} // namespace
