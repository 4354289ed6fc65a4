/*
 * Exercises the playback, light linking, bounds and asset loading of a volume effect against small
 * volume files written to a temporary folder. The fixture loads a looping 48-frame file and hands
 * its decoding to a pool that works only when drained, so each test decides when frames become
 * resident. The clock tests alternate between advancing the effect and draining that pool. A
 * separate test sets the root of the shared asset database and checks which paths may be read.
 */
#include "Scene/Components/Effects/VolumeEffect.h"

#include "Assets/AssetDatabase.h"
#include "Assets/Volumes/VolumeAsset.h"
#include "Core/Math/Quaternion.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializer.h"
#include "Support/CapturedLog.h"
#include "Support/TempFolder.h"
#include "Support/VolumeEffectFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

using namespace Solvarin;

namespace {

// A 48-frame effect at 24 fps (2 s) whose frame k emits k / 47; its decoding runs when a test drains the pool.
class VolumeEffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VolumeTestFiles::Effect spec;
        spec.frames = 48;
        spec.resolution[0] = spec.resolution[1] = spec.resolution[2] = 8;
        // A distinct emission for each frame lets a test tell from the light alone which frames
        // were blended.
        spec.emission = [](uint32_t k) { return static_cast<float>(k) / 47.0f; };
        path = VolumeTestFiles::write(dir.path().string(), "fx.svol", spec);
        entity = scene.createEntity("Fire");
        effect = entity->addComponent<VolumeEffect>();
        effect->asset = path;
        asset = effect->getAsset();
        ASSERT_TRUE(asset) << effect->getAssetError();
        // From here on decoding waits for drain, which makes the moment a frame arrives
        // repeatable.
        asset->usePool(&pool.pool);
    }

    TempFolder dir;
    std::string path;
    Scene scene {"Volumes"};
    Entity* entity = nullptr;
    VolumeEffect* effect = nullptr;
    std::shared_ptr<VolumeAsset> asset;
    VolumeTestFiles::ManualPool pool;
};

TEST_F(VolumeEffectTest, SamplingLoopsOrHoldsTheLastFrame)
{
    // 48 frames / 24 fps = 2 s.
    EXPECT_FLOAT_EQ(VolumeEffect::duration(*asset), 2.0f);
    struct Case {
        bool looping;
        float time;
        uint32_t current, next, after;
        float blend;
    };
    // Time x 24 gives the frame position. Looping, 2.25 s wraps to 0.25 s, which is frame 6, and
    // 1.99 s gives 47.76, so frame 47 blends 0.76 towards frame 0. Played once, the same 47.76
    // holds frame 47 with no blend, and 1.9375 s gives 46.5, halfway from 46 to 47.
    const Case cases[] = {
        {true, 2.25f, 6, 7, 8, 0.0f},
        {true, 1.99f, 47, 0, 1, 0.76f},
        {true, 1.0f, 24, 25, 26, 0.0f},
        {false, 1.99f, 47, 47, 47, 0.0f},
        {false, 5.0f, 47, 47, 47, 0.0f},
        {false, 1.9375f, 46, 47, 47, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.time) + (c.looping ? " looping" : " once"));
        effect->looping = c.looping;
        effect->time = c.time;
        const VolumeFrameSample s = effect->sample(*asset);
        EXPECT_EQ(s.current, c.current);
        EXPECT_EQ(s.next, c.next);
        EXPECT_EQ(s.after, c.after);
        EXPECT_NEAR(s.blend, c.blend, 0.01f);
    }
}

TEST_F(VolumeEffectTest, ClockWaitsForItsFrameThenRunsOutOnce)
{
    effect->looping = false;
    effect->advance(0.5f);
    EXPECT_EQ(effect->time, 0.0f) << "frame 0 is not resident yet";
    EXPECT_TRUE(effect->isAwaitingFrame());
    pool.drain();
    // Only frame 0 is requested here, yet the clock runs on: it waits at the start, not at each
    // later frame. Four steps of 0.5 s reach the 2 s end exactly.
    for (int i = 0; i < 4; ++i) {
        asset->requestFrames({0});
        pool.drain();
        effect->advance(0.5f);
    }
    EXPECT_FLOAT_EQ(effect->time, 2.0f);
    EXPECT_FALSE(effect->playing);
    EXPECT_TRUE(effect->finished);

    // Without the restart argument a finished effect stays stopped; with it, time returns to 0 and
    // playing resumes.
    effect->play(false);
    EXPECT_FALSE(effect->playing) << "a finished effect needs a restart";
    effect->play(true);
    EXPECT_TRUE(effect->playing);
    EXPECT_EQ(effect->time, 0.0f);

    // Right after a seek the clock stands until frame 24 is resident.
    effect->seek(1.0f);
    // Requesting and draining frame 0 leaves frame 24 undecoded, so the three steps that follow
    // must not move the clock.
    asset->requestFrames({0});
    pool.drain();
    for (int i = 0; i < 3; ++i)
        effect->advance(0.25f);
    EXPECT_FLOAT_EQ(effect->time, 1.0f);
    pool.drain();
    // The 0.75 s spent waiting is dropped, not caught up: one step moves the clock from 1.0 to
    // 1.25.
    effect->advance(0.25f);
    EXPECT_FLOAT_EQ(effect->time, 1.25f);

    // Steps that are zero, negative, NaN or infinite must leave the time alone; a single NaN added
    // to it would stay there for good.
    for (float dt : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        effect->advance(dt);
        EXPECT_FLOAT_EQ(effect->time, 1.25f) << dt;
    }
}

