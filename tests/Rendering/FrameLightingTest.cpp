#include "Rendering/Lighting/FrameLighting.h"

#include "Core/Log.h"
#include "Core/Math/Quaternion.h"
#include "Rendering/ClusteredLightingPass.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/FrameLightBuffers.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializer.h"
#include "Support/MathExpect.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace Solvarin;
using Math::Vector3;

namespace {

Light* addLight(Scene& scene, Light::Type type, const std::string& name, const Vector3& position = {})
{
    Entity* entity = scene.createEntity(name);
    entity->getTransform()->setLocalPosition(position);
    Light* light = entity->addComponent<Light>();
    light->type = type;
    return light;
}

TEST(FrameLightingMainLight, StaysWhileUsableAndIsReplacedInTheSameFrameOtherwise)
{
    Scene scene("Main");
    Scene other("Other");
    Light* point = addLight(scene, Light::Type::Point, "Point");
    Light* first = addLight(scene, Light::Type::Directional, "First");
    Light* second = addLight(scene, Light::Type::Directional, "Second");
    Light* foreign = addLight(other, Light::Type::Directional, "Foreign");
    (void)point;

    Light::s_MainLight = second;
    EXPECT_EQ(SelectMainLight(&scene), second) << "a usable main light is kept";

    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::function<void()> restore;
    };
    const Case cases[] = {
        {"disabled", [&] { second->setEnabled(false); }, [&] { second->setEnabled(true); }},
        {"inactive", [&] { second->getEntity()->setActive(false); },
            [&] { second->getEntity()->setActive(true); }},
        {"not directional", [&] { second->type = Light::Type::Spot; },
            [&] { second->type = Light::Type::Directional; }},
        {"another scene's", [&] { Light::s_MainLight = foreign; }, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Light::s_MainLight = second;
        c.spoil();
        EXPECT_EQ(SelectMainLight(&scene), first);
        EXPECT_EQ(Light::s_MainLight, first);
        c.restore();
    }

    // No usable light at all: the main light becomes null; a null scene changes nothing.
    Light::s_MainLight = first;
    first->setEnabled(false);
    second->setEnabled(false);
    EXPECT_EQ(SelectMainLight(&scene), nullptr);
    EXPECT_EQ(Light::s_MainLight, nullptr);
    Light::s_MainLight = foreign;
    EXPECT_EQ(SelectMainLight(nullptr), nullptr);
    EXPECT_EQ(Light::s_MainLight, foreign);
    Light::s_MainLight = nullptr;
}

TEST(FrameLightingDayNight, TheSunCrossesTheSkyTowardsTheAzimuth)
{
    SceneEnvironmentSettings environment;
    environment.sunAzimuthDegrees = 90.0f;
    environment.dayNightAnimate = false;
    struct Case {
        float hour;
        Vector3 sun;
    };
    const Case cases[] = {{6.0f, {1, 0, 0}}, {12.0f, {0, 1, 0}}, {18.0f, {-1, 0, 0}}, {0.0f, {0, -1, 0}},
        {-6.0f, {-1, 0, 0}}, {30.0f, {1, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hour);
        environment.timeOfDayHours = c.hour;
        expectNear(DayNightSunDirection(environment, 1000.0f), c.sun, 1e-5f);
    }
    // Animated with a 60 s day, 15 s move the sun six hours.
    environment.dayNightAnimate = true;
    environment.dayLengthSeconds = 60.0f;
    environment.timeOfDayHours = 6.0f;
    expectNear(DayNightSunDirection(environment, 15.0f), {0, 1, 0}, 1e-5f);
    // Day lengths below one second count as one.
    environment.dayLengthSeconds = 0.25f;
    expectNear(DayNightSunDirection(environment, 0.25f), {0, 1, 0}, 1e-4f);
}

TEST(FrameLightingDayNight, TheMainLightLooksAwayFromTheSun)
{
    Renderer renderer; // no device: only the CPU steps run
    Scene scene("Sun");
    Light* sun = addLight(scene, Light::Type::Directional, "Sun");
    Light::s_MainLight = sun;
    renderer.environment().lighting().settings().dayNightCycle = true;
    renderer.environment().lighting().settings().dayNightAnimate = false;
    renderer.environment().lighting().settings().sunAzimuthDegrees = 0.0f;

    FrameLightingInputs inputs;
    inputs.scene = &scene;
    renderer.environment().lighting().settings().timeOfDayHours = 6.0f;
    FrameLightingResult result = PrepareFrameLighting(renderer, inputs);
    EXPECT_EQ(result.mainLight, sun);
    expectNear(sun->getDirection(), {0, 0, -1}, 1e-5f);
    expectNear(sun->getEntity()->getTransform()->up(), {0, 1, 0}, 1e-5f);

    // Overhead, the forward axis serves as the up vector.
    renderer.environment().lighting().settings().timeOfDayHours = 12.0f;
    PrepareFrameLighting(renderer, inputs);
    expectNear(sun->getDirection(), {0, -1, 0}, 1e-5f);
    expectNear(sun->getEntity()->getTransform()->up(), {0, 0, -1}, 1e-5f);

    // A frame at the same hour leaves the light where it is, not freshly moved.
    Transform* transform = sun->getEntity()->getTransform();
    transform->getWorldMatrix();
    ASSERT_FALSE(transform->isDirty());
    PrepareFrameLighting(renderer, inputs);
    EXPECT_FALSE(transform->isDirty());
    expectNear(sun->getDirection(), {0, -1, 0}, 1e-5f);

    // With the cycle off the light keeps its rotation.
    renderer.environment().lighting().settings().dayNightCycle = false;
    renderer.environment().lighting().settings().timeOfDayHours = 18.0f;
    PrepareFrameLighting(renderer, inputs);
    expectNear(sun->getDirection(), {0, -1, 0}, 1e-5f);
    Light::s_MainLight = nullptr;
}

// The sun turns the light every frame, so a save writes the rotation the sun replaced: the one read from the
// document, or the last one something else gave it. With the cycle off the light keeps, and a save writes, the
// rotation it shows.
TEST(FrameLightingDayNight, ASaveKeepsTheRotationTheSunReplaced)
{
    const Math::Quaternion authored {-0.377312273f, 0.227874145f, 0.0963436365f, 0.892427444f};
    const Math::Quaternion turned = Math::Quaternion::FromAxisAngle({0, 1, 0}, 0.5f);
    auto savedRotation = [](Scene& scene) {
        const nlohmann::json document = nlohmann::json::parse(SceneSerializer::SerializeScene(&scene));
        const nlohmann::json& r = document["entities"][0]["components"]["Transform"]["rotation"];
        return Math::Quaternion(r[0].get<float>(), r[1].get<float>(), r[2].get<float>(), r[3].get<float>());
    };
    enum class Step { Frame, Turn, CycleOff };
    const struct {
        const char* name;
        std::vector<Step> steps;
        bool saysAuthored; // else the rotation turned to
        bool showsSun;
    } rows[] = {
        {"untouched", {Step::Frame}, true, true},
        {"two frames", {Step::Frame, Step::Frame}, true, true},
        {"turned, then a frame", {Step::Frame, Step::Turn, Step::Frame}, false, true},
        {"turned, no frame since", {Step::Frame, Step::Turn}, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Renderer renderer; // no device: only the CPU steps run
        SceneEnvironmentSettings& environment = renderer.environment().lighting().settings();
        environment.dayNightCycle = true;
        environment.timeOfDayHours = 14.0f;
        environment.sunAzimuthDegrees = 45.0f;
        Scene scene("Sun");
        scene.getSettings().environment = environment;
        Light* sun = addLight(scene, Light::Type::Directional, "Sun");
        Transform* transform = sun->getEntity()->getTransform();
        transform->setLocalRotation(authored);
        Light::s_MainLight = sun;
        FrameLightingInputs inputs;
        inputs.scene = &scene;
        for (const Step step : row.steps) {
            if (step == Step::Frame)
                PrepareFrameLighting(renderer, inputs);
            else
                transform->setLocalRotation(turned);
        }
        const Math::Quaternion shown = transform->getLocalRotation();
        EXPECT_EQ(savedRotation(scene), row.saysAuthored ? authored : turned);
        EXPECT_EQ(shown == authored || shown == turned, !row.showsSun);
        if (row.showsSun)
            expectNear(sun->getDirection(), -DayNightSunDirection(environment, 0.0f), 1e-5f);

        // With the cycle off the rotation shown is the rotation.
        environment.dayNightCycle = false;
        scene.getSettings().environment.dayNightCycle = false;
        PrepareFrameLighting(renderer, inputs);
        EXPECT_EQ(transform->getLocalRotation(), shown);
        EXPECT_EQ(savedRotation(scene), shown);
        Light::s_MainLight = nullptr;
    }
}

TEST(FrameLightingDayNight, ABakeLightsAlongTheDirectionTheFrameWillAimTheMainLight)
{
    Scene scene("Baked sun");
    Light* point = addLight(scene, Light::Type::Point, "Point");
    Light* main = addLight(scene, Light::Type::Directional, "Main");
    Light* other = addLight(scene, Light::Type::Directional, "Other");
    const Math::Quaternion tilt = Math::Quaternion::FromAxisAngle(Vector3::UnitX, -0.5f);
    for (Light* light : {point, main, other})
        light->getEntity()->getTransform()->setRotation(tilt);
    const Vector3 forward = tilt * Vector3(0, 0, -1);
    SceneEnvironmentSettings& environment = scene.getSettings().environment;
    environment.dayNightAnimate = true; // a bake takes the sun of the time of day
    environment.dayLengthSeconds = 60.0f;
    environment.sunAzimuthDegrees = 90.0f;
    environment.timeOfDayHours = 9.0f;
    Light::s_MainLight = nullptr;

    environment.dayNightCycle = false;
    for (Light* light : {point, main, other})
        expectNear(FrameLightDirection(*light), forward, 1e-5f);

    environment.dayNightCycle = true;
    const Vector3 away = -DayNightSunDirection(environment, 0.0f);
    expectNear(FrameLightDirection(*main), away, 1e-5f);
    expectNear(FrameLightDirection(*other), forward, 1e-5f);
    expectNear(FrameLightDirection(*point), forward, 1e-5f);
    EXPECT_EQ(Light::s_MainLight, nullptr) << "the main light is chosen without being recorded";
    // The frame's own main light wins, and the frame aims it the same way.
    Light::s_MainLight = other;
    expectNear(FrameLightDirection(*other), away, 1e-5f);
    expectNear(FrameLightDirection(*main), forward, 1e-5f);
    AimLightAtSun(*other, DayNightSunDirection(environment, 0.0f));
    expectNear(other->getDirection(), away, 1e-5f);
    Light::s_MainLight = nullptr;
}

TEST(FrameLightingUniforms, TheFrameBlockHoldsTheViewTheProjectionsAndTheirInverses)
{
    FrameLightingInputs inputs;
    inputs.view = Math::Matrix4x4::Translation({1, 2, 3});
    inputs.projectionNoJitter = Camera().getProjectionMatrix();
    inputs.projection = Math::Matrix4x4::Translation({0.01f, -0.02f, 0}) * inputs.projectionNoJitter;
    inputs.cameraPosition = {-1, -2, -3};
    inputs.time = 4.5f;
    inputs.previousCameraPosition = {7, 8, 9};
    inputs.previousTime = 4.0f;

    FrameUniformsGPU block = MakeFrameUniforms(inputs);
    auto at = [&](size_t offset) {
        return reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(&block) + offset);
    };
    auto matrixAt = [&](size_t offset) {
        Math::Matrix4x4 m;
        std::memcpy(m.m, at(offset), 64);
        return m;
    };
    expectNear(matrixAt(0), inputs.view, 0.0f);
    expectNear(matrixAt(64), inputs.projection, 0.0f);
    expectNear(matrixAt(128), inputs.projectionNoJitter, 0.0f);
    expectNear(matrixAt(192) * inputs.projectionNoJitter, Math::Matrix4x4(), 1e-4f);
    expectNear(matrixAt(256), inputs.projection * inputs.view, 1e-6f);
    expectNear(matrixAt(320), Math::Matrix4x4::Translation({-1, -2, -3}), 1e-6f);
    expectNear(matrixAt(384) * inputs.projection, Math::Matrix4x4(), 1e-4f);
    EXPECT_EQ(at(448)[0], -1.0f);
    EXPECT_EQ(at(460)[0], 4.5f);
    // Without a valid previous frame the current position and time stand in.
    EXPECT_EQ(at(464)[0], -1.0f);
    EXPECT_EQ(at(476)[0], 4.5f);
    inputs.previousValid = true;
    block = MakeFrameUniforms(inputs);
    EXPECT_EQ(at(464)[0], 7.0f);
    EXPECT_EQ(at(476)[0], 4.0f);
}

/// One renderer started on the machine's device for the whole suite (starting one is slow).
class FrameLightingGpuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        LogCapture log;
        s_renderer = std::make_unique<Renderer>();
        if (!s_renderer->initialize(nullptr))
            s_renderer.reset();
    }
    static void TearDownTestSuite()
    {
        if (s_renderer) {
            LogCapture log;
            s_renderer->shutdown();
            s_renderer.reset();
        }
    }
    void SetUp() override
    {
        if (!s_renderer)
            GTEST_SKIP() << "no renderer on this machine";
        renderer = s_renderer.get();
        renderer->environment().lighting().settings().dayNightCycle = false;
        camera = scene.createEntity("Camera")->addComponent<Camera>();
        inputs.scene = &scene;
        inputs.camera = camera;
        inputs.renderWidth = 320;
        inputs.renderHeight = 180;
        inputs.view = camera->getViewMatrix();
        inputs.projection = camera->getProjectionMatrix();
        inputs.projectionNoJitter = inputs.projection;
    }
    void TearDown() override { Light::s_MainLight = nullptr; }

