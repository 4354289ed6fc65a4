/*
 * Checks the audio service tables that a module fetches by name, by calling their slots with
 * entity handles and comparing the integer answer with what the AudioSource holds afterwards. A
 * shared fixture supplies a file source, a studio-event source and an entity without a source, all
 * in one scene and with no audio backend running. Most tests follow one path: put the source into
 * a known state, call a slot with a good or a bad value, then read the state back through the
 * table or straight from the component. A refused call must leave the earlier values standing, so
 * the known state is restored before each row of the larger tables.
 */
#include "Audio/AudioSystem.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"

#include "Support/ModuleTestHelpers.h"
#include "Support/NonFinite.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;
using Solvarin::Testing::kInf;
using Solvarin::Testing::recordAs;

// The four accessors look their table up anew on each call and keep nothing, so a test can call
// them anywhere in its body while the fixture's execution scope is open.
const SVAudioService& audio() { return SlotFrame::service<SVAudioService>("Solvarin.Audio"); }
const SVAudioVoicesService& voices()
{
    return SlotFrame::service<SVAudioVoicesService>("Solvarin.AudioVoices");
}
// Version 2 is asked for by number because the stream and play-on-start slots lie past the end of
// the version 1 table.
const SVAudioPlaybackService& playback()
{
    return SlotFrame::service<SVAudioPlaybackService>("Solvarin.AudioPlayback", 2);
}
const SVAudioGainBindingsService& gains()
{
    return SlotFrame::service<SVAudioGainBindingsService>("Solvarin.AudioGainBindings");
}

} // namespace

// An owner (itself carrying a source, so the emitter slots can take it) under a parent; "Radio", an
// authored file source; "Choir", a studio-event source; "Bare", an entity without a source.
class ModuleAudioTest : public testing::Test {
protected:
    // The members below are built before this body runs, so radio and choir already point at live
    // components. The volume of 0.5 is read back as the expected value in the test without a
    // backend.
    ModuleAudioTest()
    {
        radio->setVolume(0.5f);
        choir->setSourceType(AudioSourceType::StudioEvent);
        choir->setEventPath("event:/Choir");
        frame.owner->addComponent<AudioSource>();
    }

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
    // returning void. A failed read is therefore reported, and the caller still gets the record to
    // compare.
    SVAudioVoiceState voiceState(uint64_t voice)
    {
        SVAudioVoiceState state;
        EXPECT_EQ(voices().readVoiceState(frame.handle, voice, &state), 1);
        return state;
    }

    // Declaration order matters from here down: members are built top to bottom and destroyed in
    // reverse. The scope opens before the frame and its scene exist and closes after they are
    // gone, and each handle is taken from an entity created above it.
    ModuleHost::ExecutionScope executing;
    SlotFrame::Owner frame;
    Entity* radioEntity = frame.scene.createEntity("Radio");
    AudioSource* radio = radioEntity->addComponent<AudioSource>();
    uint64_t radioHandle = handleFor(radioEntity);
    AudioSource* choir = frame.scene.createEntity("Choir")->addComponent<AudioSource>();
    uint64_t choirHandle = handleFor(choir->getEntity());
    uint64_t bare = handleFor(frame.scene.createEntity("Bare"));
};

