// Projected decals: placement on the nearest static surface, following it, and the extra textures.
#include "Core/Math/Quaternion.h"
#include "Modules/Services/Views/ImpactSurfaceIndex.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Views/ModuleProjectedDecals.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/MathExpect.h"
#include "Support/ModuleTestHelpers.h"
#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;

// A 4 by 4 quad in the xz plane, centred on the origin at y 0. The corners are wound so that the
// cross product of each triangle's edges points along +y, which makes the top side the front.
// Tests that aim past x 2 rely on the tile ending there.
std::shared_ptr<Mesh> decalFloorTile()
{
    auto mesh = std::make_shared<Mesh>();
    std::vector<Vertex> vertices(4);
    const float corners[4][2] = {{-2.0f, -2.0f}, {2.0f, -2.0f}, {2.0f, 2.0f}, {-2.0f, 2.0f}};
    for (int i = 0; i < 4; ++i)
        vertices[i].position = {corners[i][0], 0.0f, corners[i][1]};
    mesh->setVertices(std::move(vertices));
    mesh->setIndices({0, 2, 1, 0, 3, 2});
    return mesh;
}

Entity* addSurface(Scene& scene, const char* name)
{
    Entity* entity = scene.createEntity(name);
    auto* renderer = entity->addComponent<MeshRenderer>();
    renderer->setMesh(decalFloorTile());
    renderer->setMaterial(Material::CreatePlastic({0.5f, 0.5f, 0.5f}, 0.5f));
    return entity;
}

// The returned id is tied to the entity it was stored under: a placement accepts it only when that
// same entity is the owner, which the refusal tests exploit by storing textures under a neighbour.
uint64_t storeTexture(Entity* entity)
{
    ModuleRenderResources::Resource resource;
    resource.texture = std::make_shared<Texture2D>();
    return ModuleRenderResources::store(entity, resource);
}

using Solvarin::Testing::allZero;

// A raw copy, so both types must hold their sixteen floats in the same order. That order is column
// by column: elements 3, 7, 11 and 15 form the bottom row and 12 to 14 the translation, which the
// tests editing single elements depend on.
Math::Matrix4x4 matrixOf(const SVMatrix4& m)
{
    Math::Matrix4x4 out;
    std::memcpy(out.m, m.m, sizeof out.m);
    return out;
}

// Kept at namespace scope because the frame callback is a lambda without captures and can reach
// the number no other way.
uint64_t s_frame = 0;

class ModuleProjectedDecalsTest : public testing::Test {
protected:
    void SetUp() override
    {
        floor = addSurface(owner.scene, "Floor");
        texture = storeTexture(owner.owner);
        // With no renderer frame installed, each placement synchronizes the surface index, so a
        // test may move the floor and place again at once. The earlier callback is process-wide
        // state and is put back in TearDown, even after a failed ASSERT.
        previousFrame = ModuleViews::setRendererFrame(nullptr);
    }
    void TearDown() override { ModuleViews::setRendererFrame(previousFrame); }

    // A valid baseline that tests spoil one field at a time. It aims 0.2 above a floor at y 0,
    // inside the tile. The zero initialisation matters, since fields not set here, such as
    // rotation, must read as 0.
    SVProjectedDecalRequest request() const
    {
        SVProjectedDecalRequest r {};
        r.size = sizeof r;
        r.name = "Scorch";
        r.texture = texture;
        r.position = {0.3f, 0.2f, -0.4f};
        // The direction points out of the surface, against the way the decal projects. Its length
        // of 2 is deliberate: the expected matrices use unit vectors, so a direction used without
        // normalising would show.
        r.direction = {0.0f, 2.0f, 0.0f};
        r.width = 1.0f;
        r.height = 0.5f;
        r.depth = 0.25f;
        r.appearance = {sizeof(SVDecalAppearance), {0.1f, 0.1f, 0.1f, 1.0f}, 0.8f, 0.1f, {1, 1}, {0, 0}};
        return r;
    }

    /// Pending creates join the scene.
    void flush()
    {
        // Opening the scope and closing it at once is enough. Without this, counting the scene's
        // entities could miss a decal that a call had created but that was still pending.
        Scene::IterationScope iteration(owner.scene);
    }

