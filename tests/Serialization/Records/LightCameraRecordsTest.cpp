/*
 * Writes lights, decals, cameras and camera controllers to JSON component records and reads them
 * back, checking both directions. The tests fill components or hand-write a record, pass it
 * through the shared apply helper or a whole scene round trip, and then inspect either the
 * component or the record built from it again. Records handed to the readers may come from older
 * scenes, so clamps, defaults, renamed keys and type errors are covered next to plain equality.
 * The main light is static state shared between tests, and the texture test at the end needs a GPU
 * device and an asset project.
 */
#include "Serialization/Records/CameraRecords.h"
#include "Serialization/Records/DecalRecords.h"
#include "Serialization/Records/LightRecords.h"

#include "Support/AssetProjectFixture.h"
#include "Scene/Entity.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Cameras/CameraController.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"
#include "Support/SceneRoundTrip.h"
#include "Support/GPUTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Solvarin;
using namespace Solvarin::SceneSerialization;

namespace {

// Keys that recordsOf keeps. The enabled flags sit under their own key beside the component
// records, so that key has to be listed for a disabled light to be compared.
constexpr const char* kRecordKeys[] = {"Light", "Decal", "Camera", "CameraController", "$componentEnabled"};

// Fills one entity with all four component kinds for the round trip. A value that equals the
// component's default proves nothing there, because a reader that dropped the key would still
// produce it; a new serialized field needs a non-default value here.
Entity* buildLightRig(Scene& scene)
{
    Entity* rig = scene.createEntity("Rig");
    Light* light = rig->addComponent<Light>();
    light->type = Light::Type::Spot;
    // The explicit colour is assigned after the temperature, so the light ends with a colour that
    // does not come from 3200 K. The round trip needs that mismatch to tell a stored colour from
    // one derived from the temperature.
    light->setColorTemperature(3200.0f);
    light->color = {0.9f, 0.2f, 0.1f};
    light->intensity = 850.0f;
    light->intensityUnit = 1;
    light->range = 12.5f;
    light->directLightBoxCenter = {1, 2, 3};
    light->directLightBoxSize = {4, 5, 6};
    light->directLightBoxFade = 0.2f;
    light->spotAngle = 70.0f;
    light->innerSpotAngle = 35.0f;
    light->areaSize = {2.0f, 0.5f};
    light->sourceRadius = 0.1f;
    light->sourceLength = 0.3f;
    light->falloff = 0;
    light->castsShadows = false;
    light->softShadows = false;
    light->contactShadows = true;
    light->shadowBias = 0.004f;
    light->shadowNormalBias = 0.01f;
    light->penumbra = 2.0f;
    light->shadowNearPlane = 0.5f;
    light->shadowFarPlane = 80.0f;
    light->shadowQuality = 3;
    light->shadowResolution = 4096;
    light->useCustomShadowResolution = true;
    light->cascadeCount = 3;
    light->cascadeSplits = {0.1f, 0.2f, 0.6f, 0.9f};
    light->volumetric = true;
    light->volumetricAnisotropy = -0.4f;
    light->volumetricIntensity = 2.5f;
    // The test creates no entity for this id, so equal records also show that the reference is
    // kept as text even when it leads nowhere.
    light->volumetricEmissiveEntity = "00000000000000ab";
    light->excludeFirstPerson = true;
    light->cameraMounted = true;
    light->contributeToStaticBake = true;
    light->mobility = 1;
    light->shadowmaskChannel = 2;
    light->sourceAngleDegrees = 1.5f;
    // Ends up as false under $componentEnabled, apart from the light's own values.
    light->setEnabled(false);

    // No texture is assigned, so the record is expected to have five entries, as many as the
    // values set here.
    Decal* decal = rig->addComponent<Decal>();
    decal->color = {0.5f, 0.25f, 1.0f, 0.75f};
    decal->opacity = 0.6f;
    decal->softness = 0.2f;
    decal->tiling = {3, 4};
    decal->offset = {0.5f, -0.25f};

    Camera* camera = rig->addComponent<Camera>();
    // Ten camera properties are set in this block, matching the ten keys the round-trip test
    // counts.
    camera->setProjectionType(Camera::ProjectionType::Orthographic);
    camera->setFieldOfView(0.9f);
    camera->setOrthographicSize(12.0f);
    camera->setNearClip(0.3f);
    camera->setFarClip(250.0f);
    camera->setAspectRatio(1.25f);
    camera->setViewport({0.1f, 0.2f, 0.5f, 0.6f});
    camera->setClearColor({0.2f, 0.3f, 0.4f, 0.5f});
    camera->setClearDepth(false);
    camera->setEditorCamera(true);

    CameraController* controller = rig->addComponent<CameraController>();
    controller->moveSpeed = 4.5f;
    controller->rotationSpeed = 30.0f;
    return rig;
}

// Hands the full set of component records to the readers in turn; each looks for its own key. The
// loader matters only to decals and the kind only to lights. ApplyCameraControllerRecord is not
// called, so a test of that reader has to call it directly.
void apply(Entity& entity, const json& components, TextureLoader* loader = nullptr,
    SceneRecordKind kind = SceneRecordKind::SceneFile)
{
    ApplyLightRecord(entity, components, kind);
    ApplyDecalRecord(entity, components, loader);
    ApplyCameraRecord(entity, components);
}

// Builds with default options, meaning neither the run-time save form nor the cooked form, and
// drops records of other components so they cannot disturb a comparison. A key that was not built
// stays absent instead of becoming null, which keeps contains() meaningful for callers.
json recordsOf(Entity& entity)
{
    const json all = BuildComponentRecords(entity, BuildSceneOptions {});
    json picked = json::object();
    for (const char* key : kRecordKeys)
        if (all.contains(key))
            picked[key] = all[key];
    return picked;
}

} // namespace