// Runs one table of slots through the shared frame check, so that emitter, voice, playback and
// gain-binding slots are held to the same rules about owner and target handles.
TEST_F(ModuleAudioTest, EverySettingSlotRefusesWhatTheFrameRefuses)
{
    // The foreign entity carries a source too, so only its scene refuses it.
    ModuleHost::resolve(frame.foreign)->addComponent<AudioSource>();
    // The gain-binding slots want an entity handle paired with the instance id of its source.
    // Handles missing from this map get a component id of 0, because operator[] inserts a zero for
    // an unknown key.
    std::map<uint64_t, uint64_t> sourceIds;
    for (const uint64_t handle : {frame.handle, radioHandle, frame.foreign})
        sourceIds[handle] = ModuleHost::resolve(handle)->getComponent<AudioSource>()->getInstanceId();
    SlotFrame::World world = frame.world();
    // The second handle of the world has to name an entity that carries a source, otherwise the
    // voice slots would have nothing to act on even when both handles are acceptable.
    world.second = radioHandle;

    // The out records live in plain byte buffers, so that a slot can fill one as its typed record
    // while the check looks at the same memory byte by byte.
    std::vector<uint8_t> emitterState(sizeof(SVAudioState)), voiceState(sizeof(SVAudioVoiceState)),
        flags(sizeof(SVAudioPlaybackFlags)), binding(sizeof(SVComponentHandle));
    // Both records are valid in themselves, for example a minimum distance of 1 below a maximum of
    // 50, so a refusal has to come from the handles.
    const SVAudioVoiceMix mix {20, 1.0f, 1.0f, 1.0f, 1.0f};
    const SVAudioVoiceSpatial range {16, 1, 1.0f, 50.0f};
    // Only an answer of exactly 1 counts as accepted. Any other value, such as -1, is taken as a
    // refusal.
    const auto one = [](int32_t result) { return result == 1; };
    // Tables are fetched here: the registry answers only on the execution thread.
    const SVAudioService& emitters = audio();
    const SVAudioVoicesService& voiceSlots = voices();
    const SVAudioPlaybackService& flagSlots = playback();
    const SVAudioGainBindingsService& gainSlots = gains();
    // The second flag of a row is set exactly where the slot takes a voice handle besides the
    // owner, and the first only for releaseSourceGain. The flag after the buffer is set for the
    // playback and gain-binding slots and left off for the emitter and voice slots. Rows that fill
    // a record also hand over its buffer and an extra call that passes null in its place.
    const std::vector<SlotFrame::Case> cases = {
        {"stopEmitter", [&](uint64_t o, uint64_t) { return one(emitters.stopEmitter(o)); }},
        {"setEmitterMix", [&](uint64_t o, uint64_t) { return one(emitters.setEmitterMix(o, 0.5f, 1.0f)); }},
        {"readEmitterState",
            [&](uint64_t o, uint64_t) {
                return one(emitters.readEmitterState(o, recordAs<SVAudioState>(emitterState)));
            },
            false, false, &emitterState, false,
            [&](uint64_t o) { return one(emitters.readEmitterState(o, nullptr)); }},
        {"setVoiceMix", [&](uint64_t o, uint64_t v) { return one(voiceSlots.setVoiceMix(o, v, &mix)); },
            false, true},
        {"setVoiceSpatial",
            [&](uint64_t o, uint64_t v) { return one(voiceSlots.setVoiceSpatial(o, v, &range)); }, false,
            true},
        {"readVoiceState",
            [&](uint64_t o, uint64_t v) {
                // The extra call below keeps a usable voice and drops only the record, so the null
                // pointer is the one thing it puts to the test.
                return one(voiceSlots.readVoiceState(o, v, recordAs<SVAudioVoiceState>(voiceState)));
            },
            false, true, &voiceState, false,
            [&](uint64_t o) { return one(voiceSlots.readVoiceState(o, radioHandle, nullptr)); }},
        {"setVoiceGain", [&](uint64_t o, uint64_t v) { return one(voiceSlots.setVoiceGain(o, v, 1.0f)); },
            false, true},
        {"setVoiceLowPass",
            [&](uint64_t o, uint64_t v) { return one(voiceSlots.setVoiceLowPass(o, v, 1.0f)); }, false, true},
        {"readPlaybackFlags",
            [&](uint64_t o, uint64_t v) {
                return one(flagSlots.readPlaybackFlags(o, v, recordAs<SVAudioPlaybackFlags>(flags)));
            },
            false, true, &flags, true,
            [&](uint64_t o) { return one(flagSlots.readPlaybackFlags(o, radioHandle, nullptr)); }},
        {"setPlaybackFlags",
            [&](uint64_t o, uint64_t v) { return one(flagSlots.setPlaybackFlags(o, v, 1, 0)); }, false, true,
            nullptr, true},
        {"setPlaybackGain",
            [&](uint64_t o, uint64_t v) { return one(flagSlots.setPlaybackGain(o, v, 1.0f)); }, false, true,
            nullptr, true},
        {"setPlaybackStream",
            [&](uint64_t o, uint64_t v) { return one(flagSlots.setPlaybackStream(o, v, 0)); }, false, true,
            nullptr, true},
        {"setPlaybackPlayOnStart",
            [&](uint64_t o, uint64_t v) { return one(flagSlots.setPlaybackPlayOnStart(o, v, 0)); }, false,
            true, nullptr, true},
        {"bindGainSource",
            [&](uint64_t o, uint64_t v) {
                return one(gainSlots.bindGainSource(o, v, recordAs<SVComponentHandle>(binding)));
            },
            false, true, &binding, true,
            [&](uint64_t o) { return one(gainSlots.bindGainSource(o, radioHandle, nullptr)); }},
        {"setSourceGain",
            [&](uint64_t o, uint64_t v) { return one(gainSlots.setSourceGain(o, {v, sourceIds[v]}, 1.0f)); },
            false, true, nullptr, true},
        {"releaseSourceGain",
            [&](uint64_t o, uint64_t v) { return one(gainSlots.releaseSourceGain(o, {v, sourceIds[v]})); },
            true, true, nullptr, true},
    };
    SlotFrame::check(cases, world);
}

