/*
 * Pins down how the audio system behaves when it is built without its FMOD backend. Play calls
 * return false, yet a request still reaches an installed observer, and the listener's pose is
 * still stored and can be read back. The tests work on the one shared AudioSystem, so whatever
 * they change there has to be put back. The camera test follows a pose from parent and child
 * transforms through SceneManager to the listener. A last test does the same silent check for
 * PianoSampler.
 */
#include "Audio/AudioSystem.h"
#include "Audio/PianoSampler.h"

#include "Scene/Entity.h"
#include "Core/Math/Quaternion.h"
#include "Scene/Transform.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Support/MathExpect.h"
#include "Scene/SceneManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Solvarin;
using Math::Vector3;

namespace {

constexpr float kTolerance = 1e-5f;

// AudioSystem lives as long as the process, so a listener pose left by one test would be seen by
// the next. Resetting it before and after each test covers tests of this class as well as others
// that run later.
class AudioSystemTest : public ::testing::Test {
protected:
    void SetUp() override { audio.updateListener({0, 0, 0}, Vector3::Forward, Vector3::Up); }
    void TearDown() override { audio.updateListener({0, 0, 0}, Vector3::Forward, Vector3::Up); }

    AudioSystem& audio = AudioSystem::getInstance();
};

TEST_F(AudioSystemTest, BusNamesRoundTripAndFallBackToSfx)
{
    // Upper and lower case do not matter, but the whole text must match: " music" with its leading
    // blank is unknown and falls back to SFX, as does the empty string. Vocal and Ambience can
    // each be reached by two spellings.
    const struct {
        const char* text;
        AudioBus bus;
    } fromText[] = {{"master", AudioBus::Master}, {"MASTER", AudioBus::Master}, {"Voice", AudioBus::Vocal},
        {"vocal", AudioBus::Vocal}, {"Music", AudioBus::Music}, {"AMBIENT", AudioBus::Ambience},
        {"ambience", AudioBus::Ambience}, {"Ui", AudioBus::UI}, {"sfx", AudioBus::SFX}, {"", AudioBus::SFX},
        {"effects", AudioBus::SFX}, {" music", AudioBus::SFX}};
    for (const auto& c : fromText) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AudioSystem::audioBusFromString(c.text), c.bus);
    }

    // The order must equal the enum's values, because the loop turns the index straight into a
    // bus.
    const char* names[] = {"Master", "SFX", "Vocal", "Music", "Ambience", "UI"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(AudioSystem::audioBusToString(AudioBus(i)), names[i]);
        EXPECT_EQ(AudioSystem::audioBusFromString(names[i]), AudioBus(i));
    }
    // One past the last bus and one before the first: a number outside the enum still gets a
    // usable name.
    EXPECT_STREQ(AudioSystem::audioBusToString(AudioBus(6)), "SFX");
    EXPECT_STREQ(AudioSystem::audioBusToString(AudioBus(-1)), "SFX");
}

