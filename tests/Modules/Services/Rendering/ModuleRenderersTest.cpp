/*
 * Drives the module-facing renderer calls with resource ids and entity handles, then looks at the
 * engine components to see what each call did. The fixture makes a plain mesh, a material and a
 * mesh with skin weights under one owner entity. Each test puts a renderer on an entity, calls the
 * service and compares the component's mesh, materials and enabled flag with the objects behind
 * the ids. A refused call returns 0, and the tests also check that it changed nothing. One test
 * covers a skinned renderer with a mesh renderer beside it on the same entity, where an accepted
 * change must reach both.
 */
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Services/Rendering/ModuleRenderResources.h"
#include "Modules/Services/Rendering/RenderResourceFixture.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Solvarin;
namespace Resources = Solvarin::ModuleRenderResources;

namespace {

// The members are constructed in declaration order and destroyed in reverse, so the execution
// scope is open before the owner exists and closes after the owner is gone.
class ModuleRenderersTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto quad = RenderResourceFixture::quad();
        const SVMeshDescription description = quad.description();
        const SVMaterialProperties properties = RenderResourceFixture::properties();
        // The ids belong to the owner's handle, so later lookups have to go through the same
        // owner.
        meshId = api.createMesh(owner.handle, &description);
        materialId = api.createMaterial(owner.handle, &properties);
        skinnedId = api.createMesh(owner.handle, &description);
        // One zero id makes the product zero, so a single assertion stops the test if a creation
        // failed. The helpers below dereference their lookups without a check and rely on this.
        ASSERT_NE(meshId * materialId * skinnedId, 0u);
        // Both meshes come from the same description; the four skin weights set here are the
        // difference that lets a skinned renderer accept skinnedId and refuse meshId.
        Resources::resource(owner.owner, skinnedId)->mesh->setSkinWeights(std::vector<SkinWeight>(4));
    }

    Mesh& mesh() { return *Resources::resource(owner.owner, meshId)->mesh; }
    std::shared_ptr<Material> material() { return Resources::resource(owner.owner, materialId)->material; }

    // A skinned renderer and a mesh renderer that repeats it.
    std::pair<MeshRenderer*, SkinnedMeshRenderer*> mirroredPair()
    {
        // Both components get the same mesh object and the same material object, which is what
        // makes the mesh renderer a mirror of the skinned one.
        auto skinMesh = Resources::resource(owner.owner, skinnedId)->mesh;
        auto* mirror = owner.owner->addComponent<MeshRenderer>();
        auto* skin = owner.owner->addComponent<SkinnedMeshRenderer>();
        mirror->setMesh(skinMesh);
        mirror->setMaterial(material());
        skin->setMesh(skinMesh);
        skin->setMaterial(material());
        return {mirror, skin};
    }

    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    const SVRenderResourcesService& api
        = SlotFrame::service<SVRenderResourcesService>("Solvarin.RenderResources", 1);
    uint64_t meshId = 0, materialId = 0, skinnedId = 0;
};

TEST_F(ModuleRenderersTest, AddMeshRendererShowsTheMeshWithTheMaterialInSlotZeroOnlyOnABareEntity)
{
    // The second add below repeats these exact arguments and is refused, because the entity has a
    // mesh renderer by then.
    ASSERT_EQ(api.addMeshRenderer(owner.handle, meshId, materialId), 1);
    auto* renderer = owner.owner->getComponent<MeshRenderer>();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->getMesh().get(), &mesh());
    ASSERT_EQ(renderer->getMaterials().size(), 1u);
    EXPECT_EQ(renderer->getMaterials()[0], material());
    EXPECT_EQ(api.addMeshRenderer(owner.handle, meshId, materialId), 0);

    Entity* instanced = owner.scene.createEntity("Instanced");
    instanced->addComponent<InstancedMeshRenderer>();
    Entity* skinned = owner.scene.createEntity("Skinned");
    skinned->addComponent<SkinnedMeshRenderer>();
    Entity* bare = owner.scene.createEntity("Bare");
    // An instanced or a skinned renderer already on the entity blocks the add just as a mesh
    // renderer does.
    for (Entity* entity : {instanced, skinned})
        EXPECT_EQ(api.addMeshRenderer(handleFor(entity), meshId, materialId), 0);
    // The two ids are swapped: both are live, but each is of the wrong kind. The refusal must come
    // before a component is added, so the bare entity stays bare.
    EXPECT_EQ(api.addMeshRenderer(handleFor(bare), materialId, meshId), 0);
    EXPECT_EQ(bare->getComponent<MeshRenderer>(), nullptr);
    EXPECT_EQ(instanced->getComponent<MeshRenderer>(), nullptr);
}