TEST(LightCameraRecords, JsonAndMessagePackRestoreEveryField)
{
    Scene source("Source");
    Entity* rig = buildLightRig(source);
    const json written = recordsOf(*rig);
    // The exact counts catch a key that the writer gains or loses. Comparing two written records
    // cannot do that, since a key missing from both sides still compares equal, so the count has
    // to change together with the writer.
    EXPECT_EQ(written["Light"].size(), 39u);
    EXPECT_FALSE(written["Light"].contains("runtimeSuppressed"));
    EXPECT_EQ(written["Camera"].size(), 10u);
    EXPECT_EQ(written["$componentEnabled"]["Light"], false);
    EXPECT_EQ(written["Decal"].size(), 5u) << "empty texture slots are not written";

    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "msgpack" : "json");
        Scene target("Target");
        ASSERT_TRUE(roundTripScene(source, target, binary));
        // The copy is looked up by the source's UUID, so the round trip must preserve entity ids
        // as well.
        Entity* copy = target.findEntity(rig->getUUID());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(recordsOf(*copy), written);
        // Looks at the components themselves, because two equal records could still hide a value
        // that the reader never put in place.
        EXPECT_EQ(copy->getComponent<Light>()->temperatureK, rig->getComponent<Light>()->temperatureK);
        EXPECT_EQ(copy->getComponent<Light>()->color.y, 0.2f) << "a stored colour wins over the temperature";
        EXPECT_FALSE(copy->getComponent<Light>()->isEnabled());
        EXPECT_EQ(copy->getComponent<CameraController>()->moveSpeed, 4.5f);
    }
}