// With no backend a slot can still succeed if it only touches the component: reading the state and
// stopping answer 1, while whatever needs sound, a studio parameter or an output answers with a
// refusal.
TEST_F(ModuleAudioTest, WithoutABackendNothingPlaysAndNoEmitterIsMade)
{
    // Starts from one complete description and lets the caller alter it, so each row below differs
    // from the valid one only in what its name says.
    const auto describe = [](auto change) {
        SVAudioDescription d {
            48, SV_AUDIO_SOURCE_FILE, "Sounds/hum.wav", 1, 1, 1, 0, 0.5f, 1.0f, 1.0f, 10.0f};
        change(d);
        return d;
    };
    const std::vector<std::pair<const char*, SVAudioDescription>> descriptions = {
        {"valid", describe([](SVAudioDescription&) {})},
        {"studio event", describe([](SVAudioDescription& d) {
             d.kind = SV_AUDIO_SOURCE_STUDIO_EVENT;
             d.path = "event:/Hum";
         })},
        {"size 47", describe([](SVAudioDescription& d) { d.size = 47; })},
        {"bus 6", describe([](SVAudioDescription& d) { d.bus = 6; })},
        {"volume 1.5", describe([](SVAudioDescription& d) { d.volume = 1.5f; })},
        {"volume NaN", describe([](SVAudioDescription& d) { d.volume = kNaN; })},
        {"pitch 0", describe([](SVAudioDescription& d) { d.pitch = 0.0f; })},
        {"minimum 0", describe([](SVAudioDescription& d) { d.minDistance = 0.0f; })},
        {"maximum below minimum", describe([](SVAudioDescription& d) { d.maxDistance = 0.5f; })},
        {"maximum infinite", describe([](SVAudioDescription& d) { d.maxDistance = kInf; })},
        {"null path", describe([](SVAudioDescription& d) { d.path = nullptr; })},
    };
    // The entity count is compared across all the calls, which would expose an emitter entity that
    // was created and then left behind by a call that answered 0.
    std::vector<Entity*> before, after;
    frame.scene.snapshotEntities(before);
    for (const auto& [name, description] : descriptions) {
        SCOPED_TRACE(name);
        EXPECT_EQ(audio().createEmitter(frame.handle, &description), 0u);
    }
    // A null description has to be refused with the same handle of 0 and must not be dereferenced.
    EXPECT_EQ(audio().createEmitter(frame.handle, nullptr), 0u);
    frame.scene.snapshotEntities(after);
    EXPECT_EQ(after.size(), before.size());
    // Confirms the premise of the test: the answers above and below were given while the audio
    // system was not initialized.
    EXPECT_FALSE(AudioSystem::getInstance().isInitialized());

    // Playback answers "not playing" on a source that exists, and the studio and output slots refuse.
    EXPECT_EQ(audio().playEmitter(radioHandle), 0);
    EXPECT_EQ(audio().seekEmitter(radioHandle, 1.0f), 0);
    EXPECT_EQ(voices().playVoice(frame.handle, radioHandle, 0), 0);
    SVAudioState state;
    // Reading succeeds although nothing plays. The position is then -1, which cannot be mistaken
    // for a sound standing at its start, while volume and pitch still come from the component.
    ASSERT_EQ(audio().readEmitterState(radioHandle, &state), 1);
    EXPECT_EQ(state.playing, 0u);
    EXPECT_EQ(state.durationSeconds, 0.0f);
    EXPECT_EQ(state.playbackSeconds, -1.0f);
    EXPECT_EQ(state.volume, 0.5f);
    EXPECT_EQ(state.pitch, 1.0f);
    // Stopping a source that is already silent counts as success, so the answer tells whether a
    // source was found and not whether a sound was cut off.
    EXPECT_EQ(audio().stopEmitter(radioHandle), 1);
    EXPECT_EQ(audio().stopEmitter(bare), 0);

    const auto& parameters = SlotFrame::service<SVAudioParametersService>("Solvarin.AudioParameters");
    const auto& output = SlotFrame::service<SVAudioOutputService>("Solvarin.AudioOutput");
    SVAudioParameterRef ref;
    SVAudioParameterInfo info;
    SVAudioParameterValue value;
    SVAudioOutputState outputState;
    // The records are filled with a non-zero pattern first. A zero found afterwards must then have
    // been written by the slot, which shows that a refused call clears its output instead of
    // leaving stale bytes.
    std::memset(&ref, 0xAB, sizeof ref);
    std::memset(&info, 0xAB, sizeof info);
    std::memset(&value, 0xAB, sizeof value);
    std::memset(&outputState, 0xAB, sizeof outputState);
    // Starts at a non-zero value for the same reason: the refused label read has to set it to 0.
    size_t length = 9;
    char label[8] = "label";
    EXPECT_EQ(parameters.findAudioParameter(frame.handle, choirHandle, "Intensity", &ref, &info), 0);
    // The bitwise OR is 0 only if all three fields are 0, so one comparison covers the whole
    // reference.
    EXPECT_EQ(ref.id | ref.index | ref.reserved, 0u);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.minimum, 0.0f);
    EXPECT_EQ(parameters.describeAudioParameter(frame.handle, choirHandle, {1, 0, 0}, &info), 0);
    EXPECT_EQ(parameters.setAudioParameter(frame.handle, choirHandle, {1, 0, 0}, 0.5f, 1), 0);
    EXPECT_EQ(parameters.readAudioParameter(frame.handle, choirHandle, {1, 0, 0}, &value), 0);
    EXPECT_EQ(value.value, 0.0f);
    EXPECT_EQ(value.finalValue, 0.0f);
    // This slot signals refusal with -1, where the other parameter slots here use 0.
    EXPECT_EQ(parameters.readAudioParameterLabel(
                  frame.handle, choirHandle, {1, 0, 0}, 0, label, sizeof label, &length),
        -1);
    EXPECT_EQ(length, 0u);
    // Null buffer and null length together must also end in -1, without a write through either
    // pointer.
    EXPECT_EQ(parameters.readAudioParameterLabel(0, 0, {}, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(output.readOutputState(frame.handle, &outputState), 0);
    // Copied into a byte vector because the zero check takes one. This covers every byte of the
    // record, not just its named fields.
    const std::vector<uint8_t> outputBytes(reinterpret_cast<uint8_t*>(&outputState),
        reinterpret_cast<uint8_t*>(&outputState) + sizeof outputState);
    EXPECT_TRUE(SlotFrame::zeroed(&outputBytes));
    EXPECT_EQ(output.setBusVolume(frame.handle, 1, 0.5f), 0);
}

// The emitter slot accepts volume from 0 to 1 and a positive pitch up to 4. A pitch that is
// positive but very small is raised, not refused: 0.001 is stored as 0.01, while 0 itself is
// refused.
TEST_F(ModuleAudioTest, EmitterMixTakesVolumeToOneAndPitchToFour)
{
    const struct {
        float volume, pitch;
        int32_t result;
        // Differs from pitch only where an accepted value gets raised. In refused rows it is a
        // filler that the comparison never reads.
        float storedPitch;
    } cases[] = {
        {1.0f, 4.0f, 1, 4.0f},
        {-0.0f, 1.0f, 1, 1.0f},
        {0.25f, 0.001f, 1, 0.01f},
        {1.0f, 4.5f, 0, 0},
        {-0.1f, 1.0f, 0, 0},
        {std::nextafter(1.0f, 2.0f), 1.0f, 0, 0},
        {0.5f, 0.0f, 0, 0},
        {kNaN, 1.0f, 0, 0},
        {0.5f, kInf, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.volume) + " / " + std::to_string(c.pitch));
        // No row uses a volume of 0.7 or a pitch of 2, so an accepted call visibly changes both
        // and a refused one visibly changes neither.
        radio->setRuntimeMix(0.7f, 2.0f, 1.0f, 1.0f);
        EXPECT_EQ(audio().setEmitterMix(radioHandle, c.volume, c.pitch), c.result);
        SVAudioState state;
        ASSERT_EQ(audio().readEmitterState(radioHandle, &state), 1);
        // A refusal leaves both values as they were.
        EXPECT_EQ(state.volume, c.result ? std::max(c.volume, 0.0f) : 0.7f);
        EXPECT_EQ(state.pitch, c.result ? c.storedPitch : 2.0f);
    }
    EXPECT_EQ(audio().setEmitterMix(bare, 0.5f, 1.0f), 0);
}

