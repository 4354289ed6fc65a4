/*
 * Checks SceneCommands, the calls that create, find, destroy and re-parent scene entities, by
 * running them on a real Scene and reading the resulting components, hierarchy and log text. Most
 * tests walk a table of cases, with a SCOPED_TRACE naming the row that failed. The tests share one
 * piece of global state, Light::s_MainLight, which the fixture clears around each of them because
 * creating a directional light can set it. Destroying or re-parenting changes what earlier
 * pointers and poses mean, so values compared afterwards are copied out first.
 */
#include "Support/MathExpect.h"
#include "Support/TempFolder.h"

#include "Core/Log.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Cameras/CameraController.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Solvarin;
using Math::Quaternion;
using Math::Vector3;

namespace {

using Create = Entity* (*)(Scene*, const std::string&);

// GoogleTest builds a new instance for each test, so every test starts with its own empty scene.
// The main light is static and outlives that scene, which is why it needs separate handling.
class SceneCommandsTest : public ::testing::Test {
protected:
    // A pointer left by an earlier test would make a new directional light look like the second
    // one, and it would then not become the main light.
    void SetUp() override { Light::s_MainLight = nullptr; }
    // Runs before the scene member is destroyed, so the static pointer does not outlast the light
    // it refers to.
    void TearDown() override { Light::s_MainLight = nullptr; }

    Scene scene {"SceneCommandsTest"};
};

// Builds the JSON text of a one-frame volume manifest. The bounds are spliced in unquoted and must
// therefore be JSON arrays such as "[0, 0, 0]", while the format is placed between quotes and must
// be plain text.
std::string manifest(
    const std::string& boundsMin, const std::string& boundsMax, const std::string& format = "SolvarinVolume")
{
    return R"({"format": ")" + format + R"(", "version": 1, "fps": 30, "boundsMin": )" + boundsMin
        + R"(, "boundsMax": )" + boundsMax
        + R"(, "resolution": [8, 8, 8], "frames": [{"file": "f0.svf", "emission": 1, "residentBytes": 4096}]})";
}

// With no scene, creators and lookups return null, the listing is empty and setParent returns
// false.
TEST_F(SceneCommandsTest, EveryCommandRefusesANullScene)
{
    // These creators share one signature and fit a table of function pointers. createVolumeEffect
    // takes a path and a flag instead, so it is called separately below.
    const std::pair<const char*, Create> commands[] = {
        {"cube", SceneCommands::createCube},
        {"sphere", SceneCommands::createSphere},
        {"plane", SceneCommands::createPlane},
        {"cylinder", SceneCommands::createCylinder},
        {"cone", SceneCommands::createCone},
        {"torus", SceneCommands::createTorus},
        {"capsule", SceneCommands::createCapsule},
        {"directional", SceneCommands::createDirectionalLight},
        {"point", SceneCommands::createPointLight},
        {"spot", SceneCommands::createSpotLight},
        {"decal", SceneCommands::createDecal},
        {"camera", SceneCommands::createCamera},
        {"empty", SceneCommands::createEmpty},
    };
    for (const auto& [what, create] : commands) {
        SCOPED_TRACE(what);
        EXPECT_EQ(create(nullptr, "X"), nullptr);
    }
    EXPECT_EQ(SceneCommands::createVolumeEffect(nullptr, "", true), nullptr);
    EXPECT_TRUE(SceneCommands::getAllEntities(nullptr).empty());
    EXPECT_FALSE(SceneCommands::setParent(nullptr, "1", ""));
    // There is no result to compare; the check is that the call returns at all.
    SceneCommands::destroyEntitiesByUUID(nullptr, {"1"});
    EXPECT_EQ(SceneCommands::getEntityByUUID(nullptr, "zz"), nullptr);
}

// Each primitive is compared with a mesh built directly from the Mesh factory using the expected
// dimensions, so a changed default size or segment count shows up here.
TEST_F(SceneCommandsTest, PrimitivesCarryTheirShapeOwnMaterialAndStaticLighting)
{
    const struct {
        Create create;
        // A callable rather than a mesh, so the reference geometry is built when its row runs.
        std::function<std::shared_ptr<Mesh>()> shape;
        PrimitiveMesh::Type type;
    } cases[] = {
        {SceneCommands::createCube, [] { return Mesh::CreateCube(1.0f); }, PrimitiveMesh::Type::Cube},
        {SceneCommands::createSphere, [] { return Mesh::CreateSphere(0.5f, 32, 16); },
            PrimitiveMesh::Type::Sphere},
        {SceneCommands::createPlane, [] { return Mesh::CreatePlane(10, 10, 1, 1); },
            PrimitiveMesh::Type::Plane},
        {SceneCommands::createCylinder, [] { return Mesh::CreateCylinder(0.5f, 1.0f, 32); },
            PrimitiveMesh::Type::Cylinder},
        {SceneCommands::createCone, [] { return Mesh::CreateCone(0.5f, 1.0f, 32); },
            PrimitiveMesh::Type::Cone},
        {SceneCommands::createTorus, [] { return Mesh::CreateTorus(0.75f, 0.25f, 32, 16); },
            PrimitiveMesh::Type::Torus},
        {SceneCommands::createCapsule, [] { return Mesh::CreateCapsule(0.5f, 2.0f, 16); },
            PrimitiveMesh::Type::Capsule},
    };
    // Materials met so far. The entities stay in the scene for the whole loop, so an equal address
    // means a shared material and not a reused allocation.
    std::vector<Material*> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        Entity* e = c.create(&scene, "Shape");
        // ASSERT rather than EXPECT, since the lines below dereference the pointer and a null
        // would crash the run instead of reporting a failure.
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->isActive());
        const auto* renderer = e->getComponent<MeshRenderer>();
        ASSERT_NE(renderer, nullptr);
        const auto expected = c.shape();
        ASSERT_NE(renderer->getMesh(), nullptr);
        // Vertices are compared by count alone; the indices and bounds are compared in full.
        EXPECT_EQ(renderer->getMesh()->vertices.size(), expected->vertices.size());
        EXPECT_EQ(renderer->getMesh()->indices, expected->indices);
        EXPECT_EQ(renderer->getMesh()->bounds, expected->bounds);

