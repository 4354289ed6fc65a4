/*
 * Checks how a volume effect's settings and playback are written to a record and applied back to a
 * component. The fixture owns one scene with one effect; write turns that effect into a record,
 * and ApplyVolumeEffect takes a record in the other direction. Settings travel in every record,
 * while time, playing and finished appear only in the runtime save form. The remaining tests cover
 * clamping, reloading on a changed asset path, the linked light and the field table that exposes
 * the same settings.
 */
#include "Serialization/Records/VolumeEffectRecord.h"

#include "Support/AssetProjectFixture.h"
#include "Scene/Entity.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Scene.h"
#include "Serialization/Fields/RecordFieldsJson.h"
#include "Serialization/SceneSerializer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>

using namespace Solvarin;
using namespace Solvarin::SceneSerialization;
using json = nlohmann::json;
using Vec3 = Math::Vector3;

namespace {

// The members are initialized in the order they are declared, and each needs the one before it:
// the scene makes the entity, and the entity makes the effect.
class VolumeEffectRecordTest : public AssetProjectTest {
protected:
    // Returns the effect's record after a trip through text, so the tests compare the values a
    // document would hold. If the writer added no such member, the result would be null.
    json write(bool runtimeSaveState = false)
    {
        json components = json::object();
        WriteVolumeEffectRecord(*entity, components, runtimeSaveState);
        return json::parse(components.dump())["VolumeEffect"];
    }

    Scene scene {"Volumes"};
    Entity* entity = scene.createEntity("Smoke");
    VolumeEffect* effect = entity->addComponent<VolumeEffect>();
};

TEST_F(VolumeEffectRecordTest, RoundTripThroughTextAndMessagePack)
{
    // The values below lie inside the reader's limits, so no clamp changes them on the way back.
    // emissionTint goes above 1 on purpose, since it isn't held to the 0 to 1 range that
    // smokeColor is.
    effect->asset = asset("fx/fire.svol");
    effect->playOnStart = false;
    effect->looping = false;
    effect->previewInEditor = false;
    effect->playbackRate = 2.5f;
    effect->densityScale = 40.0f;
    effect->emissionStrength = 3.0f;
    effect->flameAbsorption = 0.5f;
    effect->smokeColor = {0.1f, 0.2f, 0.3f};
    effect->emissionTint = {2.0f, 1.5f, 0.5f};
    effect->temperatureScale = 3000.0f;
    effect->temperatureOffset = 100.0f;
    effect->anisotropy = -0.4f;
    effect->heatDistortion = 0.01f;
    effect->maxDistance = 150.0f;
    effect->lightIntensity = 250.0f;
    effect->linkedLight = "00000000000000ff";
    effect->raySteps = 64;
    effect->shadowSteps = 4;
    effect->setEnabled(false);

    const json record = write();
    EXPECT_EQ(record["asset"], "fx/fire.svol") << "absolute paths are stored relative to the asset root";
    EXPECT_EQ(record["enabled"], false);
    // Playback belongs to the runtime save form; a scene file that carried it would start the
    // effect in mid-play.
    for (const char* key : {"time", "playing", "finished"})
        EXPECT_FALSE(record.contains(key)) << key;

    // One check serves both encodings. Floats are compared exactly, so neither encoding may lose
    // precision, even for a value like 0.1f that has no exact binary form.
    const auto expectSame = [](const VolumeEffect& v) {
        EXPECT_EQ(v.asset, "fx/fire.svol");
        EXPECT_FALSE(v.playOnStart || v.looping || v.previewInEditor);
        EXPECT_EQ(v.playbackRate, 2.5f);
        EXPECT_EQ(v.densityScale, 40.0f);
        EXPECT_EQ(v.emissionStrength, 3.0f);
        EXPECT_EQ(v.flameAbsorption, 0.5f);
        EXPECT_EQ(v.smokeColor, Vec3(0.1f, 0.2f, 0.3f));
        EXPECT_EQ(v.emissionTint, Vec3(2.0f, 1.5f, 0.5f));
        EXPECT_EQ(v.temperatureScale, 3000.0f);
        EXPECT_EQ(v.temperatureOffset, 100.0f);
        EXPECT_EQ(v.anisotropy, -0.4f);
        EXPECT_EQ(v.heatDistortion, 0.01f);
        EXPECT_EQ(v.maxDistance, 150.0f);
        EXPECT_EQ(v.lightIntensity, 250.0f);
        EXPECT_EQ(v.linkedLight, "00000000000000ff");
        EXPECT_EQ(v.raySteps, 64u);
        EXPECT_EQ(v.shadowSteps, 4u);
        EXPECT_FALSE(v.isEnabled());
    };

    Scene fromText("Text");
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&fromText, SceneSerializer::SerializeScene(&scene)));
    expectSame(*fromText.findEntityByName("Smoke")->getComponent<VolumeEffect>());
    Scene fromBinary("Binary");
    ASSERT_TRUE(SceneSerializer::DeserializeSceneBinary(
        &fromBinary, SceneSerializer::SerializeCookedRuntimeSceneBinary(&scene, true), ""));
    expectSame(*fromBinary.findEntityByName("Smoke")->getComponent<VolumeEffect>());
}

