/*
 * Checks which scene entities become shadow casters, what each caster entry says about them, and
 * how entries are sorted and culled per cascade. Each test puts cubes into a scene, builds the
 * draw list and looks entities up in the result by pointer. The lighting system starts without
 * cascades, which leaves the per-cascade lists empty until a test adds a slice by hand. The lists
 * hold indices into the entries, so they can be read only together with the result they came from.
 */
#include "Rendering/Shadows/ShadowDrawListBuilder.h"

#include "Core/Math/Quaternion.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/HLODProxy.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

using namespace Solvarin;
using Math::Vector3;

namespace {

class ShadowDrawListBuilderTest : public ::testing::Test {
protected:
    /// A mesh with (no-op) GPU buffers, as an uploaded mesh has them.
    std::shared_ptr<Mesh> uploadedMesh(std::shared_ptr<Mesh> mesh)
    {
        mesh->setVertexBuffer(device->newBuffer(256, 0));
        mesh->setIndexBuffer(device->newBuffer(256, 0));
        mesh->uploaded = true;
        return mesh;
    }

    // The casters share one cube mesh, so differences between their entries come from name,
    // parent, material or position. Without a material argument the renderer is left with whatever
    // it starts with.
    Entity* addCaster(const std::string& name, Entity* parent = nullptr, std::shared_ptr<Material> material = {})
    {
        Entity* entity = scene.createEntity(name);
        if (parent)
            entity->getTransform()->setParent(parent->getTransform());
        auto* renderer = entity->addComponent<MeshRenderer>();
        renderer->setMesh(cube);
        if (material)
            renderer->setMaterial(material);
        return entity;
    }

    bool casts(const ShadowDrawListBuilder::Result& result, const Entity* entity) const
    {
        for (const ShadowCasterEntry& e : result.entries)
            if (e.entity == entity)
                return true;
        return false;
    }

    // Defaults to no hidden sets and to casters of all kinds. The cascades are read from the
    // fixture's lighting member, so a test that wants culled lists adds its slice there before
    // calling this.
    ShadowDrawListBuilder::Result build(const ShadowDrawListBuilder::HiddenSets& hidden = {}, bool skinnedOnly = false)
    {
        return ShadowDrawListBuilder::Build(&scene, nullptr, lighting, hidden, skinnedOnly);
    }