    // Resolves the handle afresh on each call and gives null if the entity is gone or carries no
    // Decal. Most callers dereference the result directly, so they assert a successful placement
    // first.
    Decal* decalOf(const SVProjectedDecalPlacement& p)
    {
        Entity* entity = ModuleHost::resolve(p.decal);
        return entity ? entity->getComponent<Decal>() : nullptr;
    }

    // Declared ahead of the owner, so it is constructed first and destroyed last, and covers the
    // owner's whole lifetime.
    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    Entity* floor = nullptr;
    uint64_t texture = 0;
    ModuleViews::RendererFrame previousFrame = nullptr;
    const SVProjectedDecalsService& decals
        = SlotFrame::service<SVProjectedDecalsService>("Solvarin.ProjectedDecals", 1);
    const SVProjectedDecalSurfacesService& surfaces
        = SlotFrame::service<SVProjectedDecalSurfacesService>("Solvarin.ProjectedDecalSurfaces", 1);
};

TEST_F(ModuleProjectedDecalsTest, PlacementMakesARuntimeOnlyDecalAlignedWithTheSurface)
{
    // The floor is raised to 0.1 while the aim point stays at y 0.2, so a decal left at the aim
    // point would differ from one moved onto the surface.
    floor->getTransform()->setLocalPosition({0.0f, 0.1f, 0.0f});
    SVProjectedDecalRequest r = request();
    r.rotation = 0.5f;
    SVProjectedDecalPlacement placement {};
    ASSERT_EQ(decals.placeProjectedDecal(owner.handle, &r, &placement), 1);
    EXPECT_EQ(placement.surface, handleFor(floor));
    Entity* entity = ModuleHost::resolve(placement.decal);
    ASSERT_NE(entity, nullptr);
    EXPECT_TRUE(entity->isTransient());
    EXPECT_EQ(entity->getName(), "Scorch");
    EXPECT_TRUE(owner.scene.projectedDecalsUsed);

    Decal* decal = entity->getComponent<Decal>();
    ASSERT_NE(decal, nullptr);
    EXPECT_NE(decal->albedoTexture, nullptr);
    EXPECT_TRUE(decal->projectionOverrideEnabled);
    EXPECT_FLOAT_EQ(decal->opacity, 0.8f);
    EXPECT_FLOAT_EQ(decal->color.x, 0.1f);

    // The floor's normal is world up, so the up hint is the world right axis.
    const Math::Quaternion rotation = Math::Quaternion::LookRotation({0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f})
        * Math::Quaternion::FromAxisAngle({0.0f, 0.0f, -1.0f}, 0.5f);
    // The aim point keeps its x and z and drops along the normal to the floor: (0.3, 0.2, -0.4)
    // becomes (0.3, 0.1, -0.4). The scale is width, height and depth in that order.
    const Math::Matrix4x4 world = Math::Matrix4x4::TRS({0.3f, 0.1f, -0.4f}, rotation, {1.0f, 0.5f, 0.25f});
    expectNear(decal->projectionOverride, world, 1e-4f);
    // The placement keeps the decal's matrix relative to the surface, so world equals surface
    // times local. Here the local translation has y 0.1 - 0.1 = 0. Updates rebuild the projection
    // from this matrix.
    expectNear(matrixOf(placement.local), floor->getTransform()->getWorldMatrix().inversed() * world, 1e-4f);
    EXPECT_NEAR(entity->getTransform()->getPosition().y, 0.1f, 1e-5f);
    // The size lives only in the projection override. The entity follows the position but keeps a
    // scale of 1.
    EXPECT_NEAR(entity->getTransform()->getLocalScale().x, 1.0f, 1e-6f);

    // Decals never land on decals: the decal entity is not in the index.
    ASSERT_NE(ModuleViews::decalSurfaceIndex(&owner.scene), nullptr);
    EXPECT_EQ(ModuleViews::decalSurfaceIndex(&owner.scene)->entries().size(), 1u);
}

