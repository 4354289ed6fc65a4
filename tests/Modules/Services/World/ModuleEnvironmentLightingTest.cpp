/*
 * Checks the slots that change environment lighting, ambience mix, audio source levels and light
 * output, in strict and relaxed forms. The fixture installs a renderer as the scene's renderer
 * source, so environment writes can be compared with the renderer's live settings, and puts the
 * audio and light components on one target entity. Slots take an owner handle and, except for the
 * environment ones, a target handle; the tests then look at the component fields directly.
 * Refusals must leave the stored values as they were.
 */
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Environment/EnvironmentLighting.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Audio/AudioAmbienceZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneRendererSource.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;
using Solvarin::Testing::kInf;

// Kept at namespace scope so that the installed lambda can reach the renderer without a capture.
// It is null while no InstalledRenderer exists.
Renderer* s_lightingRenderer = nullptr;

// A renderer without GPU state stands for the engine's; the source installed before comes back after.
class InstalledRenderer {
public:
    // The old source is saved in the initializer list, before the body replaces it. The pointer is
    // set before the lambda is installed, so the new source never hands out null.
    InstalledRenderer()
        : m_previous(installedRendererSource())
    {
        s_lightingRenderer = &m_renderer;
        Scene::installRendererSource([] { return s_lightingRenderer; });
    }
    // The old source goes back first and the pointer is cleared next. The renderer member is
    // destroyed after this body, when the installed source no longer leads to it.
    ~InstalledRenderer()
    {
        Scene::installRendererSource(m_previous);
        s_lightingRenderer = nullptr;
    }
    // A copy would put the previous source back a second time when it is destroyed, so copying is
    // ruled out.
    InstalledRenderer(const InstalledRenderer&) = delete;
    InstalledRenderer& operator=(const InstalledRenderer&) = delete;

    // The live settings that the tests compare with what the slots wrote.
    EnvironmentLighting& lighting() { return m_renderer.environment().lighting(); }

private:
    Scene::RendererSource m_previous;
    Renderer m_renderer;
};

// The frame's owner, and a target beside it with a zone, its source and a light.
class ModuleEnvironmentLightingTest : public testing::Test {
protected:
    // With all three components on one entity, a single target handle serves the mix, level, pitch
    // and light slots.
    void SetUp() override
    {
        source = targetEntity->addComponent<AudioSource>();
        zone = targetEntity->addComponent<AudioAmbienceZone>();
        light = targetEntity->addComponent<Light>();
    }

    // Takes the owner's world but swaps its second handle for the target, since the component
    // slots need an entity that carries the zone, source and light.
    SlotFrame::World world()
    {
        SlotFrame::World w = owner.world();
        w.second = target;
        return w;
    }

    ModuleHost::ExecutionScope scope;
    // Member order matters here: the renderer source is installed before the owner and its scene
    // exist and removed after they are gone. The target entity then needs owner.scene, and its
    // handle needs the entity.
    InstalledRenderer renderer;
    SlotFrame::Owner owner;
    Entity* targetEntity = owner.scene.createEntity("Target");
    uint64_t target = handleFor(targetEntity);
    AudioSource* source = nullptr;
    AudioAmbienceZone* zone = nullptr;
    Light* light = nullptr;
    const SVEnvironmentLightingService& environment
        = SlotFrame::service<SVEnvironmentLightingService>("Solvarin.EnvironmentLighting", 1);
    const SVAmbienceMixService& ambience
        = SlotFrame::service<SVAmbienceMixService>("Solvarin.AmbienceMix", 1);
    const SVAudioSourceLevelsService& levels
        = SlotFrame::service<SVAudioSourceLevelsService>("Solvarin.AudioSourceLevels", 1);
    const SVLightOutputService& output = SlotFrame::service<SVLightOutputService>("Solvarin.LightOutput", 1);
};