        ASSERT_EQ(renderer->getMaterials().size(), 1u);
        const auto material = renderer->getMaterial(0);
        EXPECT_EQ(material->name, "Default");
        EXPECT_EQ(material->albedo, Math::Vector4(0.8f, 0.8f, 0.8f, 1.0f));
        EXPECT_EQ(material->metallic, 0.0f);
        EXPECT_EQ(material->roughness, 0.5f);
        EXPECT_EQ(std::find(seen.begin(), seen.end(), material.get()), seen.end());
        seen.push_back(material.get());

        EXPECT_TRUE(renderer->getStaticLighting().staticGeometry);
        EXPECT_TRUE(renderer->getStaticLighting().contributeGI);
        EXPECT_TRUE(renderer->getStaticLighting().receiveGI);
        EXPECT_TRUE(renderer->hasStaticLightingData());
        EXPECT_TRUE(renderer->getStaticLighting().sections.empty());
        EXPECT_EQ(renderer->getPreparedRenderMesh(), nullptr);
        ASSERT_NE(e->getComponent<PrimitiveMesh>(), nullptr);
        EXPECT_EQ(e->getComponent<PrimitiveMesh>()->type, c.type);
    }

    // Distinct addresses were shown above; this shows the effect that matters, that recolouring
    // one cube leaves another cube at the default grey.
    Entity* a = SceneCommands::createCube(&scene, "A");
    Entity* b = SceneCommands::createCube(&scene, "B");
    a->getComponent<MeshRenderer>()->getMaterial(0)->albedo = {1, 0, 0, 1};
    EXPECT_EQ(b->getComponent<MeshRenderer>()->getMaterial(0)->albedo, Math::Vector4(0.8f, 0.8f, 0.8f, 1.0f));
}