TEST_F(AudioSystemTest, WithoutBackendEveryPlayCallAnswersDisabledAndLeavesStateAlone)
{
    EXPECT_FALSE(audio.initialize());
    EXPECT_EQ(audio.getLastError(), "Audio backend disabled (SVDK_ENABLE_FMOD=0)");
    EXPECT_FALSE(audio.isInitialized());

    const Vector3 p {1, 2, 3};
    const Vector3 d {0, 0, -1};
    // Each entry wraps one call as a yes-or-no question under a name for the trace. Calls that
    // return a pointer are compared with nullptr, so "nothing found" also reads as false. The
    // lambdas hold p and d by reference, which is fine as long as they run inside this test.
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"playOneShot", [&] { return audio.playOneShot("a.wav", 1, 1); }},
        {"playOneShotBus", [&] { return audio.playOneShot("a.wav", AudioBus::UI, 1, 1); }},
        {"playOneShotDelayed", [&] { return audio.playOneShotDelayed("a.wav", AudioBus::SFX, 1, 1, 0.2f); }},
        {"playHeadLockedOneShot",
            [&] { return audio.playHeadLockedOneShot("a.wav", AudioBus::SFX, 1, 1, 0, p); }},
        {"playProtagonistOneShot", [&] { return audio.playProtagonistOneShot("a.wav", 1, 1, 1, 0); }},
        {"prewarmOneShot2D", [&] { return audio.prewarmOneShot2D("a.wav"); }},
        {"prewarmOneShot3D", [&] { return audio.prewarmOneShot3D("a.wav"); }},
        {"playLoop", [&] { return audio.playLoop("loop", "a.wav", AudioBus::Music, 1, 1); }},
        {"setLoopVolume", [&] { return audio.setLoopVolume("loop", 0.5f); }},
        {"isLoopPlaying", [&] { return audio.isLoopPlaying("loop"); }},
        {"playFadedTrack",
            [&] { return audio.playFadedTrack("t", "a.ogg", AudioBus::Music, 1, 1, 1, 0, 1, true); }},
        {"isFadedTrackPlaying", [&] { return audio.isFadedTrackPlaying("t"); }},
        {"playOneShot3D", [&] { return audio.playOneShot3D("a.wav", p, 1, 1, 1, 50, 1); }},
        {"playOneShot3DBus", [&] { return audio.playOneShot3D("a.wav", p, AudioBus::SFX, 1, 1, 1, 50, 1); }},
        {"playWeaponOneShot3D", [&] { return audio.playWeaponOneShot3D("a.wav", p, 1, 1, 1, 50, 1); }},
        {"playCreatureOneShot3D",
            [&] { return audio.playCreatureOneShot3D("a.wav", p, 1, 1, 1, 50, 1, "wolf"); }},
        {"playTrackedOneShot3D", [&] { return audio.playTrackedOneShot3D("a.wav", p, "e", 1, 1, 1, 50); }},
        {"playOneShot3DDirectional",
            [&] { return audio.playOneShot3DDirectional("a.wav", p, d, 1, 1, 1, 50, 1, 30, 90, 0.5f, 1); }},
        {"playOneShot3DDirectionalBus",
            [&] {
                return audio.playOneShot3DDirectional(
                    "a.wav", p, d, AudioBus::SFX, 1, 1, 1, 50, 1, 30, 90, 0.5f, 1);
            }},
        {"reserveCreatureAmbientVoice", [&] { return audio.reserveCreatureAmbientVoice(p, 5, 1); }},
        {"acquireSound", [&] { return audio.acquireSound("a.wav", true, false, false, true) != nullptr; }},
        {"getBusGroup", [&] { return audio.getBusGroup(AudioBus::Master) != nullptr; }},
        {"reloadStudioBanks", [&] { return audio.reloadStudioBanks(); }},
        {"isStudioBankCatalogActive",
            [&] { return audio.isStudioBankCatalogActive(audio.getStudioBankCatalog()); }},
        {"playStudioOneShot",
            [&] {
                return audio.playStudioOneShot("event:/Hit", &p, 1, 1, {{"speed", 2}}, nullptr, 1, 50, "");
            }},
        {"prewarmStudioEvent", [&] { return audio.prewarmStudioEvent("event:/Hit"); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(call());
    }

    audio.setBusVolume(AudioBus::Music, 0.5f);
    // The volume set just before is not remembered: without a backend a bus reads as 0, not 0.5.
    EXPECT_EQ(audio.getBusVolume(AudioBus::Music), 0.0f);
    EXPECT_EQ(audio.getSoundDurationSeconds("a.wav"), 0.0f);
    EXPECT_TRUE(audio.getStudioEventPaths().empty());
    // Both start as true, so finding them false afterwards proves that the failing call wrote its
    // outputs.
    bool loaded = true;
    bool loading = true;
    EXPECT_FALSE(audio.studioBankState("Master.bank", loaded, loading));
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(loading);

    // The protagonist's position is far from the origin, so a mix-up between emitter and listener
    // would show in the checks below.
    audio.updateProtagonistEmitter({9, 9, 9}, d, Vector3::Up);
    audio.submitReverbZone(1, "Cave", 1.0f, 0, 0.4f);
    audio.update(0.016f);
    expectNear(audio.getListenerPosition(), {0, 0, 0}, kTolerance);
    expectNear(audio.getListenerForward(), Vector3::Forward, kTolerance);
}

