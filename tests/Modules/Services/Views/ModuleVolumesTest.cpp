/*
 * Calls the volume effect, playback and parameter services through their tables and compares the
 * return codes with what happened to a real VolumeEffect. The fixture writes a small volume file,
 * puts an effect using it on the owner entity and looks up the tables; the tests then pass the
 * owner's handle and read back through a service or straight from the component. A slot returns 1
 * when it accepts a call and 0 when it refuses, and the tests expect refusals to leave the effect
 * unchanged. Frame loads go to a manual pool and stay pending until a test drains it.
 */
#include "Assets/Volumes/VolumeAsset.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Support/NonFinite.h"
#include "Support/TempFolder.h"
#include "Support/VolumeEffectFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;

/// The owner of the slot frame carries a volume effect of a 6-frame asset.
class ModuleVolumesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VolumeTestFiles::Effect spec;
        spec.frames = 6;
        spec.resolution[0] = spec.resolution[1] = spec.resolution[2] = 8;
        // The file has to exist before getAsset is called below, since that is where the effect
        // opens the path.
        path = VolumeTestFiles::write(dir.path().string(), "fx.svol", spec);
        effect = owner.owner->addComponent<VolumeEffect>();
        effect->asset = path;
        auto asset = effect->getAsset();
        // A failed assertion leaves SetUp at once, so a null asset is never used on the next line,
        // and GoogleTest then skips the test body.
        ASSERT_TRUE(asset) << effect->getAssetError();
        // Set before any test requests frames, so that their loads wait in the manual pool and can
        // be counted.
        asset->usePool(&pool.pool);
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // failure the caller still gets a record, and the test goes on.
    SVVolumeParameters parametersOf()
    {
        SVVolumeParameters p {};
        EXPECT_EQ(parameters.getParameters(owner.handle, &p), 1);
        return p;
    }

    // Gives every value an acceptable setting, so that a test can spoil one field and know why the
    // call was refused.
    SVVolumeDescription description(const char* asset, uint32_t flags, uint64_t light = 0)
    {
        SVVolumeDescription d {};
        d.size = sizeof d;
        d.flags = flags;
        // Only the pointer is kept, so the text must outlive the description. The callers pass
        // string literals.
        d.asset = asset;
        d.lightEntity = light;
        d.playbackRate = 1.5f;
        d.densityScale = 3.0f;
        d.emissionStrength = 4.0f;
        d.flameAbsorption = 2.0f;
        d.smokeColor[0] = d.smokeColor[1] = d.smokeColor[2] = 0.5f;
        d.emissionTint[0] = d.emissionTint[1] = d.emissionTint[2] = 2.0f;
        d.temperatureScale = 1000.0f;
        d.temperatureOffset = 900.0f;
        d.anisotropy = 0.1f;
        d.heatDistortion = 0.01f;
        d.maxDistance = 50.0f;
        d.lightIntensity = 10.0f;
        d.raySteps = 64;
        d.shadowSteps = 4;
        return d;
    }

    // Declared first, so it is open before the owner builds its scene and closes only after that
    // scene is destroyed.
    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    TempFolder dir;
    std::string path;
    // Belongs to the owner entity and is not deleted here. Tests use it to see the component's
    // fields directly, past the services.
    VolumeEffect* effect = nullptr;
    VolumeTestFiles::ManualPool pool;
    // The tables are found by name and version while the fixture is being constructed, after the
    // scope and the owner and before SetUp runs.
    const SVVolumeEffectsService& effects
        = SlotFrame::service<SVVolumeEffectsService>("Solvarin.VolumeEffects", 1);
    const SVVolumePlaybackService& playback
        = SlotFrame::service<SVVolumePlaybackService>("Solvarin.VolumePlayback", 1);
    const SVVolumeParametersService& parameters
        = SlotFrame::service<SVVolumeParametersService>("Solvarin.VolumeParameters", 1);
};