// Each row fixes a light's defaults, its starting pose and whether it claims the main light slot
// when that slot is free.
TEST_F(SceneCommandsTest, LightsTakeTheirKindPoseAndMainLightRule)
{
    const struct {
        Create create;
        Light::Type type;
        float intensity;
        float range;
        uint32_t shadowResolution;
        Vector3 position;
        // Compared as a world direction of unit length: for the directional row, 0.25 + 0.5 + 0.25
        // = 1.
        Vector3 forward;
        bool main;
    } cases[] = {
        {SceneCommands::createDirectionalLight, Light::Type::Directional, 1.0f, 10.0f, 2048, {0, 0, 0},
            {-0.5f, -0.7071068f, -0.5f}, true},
        {SceneCommands::createPointLight, Light::Type::Point, 800.0f, 15.0f, 512, {0, 3, 0}, {0, 0, -1},
            false},
        {SceneCommands::createSpotLight, Light::Type::Spot, 1200.0f, 20.0f, 512, {0, 5, 0}, {0, -1, 0},
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // Emptied for every row, so that the point and spot lights are seen to leave a free slot
        // alone rather than merely an occupied one.
        Light::s_MainLight = nullptr;
        Entity* e = c.create(&scene, "Lamp");
        ASSERT_NE(e, nullptr);
        Light* light = e->getComponent<Light>();
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->type, c.type);
        EXPECT_EQ(light->color, Vector3(1, 1, 1));
        EXPECT_EQ(light->intensity, c.intensity);
        EXPECT_EQ(light->range, c.range);
        EXPECT_EQ(light->spotAngle, 45.0f);
        EXPECT_TRUE(light->castsShadows);
        EXPECT_EQ(light->shadowResolution, c.shadowResolution);
        expectNear(e->getTransform()->getPosition(), c.position, 1e-6f);
        expectNear(e->getTransform()->forward(), c.forward, 1e-5f);
        // Compares two booleans, so it fails both when the directional light does not claim the
        // slot and when another kind does.
        EXPECT_EQ(Light::s_MainLight == light, c.main);
    }

    // A directional light leaves an existing main light alone.
    Light* sun = Light::s_MainLight
        = SceneCommands::createDirectionalLight(&scene, "Sun")->getComponent<Light>();
    SceneCommands::createDirectionalLight(&scene, "Second Sun");
    EXPECT_EQ(Light::s_MainLight, sun);
}

TEST_F(SceneCommandsTest, CameraDecalAndEmptyTakeTheirSettings)
{
    Entity* view = SceneCommands::createCamera(&scene, "View");
    ASSERT_NE(view, nullptr);
    const Camera* camera = view->getComponent<Camera>();
    ASSERT_NE(camera, nullptr);
    // The field of view is in radians: 1.0471976 is 60 degrees.
    EXPECT_FLOAT_EQ(camera->getFieldOfView(), 1.0471976f);
    EXPECT_EQ(camera->getClearColor(), Math::Vector4(0.1f, 0.1f, 0.15f, 1.0f));
    expectNear(view->getTransform()->getPosition(), {0, 2, 5}, 1e-6f);
    // A pitch of -15 degrees about X. A quaternion holds the half angle, so x = -sin(7.5°) =
    // -0.1305262 and w = cos(7.5°) = 0.9914449.
    expectSameRotation(view->getTransform()->getRotation(), Quaternion(-0.1305262f, 0, 0, 0.9914449f), 1e-6f);
    const Vector3 forward = view->getTransform()->forward();
    // Checks the tilt again through the direction itself, so a wrong sign in the rotation cannot
    // pass: forward has unit length, and the arcsine of its downward part is the angle below the
    // horizon.
    EXPECT_NEAR(std::asin(-forward.y), 0.2617994f, 1e-5f); // 15 degrees down
    EXPECT_EQ(view->getComponent<CameraController>(), nullptr);

    Entity* decalEntity = SceneCommands::createDecal(&scene, "Stain");
    const Decal* decal = decalEntity->getComponent<Decal>();
    ASSERT_NE(decal, nullptr);
    EXPECT_EQ(decal->opacity, 1.0f);
    EXPECT_EQ(decal->softness, 0.05f);
    EXPECT_EQ(decalEntity->getTransform()->getLocalScale(), Vector3(1, 1, 1));

    Entity* empty = SceneCommands::createEmpty(&scene, "Anchor");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getName(), "Anchor");
    EXPECT_TRUE(empty->isActive());
    EXPECT_EQ(empty->getComponents().size(), 1u); // the transform
}

