/*
 * Exercises the id-based store of meshes and materials, both through the service table and through
 * the registry functions beneath it. An id is stored under one entity but can be used by other
 * live entities of the same scene, while an entity of another scene is refused. Destroying the
 * storing entity drops its ids, yet shares stored under another entity, renderers and cooked
 * colliders keep what they took. The later tests cover how shader definitions are looked up and
 * how a mesh renderer and a skinned renderer on one entity are treated as a pair.
 */
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Services/Rendering/ModuleRenderResources.h"
#include "Modules/Services/Rendering/RenderResourceFixture.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Materials/Material.h"
#include "Physics/CollisionMesh.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
namespace Resources = Solvarin::ModuleRenderResources;

namespace {

// Goes straight to the registry, so a test can store a mesh it also holds a pointer to. The
// default argument is evaluated at each call, which gives every call without a mesh a new object.
uint64_t storeMesh(Entity* entity, std::shared_ptr<Mesh> mesh = std::make_shared<Mesh>())
{
    return Resources::storeMesh(entity, std::move(mesh));
}

// The material counterpart; when the default is used, the registry ends up as the only holder of
// the new material.
uint64_t storeMaterial(Entity* entity, std::shared_ptr<Material> material = std::make_shared<Material>("M"))
{
    return Resources::storeMaterial(entity, std::move(material));
}

class RenderResourcesTest : public testing::Test {
protected:
    // Declared before the owner, so it is open while the owner is built and still open while the
    // owner is destroyed.
    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    const SVRenderResourcesService& api
        = SlotFrame::service<SVRenderResourcesService>("Solvarin.RenderResources", 1);
};

TEST_F(RenderResourcesTest, EverySlotKeepsTheSlotFrame)
{
    Entity* entity = owner.owner;
    auto* renderer = entity->addComponent<MeshRenderer>();
    const auto quad = RenderResourceFixture::quad();
    const SVMeshDescription description = quad.description();
    const SVMaterialProperties properties = RenderResourceFixture::properties();
    const uint64_t mesh = api.createMesh(owner.handle, &description);
    const uint64_t material = api.createMaterial(owner.handle, &properties);
    ASSERT_NE(mesh, 0u);
    ASSERT_NE(material, 0u);
    // Gives the renderer the stored mesh itself, so the rendererMesh row has a mesh to answer with
    // from the start.
    renderer->setMesh(Resources::resource(entity, mesh)->mesh);

    // One byte buffer per record type, each exactly as large as the record written into it;
    // getMeshInfo and readMesh share the info buffer.
    std::vector<uint8_t> kind(sizeof(uint32_t)), props(sizeof(SVMaterialProperties)),
        info(sizeof(SVMeshInfo)), state(sizeof(SVRendererState));
    const auto& a = api;
    using Call = std::function<bool(uint64_t, uint64_t)>;
    // For calls with no output record. The call takes a second handle only to fit the common
    // signature, and the rows below ignore it.
    const auto plain = [](const char* name, Call call) { return SlotFrame::Case {name, call}; };
    // Adds the buffer the call writes into and a variant of the same call that passes null as the
    // output.
    const auto out = [](const char* name, std::vector<uint8_t>& record, Call call,
                         std::function<bool(uint64_t)> nullOut) {
        return SlotFrame::Case {name, call, false, false, &record, false, nullOut};
    };
    // The second argument is a typed null that is never read; decltype takes the pointer type from
    // it, so the cast needs no explicit template argument.
    const auto as = [](std::vector<uint8_t>& record, auto* type) {
        return reinterpret_cast<decltype(type)>(record.data());
    };
    // Later rows depend on the mesh and material ids staying live. That is why the releaseResource
    // row stores a new mesh for each call and releases that one instead.
    std::vector<SlotFrame::Case> cases = {
        out(
            "resourceKind", kind,
            [&](uint64_t o, uint64_t) { return a.resourceKind(o, mesh, as(kind, (uint32_t*)nullptr)) == 1; },
            [&](uint64_t o) { return a.resourceKind(o, mesh, nullptr) == 1; }),
        plain("shareResource", [&](uint64_t o, uint64_t) { return a.shareResource(o, mesh) != 0; }),
        plain("releaseResource",
            [&](uint64_t o, uint64_t) { return a.releaseResource(o, storeMesh(entity)) == 1; }),
        plain("createMaterial", [&](uint64_t o, uint64_t) { return a.createMaterial(o, &properties) != 0; }),
        plain("copyMaterial", [&](uint64_t o, uint64_t) { return a.copyMaterial(o, material) != 0; }),
        out(
            "getMaterialProperties", props,
            [&](uint64_t o, uint64_t) {
                return a.getMaterialProperties(o, material, as(props, (SVMaterialProperties*)nullptr)) == 1;
            },
            [&](uint64_t o) { return a.getMaterialProperties(o, material, nullptr) == 1; }),
        plain("setMaterialProperties",
            [&](uint64_t o, uint64_t) { return a.setMaterialProperties(o, material, &properties) == 1; }),
        plain("createMesh", [&](uint64_t o, uint64_t) { return a.createMesh(o, &description) != 0; }),
        plain("copyMesh", [&](uint64_t o, uint64_t) { return a.copyMesh(o, mesh) != 0; }),
        out(
            "getMeshInfo", info,
            [&](uint64_t o, uint64_t) { return a.getMeshInfo(o, mesh, as(info, (SVMeshInfo*)nullptr)) == 1; },
            [&](uint64_t o) { return a.getMeshInfo(o, mesh, nullptr) == 1; }),
        out(
            "readMesh", info,
            [&](uint64_t o, uint64_t) {
                // Only the info record is requested: the remaining pointers are null with zero
                // beside them, and the call is still expected to be accepted.
                return a.readMesh(o, mesh, as(info, (SVMeshInfo*)nullptr), nullptr, 0, nullptr, 0, nullptr, 0)
                    == 1;
            },
            [&](uint64_t o) {
                return a.readMesh(o, mesh, nullptr, nullptr, 0, nullptr, 0, nullptr, 0) == 1;
            }),
        plain("rendererMesh", [&](uint64_t o, uint64_t) { return a.rendererMesh(o) != 0; }),
        plain("rendererMaterial", [&](uint64_t o, uint64_t) { return a.rendererMaterial(o, 0) != 0; }),
        plain("setRendererMesh", [&](uint64_t o, uint64_t) { return a.setRendererMesh(o, mesh) == 1; }),
        plain("setRendererMaterial",
            [&](uint64_t o, uint64_t) { return a.setRendererMaterial(o, 0, material) == 1; }),
        out(
            "getRendererState", state,
            [&](uint64_t o, uint64_t) {
                return a.getRendererState(o, as(state, (SVRendererState*)nullptr)) == 1;
            },
            [&](uint64_t o) { return a.getRendererState(o, nullptr) == 1; }),
        plain("setRendererEnabled", [&](uint64_t o, uint64_t) { return a.setRendererEnabled(o, 1) == 1; }),
        // Last: an accepted removal is flushed and the renderer put back for the next round.
        plain("removeRenderer",
            [&](uint64_t o, uint64_t) {
                if (a.removeRenderer(o) != 1)
                    return false;
                // Removal is deferred until this flush. Adding the new renderer first would place
                // it beside the one still waiting to be removed.
                owner.scene.flushComponentRemovals();
                entity->addComponent<MeshRenderer>()->setMesh(Resources::resource(entity, mesh)->mesh);
                return true;
            }),
    };
    SlotFrame::check(cases, owner.world());
}

// Kept apart from the other slots because this call needs an entity that has no mesh renderer yet,
// whereas those rows need one present.
TEST_F(RenderResourcesTest, AddMeshRendererKeepsTheSlotFrame)
{
    const auto quad = RenderResourceFixture::quad();
    const SVMeshDescription description = quad.description();
    const SVMaterialProperties properties = RenderResourceFixture::properties();
    const uint64_t mesh = api.createMesh(owner.handle, &description);
    const uint64_t material = api.createMaterial(owner.handle, &properties);
    Entity* entity = owner.owner;
    SlotFrame::check({{"addMeshRenderer",
                         [&](uint64_t o, uint64_t) {
                             if (api.addMeshRenderer(o, mesh, material) != 1)
                                 return false;
                             // An accepted call leaves a renderer behind, so it is taken off at
                             // once and the next accepted call again finds the entity without one.
                             // A refused call has returned before this point.
                             entity->removeComponent(entity->getComponent<MeshRenderer>());
                             return true;
                         }}},
        owner.world());
}

TEST_F(RenderResourcesTest, IdsRiseAndAreNeverReusedAndEmptyRecordsTakeNone)
{
    const uint64_t first = storeMesh(owner.owner);
    ASSERT_NE(first, 0u);
    // Meshes and materials draw from one counter, so the material's id directly follows the
    // mesh's.
    EXPECT_EQ(storeMaterial(owner.owner), first + 1);
    EXPECT_EQ(api.releaseResource(owner.handle, first), 1);
    // An empty record, with or without an entity, answers 0, the value that stands for no
    // resource.
    EXPECT_EQ(Resources::store(owner.owner, {}), 0u);
    EXPECT_EQ(Resources::store(nullptr, {}), 0u);
    // If first is 7, the material took 8 and this mesh gets 9: the released 7 is not handed out
    // again, and the two refused stores used up no number.
    EXPECT_EQ(storeMesh(owner.owner), first + 2);
    EXPECT_EQ(api.releaseResource(owner.handle, first), 0);
    // Starting from 9 shows that a refused lookup resets the output to 0 instead of leaving the
    // caller's old value.
    uint32_t kind = 9;
    EXPECT_EQ(api.resourceKind(owner.handle, first, &kind), 0);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(api.resourceKind(owner.handle, first + 1, &kind), 1);
    EXPECT_EQ(kind, uint32_t(SV_RESOURCE_MATERIAL));
}

TEST_F(RenderResourcesTest, AnotherScenesOwnerCannotReadChangeOrReleaseButTheSameScenesEntitiesCan)
{
    const SVMaterialProperties properties = RenderResourceFixture::properties();
    const uint64_t material = api.createMaterial(owner.handle, &properties);
    ASSERT_NE(material, 0u);
    // Counted after the material exists. The refused share and copy would raise this number and
    // the refused release would lower it, so one comparison covers the three.
    const size_t live = Resources::liveCount();

    SVMaterialProperties read {};
    // Differs from the stored properties in metallic alone, so reading 0 back later shows that the
    // foreign write did not get through.
    SVMaterialProperties changed = properties;
    changed.metallic = 1.0f;
    uint32_t kind = 0;
    EXPECT_EQ(api.resourceKind(owner.foreign, material, &kind), 0);
    EXPECT_EQ(api.getMaterialProperties(owner.foreign, material, &read), 0);
    EXPECT_EQ(api.setMaterialProperties(owner.foreign, material, &changed), 0);
    EXPECT_EQ(api.shareResource(owner.foreign, material), 0u);
    EXPECT_EQ(api.copyMaterial(owner.foreign, material), 0u);
    EXPECT_EQ(api.releaseResource(owner.foreign, material), 0);
    EXPECT_EQ(Resources::liveCount(), live);
    ASSERT_EQ(api.getMaterialProperties(owner.handle, material, &read), 1);
    EXPECT_EQ(read.metallic, 0.0f);

    // Any live entity of the storing scene may use the id; its release empties the storer's set,
    // and forgetting the storer afterwards finds nothing to drop.
    const uint64_t sibling = handleFor(owner.scene.createEntity("Sibling"));
    EXPECT_EQ(api.setMaterialProperties(sibling, material, &changed), 1);
    EXPECT_EQ(api.releaseResource(sibling, material), 1);
    EXPECT_EQ(Resources::liveCount(), live - 1);
    Resources::forgetOwner(owner.handle);
    EXPECT_EQ(Resources::liveCount(), live - 1);
}

TEST_F(RenderResourcesTest, ForgettingAnOwnerDropsItsIdsButSharesAndRenderersKeepTheObjects)
{
    Entity* storer = owner.scene.createEntity("Storer");
    // Taken while the entity is alive, because the pointer must not be used once the entity is
    // destroyed.
    const uint64_t storerHandle = handleFor(storer);
    auto mesh = std::make_shared<Mesh>();
    // A weak pointer watches the mesh without adding a holder, so it reports whether the others
    // still keep it alive.
    const std::weak_ptr<Mesh> watched = mesh;
    const uint64_t meshId = storeMesh(storer, mesh);
    const uint64_t materialId = storeMaterial(storer);
    // The registry record is the only holder of this material, so it must expire as soon as the
    // storer's ids are dropped.
    const std::weak_ptr<Material> material = Resources::resource(storer, materialId)->material;
    // The share gets a new id stored under the owner entity, which is why it outlives the storer's
    // own id for the same mesh.
    const uint64_t shared = api.shareResource(owner.handle, meshId);
    ASSERT_NE(shared, 0u);
    owner.owner->addComponent<MeshRenderer>()->setMesh(mesh);
    // Without dropping the test's own reference, the mesh could never expire and the check at the
    // end would prove nothing.
    mesh.reset();

    // No explicit call to forget the storer is made first: destroying the entity has to drop its
    // ids by itself.
    owner.scene.destroyEntity(storer);
    uint32_t kind = 0;
    EXPECT_EQ(api.resourceKind(owner.handle, meshId, &kind), 0);
    EXPECT_EQ(api.resourceKind(owner.handle, materialId, &kind), 0);
    EXPECT_TRUE(material.expired());
    ASSERT_EQ(api.resourceKind(owner.handle, shared, &kind), 1);
    EXPECT_EQ(kind, uint32_t(SV_RESOURCE_MESH));
    // With the storer's record and the share both gone, the renderer on the owner entity is the
    // remaining holder.
    EXPECT_EQ(api.releaseResource(owner.handle, shared), 1);
    // A frame or renderer that holds the mesh keeps it.
    EXPECT_FALSE(watched.expired());
    // Forgetting an owner whose ids are already gone must be harmless.
    Resources::forgetOwner(storerHandle);
}

TEST_F(RenderResourcesTest, CollisionSourceIsTheLiveStorersMeshOnly)
{
    auto mesh = std::make_shared<Mesh>();
    Entity* storer = owner.scene.createEntity("Storer");
    const uint64_t meshId = storeMesh(storer, mesh);
    const uint64_t materialId = storeMaterial(storer);
    // The asking entity did not store the mesh; being in the same scene is enough, and the very
    // same object comes back.
    EXPECT_EQ(Resources::collisionSource(owner.handle, meshId), mesh);
    EXPECT_EQ(Resources::collisionSource(owner.handle, materialId), nullptr);
    EXPECT_EQ(Resources::collisionSource(owner.foreign, meshId), nullptr);
    EXPECT_EQ(Resources::collisionSource(owner.handle, 0), nullptr);

    Scene::IterationScope iteration(owner.scene);
    // The mesh stops being offered as soon as destruction is requested, with no flush between the
    // request and the next lookup.
    ASSERT_TRUE(owner.scene.requestDestroyEntity(storer));
    EXPECT_EQ(Resources::collisionSource(owner.handle, meshId), nullptr);
}

TEST_F(RenderResourcesTest, AColliderCookedFromAModuleMeshKeepsItsGeometryWhenTheMeshChangesLater)
{
    const auto& colliders = SlotFrame::service<SVMeshCollidersService>("Solvarin.MeshColliders", 1);
    const auto quad = RenderResourceFixture::quad();
    const SVMeshDescription description = quad.description();
    const SVMaterialProperties properties = RenderResourceFixture::properties();
    const uint64_t mesh = api.createMesh(owner.handle, &description);
    const uint64_t material = api.createMaterial(owner.handle, &properties);
    SVBodyDescription body {};
    // The record carries its own size, as the source description below does in its first field.
    body.structSize = sizeof body;
    body.motion = 1;
    body.shape = 5;
    body.flags = 1;
    body.size = {1, 1, 1};
    body.mass = 1;
    body.friction = 0.5f;
    // Starts with the material's id as the source, which cook must refuse with 0; swapping in the
    // mesh's id is the only change before the accepted call.
    SVCollisionMeshDescription source {
        sizeof(SVCollisionMeshDescription), 1, material, nullptr, 0, nullptr, 0};
    EXPECT_EQ(colliders.cook(owner.handle, &body, &source, nullptr), 0u);
    source.source = mesh;
    ASSERT_EQ(colliders.cook(owner.handle, &body, &source, nullptr), 1u);
    const auto* collider = owner.owner->getComponent<PhysicsCollider>();
    ASSERT_NE(collider, nullptr);
    ASSERT_NE(collider->getCollisionMesh(), nullptr);
    // A copy of the cooked vertices, so that the comparison at the end is against values that
    // cannot move with the collider or the mesh.
    const std::vector<Math::Vector3> cooked = collider->getCollisionMesh()->getVertices();
    ASSERT_EQ(cooked.size(), 4u);
    // Tripling this corner gives (1.5, 1.5, 0), so a collider that followed the mesh would differ
    // visibly from the copy.
    EXPECT_EQ(cooked[2], Math::Vector3(0.5f, 0.5f, 0.0f));

    // Refers to the stored mesh itself, so the change below reaches the object that the collider
    // was cooked from.
    Mesh& shown = *Resources::resource(owner.owner, mesh)->mesh;
    std::vector<Vertex> moved = shown.vertices;
    for (Vertex& v : moved)
        v.position = v.position * 3.0f;
    shown.setVertices(std::move(moved));
    EXPECT_EQ(collider->getCollisionMesh()->getVertices(), cooked);
}

TEST_F(RenderResourcesTest, DefinitionsMatchExactIdsOfTheScenesCatalogUpTo160Bytes)
{
    auto catalog = std::make_shared<MaterialShaderCatalog>();
    // Exactly as long as the longest accepted id, so together with the 161-byte lookup below it
    // marks both sides of the limit.
    const std::string longId(160, 's');
    for (const std::string& id : {std::string("Game.Stripes"), longId}) {
        auto shader = std::make_shared<MaterialShaderDefinition>();
        shader->id = id;
        (*catalog)[id] = shader;
    }
    const uint64_t sceneUuid = owner.scene.getUUID().value();
    // The catalog is bound to the scene's UUID, not to an entity, so lookups through an entity
    // find it by way of the scene it belongs to.
    ModuleHost::bindMaterialShaders(sceneUuid, catalog);
    Entity* entity = owner.owner;
    EXPECT_NE(Resources::definition(entity, "Game.Stripes"), nullptr);
    EXPECT_NE(Resources::definition(entity, longId.c_str()), nullptr);
    EXPECT_EQ(Resources::definition(entity, "game.stripes"), nullptr);
    // One byte longer than the stored id. A lookup that cut its input at 160 bytes would find
    // longId here instead of answering null.
    EXPECT_EQ(Resources::definition(entity, (longId + "s").c_str()), nullptr);
    EXPECT_EQ(Resources::definition(entity, nullptr), nullptr);
    EXPECT_EQ(Resources::definition(ModuleHost::resolve(owner.foreign), "Game.Stripes"), nullptr);
    // The binding is made through ModuleHost and not held by the fixture, so it is taken back here
    // to keep it from reaching beyond this test.
    ModuleHost::bindMaterialShaders(sceneUuid, nullptr);
}

TEST_F(RenderResourcesTest, RendererViewFindsTheSingleRendererOrAnExactMirroredPair)
{
    auto mesh = std::make_shared<Mesh>();
    auto material = std::make_shared<Material>("M");
    // Mirrored means that the skinned renderer is the main one and the mesh renderer merely
    // repeats its mesh and materials. Empty means the view offers no renderer at all.
    enum class Expect { Empty, Mesh, Skin, Mirrored };
    // The other flags give the mesh renderer a different object from the skinned one's; the
    // pending flags request that component's removal before the view is built.
    struct Case {
        const char* name;
        bool withMesh, withSkin;
        bool otherMesh, otherMaterial, meshPending, skinPending;
        Expect expect;
    };
    // When half of a pair is pending the result is Empty, not the surviving half. A pair that
    // disagrees on mesh or materials is Empty too, since neither renderer can then speak for the
    // entity.
    const std::vector<Case> cases = {
        {"mesh renderer alone", true, false, false, false, false, false, Expect::Mesh},
        {"skinned renderer alone", false, true, false, false, false, false, Expect::Skin},
        {"pending mesh renderer alone", true, false, false, false, true, false, Expect::Empty},
        {"same mesh and materials", true, true, false, false, false, false, Expect::Mirrored},
        {"different meshes", true, true, true, false, false, false, Expect::Empty},
        {"different materials", true, true, false, true, false, false, Expect::Empty},
        {"pair with the mesh renderer pending", true, true, false, false, true, false, Expect::Empty},
        {"pair with the skinned renderer pending", true, true, false, false, false, true, Expect::Empty},
    };
    // Keeps requested removals pending for the whole loop, so the pointers in each row stay usable
    // when the view is compared with them.
    Scene::IterationScope iteration(owner.scene);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* entity = owner.scene.createEntity(c.name);
        MeshRenderer* meshRenderer = c.withMesh ? entity->addComponent<MeshRenderer>() : nullptr;
        SkinnedMeshRenderer* skin = c.withSkin ? entity->addComponent<SkinnedMeshRenderer>() : nullptr;
        if (meshRenderer) {
            // The replacement is built just like the shared mesh, so the mismatch rests on which
            // object it is, not on its contents.
            meshRenderer->setMesh(c.otherMesh ? std::make_shared<Mesh>() : mesh);
            meshRenderer->setMaterial(c.otherMaterial ? std::make_shared<Material>("N") : material);
        }
        if (skin) {
            skin->setMesh(mesh);
            skin->setMaterial(material);
        }
        if (c.meshPending) {
            ASSERT_TRUE(owner.scene.requestRemoveComponent(entity, meshRenderer));
        }
        if (c.skinPending) {
            ASSERT_TRUE(owner.scene.requestRemoveComponent(entity, skin));
        }
        // Built after the removal requests, because the view picks its renderers at construction.
        const Resources::Renderer view(entity);
        // For a mirrored pair this field stays null and the mesh renderer appears under mirror
        // instead, so code that checks meshRenderer first does not mistake it for a lone one.
        EXPECT_EQ(view.meshRenderer, c.expect == Expect::Mesh ? meshRenderer : nullptr);
        EXPECT_EQ(
            view.skinnedRenderer, c.expect == Expect::Skin || c.expect == Expect::Mirrored ? skin : nullptr);
        EXPECT_EQ(view.mirror, c.expect == Expect::Mirrored ? meshRenderer : nullptr);
    }
}