// The voice slot has wider and stricter limits than the emitter slot: volume may reach 4, and a
// pitch of 0.0099 is refused instead of being raised to 0.01. Gain and low-pass run from 0 to 1,
// and a studio event accepts only a low-pass of 1. The size must be exactly 20, five fields of
// four bytes, so 24 fails just as 19 does.
TEST_F(ModuleAudioTest, VoiceMixRangesAndTheStudioLowPassRule)
{
    const struct {
        const char* name;
        bool studio;
        SVAudioVoiceMix mix;
        int32_t result;
    } cases[] = {
        {"file, volume 4", false, {20, 4.0f, 4.0f, 0.0f, 0.5f}, 1},
        {"file, floor values", false, {20, -0.0f, 0.01f, -0.0f, 0.0f}, 1},
        {"volume past 4", false, {20, std::nextafter(4.0f, 5.0f), 1.0f, 1.0f, 1.0f}, 0},
        {"pitch below 0.01", false, {20, 1.0f, 0.0099f, 1.0f, 1.0f}, 0},
        {"pitch past 4", false, {20, 1.0f, 4.01f, 1.0f, 1.0f}, 0},
        {"gain past 1", false, {20, 1.0f, 1.0f, 1.01f, 1.0f}, 0},
        {"gain NaN", false, {20, 1.0f, 1.0f, kNaN, 1.0f}, 0},
        {"low-pass negative", false, {20, 1.0f, 1.0f, 1.0f, -0.01f}, 0},
        {"size 19", false, {19, 1.0f, 1.0f, 1.0f, 1.0f}, 0},
        {"size 24", false, {24, 1.0f, 1.0f, 1.0f, 1.0f}, 0},
        {"studio, low-pass 0.5", true, {20, 1.0f, 1.0f, 1.0f, 0.5f}, 0},
        {"studio, low-pass 1", true, {20, 3.0f, 2.0f, 0.25f, 1.0f}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioSource* source = c.studio ? choir : radio;
        const uint64_t voice = c.studio ? choirHandle : radioHandle;
        // The starting low-pass is 1, a value that suits both kinds of source, since the same call
        // prepares the file source and the studio event.
        source->setRuntimeMix(0.7f, 2.0f, 0.9f, 1.0f);
        EXPECT_EQ(voices().setVoiceMix(frame.handle, voice, &c.mix), c.result);
        const SVAudioVoiceState state = voiceState(voice);
        // The reader fills in the size of the nested record itself; voiceState passes its record
        // without setting one.
        EXPECT_EQ(state.mix.size, 20u);
        // The mix is taken whole or not at all. In the row with low-pass -0.01 the first three
        // values are fine, yet volume, pitch and gain must still read 0.7, 2 and 0.9.
        if (c.result) {
            EXPECT_EQ(state.mix.volume, c.mix.volume);
            EXPECT_EQ(state.mix.pitch, c.mix.pitch);
            EXPECT_EQ(state.mix.gain, c.mix.gain);
            EXPECT_EQ(state.mix.lowPassGain, c.mix.lowPassGain);
        } else {
            EXPECT_EQ(state.mix.volume, 0.7f);
            EXPECT_EQ(state.mix.pitch, 2.0f);
            EXPECT_EQ(state.mix.gain, 0.9f);
            EXPECT_EQ(state.mix.lowPassGain, 1.0f);
        }
    }
    EXPECT_EQ(voices().setVoiceMix(frame.handle, radioHandle, nullptr), 0);
    EXPECT_EQ(voices().setVoiceMix(frame.handle, bare, &cases[0].mix), 0);
}

// Gain follows one rule for both kinds of source, but low-pass does not. For 0.5 the file source
// accepts both calls, while the studio event accepts the gain and refuses the low-pass.
TEST_F(ModuleAudioTest, VoiceGainAndLowPassStayWithinOne)
{
    const struct {
        float value;
        // The file column also gives the expected answer for the gain of the studio event; the
        // studio column is used for its low-pass alone.
        int32_t file, studio;
    } cases[] = {
        {1.0f, 1, 1},
        {-0.0f, 1, 0},
        {0.5f, 1, 0},
        {std::nextafter(1.0f, 2.0f), 0, 0},
        {-0.001f, 0, 0},
        {kNaN, 0, 0},
        {-kInf, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value));
        radio->setRuntimeMix(1.0f, 1.0f, 0.3f, 0.3f);
        EXPECT_EQ(voices().setVoiceGain(frame.handle, radioHandle, c.value), c.file);
        EXPECT_EQ(voices().setVoiceLowPass(frame.handle, radioHandle, c.value), c.file);
        // Voice gain ends up in externalVolumeScale, the same field that the playback gain and the
        // gain bindings write, so the last of these calls to succeed decides the value.
        EXPECT_EQ(radio->externalVolumeScale, c.file ? c.value : 0.3f);
        EXPECT_EQ(radio->lowPassGain, c.file ? c.value : 0.3f);
        // Studio events take any gain but no low-pass below 1.
        EXPECT_EQ(voices().setVoiceLowPass(frame.handle, choirHandle, c.value), c.studio);
        EXPECT_EQ(voices().setVoiceGain(frame.handle, choirHandle, c.value), c.file);
    }
}

