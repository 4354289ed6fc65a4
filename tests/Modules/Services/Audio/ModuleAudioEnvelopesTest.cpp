/*
 * Checks the range rules of envelope and media records, then the envelope, focus and media slots
 * on an owner that has a skinned renderer. The record tests change one valid record at a time and
 * need no scene. The slot tests call through service tables with the frame's handle, and the media
 * tests then read the renderer directly to see what a call changed. Starting or stopping an
 * envelope and playing a media sound answer 0 here, while focus, release and clip playback work
 * without an audio backend.
 */
#include "Animation/AnimationClip.h"
#include "Modules/Services/Audio/AudioRecordCases.h"
#include "Modules/Services/Audio/ModuleAudioRecords.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;
using Solvarin::Testing::kInf;

// Version 2 is the default because the version 1 table has a null releaseEnvelope, which most
// callers here would otherwise call.
const SVAudioEnvelopesService& envelopes(uint32_t version = 2)
{
    return SlotFrame::service<SVAudioEnvelopesService>("Solvarin.AudioEnvelopes", version);
}
const SVAudioFocusService& focus()
{
    return SlotFrame::service<SVAudioFocusService>("Solvarin.AudioFocus", 1);
}
const SVMediaPlaybackService& media()
{
    return SlotFrame::service<SVMediaPlaybackService>("Solvarin.MediaPlayback", 1);
}

std::shared_ptr<AnimationClip> clip(const char* name)
{
    auto made = std::make_shared<AnimationClip>();
    made->name = name;
    // 20 ticks at 20 ticks per second make a clip of one second.
    made->ticksPerSecond = 20.0f;
    made->durationTicks = 20.0f;
    return made;
}

} // namespace

// The owner carries a skinned renderer with clips "Open", "Close" and an unloaded third entry.
class ModuleAudioEnvelopesTest : public testing::Test {
protected:
    // The body runs after the member initialisers, so rig already points to the new component. The
    // list has three entries but only indices 0 and 1 can play: index 2 is inside the count and
    // still null.
    ModuleAudioEnvelopesTest() { rig->setAnimationClips({clip("Open"), clip("Close"), nullptr}); }

    ModuleHost::ExecutionScope executing;
    SlotFrame::Owner frame;
    // The entity owns the component and this is a plain pointer to it. It reads frame, so it must
    // stay declared below it.
    SkinnedMeshRenderer* rig = frame.owner->addComponent<SkinnedMeshRenderer>();
};

TEST(ModuleAudioEnvelopeRecords, EnvelopesAndMediaShotsKeepTheirRanges)
{
    // The valid record already sits on its limits, with bus 5, volume 4, pitch 0.01 and times of
    // 86400 seconds, so the first check proves that the limits are inclusive. Negative zero passes
    // as a start because it compares equal to zero.
    AudioRecordCases::check<SVAudioEnvelopeDescription>({32, 5, 4.0f, 0.01f, 86400.0f, 0.0f, 86400.0f, 1},
        {
            {"size 36", [](auto& r) { r.size = 36; }, false},
            {"bus 6", [](auto& r) { r.bus = 6; }, false},
            {"volume past 4", [](auto& r) { r.volume = 4.01f; }, false},
            {"pitch below 0.01", [](auto& r) { r.pitch = 0.0099f; }, false},
            {"fade in past a day", [](auto& r) { r.fadeInSeconds = 86401.0f; }, false},
            {"start negative", [](auto& r) { r.startSeconds = -0.5f; }, false},
            {"start -0", [](auto& r) { r.startSeconds = -0.0f; }, true},
            {"cross-fade NaN", [](auto& r) { r.crossfadeSeconds = kNaN; }, false},
            {"looping 2", [](auto& r) { r.looping = 2; }, false},
        });
    // This record also starts on its limits, such as variation 0.35 and a delay of 60 seconds. The
    // kind is not part of the record check, so 77 passes, and a direction needs finite components
    // but no length: clearing z in {0, 0, 1} leaves a zero vector that is accepted. Setting the
    // minimum to 5 and the maximum to 4 breaks only their order, as both are within range.
    AudioRecordCases::check<SVMediaShot>(
        {5, {0, 1, 0}, {0, 0, 1}, 1, 1.0f, 1.0f, 0.01f, 1000000.0f, 1.0f, 0.35f, 60.0f},
        {
            {"any kind", [](auto& r) { r.kind = 77; }, true},
            {"position NaN", [](auto& r) { r.position[2] = kNaN; }, false},
            {"direction infinite", [](auto& r) { r.direction[0] = kInf; }, false},
            {"zero direction", [](auto& r) { r.direction[2] = 0.0f; }, true},
            {"flag 2", [](auto& r) { r.flag = 2; }, false},
            {"minimum below 0.01", [](auto& r) { r.minDistance = 0.0099f; }, false},
            {"maximum below minimum", [](auto& r) { r.minDistance = 5.0f, r.maxDistance = 4.0f; }, false},
            {"blend past 1", [](auto& r) { r.blend = 1.01f; }, false},
            {"variation 0.4", [](auto& r) { r.variation = 0.4f; }, false},
            {"delay 61 s", [](auto& r) { r.delaySeconds = 61.0f; }, false},
        });
}

