/*
 * Checks a decal's texture slots, the distance at which an HLOD proxy takes over, the revision
 * numbers of an IK definition, and the surface a water body builds when its scene starts. The
 * tests share no scene or component; each makes its own. Table-driven tests run their rows in a
 * loop and use SCOPED_TRACE to name the failing one. Order matters in the water test: shorelines
 * and the ready-made mesh must be in place before OnStart.
 */
#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Rendering/Mesh.h"
#include "Rendering/Texture2D.h"
#include "Scene/Components/Decal.h"
#include "Scene/Components/HLODProxy.h"
#include "Scene/Components/IKConstraint.h"
#include "Scene/Components/MeshRenderer.h"
#include "Scene/Components/WaterBody.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Solvarin;

namespace {

TEST(DecalTextureSlots, SettingTakesThePathAndNullClearsIt)
{
    struct Slot {
        const char* name;
        std::function<void(Decal&, const std::shared_ptr<Texture2D>&)> set;
        std::string Decal::*path;
        std::shared_ptr<Texture2D> Decal::*texture;
    };
    const Slot slots[] = {
        {"albedo", [](Decal& d, const auto& t) { d.setAlbedoTexture(t); }, &Decal::albedoPath, &Decal::albedoTexture},
        {"normal", [](Decal& d, const auto& t) { d.setNormalTexture(t); }, &Decal::normalPath, &Decal::normalTexture},
        {"orm", [](Decal& d, const auto& t) { d.setORMTexture(t); }, &Decal::ormPath, &Decal::ormTexture},
        {"mask", [](Decal& d, const auto& t) { d.setMaskTexture(t); }, &Decal::maskPath, &Decal::maskTexture},
    };
    for (const Slot& slot : slots) {
        SCOPED_TRACE(slot.name);
        Decal decal;
        auto texture = std::make_shared<Texture2D>();
        texture->path = std::string("Textures/") + slot.name + ".png";
        slot.set(decal, texture);
        EXPECT_EQ(decal.*slot.texture, texture);
        EXPECT_EQ(decal.*slot.path, texture->path);

        // The path now differs from the texture's own, so a clear that first compared the two
        // would leave it behind.
        decal.*slot.path = "set/independently.png";
        slot.set(decal, nullptr);
        EXPECT_EQ(decal.*slot.texture, nullptr);
        EXPECT_EQ(decal.*slot.path, "") << "a null texture clears a path set on its own";
    }
}

TEST(HLODProxySwitching, ThresholdAndOwnSwitch)
{
    // The rows pin one rule: the threshold is lodEnd if that lies beyond lodStart by more than a
    // small margin, otherwise lodStart, and an enabled proxy shows once the distance reaches it.
    // For 40 to 30 the threshold is 40, so 35 hides the proxy.
    struct Case {
        float lodStart, lodEnd, distance;
        bool enabled, shown;
    };
    // In the NaN row an ordered comparison is false, so "distance >= threshold" hides the proxy
    // where "!(distance < threshold)" would show it.
    const Case cases[] = {
        {10.0f, 10.005f, 10.0f, true, true}, // end within the margin: switches at the start
        {10.0f, 10.005f, 9.99f, true, false},
        {10.0f, 20.0f, 19.9f, true, false}, // a real range switches at its end
        {10.0f, 20.0f, 20.0f, true, true}, // exactly at the threshold the proxy shows
        {40.0f, 30.0f, 35.0f, true, false}, // end before start: the start holds
        {0.0f, 0.0f, 0.0f, true, true},
        {0.0f, 0.0f, 100.0f, false, false}, // its own switch off: never shown
        {0.0f, 0.0f, std::nanf(""), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lodStart << ".." << c.lodEnd << " at " << c.distance);
        HLODProxy proxy;
        proxy.lodStart = c.lodStart;
        proxy.lodEnd = c.lodEnd;
        proxy.enabled = c.enabled;
        EXPECT_EQ(proxy.showsAt(c.distance), c.shown);
    }
    HLODProxy proxy;
    proxy.lodStart = 10.0f;
    proxy.lodEnd = 20.0f;
    EXPECT_EQ(proxy.switchDistance(), 20.0f);
    proxy.lodEnd = 10.005f;
    EXPECT_EQ(proxy.switchDistance(), 10.0f);
}

TEST(HLODProxySwitching, ShownFromTheViewByTheRendererBoundsCentre)
{
    Scene scene("HLOD");
    Entity* group = scene.createEntity("Group");
    Entity* entity = scene.createEntity("HLOD_Proxy");
    entity->getTransform()->setParent(group->getTransform());
    entity->getTransform()->setPosition({100.0f, 0.0f, 0.0f});
    auto* proxy = entity->addComponent<HLODProxy>();
    proxy->lodStart = 10.0f;
    proxy->lodEnd = 20.0f;
    EXPECT_FALSE(proxy->isShownFrom({0.0f, 0.0f, 0.0f})) << "no renderer, nothing to show";

    // Two opposite corners give bounds centred on the entity's own origin, so the centre lies at
    // (100, 0, 0) in the world.
    auto mesh = std::make_shared<Mesh>();
    std::vector<Vertex> vertices(2);
    vertices[0].position = {-1.0f, -1.0f, -1.0f};
    vertices[1].position = {1.0f, 1.0f, 1.0f};
    mesh->setVertices(std::move(vertices));
    auto* renderer = entity->addComponent<MeshRenderer>();
    renderer->setMesh(mesh);

    struct Case {
        const char* name;
        std::function<void()> change;
        Math::Vector3 view;
        bool shown;
    };
    // The first three views are 25, 20 and 15 from the centre, against a threshold of 20; the
    // third is 85 from the world origin and would wrongly show if measured from there. The view at
    // 200 is far enough, so a false there comes from the row's change alone.
    const Case cases[] = {
        {"far enough", [] {}, {125.0f, 0.0f, 0.0f}, true},
        {"at the threshold", [] {}, {100.0f, 20.0f, 0.0f}, true},
        {"too near the world centre", [] {}, {85.0f, 0.0f, 0.0f}, false},
        {"renderer disabled", [&] { renderer->setEnabled(false); }, {200.0f, 0.0f, 0.0f}, false},
        {"parent inactive", [&] { group->setActive(false); }, {200.0f, 0.0f, 0.0f}, false},
        {"own switch off", [&] { proxy->enabled = false; }, {200.0f, 0.0f, 0.0f}, false},
        {"component disabled, own switch on", [&] { proxy->setEnabled(false); }, {200.0f, 0.0f, 0.0f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(proxy->isShownFrom(c.view), c.shown);
        // Each switch is put back after a row; otherwise the renderer disabled in the fourth row
        // would still hide the proxy in the last, which expects it shown.
        renderer->setEnabled(true);
        group->setActive(true);
        proxy->enabled = true;
        proxy->setEnabled(true);
    }
}

TEST(IKConstraintDefinition, ReplacingWithItselfKeepsTheDefinition)
{
    IKConstraint ik;
    ik.setBones("hip", "knee", "ankle");
    ik.rightTarget = {1.0f, 2.0f, 3.0f};
    ik.hasRotationOffset = true;
    const uint64_t before = ik.getDefinitionRevision();
    // Source and destination are one object, so a replace that cleared its fields before copying
    // would lose the bones and the target.
    ik.replaceDefinition(ik);
    EXPECT_EQ(ik.root, "hip");
    EXPECT_EQ(ik.end, "ankle");
    EXPECT_EQ(ik.rightTarget.y, 2.0f);
    EXPECT_TRUE(ik.hasRotationOffset);
    EXPECT_GT(ik.getDefinitionRevision(), before);
}

TEST(IKConstraintDefinition, RevisionsStayUniqueAcrossThreads)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    // Sized before any thread starts, the outer vector never moves and each thread appends only to
    // its own inner list, so no lock is needed here.
    std::vector<std::vector<uint64_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&taken, t] {
            IKConstraint ik;
            for (int i = 0; i < kPerThread; ++i) {
                ik.invalidateDefinition();
                taken[size_t(t)].push_back(ik.getDefinitionRevision());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The set drops repeats, so one number handed out twice would leave fewer than 4 * 2000 = 8000
    // entries.
    std::set<uint64_t> all;
    for (const auto& revisions : taken)
        all.insert(revisions.begin(), revisions.end());
    EXPECT_EQ(all.size(), size_t(kThreads * kPerThread));
}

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
    pond->addComponent<MeshRenderer>()->setMesh(artist);

    scene.OnStart();

    auto* renderer = pool->getComponent<MeshRenderer>();
    ASSERT_NE(renderer, nullptr) << "a renderer is added for the surface";
    const auto mesh = renderer->getMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->name, WaterBody::kSurfaceMeshName);
    // Five shoreline points give 32 rings of 5 vertices plus the centre, 161 in all. Each point
    // adds one fan triangle (3 indices) and two triangles in each of the 31 gaps between rings
    // (186), hence 189 per point.
    EXPECT_EQ(mesh->vertices.size(), 32u * 5u + 1u);
    EXPECT_EQ(mesh->indices.size(), 189u * 5u);
    // Innermost fan and the first ring-to-ring quad wind the same way.
    EXPECT_EQ(std::vector<uint32_t>(mesh->indices.begin(), mesh->indices.begin() + 3), (std::vector<uint32_t> {0, 2, 1}));
    // The fan fills the first 5 * 3 = 15 indices. Vertices 1 to 5 are the innermost ring and 6 to
    // 10 the next, so this quad joins 1 and 2 to 6 and 7.
    EXPECT_EQ(std::vector<uint32_t>(mesh->indices.begin() + 15, mesh->indices.begin() + 21),
        (std::vector<uint32_t> {1, 7, 6, 1, 2, 7}));
    EXPECT_EQ(std::vector<uint32_t>(mesh->indices.begin() + 12, mesh->indices.begin() + 15), (std::vector<uint32_t> {0, 1, 5}))
        << "the last point closes the outline";
    const Vertex& centre = mesh->vertices[0];
    EXPECT_EQ(centre.uv0.x, 0.5f);
    EXPECT_EQ(centre.bitangent.z, -1.0f);
    // Ring 0 lies 1/32 of the way out from the local origin, so z = 2 becomes 2/32; scaling about
    // the average of the points (z = 0.4) would give 0.45.
    const Vertex& inner = mesh->vertices[5]; // ring 0, point (0, 2)
    EXPECT_FLOAT_EQ(inner.position.z, 2.0f / 32.0f);
    EXPECT_FLOAT_EQ(inner.uv1.y, 2.0f / 32.0f);
    EXPECT_EQ(inner.bitangent.z, 1.0f);

    EXPECT_EQ(pond->getComponent<MeshRenderer>()->getMesh(), artist) << "an artist's mesh survives";
}

} // namespace