// Builds the same lamp with and without runtimeSaveState, then reads a partial record as a
// checkpoint, and last checks which intensity each form stores for a held light.
TEST(LightCameraRecords, RuntimeSaveFormCarriesTheSuppressionFlag)
{
    Scene scene("Play");
    Entity* lamp = scene.createEntity("Lamp");
    lamp->addComponent<Light>()->runtimeSuppressed = true;
    BuildSceneOptions options;
    EXPECT_FALSE(BuildComponentRecords(*lamp, options)["Light"].contains("runtimeSuppressed"));
    options.runtimeSaveState = true;
    const json record = BuildComponentRecords(*lamp, options)["Light"];
    EXPECT_EQ(record["runtimeSuppressed"], true);

    // Resuming applies only the run-time keys: the rest stays as loaded.
    Light* loaded = scene.createEntity("Loaded")->addComponent<Light>();
    loaded->castsShadows = false;
    const json cut = {{"intensity", 0.25}, {"runtimeSuppressed", true}};
    apply(*loaded->getEntity(), {{"Light", cut}}, nullptr, SceneRecordKind::Checkpoint);
    EXPECT_TRUE(loaded->runtimeSuppressed);
    EXPECT_EQ(loaded->intensity, 0.25f);
    // Read as a scene file, a record without this key would turn the flag off, as the older-bias
    // case in LightReaderRules shows. It staying true proves that a checkpoint skips that rule for
    // old files.
    EXPECT_TRUE(loaded->shadowBiasWorldSpace);
    EXPECT_FALSE(loaded->castsShadows);

    // A light another component holds: scene files record its intensity from before the hold (a hold at
    // zero too), runtime saves what shines.
    Light* held = scene.createEntity("Held")->addComponent<Light>();
    held->intensity = 3.0f;
    // A negative hold means that nothing holds the light, so zero is a real hold. With an
    // intensity of 3, the scene form stores 3 for -1, 0 for 0 and 0.5 for 0.5, while the run-time
    // form stores 3 each time.
    for (const float hold : {-1.0f, 0.0f, 0.5f}) {
        SCOPED_TRACE(hold);
        held->heldIntensity = hold;
        EXPECT_EQ(BuildComponentRecords(*held->getEntity(), BuildSceneOptions {})["Light"]["intensity"],
            hold < 0.0f ? 3.0 : double(hold));
        // options still has runtimeSaveState set from the first half of the test, which is what
        // selects the run-time form here.
        EXPECT_EQ(BuildComponentRecords(*held->getEntity(), options)["Light"]["intensity"], 3.0);
    }
}