// The light's range is twice the diagonal of the bounds, held between 2 and 12, and its height is
// the lower bound plus 0.22 of the bounds' height. For Big.svol the diagonal is about 17.3,
// doubled 34.6, so the range is 12, and the height is -2 + 0.22 * 10 = 0.2.
TEST_F(SceneCommandsTest, VolumeEffectNamesItselfAndLightsFromTheBounds)
{
    TempFolder folder;
    writeFile(folder / "Unit.svol", manifest("[0, 0, 0]", "[1, 1, 1]"));
    writeFile(folder / "Big.svol", manifest("[-5, -2, -5]", "[5, 8, 5]"));
    writeFile(folder / "Small.svol", manifest("[0, 0, 0]", "[0.1, 0.1, 0.1]"));
    // This file and the next three sit just either side of a range limit. With two sides of 0.001
    // the diagonal is practically the long side, so 5.95 gives 11.9, 6.05 gives 12.1 held to 12,
    // 0.95 gives 1.9 raised to 2, and 1.05 gives 2.1.
    writeFile(folder / "Under12.svol", manifest("[0, 0, 0]", "[5.95, 0.001, 0.001]"));
    writeFile(folder / "Over12.svol", manifest("[0, 0, 0]", "[6.05, 0.001, 0.001]"));
    writeFile(folder / "Under2.svol", manifest("[0, 0, 0]", "[0.95, 0.001, 0.001]"));
    writeFile(folder / "Over2.svol", manifest("[0, 0, 0]", "[1.05, 0.001, 0.001]"));
    // Valid bounds under a different format name, so the format alone has to prevent the light.
    writeFile(folder / "Wrong.svol", manifest("[0, 0, 0]", "[1, 1, 1]", "Other"));
    // Zero height leaves the box without volume, and no light is expected for it.
    writeFile(folder / "Flat.svol", manifest("[0, 0, 0]", "[1, 0, 1]"));

    const struct {
        const char* file;
        bool fireLight;
        // Whether a light child is expected. It differs from fireLight where the manifest is
        // missing, has another format or has flat bounds: the effect entity is still created, but
        // without a light.
        bool lit;
        float range;
        float lightY;
    } cases[] = {
        {"Unit.svol", true, true, 2.0f * std::sqrt(3.0f), 0.22f},
        {"Big.svol", true, true, 12.0f, -2.0f + 0.22f * 10.0f},
        {"Small.svol", true, true, 2.0f, 0.022f},
        {"Under12.svol", true, true, 11.9f, 0.00022f},
        {"Over12.svol", true, true, 12.0f, 0.00022f},
        {"Under2.svol", true, true, 2.0f, 0.00022f},
        {"Over2.svol", true, true, 2.1f, 0.00022f},
        {"Unit.svol", false, false, 0, 0},
        {"Wrong.svol", true, false, 0, 0},
        {"Flat.svol", true, false, 0, 0},
        {"Missing.svol", true, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.fireLight);
        // Taken afresh for each row, because unlit rows skip the destroy at the end of the loop
        // and leave their entity in the scene.
        const size_t before = scene.getEntities().size();
        Entity* e = SceneCommands::createVolumeEffect(&scene, folder / c.file, c.fireLight);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->getName(), std::filesystem::path(c.file).stem().string());
        const VolumeEffect* effect = e->getComponent<VolumeEffect>();
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->asset, folder / c.file);
        EXPECT_EQ(scene.getEntities().size(), before + (c.lit ? 2 : 1));
        if (!c.lit) {
            EXPECT_TRUE(effect->linkedLight.empty());
            continue;
        }
        const auto children = e->getChildren();
        ASSERT_EQ(children.size(), 1u);
        Entity* child = children[0];
        EXPECT_EQ(child->getName(), "Volume - fire light");
        // A local position: the height is measured in the effect's own space, so the light follows
        // the effect when it is moved.
        expectNear(child->getTransform()->getLocalPosition(), {0, c.lightY, 0}, 1e-5f);
        const Light* light = child->getComponent<Light>();
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->type, Light::Type::Point);
        EXPECT_EQ(light->mobility, 2);
        EXPECT_EQ(light->color, Vector3(1.0f, 0.5167299f, 0.0f));
        EXPECT_EQ(light->temperatureK, 1900.0f);
        EXPECT_EQ(light->intensity, 350.0f);
        EXPECT_NEAR(light->range, c.range, 1e-5f);
        EXPECT_TRUE(light->castsShadows);
        EXPECT_NE(Light::s_MainLight, light);
        // The effect refers to its light by UUID text, not by pointer, so the text must match the
        // child exactly.
        EXPECT_EQ(effect->linkedLight, child->getUUIDString());
        EXPECT_EQ(effect->lightIntensity, 350.0f);
        scene.destroyEntity(e);
    }

    // Without an asset path the name falls back to a fixed text, and no light is made even though
    // one was requested.
    Entity* unnamed = SceneCommands::createVolumeEffect(&scene, "", true);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->getName(), "Volume Effect");
    EXPECT_TRUE(unnamed->getComponent<VolumeEffect>()->asset.empty());
    EXPECT_TRUE(unnamed->getChildren().empty());
}