    // The device has to be declared before the cube: members are initialised in this order, and
    // making the cube's buffers already uses the device.
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();
    std::shared_ptr<Mesh> cube = uploadedMesh(Mesh::CreateCube(1.0f));
    Scene scene {"Casters"};
    LightingSystem lighting;
};

TEST_F(ShadowDrawListBuilderTest, FirstPersonNamesAndHlodSetsCastNothing)
{
    Entity* arms = addCaster("Player FPS Arms");
    Entity* root = scene.createEntity("ViewModel Root");
    Entity* parent = root;
    std::vector<Entity*> chain;
    // Part 1 hangs directly below the root, so chain[i] lies i + 1 levels down. The root has no
    // renderer and matters only through its name, which the search up the parents reaches from
    // seven levels below but not from eight.
    for (int depth = 1; depth <= 8; ++depth) {
        parent = addCaster("Part " + std::to_string(depth), parent);
        chain.push_back(parent);
    }
    Entity* fpsOnly = addCaster("fps camera rig");
    Entity* proxy = addCaster("Proxy");
    proxy->addComponent<HLODProxy>();
    Entity* source = addCaster("Source");

    std::unordered_set<std::string> replaced {source->getUUIDString()};
    // The hidden sets are held by pointer, so the string sets have to outlive the build call. A
    // replaced source is hidden by its UUID, while a proxy is hidden until its UUID appears among
    // the active proxies.
    ShadowDrawListBuilder::HiddenSets hidden;
    hidden.hlodReplacedSources = &replaced;
    auto result = build(hidden);
    EXPECT_FALSE(casts(result, arms));
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(casts(result, chain[i])) << "seven levels below the view model";
    EXPECT_TRUE(casts(result, chain[7])) << "the eighth level is out of the name search";
    EXPECT_TRUE(casts(result, fpsOnly));
    EXPECT_FALSE(casts(result, proxy));
    EXPECT_FALSE(casts(result, source));

    std::unordered_set<std::string> active {proxy->getUUIDString()};
    hidden.hlodActiveProxies = &active;
    result = build(hidden);
    EXPECT_TRUE(casts(result, proxy));

    EXPECT_TRUE(IsFirstPersonViewModel(arms));
    EXPECT_FALSE(IsFirstPersonViewModel(fpsOnly));
    // Any case, anywhere in the name, up to its last character.
    const std::pair<const char*, bool> names[] = {{"Gun_VIEWMODEL", true}, {"Hud fps Attachments", true},
        {"fPS mAIN", true}, {"fpsviewmode", false}, {"f", false}, {"Viewmodels", true}, {"fps arm", false}};
    for (const auto& [name, viewModel] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(IsFirstPersonViewModel(scene.createEntity(name)), viewModel);
    }
}

TEST_F(ShadowDrawListBuilderTest, SkinnedOnlyWindDitherAndPointBounds)
{
    Entity* plain = addCaster("Plain");
    auto wind = std::make_shared<Material>("Test");
    wind->windEnabled = true;
    wind->windStrength = 0.5f;
    Entity* windy = addCaster("Windy", nullptr, wind);
    auto dither = std::make_shared<Material>("Test");
    dither->ditherEnabled = true;
    Entity* dithered = addCaster("Dithered", nullptr, dither);
    Entity* point = scene.createEntity("Point");
    auto pointMesh = std::make_shared<Mesh>();
    // Three identical default vertices span no volume. The entry's radius is raised to 0.05 for
    // such a mesh, so that culling still has something to test.
    pointMesh->setVertices(std::vector<Vertex>(3));
    pointMesh->setIndices({0, 1, 2});
    uploadedMesh(pointMesh);
    point->addComponent<MeshRenderer>()->setMesh(pointMesh);

    auto result = build();
    ASSERT_EQ(result.entries.size(), 4u);
    for (const ShadowCasterEntry& e : result.entries) {
        SCOPED_TRACE(e.entity->getName());
        if (e.entity == plain) {
            EXPECT_TRUE(e.staticCaster);
            EXPECT_FALSE(e.movedThisFrame);
        } else if (e.entity == windy) {
            EXPECT_FALSE(e.staticCaster);
            EXPECT_TRUE(e.movedThisFrame);
            // Wind widens the bounds by 3 x strength in total: 1 + 3 x 0.5 = 2.5, or 0.75 more on
            // either side of the unit cube.
            EXPECT_NEAR(e.boundsSize.x, 1.0f + 3.0f * 0.5f, 1e-5f) << "sway on both sides";
        } else if (e.entity == dithered) {
            // Dither keeps a caster out of the static group without marking it as moved; wind does
            // both.
            EXPECT_FALSE(e.staticCaster);
            EXPECT_FALSE(e.movedThisFrame);
        } else {
            EXPECT_FLOAT_EQ(e.boundsRadius, 0.05f);
        }
        // Bit 59 of the sort key is 0 for static and 1 for dynamic casters, so the key has to
        // agree with the flag in the same entry.
        EXPECT_EQ((e.sortKey >> 59) & 1u, e.staticCaster ? 0u : 1u);
        EXPECT_EQ(e.indexCount, e.mesh->indices.size());
    }
    EXPECT_TRUE(build({}, true).entries.empty()) << "static meshes are not skinned casters";
}

TEST_F(ShadowDrawListBuilderTest, SortKeyOrderAndCascadeCulling)
{
    auto material = std::make_shared<Material>("Test");
    material->twoSided = true;
    Entity* first = addCaster("First", nullptr, material);
    Entity* second = addCaster("Second", nullptr, material);
    Entity* far = addCaster("Far", nullptr, material);
    far->getTransform()->setLocalPosition({500.0f, 0.0f, 0.0f});

    auto result = build();
    ASSERT_EQ(result.entries.size(), 3u);
    EXPECT_EQ(result.entries[0].entity, first) << "equal keys keep scene order";
    EXPECT_EQ(result.entries[1].entity, second);
    EXPECT_EQ((result.entries[0].sortKey >> 56) & 3u, 2u) << "two-sided cull class";
    for (const auto& list : result.allCasters)
        EXPECT_TRUE(list.empty()) << "no cascades, no lists";

    CascadedSlice slice;
    // An orthographic box of +-10 around the origin looking down -Z, depth 0..100.
    slice.viewProjection = Math::Matrix4x4::Identity;
    // Clip x is 0.1 x, so the caster at x = 500 lands at 50, far outside -1 to 1. Depth is 0.5 -
    // 0.01 z, which runs from 0 at z = 50 to 1 at z = -50 and holds both cubes at the origin.
    slice.viewProjection(0, 0) = 0.1f;
    slice.viewProjection(1, 1) = 0.1f;
    slice.viewProjection(2, 2) = -0.01f;
    slice.viewProjection(2, 3) = 0.5f;
    lighting.addCascade(slice);
    result = build();
    ASSERT_EQ(result.allCasterCounts[0], 2u);
    EXPECT_EQ(result.staticCasterCounts[0], 2u);
    EXPECT_EQ(result.dynamicCasterCounts[0], 0u);
    EXPECT_EQ(result.allCasterCounts[1], 0u);
    // The lists store positions in the entry array, so an index has to be resolved through the
    // same result.
    for (uint32_t index : result.allCasters[0])
        EXPECT_NE(result.entries[index].entity, far);
}

} // namespace