    /// Runs the lighting step in a fresh command buffer and waits for it.
    FrameLightingResult run(uint32_t slot)
    {
        auto cmd = renderer->getCommandQueue()->commandBuffer();
        inputs.commandBuffer = cmd.get();
        inputs.frameSlot = slot;
        const FrameLightingResult result = PrepareFrameLighting(*renderer, inputs);
        cmd->commit();
        cmd->waitUntilCompleted();
        EXPECT_EQ(cmd->status(), GPU::CommandBufferStatus::Completed);
        return result;
    }

    GPU::Buffer* slotBuffer(uint32_t slot, FrameLightBuffers::Kind kind)
    {
        return renderer->getFrameLightBuffers().slotBuffer(slot, kind).get();
    }

    static std::unique_ptr<Renderer> s_renderer;
    Renderer* renderer = nullptr;
    Scene scene {"Frame"};
    Camera* camera = nullptr;
    FrameLightingInputs inputs;
};

std::unique_ptr<Renderer> FrameLightingGpuTest::s_renderer;

bool allZero(GPU::Buffer* buffer, size_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(buffer->contents());
    return std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; });
}

TEST_F(FrameLightingGpuTest, ALightFreeSceneBindsOneZeroRecordPerListAndBothClusterBlocks)
{
    using Kind = FrameLightBuffers::Kind;
    const FrameLightingResult result = run(2);
    EXPECT_EQ(result.lightCount, 0u);
    EXPECT_EQ(result.mainLight, nullptr);
    ASSERT_NE(slotBuffer(2, Kind::LightRecords), nullptr);
    EXPECT_GE(slotBuffer(2, Kind::LightRecords)->length(), 176u);
    EXPECT_TRUE(allZero(slotBuffer(2, Kind::LightRecords), 176));
    EXPECT_TRUE(allZero(slotBuffer(2, Kind::ShadowRecords), 112));
    EXPECT_TRUE(allZero(slotBuffer(2, Kind::BakedFogLightRecords), 176));
    EXPECT_EQ(*static_cast<uint32_t*>(slotBuffer(2, Kind::LightCount)->contents()), 0u);

    struct Case {
        Kind kind;
        uint32_t capacity;
    };
    for (const Case& c : {Case {Kind::ClusterParamsMain, 16}, Case {Kind::ClusterParamsBaked, 8}}) {
        ClusterParamsGPU block;
        ASSERT_GE(slotBuffer(2, c.kind)->length(), 176u);
        std::memcpy(&block, slotBuffer(2, c.kind)->contents(), sizeof(block));
        EXPECT_EQ(block.gridX, 16u);
        EXPECT_EQ(block.gridY, 9u);
        EXPECT_EQ(block.gridZ, 24u);
        EXPECT_EQ(block.lightCount, 0u);
        EXPECT_EQ(block.lightsPerCluster, c.capacity);
        EXPECT_EQ(block.viewportWidth, 320.0f);
        EXPECT_EQ(block.viewportHeight, 180.0f);
        EXPECT_EQ(block.nearPlane, camera->getNearClip());
        EXPECT_EQ(block.farPlane, camera->getFarClip());
        EXPECT_EQ(std::memcmp(block.projection, inputs.projection.m, 64), 0);
    }
    EXPECT_TRUE(result.mainClustersBuilt);
    EXPECT_FALSE(result.bakedClustersBuilt);
    EXPECT_NE(renderer->getFrameLightBuffers().clusterHeaders, nullptr);
    EXPECT_EQ(renderer->getFrameLightBuffers().bakedClusterHeaders, nullptr);

    const FrameUniformsGPU expected = MakeFrameUniforms(inputs);
    EXPECT_EQ(std::memcmp(renderer->getCameraUniformBuffer(2)->contents(), &expected, 480), 0);
}