TEST_F(ModuleVolumesTest, EverySlotKeepsTheSlotFrame)
{
    // A version the host does not offer yields null, not the nearest table.
    EXPECT_EQ(ModuleHost::queryService("Solvarin.VolumeEffects", 2), nullptr);
    // The output records are plain bytes so that they can be inspected whole, whichever struct a
    // slot writes into them.
    std::vector<uint8_t> state(sizeof(SVVolumeEffectState)), clip(sizeof(SVVolumeClipInfo)),
        params(sizeof(SVVolumeParameters));
    const SVVolumeParameters valid = parametersOf();
    const SVVolumeDescription describe = description("", 1 | 4);
    using Call = std::function<bool(uint64_t, uint64_t)>;
    using NullOut = std::function<bool(uint64_t)>;
    // Fills in the arguments that are the same for every slot. `out` is the buffer a reader writes
    // to, and `nullOut` repeats the call with a null record pointer.
    const auto slot
        = [](const char* name, Call call, std::vector<uint8_t>* out = nullptr, NullOut nullOut = {}) {
              return SlotFrame::Case {name, std::move(call), false, false, out, true, std::move(nullOut)};
          };
    // Each call receives the entity handle to use, so the same lambda can be run with good and bad
    // handles. The buffers are captured by reference and must live until the check below is done.
    const std::vector<SlotFrame::Case> cases = {
        slot("getState", [&](uint64_t o, uint64_t) {
            return effects.getState(o, reinterpret_cast<SVVolumeEffectState*>(state.data())) == 1;
        }, &state, [&](uint64_t o) { return effects.getState(o, nullptr) == 1; }),
        slot("setEmission", [&](uint64_t o, uint64_t) { return effects.setEmission(o, 5.0f, 1.0f) == 1; }),
        slot("setEnabled", [&](uint64_t o, uint64_t) { return effects.setEnabled(o, 1) == 1; }),
        slot("setTime", [&](uint64_t o, uint64_t) { return effects.setTime(o, 0.1f) == 1; }),
        slot("getClipInfo", [&](uint64_t o, uint64_t) {
            return playback.getClipInfo(o, reinterpret_cast<SVVolumeClipInfo*>(clip.data())) == 1;
        }, &clip, [&](uint64_t o) { return playback.getClipInfo(o, nullptr) == 1; }),
        slot("requestFrames", [&](uint64_t o, uint64_t) { return playback.requestFrames(o, 0, 1, 2) == 1; }),
        slot("play", [&](uint64_t o, uint64_t) { return playback.play(o, 0) == 1; }),
        slot("stop", [&](uint64_t o, uint64_t) { return playback.stop(o) == 1; }),
        slot("setDensity", [&](uint64_t o, uint64_t) { return playback.setDensity(o, 2.0f) == 1; }),
        slot(
            "getParameters",
            [&](uint64_t o, uint64_t) {
                return parameters.getParameters(o, reinterpret_cast<SVVolumeParameters*>(params.data())) == 1;
            },
            &params, [&](uint64_t o) { return parameters.getParameters(o, nullptr) == 1; }),
        slot(
            "setParameters", [&](uint64_t o, uint64_t) { return parameters.setParameters(o, &valid) == 1; },
            nullptr, [&](uint64_t o) { return parameters.setParameters(o, nullptr) == 1; }),
        // Last: it clears the asset the slots above need.
        slot("describe", [&](uint64_t o, uint64_t) { return playback.describe(o, &describe) == 1; }, nullptr,
            [&](uint64_t o) { return playback.describe(o, nullptr) == 1; }),
    };
    SlotFrame::check(cases, owner.world());

    // An entity without a volume effect: the readers leave zeros, nothing is added.
    const uint64_t bare = handleFor(owner.scene.createEntity("Bare"));
    // Filled with 0xAB so that zeros afterwards can only have been written by the refused call.
    std::vector<uint8_t> record(sizeof(SVVolumeEffectState), 0xAB);
    EXPECT_EQ(effects.getState(bare, reinterpret_cast<SVVolumeEffectState*>(record.data())), 0);
    EXPECT_TRUE(SlotFrame::zeroed(&record));
    EXPECT_EQ(playback.stop(bare), 0);
    EXPECT_EQ(ModuleHost::resolve(bare)->getComponent<VolumeEffect>(), nullptr);
}