// The relaxed slots resolve the owner without the writability tests: the frame's pending-destroy round
// (a module's own teardown) accepts them and refuses their strict twins.
TEST_F(ModuleEnvironmentLightingTest, StrictAndRelaxedSlotsKeepTheSlotFrame)
{
    std::vector<uint8_t> lightingOut(sizeof(SVEnvironmentLighting));
    const SVEnvironmentLighting values {0.5f, 1.0f, 1.0f};
    using Call = std::function<bool(uint64_t, uint64_t)>;
    using NullOut = std::function<bool(uint64_t)>;
    // Keeps the two flags next to the name and lets rows leave out the output buffer and the
    // null-pointer call. The parameter named target hides the fixture's handle inside this lambda.
    const auto slot = [](const char* name, bool relaxed, bool target, Call call,
                          std::vector<uint8_t>* out = nullptr, NullOut nullOut = {}) {
        return SlotFrame::Case {name, std::move(call), relaxed, target, out, true, std::move(nullOut)};
    };
    // For the environment writes the null-pointer call passes a null input struct, not an output,
    // so they name no buffer. The rows flagged relaxed are the ones whose slot names end in
    // Relaxed; pitch is called in its strict form alone.
    const std::vector<SlotFrame::Case> cases = {
        slot(
            "readEnvironmentLighting", false, false,
            [&](uint64_t o, uint64_t) {
                return environment.readEnvironmentLighting(
                           o, reinterpret_cast<SVEnvironmentLighting*>(lightingOut.data()))
                    == 1;
            },
            &lightingOut, [&](uint64_t o) { return environment.readEnvironmentLighting(o, nullptr) == 1; }),
        slot(
            "writeEnvironmentLighting", false, false,
            [&](uint64_t o, uint64_t) { return environment.writeEnvironmentLighting(o, &values) == 1; },
            nullptr, [&](uint64_t o) { return environment.writeEnvironmentLighting(o, nullptr) == 1; }),
        slot(
            "writeEnvironmentLightingRelaxed", true, false,
            [&](uint64_t o, uint64_t) {
                return environment.writeEnvironmentLightingRelaxed(o, &values) == 1;
            },
            nullptr,
            [&](uint64_t o) { return environment.writeEnvironmentLightingRelaxed(o, nullptr) == 1; }),
        slot("setAmbienceMix", false, true,
            [&](uint64_t o, uint64_t s) { return ambience.setAmbienceMix(o, s, 0.5f) == 1; }),
        slot("setAmbienceMixRelaxed", true, true,
            [&](uint64_t o, uint64_t s) { return ambience.setAmbienceMixRelaxed(o, s, 0.5f) == 1; }),
        slot("setSourceLevel", false, true,
            [&](uint64_t o, uint64_t s) { return levels.setSourceLevel(o, s, 0.5f) == 1; }),
        slot("setSourcePitch", false, true,
            [&](uint64_t o, uint64_t s) { return levels.setSourcePitch(o, s, 1.5f) == 1; }),
        slot("setSourceLevelRelaxed", true, true,
            [&](uint64_t o, uint64_t s) { return levels.setSourceLevelRelaxed(o, s, 0.5f) == 1; }),
        slot("setLightOutput", false, true,
            [&](uint64_t o, uint64_t s) { return output.setLightOutput(o, s, 1, 2.0f) == 1; }),
        slot("setLightOutputRelaxed", true, true,
            [&](uint64_t o, uint64_t s) { return output.setLightOutputRelaxed(o, s, 1, 2.0f) == 1; }),
    };
    SlotFrame::check(cases, world());
}