// Text is read as hexadecimal in either letter case, with an optional 0x or 0X prefix and at most
// 16 digits. Malformed text logs an error, while well-formed text that matches no entity, such as
// "ab12ce", returns null silently.
TEST_F(SceneCommandsTest, UuidTextForms)
{
    Entity* target = scene.createEntityWithUUID(UUID(0x00ab12cdULL), "Target");
    Entity* zero = scene.createEntityWithUUID(UUID(0), "Zero");
    const struct {
        std::string text;
        Entity* expected;
        bool parseError;
    } cases[] = {
        {"0x0000000000AB12CD", target, false},
        {"ab12cd", target, false},
        {"AB12CD", target, false},
        {"0Xab12cd", target, false},
        {"0", zero, false},
        {"0x0", zero, false},
        {"ab12ce", nullptr, false},
        {"0x", nullptr, true},
        {"", nullptr, true},
        {"00000000000ab12cd", nullptr, true}, // 17 digits
        {"ab12cg", nullptr, true},
        {" ab12cd", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        // Created per row, so the logged errors compared below belong to this text alone.
        LogCapture log;
        EXPECT_EQ(SceneCommands::getEntityByUUID(&scene, c.text), c.expected);
        EXPECT_EQ(log.errors(), c.parseError ? "Failed to parse UUID: " + c.text + "\n" : "");
        EXPECT_EQ(log.info(), "");
    }
}

// Inactive, editor-only and parented entities are all listed, in creation order. C is a child of
// A, so a walk down the hierarchy would give A, C, B instead.
TEST_F(SceneCommandsTest, AllEntitiesInSceneOrder)
{
    Entity* a = scene.createEntity("A");
    Entity* b = scene.createEntity("B");
    b->setActive(false);
    Entity* c = scene.createEntity("C");
    c->setEditorOnly(true);
    c->getTransform()->setParent(a->getTransform());
    std::vector<Entity*> expected;
    for (const auto& e : scene.getEntities())
        expected.push_back(e.get());
    EXPECT_EQ(SceneCommands::getAllEntities(&scene), expected);
    // Ties the scene's own order to creation order; the check above would accept whatever order
    // the scene used.
    EXPECT_EQ(expected, (std::vector<Entity*> {a, b, c}));
}

// Texts are handled one after another, each against the scene as the previous one left it, and the
// child goes with its parent.
TEST_F(SceneCommandsTest, DestroyByUuidReportsEachText)
{
    Entity* parent = scene.createEntity("Parent");
    Entity* child = scene.createEntity("Child");
    child->getTransform()->setParent(parent->getTransform());
    // Copied before the destroy, as the child pointer must not be used afterwards. The same holds
    // for the parent's text on the next line.
    const UUID childId = child->getUUID();
    const std::string text = parent->getUUIDString();
    LogCapture log;
    // The repeated text finds its entity already gone and logs "not found". "nope" is not
    // hexadecimal, so it logs a parse error as well as "not found".
    SceneCommands::destroyEntitiesByUUID(&scene, {text, text, "nope"});
    EXPECT_EQ(log.info(),
        "[SceneCommands] Destroying entity: Parent (UUID: " + text
            + ")\n"
              "[SceneCommands] Entity not found for UUID: "
            + text
            + "\n"
              "[SceneCommands] Entity not found for UUID: nope\n");
    EXPECT_EQ(log.errors(), "Failed to parse UUID: nope\n");
    EXPECT_EQ(scene.findEntity(childId), nullptr);
    EXPECT_TRUE(scene.getEntities().empty());
}

// Asks for the same entity twice while an iteration scope is open, then checks that it and its
// child are gone once the scope has closed.
TEST_F(SceneCommandsTest, DestroyInsideAnIterationDestroysOnce)
{
    Entity* e = scene.createEntity("Crate");
    Entity* child = scene.createEntity("Lid");
    child->getTransform()->setParent(e->getTransform());
    const std::string text = e->getUUIDString();
    LogCapture log;
    {
        Scene::IterationScope iteration(scene);
        SceneCommands::destroyEntitiesByUUID(&scene, {text, text});
        // rfind with position 0 can match only at the start, so this is a "begins with" test; what
        // is logged for the second text is left open.
        EXPECT_EQ(log.info().rfind("[SceneCommands] Destroying entity: Crate (UUID: " + text + ")\n", 0), 0u);
    }
    EXPECT_TRUE(scene.getEntities().empty());
}

// Refused requests must change nothing, and accepted ones must keep the child's world pose by
// recomputing its local one.
TEST_F(SceneCommandsTest, SetParentRefusesCyclesAndKeepsTheWorldPose)
{
    Entity* root = scene.createEntity("Root");
    Entity* mid = scene.createEntity("Mid");
    Entity* leaf = scene.createEntity("Leaf");
    Entity* other = scene.createEntity("Other");
    // Root is moved and turned so that local and world poses differ below it; with an identity
    // root, a setParent that kept the local pose could pass unnoticed.
    root->getTransform()->setLocalPosition({1, 2, 3});
    root->getTransform()->setLocalRotation(Quaternion::FromAxisAngle(Vector3::UnitY, 0.5f));
    mid->getTransform()->setParent(root->getTransform(), false);
    // Set after parenting, so the numbers are relative to the parent. Leaf's world height is thus
    // 2 + 1 + 0 = 3.
    mid->getTransform()->setLocalPosition({0, 1, 0});
    leaf->getTransform()->setParent(mid->getTransform(), false);
    leaf->getTransform()->setLocalPosition({2, 0, 0});
    other->getTransform()->setLocalPosition({-4, 0, 0});
    // Leaf goes under this entity later and must take a local scale of 0.5 to keep its world scale
    // of 1.
    other->getTransform()->setLocalScale({2, 2, 2});

    auto id = [](Entity* e) { return e->getUUIDString(); };
    // "abc" is valid hexadecimal and fails because no entity has that id, while "xyz" fails at
    // parsing. Both ways must end in a refusal.
    const struct {
        const char* what;
        std::string child;
        std::string parent;
    } refused[] = {
        {"under its own grandchild", id(root), id(leaf)},
        {"under its own child", id(root), id(mid)},
        {"under itself", id(mid), id(mid)},
        {"unknown child", "abc", id(root)},
        {"unknown parent", id(leaf), "abc"},
        {"malformed parent", id(leaf), "xyz"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        LogCapture quiet;
        EXPECT_FALSE(SceneCommands::setParent(&scene, c.child, c.parent));
        // The whole chain is checked after each row, since the rows share these entities and a
        // partial change would distort the ones that follow.
        EXPECT_EQ(root->getParent(), nullptr);
        EXPECT_EQ(mid->getParent(), root);
        EXPECT_EQ(leaf->getParent(), mid);
        EXPECT_EQ(root->getTransform()->getLocalPosition(), Vector3(1, 2, 3));
    }

    // Read before any accepted move, as these are the values the later poses are compared with.
    const Vector3 leafWorld = leaf->getTransform()->getPosition();
    const Quaternion leafRotation = leaf->getTransform()->getRotation();
    const Vector3 localBefore = leaf->getTransform()->getLocalPosition();
    EXPECT_TRUE(SceneCommands::setParent(&scene, id(leaf), id(mid)));
    // Naming the current parent again succeeds and leaves the local position exactly as it was, so
    // no tolerance is allowed; a round trip through world space could add rounding error.
    EXPECT_EQ(leaf->getTransform()->getLocalPosition(), localBefore);

    EXPECT_TRUE(SceneCommands::setParent(&scene, id(leaf), ""));
    EXPECT_EQ(leaf->getParent(), nullptr);
    // A small tolerance here, because the new local pose is calculated from the world pose in
    // floating point.
    expectNear(leaf->getTransform()->getPosition(), leafWorld, 1e-5f);
    expectSameRotation(leaf->getTransform()->getRotation(), leafRotation, 1e-5f);

    EXPECT_TRUE(SceneCommands::setParent(&scene, id(leaf), id(other)));
    EXPECT_EQ(leaf->getParent(), other);
    expectNear(leaf->getTransform()->getPosition(), leafWorld, 1e-5f);
    expectNear(leaf->getTransform()->getScale(), {1, 1, 1}, 1e-6f);

    // The former ancestor may now go under its former descendant's new branch.
    EXPECT_TRUE(SceneCommands::setParent(&scene, id(root), id(leaf)));
    EXPECT_EQ(root->getParent(), leaf);
}

} // namespace