// The viewport's summary reads the sun's cascades in use from the statistics; the lighting step counts them.
TEST_F(FrameLightingGpuTest, TheSunsCascadesInUseAreCounted)
{
    Light* sun = addLight(scene, Light::Type::Directional, "Sun");
    sun->getEntity()->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle({1, 0, 0}, -0.8f));
    sun->castsShadows = true;
    for (const uint8_t count : {uint8_t(1), uint8_t(2), uint8_t(4)}) {
        SCOPED_TRACE(int(count));
        sun->setCascadeCount(count);
        const FrameLightingResult result = run(0);
        EXPECT_EQ(result.shadowCascadeCount, count);
        EXPECT_EQ(result.shadowCascadeCount, renderer->getLightingSystem()->cascades().size());
    }
    sun->castsShadows = false;
    EXPECT_EQ(run(0).shadowCascadeCount, 0u);
}

TEST_F(FrameLightingGpuTest, EachSlotKeepsItsOwnLightRecordsAndCount)
{
    using Kind = FrameLightBuffers::Kind;
    Light* sun = addLight(scene, Light::Type::Directional, "Sun");
    for (int i = 0; i < 2; ++i)
        addLight(scene, Light::Type::Point, "Point", {float(i), 0, -4})->directLightBoxSize = {1, 1, 1};
    FrameLightingResult result = run(0);
    EXPECT_EQ(result.lightCount, 3u);
    EXPECT_EQ(result.mainLight, sun);
    EXPECT_TRUE(result.anyLightBox);

    scene.destroyEntity(sun->getEntity());
    Light::s_MainLight = nullptr;
    for (auto& entity : scene.getEntities()) {
        if (Light* light = entity->getComponent<Light>())
            light->directLightBoxSize = {};
    }
    result = run(1);
    EXPECT_EQ(result.lightCount, 2u);
    EXPECT_FALSE(result.anyLightBox);
    EXPECT_EQ(result.mainLight, nullptr);

    // The earlier frame's slot still holds its own count and records.
    EXPECT_EQ(*static_cast<uint32_t*>(slotBuffer(0, Kind::LightCount)->contents()), 3u);
    EXPECT_EQ(*static_cast<uint32_t*>(slotBuffer(1, Kind::LightCount)->contents()), 2u);
    EXPECT_NE(slotBuffer(0, Kind::LightCount), slotBuffer(1, Kind::LightCount));
    EXPECT_GE(slotBuffer(0, Kind::LightRecords)->length(), 3u * 176);
    const auto* records = static_cast<const LightGPUData*>(slotBuffer(1, Kind::LightRecords)->contents());
    EXPECT_EQ(std::memcmp(records, renderer->getLightingSystem()->lightData().data(), 2 * 176), 0);
}