TEST_F(ModuleEnvironmentLightingTest, EditorOnlyTargetsAreRefusedStrictAndRelaxed)
{
    targetEntity->setEditorOnly(true);
    // The stored 0.25 differs from the 1.0 that the slots try to write, so a refused call that
    // still stored something would show in the final checks.
    source->volume = 0.25f;
    zone->volumeScale = 0.25f;
    light->intensity = 0.25f;
    for (const bool relaxed : {false, true}) {
        SCOPED_TRACE(relaxed ? "relaxed" : "strict");
        EXPECT_EQ(
            (relaxed ? ambience.setAmbienceMixRelaxed : ambience.setAmbienceMix)(owner.handle, target, 1.0f),
            0);
        EXPECT_EQ(
            (relaxed ? levels.setSourceLevelRelaxed : levels.setSourceLevel)(owner.handle, target, 1.0f), 0);
        EXPECT_EQ(
            (relaxed ? output.setLightOutputRelaxed : output.setLightOutput)(owner.handle, target, 1, 1.0f),
            0);
    }
    // Pitch has no relaxed call here, so it stands outside the loop. The test never sets it, so
    // 1.0 below is the component's own starting value.
    EXPECT_EQ(levels.setSourcePitch(owner.handle, target, 2.0f), 0);
    EXPECT_EQ(source->volume, 0.25f);
    EXPECT_EQ(source->pitch, 1.0f);
    EXPECT_EQ(zone->volumeScale, 0.25f);
    EXPECT_EQ(light->intensity, 0.25f);
}

TEST_F(ModuleEnvironmentLightingTest, EnvironmentValuesAreCheckedWholeAndStoredWithPositiveZeros)
{
    struct Case {
        const char* name;
        SVEnvironmentLighting values;
        bool accepted;
    };
    // Exposure may be negative, while the IBL and sky intensities must be at least zero, and all
    // three must be finite. Negative zero passes the range test but has to be stored as positive
    // zero.
    const std::vector<Case> cases = {
        {"exposure -3", {-3.0f, 1.0f, 1.0f}, true},
        {"sky -1", {0.0f, 1.0f, -1.0f}, false},
        {"IBL -1", {0.0f, -1.0f, 1.0f}, false},
        {"IBL -0", {0.0f, -0.0f, 2.0f}, true},
        {"sky -0", {0.0f, 2.0f, -0.0f}, true},
        {"exposure NaN", {kNaN, 1.0f, 1.0f}, false},
        {"exposure infinite", {kInf, 1.0f, 1.0f}, false},
        {"IBL NaN", {0.0f, kNaN, 1.0f}, false},
        {"sky infinite", {0.0f, 1.0f, kInf}, false},
    };
    for (const bool relaxed : {false, true}) {
        const auto write
            = relaxed ? environment.writeEnvironmentLightingRelaxed : environment.writeEnvironmentLighting;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (relaxed ? " relaxed" : " strict"));
            const SVEnvironmentLighting before {1.25f, 0.75f, 0.5f};
            // Restores a known state before every row. For "sky -1" the exposure must then read
            // back as 1.25 and not 0, which shows that one bad field keeps the valid ones from
            // being stored too.
            ASSERT_EQ(write(owner.handle, &before), 1);
            EXPECT_EQ(write(owner.handle, &c.values), c.accepted ? 1 : 0);
            SVEnvironmentLighting read {};
            ASSERT_EQ(environment.readEnvironmentLighting(owner.handle, &read), 1);
            const SVEnvironmentLighting& expected = c.accepted ? c.values : before;
            EXPECT_EQ(read.exposure, expected.exposure);
            EXPECT_EQ(read.iblIntensity, expected.iblIntensity);
            EXPECT_EQ(read.skyIntensity, expected.skyIntensity);
            // The comparisons above treat -0 and 0 as equal, so the sign bit needs its own check.
            EXPECT_FALSE(std::signbit(read.iblIntensity));
            EXPECT_FALSE(std::signbit(read.skyIntensity));
        }
    }
    // The values are the renderer's live state.
    const SVEnvironmentLighting values {2.0f, 3.0f, 4.0f};
    ASSERT_EQ(environment.writeEnvironmentLighting(owner.handle, &values), 1);
    EXPECT_EQ(renderer.lighting().settings().exposureEV, 2.0f);
    EXPECT_EQ(renderer.lighting().settings().iblIntensity, 3.0f);
    EXPECT_EQ(renderer.lighting().settings().skyIntensity, 4.0f);
}