TEST_F(ModuleProjectedDecalsTest, UpHintFollowsHowFlatTheSurfaceIs)
{
    // A tile tilted about x: its normal is (0, cos a, sin a); floors and ceilings above |N.y| 0.92.
    struct Case {
        float normalY;
        Math::Vector3 expectedUp;
    };
    // The two cases sit on either side of the 0.92 limit. A normal with y 0.93 still counts as
    // flat and takes world right as its up hint; at 0.91 the surface counts as a wall and takes
    // world up.
    for (const Case& c : {Case {0.93f, {1.0f, 0.0f, 0.0f}}, Case {0.91f, {0.0f, 1.0f, 0.0f}}}) {
        SCOPED_TRACE(c.normalY);
        // Turning the tile about x by acos(0.93), about 0.376 radians, carries the normal from (0,
        // 1, 0) to roughly (0, 0.93, 0.37).
        const float angle = std::acos(c.normalY);
        floor->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, angle));
        const Math::Vector3 n {0.0f, std::cos(angle), std::sin(angle)};
        SVProjectedDecalRequest r = request();
        // The origin lies on the rotation axis and therefore on the tile at both tilts, so the
        // decal must land exactly there and only its orientation differs.
        r.position = {0.0f, 0.0f, 0.0f};
        r.direction = {n.x, n.y, n.z};
        SVProjectedDecalPlacement placement {};
        ASSERT_EQ(decals.placeProjectedDecal(owner.handle, &r, &placement), 1);
        const Math::Matrix4x4 expected = Math::Matrix4x4::TRS(
            {0.0f, 0.0f, 0.0f}, Math::Quaternion::LookRotation(-n, c.expectedUp), {1.0f, 0.5f, 0.25f});
        expectNear(decalOf(placement)->projectionOverride, expected, 1e-4f);
    }
}

TEST_F(ModuleProjectedDecalsTest, BadRequestsAreRefusedWithZerosAndNothingMade)
{
    Entity* neighbour = owner.scene.createEntity("Neighbour");
    // Same scene but a different owner, which separates the ownership rule from the scene rule
    // tested with the next texture.
    const uint64_t foreignTexture = storeTexture(neighbour);
    Entity* elsewhere = addSurface(owner.otherScene, "Elsewhere");
    const uint64_t otherSceneTexture = storeTexture(elsewhere);
    // The request stores only a pointer to the name, so the string has to outlive the loop that
    // calls the edits.
    const std::string longName(129, 'n');
    using Edit = std::function<void(SVProjectedDecalRequest&)>;
    // Each edit spoils one field of a fresh valid request, so a refusal can come only from that
    // field. Several values lie just past a limit, such as 1000.1 for a height that may reach
    // 1000, and 0.5 for a softness that must stay below it.
    const std::vector<std::pair<const char*, Edit>> cases {
        {"size 111", [](auto& r) { r.size = 111; }},
        {"no name", [](auto& r) { r.name = nullptr; }},
        {"empty name", [](auto& r) { r.name = ""; }},
        {"name of 129 bytes", [&](auto& r) { r.name = longName.c_str(); }},
        {"appearance size 43", [](auto& r) { r.appearance.size = 43; }},
        {"opacity 1.1", [](auto& r) { r.appearance.opacity = 1.1f; }},
        {"softness 0.5", [](auto& r) { r.appearance.softness = 0.5f; }},
        {"NaN colour", [](auto& r) { r.appearance.color[2] = kNaN; }},
        {"NaN tiling", [](auto& r) { r.appearance.tiling[0] = kNaN; }},
        {"NaN position", [](auto& r) { r.position.y = kNaN; }},
        {"NaN direction", [](auto& r) { r.direction.x = kNaN; }},
        {"NaN rotation", [](auto& r) { r.rotation = kNaN; }},
        {"NaN width", [](auto& r) { r.width = kNaN; }},
        {"width 0", [](auto& r) { r.width = 0.0f; }},
        {"width 1001", [](auto& r) { r.width = 1001.0f; }},
        {"height 0", [](auto& r) { r.height = 0.0f; }},
        {"height 1000.1", [](auto& r) { r.height = 1000.1f; }},
        {"depth 0", [](auto& r) { r.depth = 0.0f; }},
        {"depth 1001", [](auto& r) { r.depth = 1001.0f; }},
        {"direction too short", [](auto& r) { r.direction = {0.0f, 9e-5f, 0.0f}; }},
        {"no texture", [](auto& r) { r.texture = 0; }},
        {"unknown texture", [](auto& r) { r.texture = 1u << 30; }},
        {"texture of another owner", [&](auto& r) { r.texture = foreignTexture; }},
        {"texture of another scene", [&](auto& r) { r.texture = otherSceneTexture; }},
        {"aim point beyond reach", [](auto& r) { r.position.y = 0.76f; }},
        {"surface only in another scene", [](auto& r) { r.position.x = 5.0f; }},
    };
    // The other scene's tile now spans x 3 to 7, right under the aim point at x 5, while this
    // scene's floor ends at x 2. A search that ignored scenes would find it and wrongly succeed.
    elsewhere->getTransform()->setLocalPosition({5.0f, 0.0f, 0.0f});
    const size_t before = owner.scene.getEntities().size();
    for (const auto& [name, edit] : cases) {
        SCOPED_TRACE(name);
        SVProjectedDecalRequest r = request();
        edit(r);
        SVProjectedDecalPlacement placement;
        // Filled with a non-zero pattern so that the zeros checked below must have been written by
        // the call itself, not left over from initialisation.
        std::memset(&placement, 0xAB, sizeof placement);
        EXPECT_EQ(decals.placeProjectedDecal(owner.handle, &r, &placement), 0);
        EXPECT_TRUE(allZero(&placement, sizeof placement));
    }
    flush();
    EXPECT_EQ(owner.scene.getEntities().size(), before) << "no decal entity was made";
    // A refused request must not switch the scene's decal flag on either; only a successful
    // placement or an explicit enable does.
    EXPECT_FALSE(owner.scene.projectedDecalsUsed);

    // The limits themselves are accepted.
    SVProjectedDecalRequest r = request();
    // One byte shorter than the refused name of 129, so the longest accepted name is 128 bytes
    // without the terminator.
    const std::string fullName(128, 'n');
    r.name = fullName.c_str();
    r.width = r.height = r.depth = 1000.0f;
    r.appearance.softness = 0.49f;
    r.position.y = 0.74f;
    SVProjectedDecalPlacement placement {};
    EXPECT_EQ(decals.placeProjectedDecal(owner.handle, &r, &placement), 1);
}