// Distances must lie between 0.01 and 1000000, and the minimum may equal the maximum. The source
// keeps no mode of its own: mode 1 is stored as a rolloff of 1 and mode 2 as a rolloff of 0, and
// reading derives the mode from the rolloff again.
TEST_F(ModuleAudioTest, VoiceSpatialSetsTheRangeAndTheRolloffMode)
{
    const struct {
        const char* name;
        SVAudioVoiceSpatial spatial;
        int32_t result;
    } cases[] = {
        {"mode 2", {16, 2, 3.0f, 30.0f}, 1},
        {"mode 1 at the limits", {16, 1, 1000000.0f, 1000000.0f}, 1},
        {"floor minimum", {16, 1, 0.01f, 0.01f}, 1},
        {"mode 0", {16, 0, 3.0f, 30.0f}, 0},
        {"mode 3", {16, 3, 3.0f, 30.0f}, 0},
        {"minimum below 0.01", {16, 1, 0.0099f, 30.0f}, 0},
        {"maximum below minimum", {16, 1, 3.0f, 2.9f}, 0},
        {"maximum past the limit", {16, 1, 3.0f, 1000001.0f}, 0},
        {"maximum NaN", {16, 1, 3.0f, kNaN}, 0},
        {"size 15", {15, 1, 3.0f, 30.0f}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A rolloff of 0.5 is a value neither mode stores, so an untouched source can be told from
        // one set to mode 1. It still reads back as mode 1 because it lies above 0.01.
        radio->setSpatialRange(2.0f, 20.0f, 0.5f);
        EXPECT_EQ(voices().setVoiceSpatial(frame.handle, radioHandle, &c.spatial), c.result);
        const SVAudioVoiceState state = voiceState(radioHandle);
        EXPECT_EQ(state.range.size, 16u);
        EXPECT_EQ(state.range.mode, c.result ? c.spatial.mode : 1u);
        EXPECT_EQ(state.range.minDistance, c.result ? c.spatial.minDistance : 2.0f);
        EXPECT_EQ(state.range.maxDistance, c.result ? c.spatial.maxDistance : 20.0f);
        EXPECT_EQ(radio->rolloff, c.result ? (c.spatial.mode == 1 ? 1.0f : 0.0f) : 0.5f);
    }
    // A source that is not spatial, and a studio event, keep their own range.
    const SVAudioVoiceSpatial valid {16, 1, 3.0f, 30.0f};
    EXPECT_EQ(voices().setVoiceSpatial(frame.handle, choirHandle, &valid), 0);
    // From here the source itself is the reason for refusal, because the same range was acceptable
    // in shape while the source was spatial.
    radio->setSpatial(false);
    EXPECT_EQ(voices().setVoiceSpatial(frame.handle, radioHandle, &valid), 0);
    EXPECT_EQ(voices().setVoiceSpatial(frame.handle, radioHandle, nullptr), 0);
    // The mode read back turns at a rolloff of 0.01.
    radio->rolloff = 0.01f;
    // The limit belongs to mode 2: exactly 0.01 reads as 2, and the next larger float already
    // reads as 1.
    EXPECT_EQ(voiceState(radioHandle).range.mode, 2u);
    radio->rolloff = std::nextafter(0.01f, 1.0f);
    EXPECT_EQ(voiceState(radioHandle).range.mode, 1u);
}

// Live depends on the component being enabled and on its entity being active through its parents.
// It does not depend on sound being heard, as it reads 1 here with nothing playing.
TEST_F(ModuleAudioTest, VoiceStateReportsKindBusFlagsAndLiveness)
{
    radio->setBus(AudioBus::Music);
    radio->setStreaming(true);
    radio->setSpatial(false);
    SVAudioVoiceState state;
    // The pattern makes the later checks on the reserved fields meaningful, since those must be
    // written as 0 and not just skipped.
    std::memset(&state, 0xAB, sizeof state);
    ASSERT_EQ(voices().readVoiceState(frame.handle, radioHandle, &state), 1);
    EXPECT_EQ(state.kind, uint32_t(SV_AUDIO_SOURCE_FILE));
    EXPECT_EQ(state.bus, 3u);
    EXPECT_EQ(state.live, 1u);
    EXPECT_EQ(state.spatial, 0u);
    EXPECT_EQ(state.stream, 1u);
    EXPECT_EQ(state.sourceFlag | state.reserved0 | state.reserved1, 0u);
    for (const uint8_t byte : state.reserved)
        EXPECT_EQ(byte, 0);
    EXPECT_EQ(voiceState(choirHandle).kind, uint32_t(SV_AUDIO_SOURCE_STUDIO_EVENT));

    radio->setEnabled(false);
    EXPECT_EQ(voiceState(radioHandle).live, 0u);
    radio->setEnabled(true);
    // The radio has to hang below the parent for this step, because only then can switching the
    // parent off reach it while its own component stays enabled.
    radioEntity->getTransform()->setParent(frame.parent->getTransform(), false);
    frame.parent->setActive(false);
    EXPECT_EQ(voiceState(radioHandle).live, 0u);
    frame.parent->setActive(true);
    EXPECT_EQ(voiceState(radioHandle).live, 1u);
}

// What decides is the transient mark, not the presence of a source: the authored radio has one and
// is still refused.
TEST_F(ModuleAudioTest, OnlyTransientEmittersAreDestroyedAndOnlyOnce)
{
    Entity* transient = frame.scene.createEntity("Audio emitter");
    transient->setTransient(true);
    transient->addComponent<AudioSource>();
    const uint64_t emitter = handleFor(transient);
    {
        // While the scope is open the destruction stays pending, so the entity still exists when
        // the second call arrives. That call must answer 0 because of the pending request, and the
        // handle stops resolving once the scope has closed.
        Scene::IterationScope iteration(frame.scene);
        EXPECT_EQ(audio().destroyEmitter(radioHandle), 0);
        EXPECT_EQ(audio().destroyEmitter(bare), 0);
        EXPECT_EQ(audio().destroyEmitter(emitter), 1);
        EXPECT_EQ(audio().destroyEmitter(emitter), 0);
        EXPECT_TRUE(frame.scene.isPendingDestroy(transient));
    }
    EXPECT_EQ(ModuleHost::resolve(emitter), nullptr);
    EXPECT_NE(ModuleHost::resolve(radioHandle), nullptr);
}

// The slots take integers, so values such as 2 or -1 could pass for true if they were merely
// converted. They are refused instead, and a bad value in either flag leaves both as they were.
TEST_F(ModuleAudioTest, PlaybackFlagsTakeOnlyZeroOrOne)
{
    const struct {
        int32_t spatial, looping;
        int32_t result;
    } cases[] = {{1, 1, 1}, {0, 1, 1}, {2, 0, 0}, {0, -1, 0}, {1, 0, 1}};
    // Holds the last accepted pair. After {0, 1} is accepted, the rows {2, 0} and {0, -1} are
    // refused and the source must still read 0 and 1.
    SVAudioPlaybackFlags last {1, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.spatial) + ", " + std::to_string(c.looping));
        EXPECT_EQ(playback().setPlaybackFlags(frame.handle, radioHandle, c.spatial, c.looping), c.result);
        if (c.result)
            last = {uint32_t(c.spatial), uint32_t(c.looping)};
        SVAudioPlaybackFlags flags;
        ASSERT_EQ(playback().readPlaybackFlags(frame.handle, radioHandle, &flags), 1);
        EXPECT_EQ(flags.spatial, last.spatial);
        EXPECT_EQ(flags.looping, last.looping);
    }
    for (const int32_t value : {-1, 2}) {
        EXPECT_EQ(playback().setPlaybackStream(frame.handle, radioHandle, value), 0);
        EXPECT_EQ(playback().setPlaybackPlayOnStart(frame.handle, radioHandle, value), 0);
    }
    EXPECT_EQ(playback().setPlaybackGain(frame.handle, radioHandle, 1.5f), 0);
    EXPECT_EQ(playback().setPlaybackGain(frame.handle, radioHandle, 0.25f), 1);
    EXPECT_EQ(radio->externalVolumeScale, 0.25f);
    // The emitter itself may not be editor-only either.
    radioEntity->setEditorOnly(true);
    // The same entity is refused by the playback table and accepted by the voice table in the next
    // line, so the editor-only rule belongs to playback and not to voices in general.
    EXPECT_EQ(playback().setPlaybackFlags(frame.handle, radioHandle, 0, 0), 0);
    EXPECT_EQ(voices().setVoiceGain(frame.handle, radioHandle, 0.5f), 1);

    // Version 1 carries the first three slots only.
    const auto& v1 = SlotFrame::service<SVAudioPlaybackService>("Solvarin.AudioPlayback", 1);
    // With 8-byte pointers, three slots take 24 of the 32 bytes and leave 8 for what precedes
    // them.
    EXPECT_EQ(v1.size, 32u);
    // Equal function pointers show that a module using version 1 runs the same code as one using
    // version 2.
    EXPECT_EQ(v1.readPlaybackFlags, playback().readPlaybackFlags);
    EXPECT_EQ(v1.setPlaybackGain, playback().setPlaybackGain);
}