TEST_F(VolumeEffectTest, EditorPhasePreviewsOnlyWhenAsked)
{
    // A zero step moves no time. Draining after it gets the first frame ready, so a clock that
    // stands still below does so because of the switches and not because of a missing frame.
    effect->advance(0.0f);
    pool.drain();
    effect->previewInEditor = false;
    scene.OnEditorUpdate(0.5f);
    EXPECT_EQ(effect->time, 0.0f);
    effect->previewInEditor = true;
    scene.OnEditorUpdate(0.5f);
    EXPECT_FLOAT_EQ(effect->time, 0.5f);
    // Preview is still on here, so it is the disabled component alone that stops the update.
    effect->setEnabled(false);
    scene.OnEditorUpdate(0.5f);
    EXPECT_FLOAT_EQ(effect->time, 0.5f);
}

TEST_F(VolumeEffectTest, LoopingWrapsAtTheDuration)
{
    effect->advance(0.0f);
    pool.drain();
    effect->advance(0.0f);
    EXPECT_FALSE(effect->isAwaitingFrame());
    // Written directly, since seek would hold the clock until the new frame is resident. 1.9 + 0.2
    // = 2.1 s, which wraps to 0.1 s.
    effect->time = 1.9f;
    effect->advance(0.2f);
    EXPECT_NEAR(effect->time, 0.1f, 1e-4f);
    EXPECT_TRUE(effect->playing);
    EXPECT_FALSE(effect->finished);
}

TEST_F(VolumeEffectTest, SanitizeClampsAndReplacesNonFiniteValues)
{
    // The steps are pulled into range: 8 rises to 16, 20 falls to 12, and further down 1000 falls
    // to 256. Non-finite values have no nearest bound to use, so they are replaced by fixed finite
    // ones.
    effect->raySteps = 8;
    effect->shadowSteps = 20;
    effect->anisotropy = -1.0f;
    effect->smokeColor.y = std::numeric_limits<float>::quiet_NaN();
    effect->maxDistance = std::numeric_limits<float>::infinity();
    effect->sanitize();
    EXPECT_EQ(effect->raySteps, 16u);
    EXPECT_EQ(effect->shadowSteps, 12u);
    EXPECT_FLOAT_EQ(effect->anisotropy, -0.85f);
    EXPECT_FLOAT_EQ(effect->smokeColor.y, 0.42f);
    EXPECT_FLOAT_EQ(effect->maxDistance, 70.0f);
    effect->raySteps = 1000;
    effect->sanitize();
    EXPECT_EQ(effect->raySteps, 256u);
}

TEST_F(VolumeEffectTest, LinkedLightFollowsEmissionAndDropsToZero)
{
    Entity* lamp = scene.createEntity("Lamp");
    Light* light = lamp->addComponent<Light>();
    light->intensity = 5.0f;
    std::string upper = lamp->getUUID().toString();
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The link is accepted both as the UUID's own text and as upper-case digits behind a 0x
    // prefix.
    for (const std::string& link : {lamp->getUUID().toString(), "0x" + upper}) {
        SCOPED_TRACE(link);
        effect->linkedLight = link;
        // Frame k emits k / 47, so a factor of 47 makes the light's intensity equal the frame
        // position.
        effect->lightIntensity = 47.0f;
        // 12.5 / 47 x 47 = 12.5. The seek sets the light at once, with no advance or drain in
        // between.
        effect->seek(12.5f / 24.0f); // halfway from frame 12 to 13
        EXPECT_NEAR(light->intensity, 12.5f, 1e-3f);
        effect->stop();
        EXPECT_EQ(light->intensity, 0.0f);
        effect->play(true);
    }
    // 0.5 s is frame 12, so the light now shows about 12 while its own intensity is still 5. The
    // save below must write the 5.
    effect->seek(0.5f);
    EXPECT_GT(light->intensity, 0.0f);
    // The scene file keeps the light's own intensity, whatever frame the effect is on.
    const fs::path saved = dir / "held.sscene";
    ASSERT_TRUE(SceneSerializer::SaveScene(&scene, saved.string()));
    int lamps = 0;
    const nlohmann::json document = nlohmann::json::parse(std::ifstream(saved));
    for (const nlohmann::json& entity : document.at("entities"))
        if (entity.at("name") == "Lamp") {
            ++lamps;
            EXPECT_EQ(entity.at("components").at("Light").at("intensity"), 5.0);
        }
    // Proves that the loop found the lamp; without the count, a file lacking it would pass
    // unnoticed.
    EXPECT_EQ(lamps, 1);
    effect->OnDisable();
    EXPECT_EQ(light->intensity, 0.0f);

    // A missing asset keeps its message and darkens the light.
    effect->asset = dir / "missing.svol";
    EXPECT_FALSE(effect->getAsset());
    EXPECT_FALSE(effect->getAssetError().empty());
    // A fresh nonzero value, so the zero below can only have been written by updateLight.
    light->intensity = 3.0f;
    effect->updateLight();
    EXPECT_EQ(light->intensity, 0.0f);
}