TEST_F(ModuleRenderersTest, MaterialSlotsGrowWithEmptyEntriesUpToSlot255)
{
    auto* renderer = owner.owner->addComponent<MeshRenderer>();
    renderer->setMesh(Resources::resource(owner.owner, meshId)->mesh);
    // Writing slot 1 first gives a list of two entries, so the service call that follows has to
    // grow an existing list and not start a new one.
    renderer->setMaterial(1, material());
    ASSERT_EQ(renderer->getMaterials().size(), 2u);
    ASSERT_EQ(api.setRendererMaterial(owner.handle, 5, materialId), 1);
    // This refers to the renderer's own list, so the size checks further down see later growth
    // without fetching it again.
    const auto& slots = renderer->getMaterials();
    ASSERT_EQ(slots.size(), 6u);
    // Growing from two entries to six for slot 5 leaves slots 2, 3 and 4 null.
    for (uint32_t slot = 2; slot < 5; ++slot)
        EXPECT_EQ(slots[slot], nullptr) << slot;
    EXPECT_EQ(slots[5], material());
    // Slot 256 is out of range and meshId is no material. Slot 7 is a valid index, yet the list
    // must not grow to eight entries before the id is refused.
    EXPECT_EQ(api.setRendererMaterial(owner.handle, 256, materialId), 0);
    EXPECT_EQ(api.setRendererMaterial(owner.handle, 7, meshId), 0);
    EXPECT_EQ(slots.size(), 6u);
    // The highest slot, 255, makes a list of 256 entries.
    ASSERT_EQ(api.setRendererMaterial(owner.handle, 255, materialId), 1);
    EXPECT_EQ(slots.size(), 256u);

    // Reading a slot back gives a new id for the same object; empty and missing slots give none.
    const uint64_t read = api.rendererMaterial(owner.handle, 5);
    ASSERT_NE(read, 0u);
    EXPECT_NE(read, materialId);
    EXPECT_EQ(Resources::resource(owner.owner, read)->material, material());
    EXPECT_EQ(api.rendererMaterial(owner.handle, 3), 0u);
    EXPECT_EQ(api.rendererMaterial(owner.handle, 256), 0u);
    // The mesh reads back in the same way: the id is resolved through the owner and leads to the
    // mesh object set at the start.
    const uint64_t shown = api.rendererMesh(owner.handle);
    EXPECT_EQ(Resources::resource(owner.owner, shown)->mesh.get(), &mesh());
}

