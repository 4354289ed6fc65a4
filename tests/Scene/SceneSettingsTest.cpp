/*
 * Follows scene settings from SceneSettings through applySettings to the two places they end up:
 * the renderer of the running Engine and the Light components of the scene. The tests change
 * settings, apply them and read back the renderer's values or the lights, covering clamping, sky
 * loading and its fallback, shadow quality, and the choice between the scene's and the project's
 * render profile. Engine and ProjectManager are process-wide, so the fixture starts and stops them
 * around each test.
 */
#include "Support/CookedSkyFile.h"
#include "Support/TempFolder.h"

#include "Assets/Project.h"
#include "Core/Log.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererQuality.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Support/Quietly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Solvarin;

namespace {

class SceneSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        quietly([] { Engine::getInstance().initialize(nullptr, true); });
        renderer = Engine::getInstance().getRenderer();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // renderer without checking it; TearDown still runs.
        ASSERT_NE(renderer, nullptr);
    }
    void TearDown() override
    {
        quietly([] {
            // A project left open would go on supplying its default render profile to the scenes
            // of later tests.
            ProjectManager::getInstance().closeProject();
            Engine::getInstance().shutdown();
        });
    }
    Light* addLight(const std::string& name, Light::Type type)
    {
        Light* light = scene.createEntity(name)->addComponent<Light>();
        light->type = type;
        return light;
    }

    // Belongs to the engine and is not valid after a shutdown. The scene below is a fixture
    // member, so it is built before SetUp starts the engine and destroyed after TearDown has
    // stopped it.
    Renderer* renderer = nullptr;
    Scene scene {"ModelCache"}; // quiet name
};

TEST_F(SceneSettingsTest, NewSceneHasTheDocumentedDefaults)
{
    const SceneSettings& s = scene.getSettings();
    EXPECT_EQ(s.environment.skyboxPath, "Builtin Sky");
    EXPECT_FLOAT_EQ(s.environment.timeOfDayHours, 14.0f);
    EXPECT_FLOAT_EQ(s.fog.density, 0.0045f);
    EXPECT_EQ(s.ambientDust.seed, 1337);
    EXPECT_EQ(s.postProcess.perObjectShadowMaxCasters, 8);
    EXPECT_EQ(s.quality.shadowResolution, 1024);
    EXPECT_EQ(s.staticLighting.outputDirectory, "Library/BakedLighting");
    EXPECT_FLOAT_EQ(s.staticLighting.probeBoundsMin.x, -5.0f);
}

TEST_F(SceneSettingsTest, EnvironmentValuesAreClampedOnTheWayIn)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Hours wrap around the day: -1 gives 23, 49 gives 49 - 48 = 1, and 24 gives 0. The other
    // fields are clamped: a day length of 0 rises to 1, debug mode 20 drops to 13 and -4 rises to
    // 0, and a negative intensity becomes 0. NaN takes the lowest allowed value in each field
    // tried.
    struct Case {
        float hours, expectHours, dayLength, expectDayLength;
        int debugMode, expectDebugMode;
        float ibl, expectIbl;
    } cases[] = {
        {-1.0f, 23.0f, 0.0f, 1.0f, 20, 13, -2.0f, 0.0f},
        {49.0f, 1.0f, 900.0f, 900.0f, -4, 0, nan, 0.0f},
        {24.0f, 0.0f, nan, 1.0f, 7, 7, 3.0f, 3.0f},
        {nan, 0.0f, 60.0f, 60.0f, 0, 0, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hours);
        SceneSettings& s = scene.getSettings();
        s.environment.timeOfDayHours = c.hours;
        s.environment.dayLengthSeconds = c.dayLength;
        s.postProcess.shadowDebugMode = c.debugMode;
        s.environment.iblIntensity = c.ibl;
        // The channels are treated one by one: NaN and -1 become 0, while the valid 0.5 passes
        // unchanged.
        s.environment.ambientColor = {nan, -1.0f, 0.5f};
        scene.applySettings();
        // Reads the renderer's settings, not the scene's, since those are the values that must be
        // in range.
        const SceneEnvironmentSettings& env = renderer->environment().lighting().settings();
        EXPECT_FLOAT_EQ(env.timeOfDayHours, c.expectHours);
        EXPECT_FLOAT_EQ(env.dayLengthSeconds, c.expectDayLength);
        EXPECT_EQ(renderer->environment().lighting().getShadowDebugMode(), c.expectDebugMode);
        EXPECT_FLOAT_EQ(env.iblIntensity, c.expectIbl);
        EXPECT_EQ(env.ambientColor.x, 0.0f);
        EXPECT_EQ(env.ambientColor.y, 0.0f);
        EXPECT_EQ(env.ambientColor.z, 0.5f);
    }
}