TEST_F(ModuleEnvironmentLightingTest, TheNextLightMixOfAnySceneReplacesTheLiveValues)
{
    const SVEnvironmentLighting values {2.0f, 3.0f, 4.0f};
    ASSERT_EQ(environment.writeEnvironmentLighting(owner.handle, &values), 1);
    const auto& facilities = SlotFrame::service<SVWorldFacilitiesService>("Solvarin.WorldFacilities", 1);
    SVSceneLightMix mix {};
    // The mix is read first so that the write below changes the IBL intensity alone and hands the
    // other fields back as they were.
    ASSERT_EQ(facilities.readLightMix(owner.handle, &mix), 1);
    mix.iblIntensity = 0.5f;
    ASSERT_EQ(facilities.writeLightMix(owner.handle, &mix), 1);
    EXPECT_EQ(renderer.lighting().settings().iblIntensity, 0.5f);
    // The direct write had set the live exposure to 2, but it never entered the scene's settings.
    // Writing the mix applies those settings, so the scene's own exposure returns along with the
    // new IBL intensity of 0.5.
    EXPECT_EQ(renderer.lighting().settings().exposureEV, owner.scene.getSettings().environment.exposureEV);
}

TEST_F(ModuleEnvironmentLightingTest, WithoutARendererTheEnvironmentSlotsRefuse)
{
    // Saved so that the fixture's renderer can be put back at the end of the test.
    const Scene::RendererSource installed = installedRendererSource();
    Scene::installRendererSource(nullptr);
    // Starts at nonzero values, so the 0 expected below shows that a refused read clears its
    // output.
    SVEnvironmentLighting read {1.0f, 1.0f, 1.0f};
    const SVEnvironmentLighting values {0.0f, 1.0f, 1.0f};
    EXPECT_EQ(environment.readEnvironmentLighting(owner.handle, &read), 0);
    EXPECT_EQ(read.exposure, 0.0f);
    EXPECT_EQ(environment.writeEnvironmentLighting(owner.handle, &values), 0);
    EXPECT_EQ(environment.writeEnvironmentLightingRelaxed(owner.handle, &values), 0);
    Scene::installRendererSource(installed);
}