TEST_F(ModuleAudioEnvelopesTest, ReleasesAndFocusRefuseWhatTheFrameRefuses)
{
    const SVAudioEnvelopesService& tracks = envelopes();
    const SVAudioFocusService& focusSlots = focus();
    const SVMediaPlaybackService& mediaSlots = media();
    // Both 0 and -1 count as a refusal; 1 alone is success.
    const auto one = [](int32_t result) { return result == 1; };
    // The arguments of each row are valid for this rig, clip 1 being a loaded one, so a refusal
    // can come only from the owner that SlotFrame::check passes in.
    const std::vector<SlotFrame::Case> cases = {
        {"releaseEnvelope",
            [&](uint64_t o, uint64_t) { return one(tracks.releaseEnvelope(o, "music", 2.0f)); }, true, false,
            nullptr, true},
        {"requestFocus",
            [&](uint64_t o, uint64_t) { return one(focusSlots.requestFocus(o, "cave", 0.5f, 3.0f)); }, false,
            false, nullptr, true},
        {"releaseFocus", [&](uint64_t o, uint64_t) { return one(focusSlots.releaseFocus(o, "cave")); }, true,
            false, nullptr, true},
        {"prewarmMediaRig", [&](uint64_t o, uint64_t) { return one(mediaSlots.prewarmMediaRig(o)); }, false,
            false, nullptr, true},
        {"playMediaClip",
            [&](uint64_t o, uint64_t) { return one(mediaSlots.playMediaClip(o, 1, 1.0f, 0.0f, 1)); }, false,
            false, nullptr, true},
    };
    SlotFrame::check(cases, frame.world());
}

TEST_F(ModuleAudioEnvelopesTest, KeysWeightsAndFadesStopAtTheirBoundaries)
{
    const std::string longest(128, 'k'), tooLong(129, 'k');
    struct Case {
        const char* name;
        const char* key;
        float weight, seconds;
        int32_t accepted;
    };
    const std::vector<Case> cases = {
        {"128-byte key", longest.c_str(), 0.5f, 1.0f, 1},
        {"129-byte key", tooLong.c_str(), 0.5f, 1.0f, 0},
        {"empty key", "", 0.5f, 1.0f, 0},
        {"null key", nullptr, 0.5f, 1.0f, 0},
        {"weight 1, a day", "k", 1.0f, 86400.0f, 1},
        {"weight -0, none", "k", -0.0f, 0.0f, 1},
        {"weight 1.01", "k", 1.01f, 1.0f, 0},
        {"86401 s", "k", 0.5f, 86401.0f, 0},
        {"NaN weight", "k", kNaN, 1.0f, 0},
        {"negative seconds", "k", 0.5f, -1.0f, 0},
    };
    // Releasing does not need an earlier successful request. In the row with weight 1.01 the
    // request answers 0 and both releases still answer 1, while the row with 86401 seconds refuses
    // the request and the envelope release but not the focus release, which takes no time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(focus().requestFocus(frame.handle, c.key, c.weight, c.seconds), c.accepted);
        // The same key and the seconds as a fade: release takes the same key rule and the fade range.
        const bool keyGood = c.key && *c.key && std::string(c.key).size() <= 128;
        EXPECT_EQ(focus().releaseFocus(frame.handle, c.key), keyGood ? 1 : 0);
        const bool fadeGood = c.seconds >= 0.0f && c.seconds <= 86400.0f;
        EXPECT_EQ(envelopes().releaseEnvelope(frame.handle, c.key, c.seconds), keyGood && fadeGood ? 1 : 0);
    }
}

// Without a backend the initialization test refuses start, stop and state; release does not need it.
TEST_F(ModuleAudioEnvelopesTest, EnvelopesNeedABackendExceptRelease)
{
    const SVAudioEnvelopeDescription envelope {32, 3, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1};
    for (const uint32_t version : {1u, 2u}) {
        SCOPED_TRACE(version);
        const SVAudioEnvelopesService& tracks = envelopes(version);
        EXPECT_EQ(tracks.startEnvelope(frame.handle, "music", "Sounds/Music.ogg", &envelope), 0);
        EXPECT_EQ(tracks.stopEnvelope(frame.handle, "music", 1.0f), 0);
        // The state slot reports -1 rather than 0, and the answer is the same for a real owner and
        // for owner 0.
        EXPECT_EQ(tracks.readEnvelopeState(frame.handle, "music"), -1);
        EXPECT_EQ(tracks.readEnvelopeState(0, "music"), -1);
    }
    // Version 2 adds the release slot and shares the start function with version 1, so code that
    // holds a version 1 table must not call releaseEnvelope.
    EXPECT_EQ(envelopes(1).releaseEnvelope, nullptr);
    EXPECT_EQ(envelopes(2).startEnvelope, envelopes(1).startEnvelope);
    // An owner queued for destruction still releases, but cannot stop.
    {
        // The scope must be open before the destroy request, since it keeps the entity queued
        // instead of gone while the two calls below run. The request names the parent, and the
        // owner is treated as queued along with it.
        Scene::IterationScope iteration(frame.scene);
        ASSERT_TRUE(frame.scene.requestDestroyEntity(frame.parent));
        EXPECT_EQ(envelopes().releaseEnvelope(frame.handle, "music", 1.0f), 1);
        EXPECT_EQ(envelopes().stopEnvelope(frame.handle, "music", 1.0f), 0);
    }
}

