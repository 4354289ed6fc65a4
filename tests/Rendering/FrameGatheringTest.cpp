#include "Rendering/Visibility/FrameGathering.h"

#include "Core/Log.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Modules/Services/Views/LocalViewBody.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/Visibility/GatheringCache.h"
#include "Rendering/Visibility/PortalVisibility.h"
#include "Scene/Components/Meshes/HLODProxy.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

Entity* meshEntity(Scene& scene, const std::string& name, const Math::Vector3& position)
{
    Entity* entity = scene.createEntity(name);
    entity->getTransform()->setLocalPosition(position);
    entity->addComponent<MeshRenderer>()->setMesh(Mesh::CreateCube(2.0f));
    return entity;
}

bool contains(const std::vector<Entity*>& list, const Entity* entity)
{
    return std::find(list.begin(), list.end(), entity) != list.end();
}

bool uploads(const std::vector<Mesh*>& list, const Entity* entity)
{
    const Mesh* mesh = entity->getComponent<MeshRenderer>()->getRenderMesh().get();
    return std::find(list.begin(), list.end(), mesh) != list.end();
}

FrameGatherContext gather(const Scene& scene, const Entity* camera = nullptr,
    const PortalVisibilityResult* portal = nullptr, FirstPersonViewmodelCache* cache = nullptr)
{
    FrameGatherInputs inputs;
    inputs.scene = &scene;
    inputs.cameraEntity = camera;
    inputs.cameraPosition = camera ? camera->getTransform()->getPosition() : Math::Vector3::Zero;
    inputs.portal = portal;
    inputs.viewmodelCache = cache;
    return BeginFrameGathering(inputs);
}

TEST(FrameGathering, EntitiesUnderAnInactiveParentAreNeitherDrawnNorUploaded)
{
    Scene scene("Inactive");
    Entity* parent = scene.createEntity("Group");
    Entity* child = meshEntity(scene, "Rock", {});
    child->getTransform()->setParent(parent->getTransform());
    Entity* other = meshEntity(scene, "Other", {});
    parent->setActive(false);
    ASSERT_TRUE(child->isActive());

    const FrameGatherContext context = gather(scene);
    EXPECT_FALSE(contains(CollectViewEntities(scene, context), child));
    EXPECT_FALSE(uploads(CollectMeshUploads(scene, context), child));
    EXPECT_TRUE(contains(CollectViewEntities(scene, context), other));
    EXPECT_TRUE(uploads(CollectMeshUploads(scene, context), other));
}

TEST(FrameGathering, HLODProxiesReplaceTheirSourcesFromTheirSwitchDistance)
{
    struct Case {
        float lodStart, lodEnd, distance;
        bool ownSwitch, shown;
    };
    const Case cases[] = {
        {10.0f, 10.005f, 10.0f, true, true}, // an end within 0.01 of the start: switches at the start
        {10.0f, 10.005f, 9.99f, true, false},
        {10.0f, 20.0f, 20.0f, true, true}, // exactly at the threshold the proxy is shown
        {10.0f, 20.0f, 19.99f, true, false},
        {0.0f, 0.0f, 50.0f, false, false}, // its own switch off: never shown, sources never replaced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lodStart << ".." << c.lodEnd << " at " << c.distance);
        Scene scene("HLOD");
        Entity* camera = scene.createEntity("Camera");
        Entity* source = meshEntity(scene, "House", {0.0f, 0.0f, -c.distance});
        Entity* proxyEntity = meshEntity(scene, "House_HLOD", {0.0f, 0.0f, -c.distance});
        auto* proxy = proxyEntity->addComponent<HLODProxy>();
        proxy->lodStart = c.lodStart;
        proxy->lodEnd = c.lodEnd;
        proxy->enabled = c.ownSwitch;
        proxy->sources = {source->getUUIDString()};

        const FrameGatherContext context = gather(scene, camera);
        EXPECT_EQ(context.hlodActiveProxies.count(proxyEntity->getUUIDString()), c.shown ? 1u : 0u);
        EXPECT_EQ(context.hlodReplacedSources.count(source->getUUIDString()), c.shown ? 1u : 0u);
        EXPECT_EQ(context.skipsEntity(proxyEntity), !c.shown);
        EXPECT_EQ(context.skipsEntity(source), c.shown);
        const auto meshes = CollectMeshUploads(scene, context);
        EXPECT_EQ(uploads(meshes, proxyEntity), c.shown);
        EXPECT_EQ(uploads(meshes, source), !c.shown);
    }
}