TEST_F(VolumeEffectTest, WorldBoundsOfARotatedEffect)
{
    VolumeTestFiles::Effect spec;
    spec.frames = 1;
    spec.resolution[0] = spec.resolution[1] = spec.resolution[2] = 8;
    spec.boundsMin[0] = -1.0f, spec.boundsMin[1] = 0.0f, spec.boundsMin[2] = -2.0f;
    spec.boundsMax[0] = 1.0f, spec.boundsMax[1] = 1.0f, spec.boundsMax[2] = 2.0f;
    effect->asset = VolumeTestFiles::write(dir.path().string(), "box.svol", spec);
    entity->getTransform()->setLocalPosition({10.0f, 1.0f, -3.0f});
    // A quarter turn about y swaps the x and z half extents, 1 and 2. Around (10, 1, -3) that
    // gives x 8 to 12 and z -4 to -2, while y runs from 1 + 0 to 1 + 1.
    entity->getTransform()->setLocalRotation(Math::Quaternion::FromEulerAngles({0.0f, 1.5707964f, 0.0f}));
    Math::Vector3 lo, hi;
    ASSERT_TRUE(effect->getWorldBounds(lo, hi));
    EXPECT_NEAR(lo.x, 8.0f, 1e-4f);
    EXPECT_NEAR(lo.y, 1.0f, 1e-4f);
    EXPECT_NEAR(lo.z, -4.0f, 1e-4f);
    EXPECT_NEAR(hi.x, 12.0f, 1e-4f);
    EXPECT_NEAR(hi.y, 2.0f, 1e-4f);
    EXPECT_NEAR(hi.z, -2.0f, 1e-4f);
    // With no asset there is no box, and the call reports that through its return value.
    effect->asset.clear();
    EXPECT_FALSE(effect->getWorldBounds(lo, hi));
}

} // namespace

TEST(VolumeEffectAssetTest, AnAssetLeadingOutOfTheProjectIsRefusedWithItsEntityAndPath)
{
    TempFolder work;
    const std::string assets = work / "Project/Assets";
    VolumeTestFiles::Effect spec;
    spec.frames = 1;
    const std::string inside = VolumeTestFiles::write(assets + "/Volumes/Plume", "plume.svol", spec);
    const std::string outside = VolumeTestFiles::write(work / "Outside", "plume.svol", spec);
    // This link sits inside the assets folder but points out of it, so comparing path text alone
    // would let it through.
    fs::create_directory_symlink(work / "Outside", assets + "/Volumes/Linked");
    AssetDatabase& db = AssetDatabase::getInstance();
    db.setRootPath(assets);
    struct Case {
        std::string asset;
        bool read;
    };
    // Relative paths start at the assets folder, and an absolute path is fine if it ends up
    // inside. The fourth case resolves to Project/Outside, where no file was written; it must
    // still be refused for where it leads, not reported as missing.
    const Case cases[] = {
        {"Volumes/Plume/plume.svol", true},
        {inside, true},
        {"../../Outside/plume.svol", false},
        {"Volumes/../../Outside/plume.svol", false},
        {outside, false},
        {"Volumes/Linked/plume.svol", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asset);
        Scene scene {"Confined"};
        VolumeEffect* effect = scene.createEntity("Smoke")->addComponent<VolumeEffect>();
        effect->asset = c.asset;
        // Captures around the first request only, so the text compared below is exactly what one
        // refusal logs.
        CapturedLog::beginErrors();
        const bool read = effect->getAsset() != nullptr;
        const std::string errors = CapturedLog::endErrors();
        EXPECT_EQ(read, c.read) << effect->getAssetError();
        if (!c.read) {
            EXPECT_EQ(errors, "[VolumeEffect] entity \"Smoke\": the volume asset " + c.asset
                    + " leads outside the project; not read\n");
            EXPECT_FALSE(effect->getAsset()) << "asked again, still nothing";
        }
    }
    // The database is shared by the whole process, so the root is reset for the tests that follow.
    db.setRootPath({});
}