TEST_F(ModuleProjectedDecalsTest, OwnersThatCannotActAreRefused)
{
    const SVProjectedDecalRequest r = request();
    SVProjectedDecalPlacement placement {};
    // Owner, request and output pointer are checked independently: each of these three calls has
    // exactly one of them missing.
    EXPECT_EQ(decals.placeProjectedDecal(0, &r, &placement), 0);
    EXPECT_EQ(decals.placeProjectedDecal(owner.handle, nullptr, &placement), 0);
    EXPECT_EQ(decals.placeProjectedDecal(owner.handle, &r, nullptr), 0);
    // Starts at -1, a value no outcome here returns, so the 0 read after the join proves that the
    // call ran and refused. Joining first also makes the read free of a data race.
    int32_t offThread = -1;
    std::thread([&] { offThread = decals.placeProjectedDecal(owner.handle, &r, &placement); }).join();
    EXPECT_EQ(offThread, 0);
    // The same owner is refused while editor-only and accepted once the flag is cleared, so the
    // state is looked up on each call, not remembered.
    owner.owner->setEditorOnly(true);
    EXPECT_EQ(decals.placeProjectedDecal(owner.handle, &r, &placement), 0);
    EXPECT_EQ(decals.enableProjectedDecals(owner.handle), 0);
    owner.owner->setEditorOnly(false);
    EXPECT_FALSE(owner.scene.projectedDecalsUsed);
    // Enabling sets the scene's flag without any decal being placed.
    EXPECT_EQ(decals.enableProjectedDecals(owner.handle), 1);
    EXPECT_TRUE(owner.scene.projectedDecalsUsed);
}