TEST_F(VolumeEffectRecordTest, RuntimeSaveFormCarriesPlaybackAndRestoresIt)
{
    // A stopped, finished effect at 3.5 differs from what a plain start would give, so the checks
    // below can tell a restore from a rewind.
    effect->time = 3.5f;
    effect->playing = false;
    effect->finished = true;
    const json record = write(true);
    EXPECT_EQ(record["time"], 3.5);
    EXPECT_EQ(record["playing"], false);
    EXPECT_EQ(record["finished"], true);

    Entity* other = scene.createEntity("Restored");
    auto* restored = other->addComponent<VolumeEffect>();
    ApplyVolumeEffect(*restored, record);
    // The start has to come after the record is applied: the point is that it finds restored
    // playback and leaves it alone.
    restored->OnStart();
    EXPECT_EQ(restored->time, 3.5f) << "a restored effect is not rewound by its start";
    EXPECT_FALSE(restored->playing);
    EXPECT_TRUE(restored->finished);

    // A scene-file record sets no playback, so the start rewinds as authored.
    auto* authored = scene.createEntity("Authored")->addComponent<VolumeEffect>();
    // The leftover time of 2 must go back to 0, as the record has no playback keys. With
    // playOnStart false the effect then rests as finished instead of playing.
    authored->time = 2.0f;
    ApplyVolumeEffect(*authored, json {{"playOnStart", false}});
    authored->OnStart();
    EXPECT_EQ(authored->time, 0.0f);
    EXPECT_FALSE(authored->playing);
    EXPECT_TRUE(authored->finished);
}