TEST_F(ModuleRenderersTest, ASkinnedRendererTakesOnlySkinnedMeshesAndItsMirrorFollowsEveryChange)
{
    auto [mirror, skin] = mirroredPair();
    // This mesh has no skin weights, so the skinned renderer refuses it and keeps the one it had.
    EXPECT_EQ(api.setRendererMesh(owner.handle, meshId), 0);
    EXPECT_NE(skin->mesh.get(), &mesh());

    // The copy is accepted below, so copying carries the skin weights along.
    const uint64_t other = api.copyMesh(owner.handle, skinnedId);
    ASSERT_EQ(api.setRendererMesh(owner.handle, other), 1);
    const auto shown = Resources::resource(owner.owner, other)->mesh;
    EXPECT_EQ(skin->mesh, shown);
    EXPECT_EQ(mirror->getMesh(), shown);
    // Slot 2 means three entries, and both components must grow to that size.
    ASSERT_EQ(api.setRendererMaterial(owner.handle, 2, materialId), 1);
    EXPECT_EQ(skin->materials.size(), 3u);
    EXPECT_EQ(mirror->getMaterials().size(), 3u);
    ASSERT_EQ(api.setRendererEnabled(owner.handle, 0), 1);
    EXPECT_FALSE(skin->isEnabled());
    EXPECT_FALSE(mirror->isEnabled());
    // Only 0 and 1 count as values. Neither 2 nor -1 is read as true, so the renderer stays
    // disabled.
    EXPECT_EQ(api.setRendererEnabled(owner.handle, 2), 0);
    EXPECT_EQ(api.setRendererEnabled(owner.handle, -1), 0);
    EXPECT_FALSE(skin->isEnabled());
    ASSERT_EQ(api.setRendererEnabled(owner.handle, 1), 1);
    // Enabling a renderer that is already enabled still reports success.
    ASSERT_EQ(api.setRendererEnabled(owner.handle, 1), 1);
    EXPECT_TRUE(skin->isEnabled() && mirror->isEnabled());

    SVRendererState state {};
    ASSERT_EQ(api.getRendererState(owner.handle, &state), 1);
    // Kind 2 is the skinned renderer; it takes precedence although the entity also has a mesh
    // renderer, which alone would give 1.
    EXPECT_EQ(state.kind, 2u);
    EXPECT_EQ(state.materialCount, 3u);

    // While this scope is open, removal only marks the components, so both pointers can still be
    // read to see the pending flag.
    Scene::IterationScope iteration(owner.scene);
    ASSERT_EQ(api.removeRenderer(owner.handle), 1);
    EXPECT_TRUE(skin->isRemovalPending());
    EXPECT_TRUE(mirror->isRemovalPending());
    // A renderer that is pending removal already counts as gone.
    EXPECT_EQ(api.removeRenderer(owner.handle), 0);
}

TEST_F(ModuleRenderersTest, StateReportsWorldBoundsAndTheSkinnedMargin)
{
    // With the parent at the origin, the owner's x of 10 is also its world position.
    owner.parent->getTransform()->setPosition({0, 0, 0});
    owner.owner->getTransform()->setPosition({10, 0, 0});
    ASSERT_EQ(api.addMeshRenderer(owner.handle, meshId, materialId), 1);
    SVRendererState state {};
    ASSERT_EQ(api.getRendererState(owner.handle, &state), 1);
    EXPECT_EQ(state.kind, 1u);
    EXPECT_EQ(state.materialCount, 1u);
    EXPECT_EQ(state.enabled, 1u);
    // The quad reaches 0.5 to each side, so at x 10 the world bounds run from 9.5 to 10.5. It is
    // flat, hence a z of 0.
    EXPECT_FLOAT_EQ(state.boundsMin[0], 9.5f);
    EXPECT_FLOAT_EQ(state.boundsMax[0], 10.5f);
    EXPECT_FLOAT_EQ(state.boundsMax[2], 0.0f);

    Entity* skinned = owner.scene.createEntity("Skinned");
    skinned->getTransform()->setPosition({0, 5, 0});
    auto* skin = skinned->addComponent<SkinnedMeshRenderer>();
    skin->setMesh(Resources::resource(owner.owner, skinnedId)->mesh);
    // The padding widens the bounds on every axis: the lower y is 5 - 0.5 - 0.25 = 4.25, and the
    // flat z becomes 0.25.
    skin->boundsPadding = 0.25f;
    ASSERT_EQ(api.getRendererState(handleFor(skinned), &state), 1);
    EXPECT_EQ(state.kind, 2u);
    EXPECT_FLOAT_EQ(state.boundsMin[1], 4.25f);
    EXPECT_FLOAT_EQ(state.boundsMax[2], 0.25f);
}

} // namespace