TEST_F(ModuleProjectedDecalsTest, TheIndexIsSynchronizedOncePerRenderedFrame)
{
    ModuleViews::setRendererFrame([](uint64_t* frame) {
        *frame = s_frame;
        return true;
    });
    // Frame 0 is the awkward start: a record whose synced frame merely began at 0 would look up to
    // date, and the first placement would search an index never filled.
    s_frame = 0;
    SVProjectedDecalRequest r = request();
    SVProjectedDecalPlacement placement {};
    // Made before the first frame, the record is still synchronized once.
    ASSERT_EQ(decals.placeProjectedDecal(owner.handle, &r, &placement), 1);

    // In the same frame the index still holds the floor where it was.
    floor->getTransform()->setLocalPosition({0.0f, 0.5f, 0.0f});
    r.position.y = 0.5f;
    ASSERT_EQ(decals.placeProjectedDecal(owner.handle, &r, &placement), 1);
    // The floor really stands at 0.5, exactly at the aim point, yet the decal lands at 0, the
    // height recorded earlier in frame 0.
    EXPECT_NEAR(decalOf(placement)->projectionOverride.getTranslation().y, 0.0f, 1e-5f);

    // Advancing the frame number alone makes the next placement refresh the index; the same
    // request now lands at 0.5.
    s_frame = 1;
    ASSERT_EQ(decals.placeProjectedDecal(owner.handle, &r, &placement), 1);
    EXPECT_NEAR(decalOf(placement)->projectionOverride.getTranslation().y, 0.5f, 1e-5f);
    EXPECT_EQ(ModuleViews::decalSurfacesSyncedFrame(&owner.scene), 1u);

    // Without a renderer every placement synchronizes.
    ModuleViews::setRendererFrame(nullptr);
    floor->getTransform()->setLocalPosition({0.0f, 0.2f, 0.0f});
    ASSERT_EQ(decals.placeProjectedDecal(owner.handle, &r, &placement), 1);
    EXPECT_NEAR(decalOf(placement)->projectionOverride.getTranslation().y, 0.2f, 1e-5f);

    // Forgetting a scene releases its surface index, so the lookup gives null afterwards.
    ModuleHost::forgetScene(&owner.scene);
    EXPECT_EQ(ModuleViews::decalSurfaceIndex(&owner.scene), nullptr);
}

TEST_F(ModuleProjectedDecalsTest, UpdateFollowsTheSurfaceAndItsActivity)
{
    const SVProjectedDecalRequest r = request();
    SVProjectedDecalPlacement placement {};
    ASSERT_EQ(decals.placeProjectedDecal(owner.handle, &r, &placement), 1);
    // Lets the decal entity join the scene before its active state is switched and read below.
    flush();
    Entity* decalEntity = ModuleHost::resolve(placement.decal);
    ASSERT_NE(decalEntity, nullptr);

    floor->getTransform()->setLocalPosition({1.0f, 2.0f, 3.0f});
    floor->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle({0.0f, 1.0f, 0.0f}, 0.7f));
    ASSERT_EQ(decals.updateProjectedDecal(owner.handle, &placement), 1);
    // Moving the floor does nothing to the decal by itself. The update multiplies the surface's
    // current world matrix by the local matrix saved at placement, which leaves that local matrix
    // unchanged.
    expectNear(decalOf(placement)->projectionOverride,
        floor->getTransform()->getWorldMatrix() * matrixOf(placement.local), 1e-4f);

    floor->setActive(false);
    // An inactive surface is not an error: the update still returns 1 and copies the surface's
    // activity to the decal, in both directions.
    ASSERT_EQ(decals.updateProjectedDecal(owner.handle, &placement), 1);
    EXPECT_FALSE(decalEntity->isActive());
    floor->setActive(true);
    ASSERT_EQ(decals.updateProjectedDecal(owner.handle, &placement), 1);
    EXPECT_TRUE(decalEntity->isActive());

    // The local matrix must stay affine, within 1e-5.
    const Math::Matrix4x4 before = decalOf(placement)->projectionOverride;
    // The tolerance is bracketed from both sides: 5e-6 in the bottom row passes and 2e-5 fails.
    // The last element is compared with 1, so 1.00002 is also 2e-5 off and refused.
    for (const auto& [name, element, value, accepted] :
        std::vector<std::tuple<const char*, int, float, bool>> {
            {"bottom row z 0.001", 11, 0.001f, false},
            {"bottom row x 2e-5", 3, 2e-5f, false},
            {"bottom row z 5e-6", 11, 5e-6f, true},
            {"last element 1.00002", 15, 1.00002f, false},
            {"NaN", 5, kNaN, false},
        }) {
        SCOPED_TRACE(name);
        SVProjectedDecalPlacement edited = placement;
        edited.local.m[element] = value;
        EXPECT_EQ(decals.updateProjectedDecal(owner.handle, &edited), accepted ? 1 : 0);
        if (!accepted)
            expectNear(decalOf(placement)->projectionOverride, before, 1e-4f);
        // Applies the untouched placement again, because an accepted edit may have altered the
        // projection slightly and the next case compares against the original.
        ASSERT_EQ(decals.updateProjectedDecal(owner.handle, &placement), 1);
    }

    SVProjectedDecalPlacement singular = placement;
    // Zeroes the first three columns but leaves the translation and the final 1. The bottom row
    // stays (0, 0, 0, 1), so the affine check passes and the refusal must come from the matrix
    // having no inverse.
    std::memset(singular.local.m, 0, 12 * sizeof(float));
    EXPECT_EQ(decals.updateProjectedDecal(owner.handle, &singular), 0);
    expectNear(decalOf(placement)->projectionOverride, before, 1e-4f);

    // A decal made by other means, and a surface of another scene, are refused.
    Entity* plain = owner.scene.createEntity("Plain decal");
    // The entity has a real Decal component and a valid handle; what it lacks is having been made
    // by a placement.
    plain->addComponent<Decal>();
    SVProjectedDecalPlacement other = placement;
    other.decal = handleFor(plain);
    EXPECT_EQ(decals.updateProjectedDecal(owner.handle, &other), 0);
    other = placement;
    other.surface = owner.foreign;
    EXPECT_EQ(decals.updateProjectedDecal(owner.handle, &other), 0);
    EXPECT_EQ(decals.updateProjectedDecal(owner.handle, nullptr), 0);
}