// Table of clamps, defaults and old-key rules of the light reader. Each record is read into a new
// light, so a field that the record leaves out shows its default.
TEST(LightCameraRecords, LightReaderRules)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One rule: a label for the failure trace, the Light record to read, and a function that
    // checks the result, since the cases look at different fields.
    struct Case {
        const char* name;
        json record;
        std::function<void(const Light&)> check;
    };
    const Case cases[] = {
        {"wide cone clamps", {{"spotAngle", 200}, {"innerSpotAngle", 150}},
            [](const Light& l) {
                EXPECT_EQ(l.spotAngle, 180.0f);
                EXPECT_EQ(l.innerSpotAngle, 150.0f);
            }},
        {"inner cone at most the outer", {{"spotAngle", 20}, {"innerSpotAngle", 30}},
            [](const Light& l) { EXPECT_EQ(l.innerSpotAngle, 20.0f); }},
        {"negative inner cone", {{"innerSpotAngle", -5}},
            [](const Light& l) { EXPECT_EQ(l.innerSpotAngle, 0.0f); }},
        {"shadow planes kept apart", {{"shadowNearPlane", 0}, {"shadowFarPlane", 0.05}},
            [](const Light& l) {
                // The near plane is limited first, and the far plane must then lie at least 0.1
                // beyond it: 0 becomes 0.001, so 0.05 is raised to 0.101. With only a far plane of
                // 0 given, the default near plane of 0.1 leads to 0.2.
                EXPECT_FLOAT_EQ(l.shadowNearPlane, 0.001f);
                EXPECT_FLOAT_EQ(l.shadowFarPlane, 0.101f);
            }},
        {"far plane alone", {{"shadowFarPlane", 0.0}},
            [](const Light& l) { EXPECT_FLOAT_EQ(l.shadowFarPlane, 0.2f); }},
        {"no shadow planes", json::object(),
            [](const Light& l) {
                EXPECT_EQ(l.shadowNearPlane, 0.1f);
                EXPECT_EQ(l.shadowFarPlane, 500.0f);
            }},
        {"cascade count low", {{"cascadeCount", 0}}, [](const Light& l) { EXPECT_EQ(l.cascadeCount, 1); }},
        {"cascade count high", {{"cascadeCount", 9}}, [](const Light& l) { EXPECT_EQ(l.cascadeCount, 4); }},
        {"cascade splits ordered", {{"cascadeSplits", {0.5, 0.2, 2, -1}}},
            [](const Light& l) {
                // Each split is limited to the range 0 to 1 and then raised to at least the one
                // before it: 0.5 stays, 0.2 becomes 0.5, 2 becomes 1, and -1 is lifted to that 1.
                EXPECT_EQ(l.cascadeSplits, (std::array<float, 4> {0.5f, 0.5f, 1.0f, 1.0f}));
            }},
        {"splits too large for a float keep their own", {{"cascadeSplits", {1e300, 1e300, 0.5, 0.9}}},
            [](const Light& l) {
                // 1e300 does not fit in a float, so the first two splits keep their defaults while
                // 0.5 and 0.9 are still taken.
                EXPECT_EQ(l.cascadeSplits, (std::array<float, 4> {0.05f, 0.16f, 0.5f, 0.9f}));
            }},
        {"three splits ignored", {{"cascadeSplits", {0.5, 0.6, 0.7}}},
            [](const Light& l) {
                // An array of the wrong length is dropped as a whole, so these four values are the
                // defaults.
                EXPECT_EQ(l.cascadeSplits, (std::array<float, 4> {0.05f, 0.16f, 0.38f, 1.0f}));
            }},
        {"shadowmask low", {{"shadowmaskChannel", -7}},
            [](const Light& l) { EXPECT_EQ(l.shadowmaskChannel, -1); }},
        {"shadowmask high", {{"shadowmaskChannel", 12}},
            [](const Light& l) { EXPECT_EQ(l.shadowmaskChannel, 3); }},
        {"sun disc clamped", {{"sourceAngleDegrees", 45}},
            [](const Light& l) { EXPECT_EQ(l.sourceAngleDegrees, 10.0f); }},
        {"sun disc not finite", {{"sourceAngleDegrees", nan}},
            [](const Light& l) { EXPECT_EQ(l.sourceAngleDegrees, 0.5357f); }},
        {"older bias is normalised depth", json::object(),
            [](const Light& l) { EXPECT_FALSE(l.shadowBiasWorldSpace); }},
        {"legacy bake flag", {{"bakeToVertexLighting", true}},
            [](const Light& l) { EXPECT_TRUE(l.contributeToStaticBake); }},
        {"current bake flag wins", {{"bakeToVertexLighting", true}, {"contributeToStaticBake", false}},
            [](const Light& l) { EXPECT_FALSE(l.contributeToStaticBake); }},
        {"temperature gives the colour", {{"temperatureK", 500}},
            [](const Light& l) {
                // The temperature is raised from 500 to 1000 before the colour is derived, so the
                // colour belongs to 1000 K.
                EXPECT_EQ(l.temperatureK, 1000.0f);
                EXPECT_EQ(l.color, Light::KelvinToRGB(1000.0f));
                // A literal value, because the line above only compares the conversion with
                // itself.
                EXPECT_NEAR(l.color.y, 0.266f, 0.005f);
            }},
        {"stored colour wins", {{"temperatureK", 500}, {"color", {0.1, 0.2, 0.3}}},
            [](const Light& l) {
                // The temperature is still limited and stored although the colour no longer comes
                // from it.
                EXPECT_EQ(l.temperatureK, 1000.0f);
                EXPECT_EQ(l.color, Math::Vector3(0.1f, 0.2f, 0.3f));
            }},
        // A NaN (possible in binary documents) keeps the field.
        {"negative and NaN sizes", {{"intensity", -3}, {"range", nan}, {"directLightBoxSize", {-1, 2, -3}}},
            [](const Light& l) {
                EXPECT_EQ(l.intensity, 0.0f);
                EXPECT_EQ(l.range, Light().range);
                // The box size is floored for each component separately, so the valid 2 survives
                // between two negative numbers.
                EXPECT_EQ(l.directLightBoxSize, Math::Vector3(0.0f, 2.0f, 0.0f));
            }},
        {"short area size ignored", {{"areaSize", json::array({2})}},
            [](const Light& l) { EXPECT_EQ(l.areaSize, Math::Vector2(1.0f, 1.0f)); }},
        {"area size floored", {{"areaSize", {-1, 3}}},
            [](const Light& l) { EXPECT_EQ(l.areaSize, Math::Vector2(0.0f, 3.0f)); }},
        {"booleans convert to numbers", {{"intensity", true}, {"volumetricIntensity", 9}, {"type", 5}},
            [](const Light& l) {
                EXPECT_EQ(l.intensity, 1.0f);
                EXPECT_EQ(l.volumetricIntensity, 4.0f);
                // The type number is taken as given, unlike volumetricIntensity, which is cut from
                // 9 to 4.
                EXPECT_EQ(static_cast<int>(l.type), 5);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene("Rules");
        Entity* entity = scene.createEntity("Lamp");
        // The entity has no light yet; the reader adds one when the record is present, and the
        // check below depends on that.
        apply(*entity, {{"Light", c.record}});
        c.check(*entity->getComponent<Light>());
    }
}

// Follows the static main-light pointer while records change light types. The steps build on each
// other: the sun gives up the place, the lamp takes it, and the sun fails to win it back.
TEST(LightCameraRecords, TypeDecidesTheMainLight)
{
    Scene scene("Main");
    Light* sun = scene.createEntity("Sun")->addComponent<Light>();
    // Set by hand so that the start does not depend on what adding a light does or on what an
    // earlier test left behind.
    Light::s_MainLight = sun;
    apply(*sun->getEntity(), {{"Light", {{"type", 1}}}});
    EXPECT_EQ(sun->type, Light::Type::Point);
    EXPECT_EQ(Light::s_MainLight, nullptr);

    Light* lamp = scene.createEntity("Lamp")->addComponent<Light>();
    // Starting as a point light makes the type 0 in the record a real change, which then claims
    // the empty place.
    lamp->type = Light::Type::Point;
    apply(*lamp->getEntity(), {{"Light", {{"type", 0}}}});
    EXPECT_EQ(Light::s_MainLight, lamp);
    apply(*sun->getEntity(), {{"Light", {{"type", 0}}}});
    EXPECT_EQ(Light::s_MainLight, lamp) << "an existing main light is kept";
    // The pointer is static, so it is cleared before the scene and its lights go out of scope.
    Light::s_MainLight = nullptr;
}

// Applies three camera records in a row to one camera and watches the dirty flag, which must stay
// clear until a value that shapes the projection differs.
TEST(LightCameraRecords, CameraMarksTheProjectionDirtyOnlyForChangedLensValues)
{
    Scene scene("Cameras");
    Entity* entity = scene.createEntity("Eye");
    Camera* camera = entity->addComponent<Camera>();
    camera->setEditorCamera(true);
    // Rebuilding the matrix clears the flag; without this the checks below could not tell an old
    // mark from a new one.
    camera->updateProjectionMatrix();

    // Both values are the ones the camera already has. A float widened to a double in JSON narrows
    // back to the same float, so an exact comparison in the reader sees no change.
    apply(*entity, {{"Camera", {{"fov", camera->getFieldOfView()}, {"nearClip", 0.1f}}}});
    EXPECT_FALSE(camera->isProjectionDirty()) << "equal values";
    EXPECT_FALSE(camera->isEditorCamera()) << "absent means not an editor camera";
    apply(*entity, {{"Camera", {{"viewport", {0, 0, 0.5, 0.5}}}}});
    EXPECT_FALSE(camera->isProjectionDirty()) << "the viewport is not part of the projection";
    EXPECT_EQ(camera->getViewport(), Math::Vector4(0, 0, 0.5f, 0.5f));
    // Comes last because it sets the flag, and nothing afterwards clears it again.
    apply(*entity, {{"Camera", {{"aspect", 2.0}}}});
    EXPECT_TRUE(camera->isProjectionDirty());
}

TEST(LightCameraRecords, DecalClampsAndKeepsPathsOfTexturesThatDoNotLoad)
{
    Scene scene("Decals");
    Entity* entity = scene.createEntity("Splat");
    const json record = {{"opacity", 3}, {"softness", 0.8}, {"tiling", json::array({2})},
        {"offset", {0.5, 0.25}}, {"texture", "/nowhere/splat.png"}, {"mask", {{"path", ""}}}};
    // Without a loader the albedo pointer stays null, and the path field alone carries the
    // reference.
    apply(*entity, {{"Decal", record}});
    const Decal* decal = entity->getComponent<Decal>();
    // Opacity 3 is cut to 1 and softness 0.8 to 0.49. A tiling with one element is ignored as a
    // whole, leaving the default of 1, 1.
    EXPECT_EQ(decal->opacity, 1.0f);
    EXPECT_EQ(decal->softness, 0.49f);
    EXPECT_EQ(decal->tiling, Math::Vector2(1.0f, 1.0f));
    EXPECT_EQ(decal->offset, Math::Vector2(0.5f, 0.25f));
    EXPECT_EQ(decal->albedoTexture, nullptr);
    EXPECT_EQ(decal->albedoPath, "/nowhere/splat.png") << "the older key fills the albedo slot";
    EXPECT_TRUE(decal->maskPath.empty());

    // The old texture key is only read, never written back: saving moves the reference to the
    // albedo key.
    const json written = recordsOf(*entity)["Decal"];
    EXPECT_TRUE(written.contains("albedo")) << "the unloaded path is still referenced";
    EXPECT_FALSE(written.contains("texture"));
    EXPECT_FALSE(written.contains("mask"));
}

TEST(LightCameraRecords, WrongKindsRaiseTheJsonTypeError)
{
    // Conversion works one way only: 1 is refused for a boolean such as castsShadows, while
    // LightReaderRules accepts true as an intensity. Likewise a splits array of the wrong length
    // is ignored, but a string inside one of the right length throws.
    const json cases[] = {
        {{"Light", {{"intensity", "bright"}}}},
        {{"Light", {{"castsShadows", 1}}}},
        {{"Light", {{"volumetricEmissiveEntity", 5}}}},
        {{"Light", {{"color", {1, "x", 1}}}}},
        {{"Light", {{"cascadeSplits", {1, 2, "x", 4}}}}},
        {{"Light", 5}},
        {{"Decal", {{"opacity", "x"}}}},
        {{"Decal", {{"tiling", {1, "x"}}}}},
        {{"Camera", {{"fov", "wide"}}}},
        {{"Camera", {{"editorCamera", 1}}}},
    };
    for (const json& components : cases) {
        SCOPED_TRACE(components.dump());
        // A new entity for each record, so whatever a reader did before it threw cannot affect the
        // next case.
        Scene scene("Bad");
        Entity* entity = scene.createEntity("E");
        EXPECT_THROW(apply(*entity, components), json::type_error);
    }
    Scene scene("Bad");
    Entity* entity = scene.createEntity("E");
    // Called directly because apply leaves this reader out.
    EXPECT_THROW(ApplyCameraControllerRecord(*entity, {{"CameraController", {{"moveSpeed", json::array()}}}}),
        json::type_error);
}

using DecalTextures = AssetProjectTest;

TEST_F(DecalTextures, SlotsRoundTripAsAssetReferencesWithTheirEncoding)
{
    auto& gpu = GPU::Test::GPUTestContext::get();
    TextureLoader loader(gpu.device.get(), gpu.queue.get(), false);
    Scene scene("Decals");
    Entity* entity = scene.createEntity("Splat");
    Decal* decal = entity->addComponent<Decal>();
    // The flags choose the encoding. The albedo is loaded as sRGB; the normal map's false, true,
    // true stands for linear, flipped and normal map, which is where the linear_flip_nrm in the
    // cooked name below comes from.
    decal->setAlbedoTexture(loader.loadTexture(png("splat.png"), true, true, false));
    decal->setNormalTexture(loader.loadTexture(png("splat_n.png"), false, true, true));
    ASSERT_TRUE(decal->albedoTexture && decal->normalTexture);
    // The setter fills the path too, the field that keeps the reference when no texture can be
    // loaded.
    EXPECT_EQ(decal->albedoPath, decal->albedoTexture->path);

    BuildSceneOptions options;
    const json plain = BuildComponentRecords(*entity, options)["Decal"];
    EXPECT_EQ(plain["albedo"]["path"], "splat.png");
    EXPECT_FALSE(plain["albedo"].contains("cookedPath"));
    EXPECT_FALSE(plain.contains("orm"));
    options.runtimeCooked = true;
    const json cooked = BuildComponentRecords(*entity, options)["Decal"];
    // The guid is not known in advance, so the expected cooked name is put together from the one
    // found in the plain record.
    const std::string guid = plain["normal"]["guid"];
    EXPECT_EQ(cooked["normal"]["cookedPath"], "Library/ImportCache/" + guid + "_linear_flip_nrm_v3a.ktx2");

    Entity* copy = scene.createEntity("Copy");
    apply(*copy, {{"Decal", plain}}, &loader);
    const Decal* back = copy->getComponent<Decal>();
    ASSERT_TRUE(back->albedoTexture && back->normalTexture);
    EXPECT_EQ(back->albedoTexture->srgb, 1);
    EXPECT_EQ(back->normalTexture->srgb, 0);
    EXPECT_EQ(back->albedoPath, decal->albedoPath);
    // recordsOf uses default options, as plain did; the cooked record would differ by its extra
    // paths.
    EXPECT_EQ(recordsOf(*copy)["Decal"], plain);
}