TEST_F(RenderResourcesTest, ThePairIsRemovedWholeOrNotAtAll)
{
    Scene::IterationScope iteration(owner.scene);
    Entity* entity = owner.owner;
    auto* mirror = entity->addComponent<MeshRenderer>();
    auto* skin = entity->addComponent<SkinnedMeshRenderer>();
    // Makes the skinned renderer's removal pending in advance, so that the joint request below
    // meets a primary it cannot remove.
    ASSERT_TRUE(owner.scene.requestRemoveComponent(entity, skin));
    // The primary's removal would be refused: the mirror stays.
    EXPECT_FALSE(Resources::removeTogether(owner.scene, *entity, mirror, *skin));
    // Had the mirror been requested first and the primary refused afterwards, this flag would be
    // set and the pair left half removed.
    EXPECT_FALSE(mirror->isRemovalPending());

    // A new entity is needed because the first one still carries its pending skinned renderer.
    Entity* pair = owner.scene.createEntity("Pair");
    auto* pairMirror = pair->addComponent<MeshRenderer>();
    auto* pairSkin = pair->addComponent<SkinnedMeshRenderer>();
    EXPECT_TRUE(Resources::removeTogether(owner.scene, *pair, pairMirror, *pairSkin));
    EXPECT_TRUE(pairMirror->isRemovalPending());
    EXPECT_TRUE(pairSkin->isRemovalPending());
}

} // namespace