TEST(FrameGathering, TheFreeCameraSkipsTheViewmodelAndTheLocalBody)
{
    Scene scene("FreeCamera");
    Entity* freeCamera = scene.createEntity(kCinematicFreeCameraName);
    Entity* gameCamera = scene.createEntity("runtime cinematic free camera");
    Entity* arms = meshEntity(scene, "Player fPs ArMs", {});
    Entity* player = scene.createEntity("Player");
    player->addComponent<FirstPersonController>();
    Entity* body = meshEntity(scene, "Body", {});
    body->getTransform()->setParent(player->getTransform());
    Entity* crate = meshEntity(scene, "Crate", {});

    struct Case {
        const Entity* camera;
        bool skipped;
    };
    for (const Case& c : {Case {freeCamera, true}, Case {gameCamera, false}, Case {nullptr, false}}) {
        SCOPED_TRACE(c.camera ? c.camera->getName() : "no camera");
        const FrameGatherContext context = gather(scene, c.camera);
        EXPECT_EQ(context.freeCamera, c.skipped);
        EXPECT_EQ(context.skipsEntity(arms), c.skipped);
        EXPECT_EQ(context.skipsEntity(body), c.skipped);
        EXPECT_FALSE(context.skipsEntity(crate));
        EXPECT_TRUE(context.skipsEntity(nullptr));
    }
}

TEST(FrameGathering, LocalViewBodyReachesElevenAncestors)
{
    Scene scene("Body");
    Entity* player = scene.createEntity("Player");
    player->addComponent<FirstPersonController>();
    Entity* bone = player;
    for (int depth = 1; depth <= 12; ++depth) {
        Entity* child = scene.createEntity("Bone");
        child->getTransform()->setParent(bone->getTransform());
        bone = child;
        EXPECT_EQ(isLocalViewBody(bone), depth <= 11) << depth;
    }
    EXPECT_TRUE(isLocalViewBody(player));
    EXPECT_FALSE(isLocalViewBody(nullptr));
}

TEST(FrameGathering, AViewmodelAnswerLastsUntilTheRenderedSceneChanges)
{
    Renderer renderer;
    Scene scene("Level");
    Scene other("Menu");
    Entity* camera = scene.createEntity(kCinematicFreeCameraName);
    Entity* arms = meshEntity(scene, "FPS Arms", {});
    GatheringCache& gathering = renderer.gatheringCache();

    gathering.prepareForScene(&scene);
    EXPECT_TRUE(gather(scene, camera, nullptr, &gathering.firstPersonViewmodelCache()).skipsEntity(arms));
    arms->setName("Crate");
    gathering.prepareForScene(&scene);
    EXPECT_TRUE(gather(scene, camera, nullptr, &gathering.firstPersonViewmodelCache()).skipsEntity(arms))
        << "the renamed entity keeps its answer while the scene stays";
    gathering.prepareForScene(&other);
    gathering.prepareForScene(&scene);
    EXPECT_FALSE(gather(scene, camera, nullptr, &gathering.firstPersonViewmodelCache()).skipsEntity(arms));
}

TEST(FrameGathering, AnswersOfDepartedEntitiesAreDroppedOnceTheCacheOutgrowsTheScene)
{
    Renderer renderer;
    Scene scene("Spawner");
    Entity* kept = scene.createEntity("FPS Arms");
    GatheringCache& gathering = renderer.gatheringCache();
    gathering.prepareForScene(&scene);
    FirstPersonViewmodelCache& cache = gathering.firstPersonViewmodelCache();
    IsFirstPersonViewmodelEntity(kept, &cache);
    for (int i = 0; i < 70; ++i) {
        Entity* shot = scene.createEntity("Projectile");
        IsFirstPersonViewmodelEntity(shot, &cache);
        scene.destroyEntity(shot);
    }
    ASSERT_EQ(cache.size(), 71u);
    gathering.prepareForScene(&scene);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.count(kept->getUUID()), 1u);
}