TEST_F(AudioSystemTest, RequestObserverSeesEachPlayRequestWhilePlaybackStaysSilent)
{
    std::vector<AudioRequest> seen;
    // The setter hands back the observer it replaces. A false result means that none was installed
    // before this test.
    EXPECT_FALSE(audio.setRequestObserver([&](const AudioRequest& r) { seen.push_back(r); }));
    const Vector3 p {1, 2, 3};
    // Each row expects its own kind, so a call reported under a neighbour's kind would fail. The
    // flat call has no place in the world and reports the origin.
    const struct {
        std::function<bool()> call;
        AudioRequestKind kind;
        const char* name;
        Vector3 position;
    } cases[] = {
        {[&] { return audio.playOneShot("flat.wav", 0.5f, 1); }, AudioRequestKind::Flat, "flat", {0, 0, 0}},
        {[&] { return audio.playOneShot3D("step.wav", p, 0.5f, 1, 1, 50, 1); }, AudioRequestKind::Positional,
            "positional", p},
        {[&] { return audio.playCreatureOneShot3D("cry.wav", p, 0.5f, 1, 1, 50, 1, "wolf"); },
            AudioRequestKind::Creature, "creature", p},
        {[&] { return audio.playGroundOneShot3D("thud.wav", p, "e_ground_0", 0.5f, 1, 1, 50); },
            AudioRequestKind::Ground, "ground", p},
        {[&] { return audio.playTrackedOneShot3D("door.wav", p, "e", 0.5f, 1, 1, 50); },
            AudioRequestKind::Tracked, "tracked", p},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        // The call fails for want of a backend, but the request has been reported by then, exactly
        // once.
        EXPECT_FALSE(c.call());
        // A hard stop, because the lines below read seen[0].
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, c.kind);
        EXPECT_STREQ(AudioSystem::requestKindName(seen[0].kind), c.name);
        EXPECT_FALSE(seen[0].file.empty());
        expectNear(seen[0].position, c.position, kTolerance);
        // The observer gets the volume as the caller gave it.
        EXPECT_FLOAT_EQ(seen[0].volume, 0.5f);
    }
    // The observer writes into a local vector, so it must be taken out before that vector goes
    // away. An empty function removes it, and the request that follows leaves no trace.
    EXPECT_TRUE(audio.setRequestObserver({})) << "the replaced observer is handed back";
    seen.clear();
    audio.playOneShot3D("step.wav", p, 1, 1, 1, 50, 1);
    EXPECT_TRUE(seen.empty());
}

TEST_F(AudioSystemTest, ListenerFollowsTheCameraEntityWorldPose)
{
    Entity parent("Rig");
    Entity child("Eye");
    parent.getTransform()->setLocalPosition({10, 0, 0});
    parent.getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(Vector3::Up, float(M_PI) / 2));
    child.getTransform()->setParent(parent.getTransform(), false);
    // The parent's quarter turn takes the offset (0, 1, -2) to (-2, 1, 0); adding the parent's
    // position (10, 0, 0) gives (8, 1, 0). A listener fed with the local pose would fail, as would
    // one that left out the rotation.
    child.getTransform()->setLocalPosition({0, 1, -2});
    auto* camera = child.addComponent<Camera>();

    // With no camera the listener keeps its last pose, here the one from SetUp.
    SceneManager::updateAudioListener(audio, nullptr);
    expectNear(audio.getListenerPosition(), {0, 0, 0}, kTolerance);

    SceneManager::updateAudioListener(audio, camera);
    // A quarter turn about +Y maps -Z onto -X.
    expectNear(audio.getListenerPosition(), {8, 1, 0}, kTolerance);
    expectNear(audio.getListenerForward(), {-1, 0, 0}, kTolerance);
    expectNear(audio.getListenerUp(), Vector3::Up, kTolerance);

    // Looking backwards and upside down, this pose differs from the camera's in all three vectors,
    // so a value that was not stored cannot pass unnoticed.
    audio.updateListener({1, 2, 3}, {0, 0, 1}, {0, -1, 0});
    expectNear(audio.getListenerPosition(), {1, 2, 3}, kTolerance);
    expectNear(audio.getListenerForward(), {0, 0, 1}, kTolerance);
    expectNear(audio.getListenerUp(), {0, -1, 0}, kTolerance);
}

TEST(PianoSampler, KeepsItsFlagsButPlaysNothing)
{
    PianoSampler piano;
    // The session is refused, but the pedal state is kept on the sampler itself and can still be
    // switched on.
    EXPECT_FALSE(piano.beginSession("Grand", {0, 0, 0}, 1, 1, 20, 16));
    piano.setSustain(true);
    EXPECT_TRUE(piano.isSustained());
    // A refused note must not be recorded as active either, or it would look as if it were
    // sounding.
    EXPECT_FALSE(piano.noteOn(60, 0.8f));
    EXPECT_FALSE(piano.isNoteActive(60));
    // Ending clears the pedal even though no session ever began, so the flag does not carry over
    // to the next one.
    piano.endSession();
    EXPECT_FALSE(piano.isSustained());
    EXPECT_FALSE(piano.isActive());
}

} // namespace