TEST_F(ModuleAudioEnvelopesTest, MediaClipsChangeNothingWhenRefused)
{
    // No refused row uses 0.75, so a speed written before the other arguments are checked would be
    // noticed.
    rig->speed = 0.75f;
    const int32_t clipBefore = rig->clipIndex;
    const bool playingBefore = rig->playing;
    struct Case {
        const char* name;
        uint32_t clip;
        float speed, fade;
        int32_t loop;
    };
    // Each row spoils one argument and keeps the rest valid. Index 3 equals the clip count and is
    // one past the end; index 2 is within it but has no clip.
    const std::vector<Case> refused = {
        {"clip at the count", 3, 1.0f, 0.0f, 0},
        {"unloaded clip", 2, 1.0f, 0.0f, 0},
        {"speed 16.5", 1, 16.5f, 0.0f, 0},
        {"speed below 0.01", 1, 0.009f, 0.0f, 0},
        {"speed NaN", 1, kNaN, 0.0f, 0},
        {"fade 61 s", 1, 1.0f, 61.0f, 0},
        {"negative fade", 1, 1.0f, -0.1f, 0},
        {"loop 2", 1, 1.0f, 0.0f, 2},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(media().playMediaClip(frame.handle, c.clip, c.speed, c.fade, c.loop), 0);
        EXPECT_EQ(rig->clipIndex, clipBefore);
        EXPECT_EQ(rig->playing, playingBefore);
        EXPECT_EQ(rig->speed, 0.75f);
    }
    // Speed 16 and a fade of 60 seconds are the upper limits and are accepted. The assertion stops
    // the test on a refusal, because the lines below dereference fadeClip.
    ASSERT_EQ(media().playMediaClip(frame.handle, 1, 16.0f, 60.0f, 0), 1);
    // A fade of 60 s from the current clip towards "Close", once.
    EXPECT_EQ(rig->fadeClipIndex, 1);
    EXPECT_EQ(rig->fadeClip->name, "Close");
    EXPECT_EQ(rig->fadeDuration, 60.0f);
    EXPECT_FALSE(rig->fadeToLooping);
    EXPECT_TRUE(rig->playing);
    EXPECT_EQ(rig->speed, 16.0f);
    // No fade switches at once, from the clip's start.
    EXPECT_EQ(media().playMediaClip(frame.handle, 1, 0.01f, 0.0f, 1), 1);
    // This call arrives while the 60 second fade is still pending and replaces it: the target
    // becomes the current clip at time 0, with the lowest accepted speed, 0.01.
    EXPECT_EQ(rig->clipIndex, 1);
    EXPECT_EQ(rig->currentClip->name, "Close");
    EXPECT_EQ(rig->time, 0.0f);
    EXPECT_TRUE(rig->looping);
    EXPECT_EQ(rig->speed, 0.01f);
    EXPECT_EQ(media().prewarmMediaRig(frame.handle), 1);
}

TEST_F(ModuleAudioEnvelopesTest, MediaNeedsARigAndItsSoundABackend)
{
    const uint64_t bare = handleFor(frame.scene.createEntity("Bare"));
    EXPECT_EQ(media().prewarmMediaRig(bare), 0);
    EXPECT_EQ(media().playMediaClip(bare, 0, 1.0f, 0.0f, 0), 0);
    // From here on the owner has no renderer and rig must not be used again.
    frame.owner->removeComponent(rig);
    EXPECT_EQ(media().prewarmMediaRig(frame.handle), 0);
    const SVMediaShot shot {0, {0, 0, 0}, {0, 0, 1}, 0, 1.0f, 1.0f, 1.0f, 10.0f, 0.0f, 0.0f, 0.0f};
    // The copy differs in its kind alone: 0 goes with the file path and 5 with the event path.
    SVMediaShot event = shot;
    event.kind = 5;
    EXPECT_EQ(media().playMediaShot(frame.handle, "Media/Intro.ogg", &shot), 0);
    EXPECT_EQ(media().playMediaShot(frame.handle, "event:/Intro", &event), 0);
    EXPECT_EQ(media().prewarmMediaAudio(frame.handle, "Media/Intro.ogg"), 0);
    EXPECT_EQ(media().prewarmMediaAudio(frame.handle, "event:/Intro"), 0);
}