TEST_F(VolumeEffectRecordTest, ReaderRules)
{
    struct Case {
        const char* name;
        json record;
        std::function<void(VolumeEffect&)> check;
    };
    const std::vector<Case> cases = {
        {"colour needs exactly three", {{"smokeColor", {0.5, 0.5}}, {"emissionTint", {1, 2, 3, 4}}},
            [](VolumeEffect& v) {
                // Two or four components don't make a colour. The whole value is ignored and the
                // component's defaults stay, without filling up or cutting off.
                EXPECT_EQ(v.smokeColor, Vec3(0.42f, 0.44f, 0.46f));
                EXPECT_EQ(v.emissionTint, Vec3(1, 1, 1));
            }},
        {"colour clamps", {{"smokeColor", {2, -1, 0.5}}},
            [](VolumeEffect& v) { EXPECT_EQ(v.smokeColor, Vec3(1, 0, 0.5f)); }},
        {"steps clamp", {{"raySteps", 1000}, {"shadowSteps", -3}},
            [](VolumeEffect& v) {
                EXPECT_EQ(v.raySteps, 256u);
                // The negative count must be clamped before it becomes unsigned, or -3 would wrap
                // to a huge number of steps.
                EXPECT_EQ(v.shadowSteps, 0u);
            }},
        {"few ray steps", {{"raySteps", 4}}, [](VolumeEffect& v) { EXPECT_EQ(v.raySteps, 16u); }},
        {"ranges", {{"anisotropy", 0.99}, {"maxDistance", 0}, {"playbackRate", 0}},
            [](VolumeEffect& v) {
                // Each value is pulled to the nearest limit: 0.99 to 0.85, a distance of 0 to 1,
                // and a rate of 0 to 0.01, so playback can't stand still through its rate.
                EXPECT_EQ(v.anisotropy, 0.85f);
                EXPECT_EQ(v.maxDistance, 1.0f);
                EXPECT_EQ(v.playbackRate, 0.01f);
            }},
        {"no playback keys leave playback alone", {{"densityScale", 20}},
            [](VolumeEffect& v) {
                EXPECT_EQ(v.time, 7.0f);
                EXPECT_TRUE(v.playing);
                EXPECT_EQ(v.densityScale, 20.0f);
            }},
        {"playing false stops at the current time", {{"playing", false}},
            [](VolumeEffect& v) {
                EXPECT_EQ(v.time, 7.0f);
                EXPECT_FALSE(v.playing);
                // Stopping through the record is not the same as reaching the end, so finished
                // stays false.
                EXPECT_FALSE(v.finished);
            }},
        {"negative time", {{"time", -5}}, [](VolumeEffect& v) { EXPECT_EQ(v.time, 0.0f); }},
        {"huge time", {{"time", 1e9}}, [](VolumeEffect& v) { EXPECT_EQ(v.time, 100000000.0f); }},
        {"absent enabled keeps the current state", json::object(),
            [](VolumeEffect& v) { EXPECT_FALSE(v.isEnabled()); }},
        {"relative asset kept", {{"asset", "fx/Smoke.svol"}},
            [](VolumeEffect& v) { EXPECT_EQ(v.asset, "fx/Smoke.svol"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* e = scene.createEntity(c.name);
        auto* v = e->addComponent<VolumeEffect>();
        // These starting values let a case see whether the reader left a field alone: 7 is not a
        // value the reader falls back to, and disabled is not what a new component would be
        // expected to report after an "enabled" default was applied.
        v->time = 7.0f;
        v->setEnabled(false);
        ApplyVolumeEffect(*v, json::parse(c.record.dump()));
        c.check(*v);
    }

    // Kinds are strict where ranges are lenient. The number 1 isn't taken for a bool, and a colour
    // of the right length with a string in it throws, although one of the wrong length is ignored.
    EXPECT_THROW(ApplyVolumeEffect(*effect, json(3)), json::type_error);
    EXPECT_THROW(ApplyVolumeEffect(*effect, json {{"looping", 1}}), json::type_error);
    EXPECT_THROW(ApplyVolumeEffect(*effect, json {{"smokeColor", {0, "g", 0}}}), json::type_error);
}

TEST_F(VolumeEffectRecordTest, OnlyAChangedAssetPathReloads)
{
    ApplyVolumeEffect(*effect, json {{"asset", asset("fx/Fire.svol")}});
    EXPECT_EQ(effect->asset, "fx/Fire.svol");
    EXPECT_EQ(effect->getCachedAssetPath(), "fx/Fire.svol");

    effect->asset = "fx/Other.svol"; // set behind the reader's back: not loaded
    // The reader compares the incoming path with the asset field, not with the path that was
    // loaded. Both are now fx/Other.svol, so the cached path stays at fx/Fire.svol.
    ApplyVolumeEffect(*effect, json {{"asset", "fx/Other.svol"}});
    EXPECT_EQ(effect->getCachedAssetPath(), "fx/Fire.svol") << "same path, no reload";
    ApplyVolumeEffect(*effect, json {{"asset", "fx/other.svol"}});
    EXPECT_EQ(effect->getCachedAssetPath(), "fx/other.svol") << "a change of case reloads";
}

TEST_F(VolumeEffectRecordTest, EnabledFalseIsAppliedLastAndRestoreDrivesTheLinkedLight)
{
    Entity* lamp = scene.createEntity("Lamp");
    auto* light = lamp->addComponent<Light>();
    // A value other than 0, so that the dark light expected below must come from the restore.
    light->intensity = 5.0f;
    const std::string link = "0X" + lamp->getUUIDString();
    // The time key makes this a playback restore, which drives the light. Disabling comes last so
    // that the restore still reaches the light, and the "0X" prefix must not hinder finding the
    // lamp.
    ApplyVolumeEffect(*effect, json {{"linkedLight", link}, {"time", 1.0}, {"enabled", false}});
    EXPECT_FALSE(effect->isEnabled());
    EXPECT_EQ(light->intensity, 0.0f) << "no volume is loaded, so the light is dark";
    EXPECT_EQ(effect->linkedLight, link);
}

// The field table holds the record's nineteen settings, so the editor reaches them without a second list.
TEST_F(VolumeEffectRecordTest, TheFieldTableListsTheRecordsSettings)
{
    effect->asset = "fx/Smoke.svol";
    const json fields = ComponentFieldTable::read(*entity, "VolumeEffect");
    json record = write();
    // The enabled state is part of the record but not of the field table, so it is removed before
    // the two are compared.
    record.erase("enabled");
    EXPECT_EQ(fields, record);
    std::string error;
    // A value above the limit is accepted and clamped, not refused: 13 is written, the call
    // succeeds, and 12 is stored.
    EXPECT_TRUE(ComponentFieldTable::write(*entity, "VolumeEffect", {{"shadowSteps", 13u}}, error)) << error;
    EXPECT_EQ(effect->shadowSteps, 12u);
}

} // namespace
