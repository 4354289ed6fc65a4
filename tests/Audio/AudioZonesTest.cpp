/*
 * Checks how audio zones turn the listener's position into a weight, and what AudioSource does
 * without a playback backend. A test places the listener in the shared AudioSystem, calls OnUpdate
 * by hand and reads the zone's weight. A reverb zone takes its weight straight from the distance
 * to its box, while an ambience zone eases towards such a target and writes the result to the
 * source on its entity. Play mode belongs to the shared SceneManager, so the test that enters it
 * also leaves it.
 */
#include "Scene/Components/Audio/AudioAmbienceZone.h"
#include "Scene/Components/Audio/AudioReverbZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Audio/AudioSystem.h"

#include "Rendering/DebugRenderer.h"
#include "Scene/Entity.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Solvarin;
using Math::Vector3;

namespace {

class AudioZoneTest : public ::testing::Test {
protected:
    // The listener outlives the fixture, so it goes back to the origin for whatever test comes
    // next.
    void TearDown() override { listenAt({0, 0, 0}); }

    static void listenAt(const Vector3& position)
    {
        AudioSystem::getInstance().updateListener(position, Vector3::Forward, Vector3::Up);
    }

    // The test framework builds a new fixture object for each test, so components added to this
    // entity do not carry over.
    Entity entity {"Zone"};
};

// Box 8 x 3 x 8 about the origin: its +X face is at x = 4.
struct ReverbCase {
    const char* name;
    Vector3 listener;
    float expected;
    // From here on the fields have defaults, so a row names them only as far as it departs from
    // the plain box.
    Vector3 entityPosition {0, 0, 0};
    Vector3 entityScale {1, 1, 1};
    float blendDistance = 1.5f;
    std::string snapshot = "Cave";
};

TEST_F(AudioZoneTest, ReverbWeightFollowsTheBoxDistance)
{
    // The listener is 0.6 and 0.8 outside the two faces, so 1.0 from the corner. That is a = 1 /
    // 1.5 = 2/3 of the band, and the weight 1 - a * a * (3 - 2a) comes to about 0.259. Measuring
    // each axis alone would give other numbers.
    const float corner = 1.0f - (4.0f / 9.0f) * (3.0f - 4.0f / 3.0f); // a = 2/3
    // The distance is measured in the world, after scaling. At scale 2 the face lies at x = 8, so
    // a listener at 8.75 is 0.75 outside, half of the 1.5 band, and the curve gives 0.5. Without a
    // band the weight jumps from 1 to 0 at the face.
    const ReverbCase cases[] = {
        {"Centre", {0, 0, 0}, 1.0f},
        {"OnTheFace", {4, 0, 0}, 1.0f},
        {"InsideNearTheTop", {3.9f, 1.4f, -3.9f}, 1.0f},
        {"HalfwayThroughTheBand", {4.75f, 0, 0}, 0.5f},
        {"QuarterThroughTheBand", {4.375f, 0, 0}, 1.0f - 0.0625f * 2.5f},
        {"BelowTheFloor", {0, -2.25f, 0}, 0.5f},
        {"PastTheCornerDiagonally", {4.6f, 0, -4.8f}, corner},
        {"AtTheBandEdge", {5.5f, 0, 0}, 0.0f},
        {"FarOutside", {40, 0, 0}, 0.0f},
        {"MovedEntity", {104.75f, 0, 0}, 0.5f, {100, 0, 0}},
        {"ScaleDoublesTheOutsideDistance", {8.75f, 0, 0}, 0.5f, {0, 0, 0}, {2, 1, 1}},
        {"MirroredScaleCountsItsSize", {-8.75f, 0, 0}, 0.5f, {0, 0, 0}, {-2, 1, 1}},
        {"NoBlendOutside", {4.1f, 0, 0}, 0.0f, {0, 0, 0}, {1, 1, 1}, 0.0f},
        {"NoBlendInside", {1, 0, 0}, 1.0f, {0, 0, 0}, {1, 1, 1}, 0.0f},
        {"EmptySnapshotDisables", {0, 0, 0}, 0.0f, {0, 0, 0}, {1, 1, 1}, 1.5f, ""},
    };
    auto* zone = entity.addComponent<AudioReverbZone>();
    for (const ReverbCase& c : cases) {
        SCOPED_TRACE(c.name);
        entity.getTransform()->setLocalPosition(c.entityPosition);
        entity.getTransform()->setLocalScale(c.entityScale);
        zone->blendDistance = c.blendDistance;
        zone->snapshot = c.snapshot;
        // No row expects 0.25, so a zone that left its weight alone would fail. One update reaches
        // the full value: reverb does not ease.
        zone->weight = 0.25f;
        listenAt(c.listener);
        zone->OnUpdate(0.016f);
        EXPECT_NEAR(zone->weight, c.expected, 1e-5f);
    }

    // The last row left the snapshot empty, which would hold the weight at 0.
    zone->snapshot = "Cave";
    listenAt({0, 0, 0});
    zone->OnUpdate(0.016f);
    EXPECT_EQ(zone->weight, 1.0f);
    // Switching the zone off clears the weight at once, without waiting for another update.
    zone->setEnabled(false);
    EXPECT_EQ(zone->weight, 0.0f);
}

TEST_F(AudioZoneTest, ReverbDebugDrawShowsTheBoxAndItsBlendBand)
{
    auto* zone = entity.addComponent<AudioReverbZone>();
    entity.getTransform()->setLocalScale({2, 1, 1});
    // Drawing without a renderer must simply do nothing.
    zone->debugDraw(nullptr);

    DebugRenderer lines;
    zone->weight = 1.0f;
    zone->debugDraw(&lines);
    const auto& vertices = lines.getLineVertices();
    // Twelve edges with two ends each make 24 vertices per box.
    ASSERT_EQ(vertices.size(), 48u) << "twelve edges for each of the two boxes";
    EXPECT_FLOAT_EQ(vertices.front().color.z, 0.55f) << "active zones are drawn green";
    float blendMaxX = 0.0f;
    // The zone's own box fills the first 24 vertices, so the search for the outer face starts
    // after them.
    for (size_t i = 24; i < vertices.size(); ++i)
        blendMaxX = std::max(blendMaxX, vertices[i].position.x);
    // Local half width 4 + 1.5 / 2, then scaled by 2: a 1.5 m band in the world.
    EXPECT_FLOAT_EQ(blendMaxX, 9.5f);

    lines.clear();
    zone->weight = 0.0f;
    // With no band there is no second box to draw, which halves the vertex count; the zero weight
    // changes the colour.
    zone->blendDistance = 0.0f;
    zone->debugDraw(&lines);
    ASSERT_EQ(lines.getLineVertices().size(), 24u);
    EXPECT_FLOAT_EQ(lines.getLineVertices().front().color.y, 0.85f);
}

// One update and the weight expected after it. The steps of a case continue from each other, and
// the weight is set just once at its start.
struct FadeStep {
    float dt;
    float expected;
};

struct FadeCase {
    const char* name;
    Vector3 listener;
    float startWeight;
    std::vector<FadeStep> steps;
};

TEST_F(AudioZoneTest, AmbienceWeightEasesTowardsItsTargetAndDrivesTheSource)
{
    // An update closes the share 1 - exp(-dt / 0.55) of the gap to the target, so what remains
    // depends on the time passed and not on the number of frames.
    const float oneFrame = 1.0f - std::exp(-0.01f / 0.55f); // about 1.8 %
    // Fading from 1 to a target of 0.5 leaves 0.5 * exp(-1) of the gap after 0.55 s, so the weight
    // is about 0.684. A gap as small as 0.00005 is closed outright, even by a step of zero length.
    // Steps of zero or less otherwise change nothing.
    const FadeCase cases[] = {
        {"FadesInFrameByFrame", {0, 0, 0}, 0.0f,
            {{0.01f, oneFrame}, {0.01f, 1.0f - (1.0f - oneFrame) * (1.0f - oneFrame)},
                {0.55f, 1.0f - (1.0f - oneFrame) * (1.0f - oneFrame) * std::exp(-1.0f)}}},
        {"OneTimeConstant", {0, 0, 0}, 0.0f, {{0.55f, 1.0f - std::exp(-1.0f)}}},
        {"FadesOutTowardsTheBandValue", {4.75f, 0, 0}, 1.0f, {{0.55f, 0.5f + 0.5f * std::exp(-1.0f)}}},
        {"ZeroAndNegativeStepsHold", {0, 0, 0}, 0.3f, {{0.0f, 0.3f}, {-1.0f, 0.3f}}},
        {"SnapsWhenClose", {0, 0, 0}, 0.99995f, {{0.0f, 1.0f}}},
        {"LongStepArrives", {40, 0, 0}, 1.0f, {{10.0f, 0.0f}}},
    };
    auto* source = entity.addComponent<AudioSource>();
    auto* zone = entity.addComponent<AudioAmbienceZone>();
    // The source's volume is the product 0.8 * 0.5 * weight, hence the factor 0.4 below.
    zone->maxVolume = 0.8f;
    zone->volumeScale = 0.5f;
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(c.name);
        listenAt(c.listener);
        zone->weight = c.startWeight;
        for (const FadeStep& step : c.steps) {
            zone->OnUpdate(step.dt);
            EXPECT_NEAR(zone->weight, step.expected, 1e-5f);
            EXPECT_NEAR(source->volume, 0.4f * step.expected, 1e-5f);
        }
    }
}