TEST(FrameGathering, PortalHiddenEntitiesAreSkippedButKeptUploadedUnlessEvicted)
{
    Scene scene("Portals");
    Entity* visible = meshEntity(scene, "Visible", {});
    Entity* warm = meshEntity(scene, "Warm", {});
    Entity* evicted = meshEntity(scene, "Evicted", {});
    Entity* foliage = scene.createEntity("Foliage");
    auto* instanced = foliage->addComponent<InstancedMeshRenderer>();
    InstancedMeshRenderer::StaticBatch batch;
    batch.mesh = Mesh::CreateCube(1.0f);
    batch.instances = {Math::Matrix4x4::Identity};
    instanced->setStaticBatches({batch});

    PortalVisibilityResult portal;
    portal.hiddenEntities = {warm->getUUIDString(), evicted->getUUIDString()};
    portal.evictionCandidates = {evicted->getUUIDString()};

    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        portal.active = active;
        for (bool portalManaged : {false, true}) {
            instanced->portalManaged = portalManaged;
            const FrameGatherContext context = gather(scene, nullptr, &portal);
            EXPECT_FALSE(context.skipsEntity(visible));
            EXPECT_EQ(context.skipsEntity(warm), active);
            EXPECT_EQ(context.skipsEntity(evicted), active);
            const auto meshes = CollectMeshUploads(scene, context);
            EXPECT_TRUE(uploads(meshes, visible));
            EXPECT_TRUE(uploads(meshes, warm));
            EXPECT_EQ(uploads(meshes, evicted), !active);
            EXPECT_EQ(std::count(meshes.begin(), meshes.end(), batch.mesh.get()), portalManaged ? 1 : 0);
            const auto hidden = CollectShadowExtraHiddenEntities(context);
            EXPECT_EQ(hidden.size(), active ? 2u : 0u);
        }
    }

    // Meshes already on the GPU are not listed again; entities folded into batches leave the view list.
    visible->getComponent<MeshRenderer>()->getRenderMesh()->uploaded = true;
    FrameGatherContext context = gather(scene);
    EXPECT_FALSE(uploads(CollectMeshUploads(scene, context), visible));
    context.autoInstancedEntities.insert(visible);
    context.shadowExcludedUuids.insert(visible->getUUIDString());
    EXPECT_FALSE(contains(CollectViewEntities(scene, context), visible));
    EXPECT_EQ(CollectShadowExtraHiddenEntities(context).count(visible->getUUIDString()), 1u);
}

TEST(FrameGathering, TheMeshUploadPassUploadsTheListAndTheBillboardQuad)
{
    Renderer renderer;
    {
        LogCapture log;
        ASSERT_TRUE(renderer.initialize(nullptr)) << log.errors();
    }
    Scene scene("Upload");
    Entity* drawn = meshEntity(scene, "Drawn", {});
    Entity* hidden = meshEntity(scene, "Hidden", {});
    hidden->setActive(false);
    ASSERT_TRUE(renderer.defaults().billboardQuadMesh());
    ASSERT_FALSE(renderer.defaults().billboardQuadMesh()->uploaded);

    RunMeshUploadPass(renderer, scene, gather(scene));
    EXPECT_TRUE(drawn->getComponent<MeshRenderer>()->getRenderMesh()->uploaded);
    EXPECT_FALSE(hidden->getComponent<MeshRenderer>()->getRenderMesh()->uploaded);
    EXPECT_TRUE(renderer.defaults().billboardQuadMesh()->uploaded);
    LogCapture log;
    renderer.shutdown();
}