// A binding is a pair of entity handle and component instance id, and both halves have to match:
// the radio's handle with the choir's id is refused for setting as well as for releasing.
TEST_F(ModuleAudioTest, GainBindingsNameTheSourceAndReleaseWhileItIsRemoved)
{
    SVComponentHandle binding;
    std::memset(&binding, 0xAB, sizeof binding);
    // A refused bind clears the record, so a caller never keeps an old binding by accident.
    EXPECT_EQ(gains().bindGainSource(frame.handle, bare, &binding), 0);
    EXPECT_EQ(binding.entity | binding.component, 0u);
    ASSERT_EQ(gains().bindGainSource(frame.handle, radioHandle, &binding), 1);
    EXPECT_EQ(binding.entity, radioHandle);
    EXPECT_EQ(binding.component, radio->getInstanceId());

    EXPECT_EQ(gains().setSourceGain(frame.handle, binding, 0.25f), 1);
    EXPECT_EQ(radio->externalVolumeScale, 0.25f);
    for (const float gain : {1.01f, -0.01f, kNaN})
        EXPECT_EQ(gains().setSourceGain(frame.handle, binding, gain), 0);
    EXPECT_EQ(gains().setSourceGain(frame.handle, {radioHandle, choir->getInstanceId()}, 0.5f), 0);
    EXPECT_EQ(gains().releaseSourceGain(frame.handle, {radioHandle, choir->getInstanceId()}), 0);
    EXPECT_EQ(radio->externalVolumeScale, 0.25f);

    // Stays open to the end of the test, which keeps the requested removal pending and the radio
    // pointer usable in the last check.
    Scene::IterationScope iteration(frame.scene);
    ASSERT_TRUE(frame.scene.requestRemoveComponent(radioEntity, radio));
    EXPECT_EQ(gains().bindGainSource(frame.handle, radioHandle, &binding), 0);
    // The refused bind has just cleared the record, so the pair is put together by hand to reach
    // the source that is being removed.
    binding = {radioHandle, radio->getInstanceId()};
    EXPECT_EQ(gains().setSourceGain(frame.handle, binding, 0.5f), 0);
    EXPECT_EQ(audio().setEmitterMix(radioHandle, 0.5f, 1.0f), 0);
    // Release is the one call still accepted during removal. It puts the scale back to 1, so a
    // holder can undo its gain even when the source is on its way out.
    EXPECT_EQ(gains().releaseSourceGain(frame.handle, binding), 1);
    EXPECT_EQ(radio->externalVolumeScale, 1.0f);
}