TEST_F(AudioZoneTest, AmbienceUsesTheNearestOfItsBoxes)
{
    auto* zone = entity.addComponent<AudioAmbienceZone>();
    // Regions are given in the entity's own space and scale with it: the centre moves to x = 60
    // and the half size of 2 becomes 4. The face is then at x = 64, and a listener at 64.75 is
    // half way through the band.
    zone->additionalRegions.push_back({{30, 0, 0}, {4, 4, 4}});
    entity.getTransform()->setLocalScale({2, 2, 2});

    const struct {
        const char* name;
        Vector3 listener;
        float target;
    } cases[] = {
        {"InsideTheMainBox", {0, 0, 0}, 1.0f},
        {"InsideTheRegionFarFromTheMainBox", {60, 0, 0}, 1.0f},
        {"NearTheRegionFace", {64.75f, 0, 0}, 0.5f},
        {"BetweenBoth", {30, 0, 0}, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listenAt(c.listener);
        // The target is asked for directly, so the easing plays no part here.
        EXPECT_NEAR(zone->targetWeight(), c.target, 1e-5f);
    }
}

TEST_F(AudioZoneTest, AmbienceSilencesItsSourceOnlyWhilePlaying)
{
    auto* source = entity.addComponent<AudioSource>();
    auto* zone = entity.addComponent<AudioAmbienceZone>();
    SceneManager& manager = SceneManager::getInstance();
    SetSwitch("SOLVARIN_DIRECT_RUNTIME_PLAY", "1");
    manager.createScene("Level");

    // Editing comes first because play mode, once entered, stays on for the rest of the test.
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "editing");
        if (playing)
            manager.enterPlayMode();
        ASSERT_EQ(manager.isPlaying(), playing);
        // While editing, the volume of 0.9 is the scene's own setting and must survive the zone
        // being switched off and on. In play the zone controls it and takes it to 0.
        const float silenced = playing ? 0.0f : 0.9f;

        zone->weight = 0.7f;
        source->volume = 0.9f;
        zone->setEnabled(false);
        EXPECT_EQ(source->volume, silenced);
        EXPECT_EQ(zone->weight, 0.0f);

        source->volume = 0.9f;
        zone->setEnabled(true);
        // Enabling finds the source on the same entity again, and in play it starts from silence
        // so that the next update fades it in.
        EXPECT_EQ(zone->source, source);
        EXPECT_EQ(source->volume, silenced);
    }

    listenAt({0, 0, 0});
    zone->OnUpdate(0.1f);
    EXPECT_GT(source->volume, 0.0f);
    EXPECT_EQ(AudioAmbienceZone::zoneWeightParameter(zone), zone->weight);

    // A removed source is forgotten rather than written through a stale pointer.
    entity.removeComponent(source);
    // The update must notice the removal before it writes a volume, since the pointer it kept no
    // longer leads to a component.
    zone->OnUpdate(0.1f);
    EXPECT_EQ(zone->source, nullptr);

    manager.exitPlayMode();
    manager.destroyAllScenes();
    // The switch set at the start holds beyond this test, so it is cleared again.
    SetSwitch("SOLVARIN_DIRECT_RUNTIME_PLAY", nullptr);
}