TEST_F(ModuleEnvironmentLightingTest, LevelsKeepTheirRanges)
{
    // The call is stored and runs inside the loop, after the fields have been reset. An accepted
    // row must supply stored, because the loop invokes it and an empty std::function would throw.
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        bool accepted;
        std::function<bool()> stored = {};
    };
    const uint64_t o = owner.handle;
    // Strict and relaxed slots are mixed across the rows because both keep the same ranges. Limits
    // are tried from both sides where there is one: pitch 0.01 passes and 0.005 does not, and a
    // mix of 1 passes but 1.5 does not.
    const std::vector<Case> cases = {
        {"mix 1", [&] { return ambience.setAmbienceMix(o, target, 1.0f); }, true,
            [&] { return zone->volumeScale == 1.0f; }},
        {"mix 0", [&] { return ambience.setAmbienceMixRelaxed(o, target, 0.0f); }, true,
            [&] { return zone->volumeScale == 0.0f; }},
        {"mix 1.5", [&] { return ambience.setAmbienceMix(o, target, 1.5f); }, false},
        {"mix -0.1", [&] { return ambience.setAmbienceMixRelaxed(o, target, -0.1f); }, false},
        {"mix NaN", [&] { return ambience.setAmbienceMix(o, target, kNaN); }, false},
        {"level 12 (no upper bound)", [&] { return levels.setSourceLevel(o, target, 12.0f); }, true,
            [&] { return source->volume == 12.0f; }},
        {"level -0", [&] { return levels.setSourceLevelRelaxed(o, target, -0.0f); }, true,
            [&] { return source->volume == 0.0f && !std::signbit(source->volume); }},
        {"level -1", [&] { return levels.setSourceLevel(o, target, -1.0f); }, false},
        {"level infinite", [&] { return levels.setSourceLevelRelaxed(o, target, kInf); }, false},
        {"pitch 0.01", [&] { return levels.setSourcePitch(o, target, 0.01f); }, true,
            [&] { return source->pitch == 0.01f; }},
        {"pitch 0.005", [&] { return levels.setSourcePitch(o, target, 0.005f); }, false},
        {"pitch NaN", [&] { return levels.setSourcePitch(o, target, kNaN); }, false},
        {"light enabled 2", [&] { return output.setLightOutput(o, target, 2, 1.0f); }, false},
        {"light enabled -1", [&] { return output.setLightOutputRelaxed(o, target, -1, 1.0f); }, false},
        {"light intensity -1", [&] { return output.setLightOutput(o, target, 1, -1.0f); }, false},
        {"light intensity NaN", [&] { return output.setLightOutput(o, target, 1, kNaN); }, false},
        {"light intensity -0", [&] { return output.setLightOutputRelaxed(o, target, 1, -0.0f); }, true,
            [&] {
                // Equality alone would accept -0, so the sign is tested as well. The enabled
                // argument takes 0 or 1, which is why the rows with 2 and -1 are refused despite a
                // valid intensity.
                return light->intensity == 0.0f && !std::signbit(light->intensity) && light->isEnabled();
            }},
        {"light off", [&] { return output.setLightOutput(o, target, 0, 3.0f); }, true,
            [&] { return light->intensity == 3.0f && !light->isEnabled(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 0.5 is in range for every field and differs from each value an accepted row stores, so
        // both a missing write and an unwanted one are noticed.
        zone->volumeScale = 0.5f;
        source->volume = 0.5f;
        source->pitch = 0.5f;
        light->intensity = 0.5f;
        light->setEnabled(true);
        ASSERT_EQ(c.call(), c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_TRUE(c.stored());
            // An accepted row may change its own field, so the checks for untouched values below
            // are meant for refused rows. They cover all the fields, not just the one the row
            // aimed at.
            continue;
        }
        EXPECT_EQ(zone->volumeScale, 0.5f);
        EXPECT_EQ(source->volume, 0.5f);
        EXPECT_EQ(source->pitch, 0.5f);
        EXPECT_EQ(light->intensity, 0.5f);
        EXPECT_TRUE(light->isEnabled());
    }
}

TEST_F(ModuleEnvironmentLightingTest, AZoneAtMixZeroSilencesItsSourceAtItsNextUpdate)
{
    zone->weight = 1.0f;
    source->volume = 0.8f;
    // The slot changes the zone's scale and not the source, so the volume is still 0.8 right after
    // the call. The zone's next update carries the zero over to the source.
    ASSERT_EQ(ambience.setAmbienceMix(owner.handle, target, 0.0f), 1);
    EXPECT_EQ(source->volume, 0.8f);
    zone->OnUpdate(0.1f);
    EXPECT_EQ(source->volume, 0.0f);
}

TEST_F(ModuleEnvironmentLightingTest, LightOutputSwitchesADisabledLightOnAndThenOnlyRewritesTheIntensity)
{
    light->setEnabled(false);
    // The version is a static counter on Component, so the test compares it with earlier readings
    // and assumes no particular number.
    const uint64_t before = Component::frameStateVersion();
    ASSERT_EQ(output.setLightOutput(owner.handle, target, 1, 2.0f), 1);
    EXPECT_TRUE(light->isEnabled());
    EXPECT_EQ(light->intensity, 2.0f);
    const uint64_t switched = Component::frameStateVersion();
    // Switching the light on has to advance the version, which is the difference from the second
    // call below.
    EXPECT_GT(switched, before);
    // Changed behind the slot's back, so that the second call has a real value to put back, from 5
    // to 2.
    light->intensity = 5.0f;
    ASSERT_EQ(output.setLightOutput(owner.handle, target, 1, 2.0f), 1);
    EXPECT_EQ(light->intensity, 2.0f);
    // The light was already enabled, so the repeated call rewrites the intensity without advancing
    // the version. Calling the slot again and again with the light on therefore costs no version
    // change.
    EXPECT_EQ(Component::frameStateVersion(), switched);
}

} // namespace