TEST_F(ModuleProjectedDecalsTest, SurfaceTexturesAndStrength)
{
    const SVProjectedDecalRequest r = request();
    SVProjectedDecalPlacement placement {};
    ASSERT_EQ(decals.placeProjectedDecal(owner.handle, &r, &placement), 1);
    Decal* decal = decalOf(placement);
    const uint64_t mask = storeTexture(owner.owner), normal = storeTexture(owner.owner);
    // The zero after the two ids is the third texture, so only mask and normal are set and the ORM
    // slot must stay empty.
    SVProjectedDecalSurface s {sizeof s, 0, mask, normal, 0, 0.4f, 0};
    ASSERT_EQ(surfaces.setProjectedDecalSurface(owner.handle, placement.decal, &s), 1);
    EXPECT_NE(decal->maskTexture, nullptr);
    EXPECT_NE(decal->normalTexture, nullptr);
    EXPECT_EQ(decal->ormTexture, nullptr);
    EXPECT_FLOAT_EQ(decal->surfaceStrength, 0.4f);

    Entity* neighbour = owner.scene.createEntity("Neighbour");
    const uint64_t foreignTexture = storeTexture(neighbour);
    Entity* plain = owner.scene.createEntity("Plain decal");
    plain->addComponent<Decal>();
    using Edit = std::function<void(SVProjectedDecalSurface&, uint64_t&)>;
    // Edits also receive the target handle, since one refusal concerns which decal is addressed
    // and not the contents of the request.
    const std::vector<std::pair<const char*, Edit>> refusals {
        {"size 39", [](auto& e, auto&) { e.size = 39; }},
        {"strength 1.1", [](auto& e, auto&) { e.strength = 1.1f; }},
        {"NaN strength", [](auto& e, auto&) { e.strength = kNaN; }},
        {"unknown texture", [](auto& e, auto&) { e.ormTexture = 1u << 30; }},
        {"texture of another owner", [&](auto& e, auto&) { e.normalTexture = foreignTexture; }},
        {"decal made by other means", [&](auto&, auto& d) { d = handleFor(plain); }},
    };
    for (const auto& [name, edit] : refusals) {
        SCOPED_TRACE(name);
        // This baseline is itself valid and would clear the mask and raise the strength to 0.9. If
        // a refused call applied even part of it, one of the two checks below would notice.
        SVProjectedDecalSurface e {sizeof e, 0, 0, 0, 0, 0.9f, 0};
        uint64_t target = placement.decal;
        edit(e, target);
        EXPECT_EQ(surfaces.setProjectedDecalSurface(owner.handle, target, &e), 0);
        EXPECT_NE(decal->maskTexture, nullptr) << "nothing changed";
        EXPECT_FLOAT_EQ(decal->surfaceStrength, 0.4f);
    }
    EXPECT_EQ(surfaces.setProjectedDecalSurface(owner.handle, placement.decal, nullptr), 0);

    // Ids of 0 clear.
    SVProjectedDecalSurface cleared {sizeof cleared, 0, 0, 0, 0, 1.0f, 0};
    ASSERT_EQ(surfaces.setProjectedDecalSurface(owner.handle, placement.decal, &cleared), 1);
    EXPECT_EQ(decal->maskTexture, nullptr);
    EXPECT_EQ(decal->normalTexture, nullptr);
    EXPECT_FLOAT_EQ(decal->surfaceStrength, 1.0f);
}

} // namespace