TEST(AudioSource, WithoutBackendPlaybackIsBookkeepingOnly)
{
    Entity entity("Emitter");
    auto* source = entity.addComponent<AudioSource>();
    source->setFilePath("Sounds/wind.wav");
    source->setLooping(true);
    // Covers both ways to start: OnStart with this flag set, and the direct call to play.
    source->playOnStart = true;
    source->OnStart();
    source->play();

    EXPECT_FALSE(source->isPlaying());
    EXPECT_FALSE(source->isPaused());
    EXPECT_FALSE(source->setPaused(true));
    EXPECT_FALSE(source->isPaused());
    EXPECT_FALSE(source->seekSeconds(1.0f));
    EXPECT_FALSE(source->usesResidentSample());
    EXPECT_EQ(source->getPlaybackVolume(), 0.0f);
    EXPECT_EQ(source->getDurationSeconds(), 0.0f);
    // A position of -1 means that nothing is playing; 0 would be a valid place at the start of a
    // sound.
    EXPECT_EQ(source->getPlaybackSeconds(), -1.0f);
    EXPECT_EQ(source->getPlaybackMixerFrames(), 0u);

    // An unusual start value, so the check after the failed search shows that the index was left
    // as it was.
    int32_t index = 7;
    float value = 0.0f;
    float finalValue = 0.0f;
    std::string label;
    EXPECT_EQ(source->studioDefinition(), nullptr);
    EXPECT_FALSE(source->findStudioParameter("speed", index));
    EXPECT_EQ(index, 7);
    EXPECT_EQ(source->studioParameter("event:/Wind", 0), nullptr);
    EXPECT_FALSE(source->setStudioParameter("event:/Wind", 0, 1.0f, false));
    EXPECT_FALSE(source->readStudioParameter("event:/Wind", 0, value, finalValue));
    EXPECT_FALSE(source->studioParameterLabel("event:/Wind", 0, 0, label));

    // The calls around a bank reload must also cope with a source that has nothing to stop or
    // resume.
    source->handleStudioBanksWillReload();
    source->handleStudioBanksDidReload();
    source->stop();
    source->OnUpdate(0.016f);
    EXPECT_FALSE(source->isPlaying());
    // The settings outlast all of these calls; stopping does not reset them.
    EXPECT_EQ(source->filePath, "Sounds/wind.wav");
    EXPECT_TRUE(source->looping);
}