TEST(FrameGathering, ViewReferencePositionGoesThroughTheParent)
{
    Scene scene("Reference");
    Entity* rig = scene.createEntity("Rig");
    rig->getTransform()->setLocalPosition({10.0f, 0.0f, 0.0f});
    rig->getTransform()->setLocalScale({2.0f, 2.0f, 2.0f});
    Entity* camera = scene.createEntity("Camera");
    camera->getTransform()->setLocalPosition({1.0f, 2.0f, 3.0f});
    EXPECT_EQ(ComputeViewReferencePosition(camera), Math::Vector3(1.0f, 2.0f, 3.0f));
    camera->getTransform()->setParent(rig->getTransform(), false);
    EXPECT_EQ(ComputeViewReferencePosition(camera), Math::Vector3(12.0f, 4.0f, 6.0f));
    EXPECT_EQ(gather(scene, camera).viewReferencePosition, Math::Vector3(12.0f, 4.0f, 6.0f));
    EXPECT_EQ(ComputeViewReferencePosition(nullptr), Math::Vector3::Zero);
}

TEST(FrustumTest, BoxesArePaddedBeforeThePlaneTest)
{
    // One plane keeping x >= 0; the other five face away so they never cull.
    const std::array<Math::Vector4, 6> planes
        = {Math::Vector4 {1, 0, 0, 0}, Math::Vector4 {0, 1, 0, 1000}, Math::Vector4 {0, -1, 0, 1000},
            Math::Vector4 {0, 0, 1, 1000}, Math::Vector4 {0, 0, -1, 1000}, Math::Vector4 {-1, 0, 0, 1000}};
    struct Case {
        float centerX, size;
        bool inside;
    };
    const Case cases[] = {
        {-1.019f, 2.0f, true}, // half 1 + pad 0.02
        {-1.021f, 2.0f, false},
        {-10.049f, 20.0f, true}, // half 10 + pad 0.05 (0.5 % of the half extent)
        {-10.051f, 20.0f, false},
        {-0.0209f, 0.0f, true}, // half at least 0.001, + 0.02
        {-0.0211f, 0.0f, false},
        {-1.019f, -2.0f, true}, // the size counts by magnitude
        {5.0f, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centerX << " size " << c.size);
        EXPECT_EQ(IsAABBInFrustum(planes, {c.centerX, 0.0f, 0.0f}, {c.size, c.size, c.size}), c.inside);
    }
    EXPECT_TRUE(IsAABBInFrustum({}, {-100.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}));
}

TEST(FrameGathering, InsetShadowSettingsAreClampedToTheirRanges)
{
    ScenePostProcessSettings post;
    struct Case {
        bool postEnabled, perObject;
        float distance;
        int32_t casters, quality, resolution;
        InsetShadowSettings expected;
    };
    const Case cases[] = {
        {true, true, 3.99f, 0, -1, 255, {true, 4.0f, 1, 0, 256}},
        {true, true, 60.01f, 9, 4, 4097, {true, 60.0f, 8, 3, 4096}},
        {true, true, 28.0f, 8, 3, 4096, {true, 28.0f, 8, 3, 4096}},
        {false, true, 4.0f, 1, 0, 256, {false, 4.0f, 1, 0, 256}},
        {true, false, 4.0f, 1, 0, 256, {false, 4.0f, 1, 0, 256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << c.distance << " " << c.casters << " " << c.quality << " " << c.resolution);
        post.enabled = c.postEnabled;
        post.perObjectShadows = c.perObject;
        post.perObjectShadowDistance = c.distance;
        post.perObjectShadowMaxCasters = c.casters;
        const InsetShadowSettings s = ResolveInsetShadowSettings(post, c.quality, c.resolution);
        EXPECT_EQ(s.insetEnabled, c.expected.insetEnabled);
        EXPECT_EQ(s.insetDistance, c.expected.insetDistance);
        EXPECT_EQ(s.insetMaxCasters, c.expected.insetMaxCasters);
        EXPECT_EQ(s.insetQuality, c.expected.insetQuality);
        EXPECT_EQ(s.insetResolution, c.expected.insetResolution);
    }
}

} // namespace