// A record with one bad field must change nothing, not even the fields that were fine.
TEST_F(ModuleVolumesTest, ParametersAreAcceptedWholeOrRefused)
{
    const SVVolumeParameters base = parametersOf();
    // The size is part of the contract with the caller: a record that states 76 is refused below.
    EXPECT_EQ(base.size, 80u);
    EXPECT_EQ(base.raySteps, 256u);
    EXPECT_FLOAT_EQ(base.densityScale, 15.0f);
    struct Case {
        const char* name;
        std::function<void(SVVolumeParameters&)> edit;
        bool accepted;
    };
    // The refused cases break one rule each. Negative zero is accepted because it compares equal
    // to zero, unlike the -0.001 in the tint case.
    const Case cases[] = {
        {"size 76", [](SVVolumeParameters& p) { p.size = 76; }, false},
        {"reserved 1", [](SVVolumeParameters& p) { p.reserved = 1; }, false},
        {"raySteps 8", [](SVVolumeParameters& p) { p.raySteps = 8; }, false},
        {"shadowSteps 13", [](SVVolumeParameters& p) { p.shadowSteps = 13; }, false},
        {"anisotropy -0.9", [](SVVolumeParameters& p) { p.anisotropy = -0.9f; }, false},
        {"NaN maxDistance", [](SVVolumeParameters& p) { p.maxDistance = kNaN; }, false},
        {"negative tint", [](SVVolumeParameters& p) { p.emissionTint[1] = -0.001f; }, false},
        {"heat 0.05", [](SVVolumeParameters& p) { p.heatDistortion = 0.05f; }, false},
        {"density -0", [](SVVolumeParameters& p) { p.densityScale = -0.0f; }, true},
        {"all edges", [](SVVolumeParameters& p) {
             // Values exactly on a limit are allowed: 16 ray steps pass where 8 fail, and 12
             // shadow steps pass where 13 fail.
             p.raySteps = 16;
             p.shadowSteps = 12;
             p.anisotropy = 0.85f;
             p.maxDistance = 1.0f;
             p.lightIntensity = 100000.0f;
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVVolumeParameters p = base;
        // A valid value different from the base's 15. If a refused call had written its good
        // fields before finding the bad one, the 7 would show up in the comparison.
        p.densityScale = 7.0f;
        c.edit(p);
        ASSERT_EQ(parameters.setParameters(owner.handle, &p), c.accepted ? 1 : 0);
        const SVVolumeParameters now = parametersOf();
        // The bytes are compared, so an accepted record must come back exactly as given; for the
        // -0 density even the sign bit has to survive.
        if (c.accepted)
            EXPECT_EQ(std::memcmp(&now, &p, sizeof p), 0);
        else
            EXPECT_EQ(std::memcmp(&now, &base, sizeof base), 0) << "nothing changed";
        // Puts the starting values back for the next case, and shows that what getParameters
        // reports is accepted by setParameters.
        ASSERT_EQ(parameters.setParameters(owner.handle, &base), 1);
    }
    // A component edited out of range by other means is not reported.
    effect->raySteps = 8;
    // Writing 8 straight into the component went past the setter's check. The getter has to test
    // what it is about to report, return 0 and clear the record.
    std::vector<uint8_t> out(sizeof(SVVolumeParameters), 0xAB);
    EXPECT_EQ(parameters.getParameters(owner.handle, reinterpret_cast<SVVolumeParameters*>(out.data())), 0);
    EXPECT_TRUE(SlotFrame::zeroed(&out));
}

TEST_F(ModuleVolumesTest, PlaybackSlotsAndTheirRefusals)
{
    SVVolumeClipInfo info {};
    ASSERT_EQ(playback.getClipInfo(owner.handle, &info), 1);
    EXPECT_FLOAT_EQ(info.duration, 0.25f);
    EXPECT_EQ(info.frameCount, 6u);
    EXPECT_EQ(info.resolution[2], 8u);
    // SetUp gives only the frame count and resolution, so the bounds are those the test file
    // writer uses by default.
    EXPECT_FLOAT_EQ(info.boundsMax[1], 2.0f);

    // Valid indices run from 0 to 5. The bad 6 refuses the whole request, including the valid
    // frames 0 and 1.
    EXPECT_EQ(playback.requestFrames(owner.handle, 0, 1, 6), 0) << "an index equal to the frame count";
    EXPECT_EQ(playback.requestFrames(owner.handle, 3, 4, 5), 1);
    // Only frames 3, 4 and 5 are waiting. A count of 5 would mean that the refused call had queued
    // its two valid frames.
    EXPECT_EQ(effect->getAsset()->pendingFrames(), 3u);
    pool.drain();
    EXPECT_TRUE(effect->getAsset()->frame(5));

    // A time other than zero makes a rewind visible: the refused play must leave 0.1 alone, and
    // the accepted one sets it to 0.
    effect->time = 0.1f;
    // The second argument is a flag that takes 0 or 1; 2 is refused and not read as true.
    EXPECT_EQ(playback.play(owner.handle, 2), 0);
    EXPECT_FLOAT_EQ(effect->time, 0.1f);
    EXPECT_EQ(playback.play(owner.handle, 1), 1);
    EXPECT_EQ(effect->time, 0.0f);
    EXPECT_TRUE(effect->playing);

    EXPECT_EQ(effects.setTime(owner.handle, 200000000.0f), 0);
    EXPECT_EQ(effects.setTime(owner.handle, 0.2f), 1);
    // Negative zero equals zero and is a valid time, while -0.001 is refused.
    EXPECT_EQ(effects.setTime(owner.handle, -0.0f), 1);
    EXPECT_EQ(effect->time, 0.0f);
    EXPECT_EQ(effects.setTime(owner.handle, -0.001f), 0);
    EXPECT_EQ(effects.setEmission(owner.handle, 10001.0f, 1.0f), 0);
    // Each argument is checked on its own: here the first is fine and the second is NaN.
    EXPECT_EQ(effects.setEmission(owner.handle, 1.0f, kNaN), 0);
    EXPECT_EQ(playback.setDensity(owner.handle, -1.0f), 0);
    // The effect is still enabled when this is refused, so the check after it shows that the 2 did
    // not switch it off.
    EXPECT_EQ(effects.setEnabled(owner.handle, 2), 0);
    EXPECT_TRUE(effect->isEnabled());
    EXPECT_EQ(effects.setEnabled(owner.handle, 0), 1);
    EXPECT_FALSE(effect->isEnabled());

    // The effect was disabled just above, and stop still works on it. The state then reports the
    // clip as finished, although the last time set was 0, far from its end at 0.25.
    ASSERT_EQ(playback.stop(owner.handle), 1);
    SVVolumeEffectState state {};
    ASSERT_EQ(effects.getState(owner.handle, &state), 1);
    EXPECT_EQ(state.hasAsset, 1u);
    EXPECT_EQ(state.enabled, 0u);
    EXPECT_EQ(state.playing, 0u);
    EXPECT_EQ(state.finished, 1u);
    EXPECT_EQ(state.reserved, 0u);
}

// Describe sets up an effect from one record. The first half spoils one field per call and expects
// no change; the second half follows accepted calls, the light link and the creation of a missing
// effect.
TEST_F(ModuleVolumesTest, DescribeConfiguresOrRefusesWhole)
{
    Entity* lampA = owner.scene.createEntity("A");
    Entity* lampB = owner.scene.createEntity("B");
    Light* lightA = lampA->addComponent<Light>();
    lampB->addComponent<Light>();
    const uint64_t a = handleFor(lampA), b = handleFor(lampB);

    SVVolumeDescription d = description("", 3, a);
    d.flags = 16;
    EXPECT_EQ(playback.describe(owner.handle, &d), 0);
    // The record is built anew before each refusal, so that the fault of the previous one is not
    // carried along.
    d = description("fx/smoke.vdb", 3, a);
    EXPECT_EQ(playback.describe(owner.handle, &d), 0);
    d = description("", 3, a);
    d.anisotropy = -0.9f;
    EXPECT_EQ(playback.describe(owner.handle, &d), 0);
    d = description("", 3, a);
    d.size = 88;
    EXPECT_EQ(playback.describe(owner.handle, &d), 0);
    d = description("", 3, owner.foreign);
    EXPECT_EQ(playback.describe(owner.handle, &d), 0) << "a light of another scene";
    d = description("", 3, handleFor(owner.parent));
    EXPECT_EQ(playback.describe(owner.handle, &d), 0) << "an entity without a light";
    // Every refused record named another asset, empty or fx/smoke.vdb, so a partly applied one
    // would have replaced the path.
    EXPECT_EQ(effect->asset, path) << "refusals change nothing";

    // Marks the playback position, so that a describe that restarted the clip would be noticed.
    effect->time = 0.125f;
    d = description("", 3, a);
    ASSERT_EQ(playback.describe(owner.handle, &d), 1);
    // Flags 3 gives an enabled effect that plays on start, with looping and the editor preview
    // off.
    EXPECT_TRUE(effect->isEnabled());
    EXPECT_TRUE(effect->playOnStart);
    EXPECT_FALSE(effect->looping);
    EXPECT_FALSE(effect->previewInEditor);
    EXPECT_EQ(effect->asset, "");
    EXPECT_EQ(effect->raySteps, 64u);
    EXPECT_FLOAT_EQ(effect->temperatureOffset, 900.0f);
    EXPECT_FLOAT_EQ(effect->time, 0.125f) << "playback is not touched";
    // The request names the light by handle, but the component keeps the entity's UUID as text.
    EXPECT_EQ(effect->linkedLight, lampA->getUUID().toString());

    // Moving the link darkens the light left behind.
    lightA->intensity = 9.0f;
    // The light was just set to 9, so the 0 expected below can only come from moving the link.
    d = description("", 1, b);
    ASSERT_EQ(playback.describe(owner.handle, &d), 1);
    EXPECT_EQ(lightA->intensity, 0.0f);
    EXPECT_EQ(effect->linkedLight, lampB->getUUID().toString());

    // An entity without an effect gets one.
    Entity* fresh = owner.scene.createEntity("Fresh");
    // With no flags set the new component is added but stays disabled. This differs from the calls
    // on a bare entity in the first test, which add nothing.
    d = description("", 0);
    ASSERT_EQ(playback.describe(handleFor(fresh), &d), 1);
    ASSERT_NE(fresh->getComponent<VolumeEffect>(), nullptr);
    EXPECT_FALSE(fresh->getComponent<VolumeEffect>()->isEnabled());
}

} // namespace