TEST(AudioSource, RangeSettersKeepTheDistancesOrdered)
{
    AudioSource source;
    // A minimum beyond the current maximum pulls the maximum up with it. In the other direction
    // the minimum wins: a maximum of 0.5 under a minimum of 1 is stored as 1.
    source.setMinDistance(80.0f);
    EXPECT_EQ(source.maxDistance, 80.0f);
    source.setMinDistance(1.0f);
    source.setMaxDistance(0.5f);
    EXPECT_EQ(source.maxDistance, 1.0f);
    // The minimum is held at 0.01 or more, the maximum is raised to meet it, and a negative
    // rolloff becomes 0.
    source.setSpatialRange(0.0f, -3.0f, -1.0f);
    EXPECT_EQ(source.minDistance, 0.01f);
    EXPECT_EQ(source.maxDistance, 0.01f);
    EXPECT_EQ(source.rolloff, 0.0f);
    // The runtime mix is stored as given, negative values included, unlike the external scale
    // below, which is capped at 1.
    source.setRuntimeMix(-1.0f, 0.0f, 2.0f, -0.5f);
    EXPECT_EQ(source.volume, -1.0f);
    EXPECT_EQ(source.lowPassGain, -0.5f);
    source.setExternalVolumeScale(2.0f);
    EXPECT_EQ(source.externalVolumeScale, 1.0f);
}

} // namespace