// Values set through the slots are written to the component's own fields, so they go through a
// save and a load like authored ones.
TEST_F(ModuleAudioTest, SettingsOfAnAuthoredSourceAreSaved)
{
    const SVAudioVoiceMix mix {20, 2.5f, 1.5f, 0.5f, 0.5f};
    const SVAudioVoiceSpatial range {16, 2, 3.0f, 30.0f};
    ASSERT_EQ(voices().setVoiceMix(frame.handle, radioHandle, &mix), 1);
    // Has to come before the flags below, which switch spatial off: a source that is not spatial
    // refuses a new range. The distances survive that switch and are expected in the loaded scene.
    ASSERT_EQ(voices().setVoiceSpatial(frame.handle, radioHandle, &range), 1);
    ASSERT_EQ(playback().setPlaybackFlags(frame.handle, radioHandle, 0, 1), 1);
    ASSERT_EQ(playback().setPlaybackStream(frame.handle, radioHandle, 1), 1);
    ASSERT_EQ(playback().setPlaybackPlayOnStart(frame.handle, radioHandle, 1), 1);

    TempFolder folder;
    const std::string path = folder / "Radio.sscene";
    ASSERT_TRUE(SceneSerializer::SaveScene(&frame.scene, path));
    // Loading into a second scene makes sure the values compared come from the file and not from
    // the source that was changed above.
    Scene loaded("Loaded");
    ASSERT_TRUE(SceneSerializer::LoadScene(&loaded, path));
    Entity* entity = loaded.findEntityByName("Radio");
    ASSERT_NE(entity, nullptr);
    const AudioSource* source = entity->getComponent<AudioSource>();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->volume, 2.5f);
    EXPECT_EQ(source->pitch, 1.5f);
    EXPECT_EQ(source->minDistance, 3.0f);
    EXPECT_EQ(source->maxDistance, 30.0f);
    // Mode 2 was set above, and it is stored as a rolloff of 0.
    EXPECT_EQ(source->rolloff, 0.0f);
    EXPECT_FALSE(source->spatial);
    EXPECT_TRUE(source->looping);
    EXPECT_TRUE(source->stream);
    EXPECT_TRUE(source->playOnStart);
    // The loaded scene is a local that ends with this test, so the host is told to forget it while
    // it still exists.
    ModuleHost::forgetScene(&loaded);
}