TEST_F(FrameLightingGpuTest, BakedVolumetricClustersAreBuiltOnlyWithVolumetricFog)
{
    SceneStaticLightingSettings& baking = scene.getSettings().staticLighting;
    baking.enabled = true;
    baking.bakeDirectLighting = true;
    baking.lastBakeHash = "feed";
    Light* fog = addLight(scene, Light::Type::Point, "Fog", {0, 0, -3});
    fog->volumetric = true;
    fog->contributeToStaticBake = true;
    fog->mobility = 0;

    inputs.volumetricFog = false;
    FrameLightingResult result = run(0);
    EXPECT_EQ(result.bakedFogLightCount, 1u);
    EXPECT_FALSE(result.bakedClustersBuilt);
    EXPECT_EQ(renderer->getFrameLightBuffers().bakedClusterHeaders, nullptr);

    inputs.volumetricFog = true;
    result = run(0);
    EXPECT_TRUE(result.bakedClustersBuilt);
    EXPECT_EQ(renderer->getFrameLightBuffers().bakedClusterHeaders.get(),
        renderer->getBakedVolumetricClusterPass()->headerBuffer());
    const auto* headers
        = static_cast<const uint32_t*>(renderer->getFrameLightBuffers().bakedClusterHeaders->contents());
    uint32_t binned = 0;
    for (uint32_t cluster = 0; cluster < 3456; ++cluster)
        binned += headers[cluster * 4 + 1];
    EXPECT_GT(binned, 0u);
    ClusterParamsGPU block;
    std::memcpy(
        &block, slotBuffer(0, FrameLightBuffers::Kind::ClusterParamsBaked)->contents(), sizeof(block));
    EXPECT_EQ(block.lightCount, 1u);

    // A frame without baked-fog lights unbinds them again.
    scene.destroyEntity(fog->getEntity());
    result = run(0);
    EXPECT_FALSE(result.bakedClustersBuilt);
    EXPECT_EQ(renderer->getFrameLightBuffers().bakedClusterHeaders, nullptr);
}

} // namespace