TEST_F(SceneSettingsTest, EnvironmentLoadsOnceAndFallsBackToTheBuiltInSky)
{
    TempFolder folder;
    // A cooked file of three one-texel cubes.
    const std::string cooked = folder / "sky.senv";
    writeOneTexelCookedSky(cooked);
    SceneEnvironmentSettings& env = scene.getSettings().environment;

    env.skyboxPath = folder / "sky.hdr"; // source missing, cooked file present
    env.cookedPath = cooked;
    quietly([&] {
        scene.applySettings();
        // Applied twice with nothing changed; the load count of 1 below shows that the second call
        // does not read the file again.
        scene.applySettings();
    });
    EXPECT_EQ(renderer->environment().lighting().getLoadCount(), 1u);
    EXPECT_TRUE(renderer->environment().lighting().hasIBL());
    // The source is reported as the path the scene asked for, even though the data came from the
    // cooked file.
    EXPECT_EQ(renderer->environment().lighting().getSource(), env.skyboxPath);
    EXPECT_TRUE(renderer->environment().lighting().isSkyboxInUse());

    env.skyboxPath = "Builtin Sky";
    env.cookedPath.clear();
    // Taken as a starting point, so the checks count only the resets caused from here on: one for
    // the two equal calls, and one more for the missing file.
    const uint64_t resets = renderer->environment().lighting().getResetCount();
    scene.applySettings();
    scene.applySettings();
    EXPECT_EQ(renderer->environment().lighting().getResetCount(), resets + 1);
    EXPECT_FALSE(renderer->environment().lighting().isSkyboxInUse());

    // This time there is no cooked file to stand in for the missing source, so the built-in sky is
    // used.
    env.skyboxPath = folder / "missing.hdr";
    quietly([&] { scene.applySettings(); });
    EXPECT_EQ(renderer->environment().lighting().getResetCount(), resets + 2);
    EXPECT_EQ(renderer->environment().lighting().getSource(), "Builtin Sky");

    // A grading table that cannot be read leaves the neutral table and forgets the path.
    scene.getSettings().postProcess.colorGradingLUT = "Assets/grade.png";
    quietly([&] { scene.applySettings(); });
    EXPECT_EQ(renderer->environment().getColorGradingLUT(), "");
    EXPECT_EQ(renderer->environment().getColorGradingLutTexture(), renderer->defaults().neutralLut());
}

TEST_F(SceneSettingsTest, LightsTakeShadowQualityResolutionAndCascades)
{
    Light* sun = addLight("Sun", Light::Type::Directional);
    Light* lamp = addLight("Lamp", Light::Type::Point);
    Light* custom = addLight("Custom", Light::Type::Directional);
    custom->useCustomShadowResolution = true;
    custom->shadowResolution = 512;
    // A value the quality levels do not produce, so any write to the point light's cascades would
    // show.
    lamp->cascadeCount = 9;
    // Cascades are quality + 2 up to a limit of 4, so 0, 1, 2 give 2, 3, 4 and level 3 stays at 4.
    // An out-of-range quality becomes 3 on either side: -1 does not go to the nearest level, 0.
    struct Case {
        int quality, expectQuality, expectCascades;
    } cases[] = {{0, 0, 2}, {1, 1, 3}, {2, 2, 4}, {7, 3, 4}, {-1, 3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        scene.getSettings().quality.shadowQuality = c.quality;
        scene.getSettings().quality.shadowResolution = 4096;
        scene.applySettings();
        EXPECT_EQ(sun->shadowQuality, c.expectQuality);
        EXPECT_EQ(sun->cascadeCount, c.expectCascades);
        EXPECT_EQ(sun->shadowResolution, 4096u);
        EXPECT_EQ(lamp->shadowQuality, c.expectQuality);
        // A point light takes the quality level but keeps its cascade count, which is set for
        // directional lights only.
        EXPECT_EQ(lamp->cascadeCount, 9);
        // The light's own resolution wins over the scene's 4096 because useCustomShadowResolution
        // is set.
        EXPECT_EQ(custom->shadowResolution, 512u);
    }
    EXPECT_EQ(renderer->quality().settings().shadowResolution, 4096);
}

TEST_F(SceneSettingsTest, ProjectRenderProfileWinsUnlessTheSceneOverrides)
{
    TempFolder folder;
    std::shared_ptr<Project> project;
    quietly([&] { project = ProjectManager::getInstance().createProject(folder.path().string(), "Lit"); });
    ASSERT_NE(project, nullptr);
    ProjectSettings::RenderProfile profile;
    profile.name = "Studio";
    profile.quality.shadowQuality = 1;
    profile.quality.shadowResolution = 777;
    project->settings.renderProfiles.push_back(profile);
    // The profile is chosen by name, so this text must match profile.name.
    project->settings.defaultRenderProfile = "Studio";

    Light* sun = addLight("Sun", Light::Type::Directional);
    scene.getSettings().quality.shadowQuality = 0;
    scene.getSettings().quality.shadowResolution = 256;
    // Switches the project file does not store stay the scene's own.
    scene.getSettings().quality.realtimeShadows = false;
    scene.getSettings().quality.upscaler = 2;
    scene.applySettings();
    // The profile's 1 and 777 replace the scene's 0 and 256, both on the light and in the
    // renderer.
    EXPECT_EQ(sun->shadowQuality, 1);
    EXPECT_EQ(sun->shadowResolution, 777u);
    EXPECT_EQ(renderer->quality().settings().shadowResolution, 777);
    EXPECT_FALSE(renderer->quality().settings().realtimeShadows);
    EXPECT_EQ(scene.resolveQualitySettings().upscaler, 2);

    // The project and its profile are unchanged; this flag alone hands the decision back to the
    // scene.
    scene.getSettings().quality.overrideProject = true;
    scene.applySettings();
    EXPECT_EQ(sun->shadowQuality, 0);
    EXPECT_EQ(sun->shadowResolution, 256u);

    scene.getSettings().quality.overrideProject = false;
    // No profile has this name, so the scene's own quality is used even without the override.
    project->settings.defaultRenderProfile = "Nowhere";
    scene.applySettings();
    EXPECT_EQ(sun->shadowResolution, 256u);
}

TEST_F(SceneSettingsTest, WithoutARendererOnlyTheLightsChange)
{
    // The renderer member is stale after this, so the rest of the test looks only at the light.
    // TearDown calls shutdown a second time.
    quietly([] { Engine::getInstance().shutdown(); });
    Light* sun = addLight("Sun", Light::Type::Directional);
    scene.getSettings().quality.shadowQuality = 1;
    scene.applySettings();
    // Quality 1 gives 1 + 2 = 3 cascades, just as with a renderer present.
    EXPECT_EQ(sun->cascadeCount, 3);
}

} // namespace
