/*
 * Steps an animator by hand at 0.05 s per frame and reads the events its clip markers fire through
 * the Solvarin.AnimationEvents service. Markers come from the clips or from a track set with
 * setEventMarkers. A frame that crosses one adds an event to a journal of limited size, and
 * readEvent hands events out in order while it moves the caller's cursor on. A cursor holds a
 * revision and a sequence number, so it must be opened before the frames whose events a test
 * wants, and again after the markers or the definition change.
 */
#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Core/Time.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

constexpr float kEventStep = 0.05f;

// At 20 ticks per second a clip of 1 s gets 20 ticks. Zero seconds gives a clip with a normal rate
// but no length.
std::shared_ptr<AnimationClip> clip(
    const std::string& name, float seconds, std::vector<AnimationEvent> events)
{
    auto made = std::make_shared<AnimationClip>();
    made->name = name;
    made->ticksPerSecond = 20.0f;
    made->durationTicks = seconds * 20.0f;
    made->events = std::move(events);
    return made;
}

// Type, tag, payload, volume, pitch and spatial all differ from what marker() sets, so an event
// from a clip's own markers can be told from one set through the service.
AnimationEvent authored(float time, const std::string& name)
{
    AnimationEvent e;
    e.time = time;
    e.name = name;
    e.eventType = "audio";
    e.eventTag = "step";
    e.payload = "Sounds/" + name + ".wav";
    e.volume = 0.5f;
    e.pitchMin = 0.9f;
    e.pitchMax = 1.1f;
    e.spatial = false;
    return e;
}

SVAnimationMarker marker(float time, const char* name)
{
    return {time, 0, name, nullptr, nullptr, nullptr, 1.0f, 1.0f, 1.0f, 1};
}

/// One read: the slot's answer, the record and its text block.
struct Read {
    // The slot answers 0 for a refusal, 1 for an event read, 2 when there is nothing new and 3
    // when the text does not fit; -1 means no call was made.
    int32_t result = -1;
    SVAnimationEvent event {};
    std::string text;
    size_t textLength = 0;
    uint64_t skipped = 0;
};

// An owner whose animator plays Walk (1 s, markers at 0.02, 0.5 and 0.98) and Turn (1 s, a marker at
// 0.6) as its two looping states; one frame runs one 0.05 s step. A third clip lasts 0 s.
class ModuleAnimationEventsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The fixed step is a static shared by the whole process, so it is saved here and put back
        // in TearDown for the tests that follow.
        m_savedStep = Time::s_FixedDeltaTime;
        Time::s_FixedDeltaTime = kEventStep;
        renderer = frame.owner->addComponent<SkinnedMeshRenderer>();
        auto skeleton = std::make_shared<Skeleton>();
        skeleton->addBone("Hips", -1, Math::Matrix4x4::Identity, Math::Matrix4x4::Identity);
        renderer->setSkeleton(skeleton);
        renderer->setAnimationClips({clip("Walk", 1.0f, {authored(0.02f, "early"), authored(0.5f, "mid"),
                                         authored(0.98f, "late")}),
            clip("Turn", 1.0f, {authored(0.6f, "turn")}), clip("Still", 0.0f, {})});
        renderer->playing = true;
        animator = frame.owner->addComponent<Animator>();
        animator->setStates({{"Walk", 0, 1.0f, true, AnimatorState::ClipState, -1},
            {"Turn", 1, 1.0f, true, AnimatorState::ClipState, -1}});
        // The tests drive the animator themselves: OnCreate here, once states and clips are in
        // place, and OnUpdate in frames().
        animator->OnCreate();
    }
    void TearDown() override { Time::s_FixedDeltaTime = m_savedStep; }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            animator->OnUpdate(kEventStep);
    }

    SVAnimationEventCursor open()
    {
        // A new cursor starts behind the newest event, not at the oldest one. The cross-fade test
        // opens it after "early" has fired and reads "mid" first.
        SVAnimationEventCursor cursor {};
        EXPECT_EQ(events.openEventCursor(frame.handle, &cursor), 1);
        return cursor;
    }

    Read read(SVAnimationEventCursor& cursor, size_t capacity = 8192, bool withText = true)
    {
        Read r;
        // Filled with '#', so bytes the service did not write cannot pass for the zero terminators
        // in a text block.
        std::vector<char> buffer(capacity + 1, '#');
        r.result = events.readEvent(frame.handle, &cursor, &r.event, withText ? buffer.data() : nullptr,
            capacity, &r.textLength, &r.skipped);
        // The text is taken for an answer of 1 alone. With 3 the length is the size needed, which
        // is larger than the buffer, and copying that much would read past its end.
        if (r.result == 1)
            r.text.assign(buffer.data(), r.textLength);
        return r;
    }

    /// The names of every event the cursor reads until it catches up.
    std::vector<std::string> names(SVAnimationEventCursor& cursor)
    {
        std::vector<std::string> out;
        for (Read r = read(cursor); r.result == 1; r = read(cursor)) {
            EXPECT_EQ(r.skipped, 0u);
            out.push_back(r.text.substr(0, r.event.nameLength));
        }
        return out;
    }

    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner frame;
    SkinnedMeshRenderer* renderer = nullptr;
    Animator* animator = nullptr;
    const SVAnimationEventsService& events
        = SlotFrame::service<SVAnimationEventsService>("Solvarin.AnimationEvents", 1);

private:
    float m_savedStep = 0.0f;
};

TEST_F(ModuleAnimationEventsTest, EverySlotFollowsTheFrame)
{
    std::vector<uint8_t> cursorOut(sizeof(SVAnimationEventCursor)), eventOut(sizeof(SVAnimationEvent));
    const SVAnimationMarker markers[] = {marker(0.1f, "a")};
    const uint64_t valid = frame.handle;
    const std::vector<SlotFrame::Case> cases = {
        {"openEventCursor",
            [&](uint64_t e, uint64_t) {
                return events.openEventCursor(e, reinterpret_cast<SVAnimationEventCursor*>(cursorOut.data()))
                    == 1;
            },
            false, false, &cursorOut, false,
            [&](uint64_t e) { return events.openEventCursor(e, nullptr) == 1; }},
        {"readEvent",
            [&](uint64_t e, uint64_t) {
                // The cursor is opened on the valid owner whatever handle is under test, so a
                // refusal comes from that handle and not from an empty cursor. With no event fired
                // yet, acceptance is an answer of 2.
                SVAnimationEventCursor cursor {};
                events.openEventCursor(valid, &cursor);
                size_t length = 0;
                uint64_t skipped = 0;
                return events.readEvent(e, &cursor, reinterpret_cast<SVAnimationEvent*>(eventOut.data()),
                           nullptr, 0, &length, &skipped)
                    == 2;
            },
            false, false, &eventOut, false,
            [&](uint64_t e) {
                SVAnimationEventCursor cursor {};
                events.openEventCursor(valid, &cursor);
                size_t length = 0;
                uint64_t skipped = 0;
                return events.readEvent(e, &cursor, nullptr, nullptr, 0, &length, &skipped) != 0;
            }},
        {"setEventMarkers",
            [&](uint64_t e, uint64_t) { return events.setEventMarkers(e, 0, markers, 1) == 1; }},
        {"restoreEventMarkers",
            [&](uint64_t e, uint64_t) {
                // Restoring succeeds when there is a track to take away, so one is set on the
                // valid owner before each call.
                events.setEventMarkers(valid, 1, markers, 1);
                return events.restoreEventMarkers(e, 1) == 1;
            }},
    };
    SlotFrame::check(cases, frame.world());
}

TEST_F(ModuleAnimationEventsTest, MarkersCrossedByFramesAndLoopWrapsAreReadOnceInOrder)
{
    SVAnimationEventCursor cursor = open();
    const SVAnimationEventCursor opened = cursor;
    const Read none = read(cursor);
    EXPECT_EQ(none.result, 2);
    EXPECT_EQ(none.skipped, 0u);
    EXPECT_EQ(std::memcmp(&cursor, &opened, sizeof cursor), 0);

    frames(21); // 1.05 s: three markers, the last two around the wrap
    // The 21 steps pass 0.02, 0.5 and 0.98 and then 0.02 again after the wrap at 1 s, so four
    // events wait with sequences 1 to 4. This read takes the first, and names() takes the other
    // three.
    const Read first = read(cursor);
    ASSERT_EQ(first.result, 1);
    EXPECT_EQ(first.event.sequence, 1u);
    EXPECT_EQ(first.event.clip, 0);
    EXPECT_EQ(first.event.state, 0);
    EXPECT_EQ(first.event.spatial, 0u);
    EXPECT_FLOAT_EQ(first.event.time, 0.02f);
    EXPECT_FLOAT_EQ(first.event.volume, 0.5f);
    EXPECT_FLOAT_EQ(first.event.pitchMin, 0.9f);
    EXPECT_FLOAT_EQ(first.event.pitchMax, 1.1f);
    // The length is given because the literal contains zeros: 6 + 6 + 5 + 17 = 34 bytes,
    // terminators included. The same sums give the offsets 0, 6, 12 and 17 checked below.
    const std::string block("early\0audio\0step\0Sounds/early.wav\0", 34);
    EXPECT_EQ(first.text, block);
    EXPECT_EQ(first.textLength, block.size());
    EXPECT_EQ(first.event.nameOffset, 0u);
    EXPECT_EQ(first.event.nameLength, 5u);
    EXPECT_EQ(first.event.eventTypeOffset, 6u);
    EXPECT_EQ(first.event.eventTagOffset, 12u);
    EXPECT_EQ(first.event.payloadOffset, 17u);
    EXPECT_EQ(first.event.payloadLength, 16u);
    EXPECT_EQ(cursor.sequence, 1u);
    EXPECT_EQ(names(cursor), (std::vector<std::string> {"mid", "late", "early"}));
    EXPECT_EQ(cursor.sequence, 4u);

    // Twenty more steps run from 1.05 s to 2.05 s, one full loop, so the three markers come once
    // more.
    frames(20);
    EXPECT_EQ(names(cursor), (std::vector<std::string> {"mid", "late", "early"}));
}

TEST_F(ModuleAnimationEventsTest, AMarkerCrossedDuringACrossFadeIsReadOnce)
{
    frames(6); // Walk at 0.3 s
    SVAnimationEventCursor cursor = open();
    // The fade keeps Walk current while it runs and starts Turn at Walk's time.
    ASSERT_TRUE(animator->ApplyState(1, 0.25f, false));
    // Five steps of 0.05 s use up the 0.25 s fade and bring the time from 0.3 s to 0.55 s. That
    // crosses "mid" at 0.5 s while Walk is still current, hence state 0 in its event.
    frames(5);
    EXPECT_EQ(animator->stateIndex, 1);
    // Turn goes on from 0.55 s to 0.85 s and crosses its own marker at 0.6 s.
    frames(6);
    const Read mid = read(cursor);
    ASSERT_EQ(mid.result, 1);
    EXPECT_EQ(mid.text.substr(0, mid.event.nameLength), "mid");
    EXPECT_EQ(mid.event.state, 0);
    const Read turn = read(cursor);
    ASSERT_EQ(turn.result, 1);
    EXPECT_EQ(turn.text.substr(0, turn.event.nameLength), "turn");
    EXPECT_EQ(turn.event.clip, 1);
    EXPECT_EQ(turn.event.state, 1);
    EXPECT_EQ(read(cursor).result, 2);
}

TEST_F(ModuleAnimationEventsTest, SlowReadersLearnHowManyEventsTheyLost)
{
    // Two hundred markers at one time fire in one step; the journal keeps the last 128.
    std::vector<SVAnimationMarker> many(200, marker(0.5f, "m"));
    ASSERT_EQ(events.setEventMarkers(frame.handle, 0, many.data(), 200), 1);
    SVAnimationEventCursor cursor = open();
    frames(12);
    const Read oldest = read(cursor);
    ASSERT_EQ(oldest.result, 1);
    // 200 events less the 128 kept leaves 72 lost, so the oldest one still readable is number 73.
    EXPECT_EQ(oldest.event.sequence, 73u);
    EXPECT_EQ(oldest.skipped, 72u);

    // A cursor moved past the last event is refused; one that caught up learns the rest.
    SVAnimationEventCursor ahead = cursor;
    // The newest event is number 200, so 201 is a position no reader can have reached, while 200
    // itself means caught up.
    ahead.sequence = 201;
    EXPECT_EQ(read(ahead).result, 0);
    SVAnimationEventCursor late = cursor;
    late.sequence = 200;
    const Read caughtUp = read(late);
    EXPECT_EQ(caughtUp.result, 2);
    EXPECT_EQ(caughtUp.skipped, 0u);
}

TEST_F(ModuleAnimationEventsTest, TextBlocksLargerThanTheBufferWaitForABiggerOne)
{
    SVAnimationEventCursor cursor = open();
    frames(1);
    const std::string block("early\0audio\0step\0Sounds/early.wav\0", 34);

    // Null text with capacity 0 asks for the size; the cursor stays, so the event comes again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const Read probe = read(cursor, 0, false);
        // An answer of 3 fills in the record and the length needed but leaves the cursor at 0, so
        // the second round sees the same event.
        EXPECT_EQ(probe.result, 3);
        EXPECT_EQ(probe.event.sequence, 1u);
        EXPECT_EQ(probe.textLength, block.size());
        EXPECT_EQ(cursor.sequence, 0u);
    }
    // Null text with a capacity above 0 is refused outright, unlike the size query. A real buffer
    // one byte short answers 3, and exactly 34 bytes are enough.
    EXPECT_EQ(read(cursor, 5, false).result, 0);
    EXPECT_EQ(read(cursor, block.size() - 1).result, 3);
    const Read exact = read(cursor, block.size());
    EXPECT_EQ(exact.result, 1);
    EXPECT_EQ(exact.text, block);
}

TEST_F(ModuleAnimationEventsTest, TextsThatWrapTheJournalRingReadBackWhole)
{
    // Twenty blocks of about 4 KiB go round the 64 KiB text ring once.
    std::vector<std::string> payloads;
    std::vector<SVAnimationMarker> markers;
    for (int i = 0; i < 20; ++i)
        payloads.push_back(std::string(4000, char('a' + i)) + std::to_string(i));
    // The pointers are taken in a second loop, after payloads has stopped growing, so no
    // reallocation can come between taking a pointer and using it.
    for (const std::string& payload : payloads) {
        SVAnimationMarker m = marker(0.5f, "big");
        m.payload = payload.c_str();
        markers.push_back(m);
    }
    ASSERT_EQ(events.setEventMarkers(frame.handle, 0, markers.data(), uint32_t(markers.size())), 1);
    SVAnimationEventCursor cursor = open();
    // The 12 steps reach 0.6 s and fire all twenty markers. At about 4008 bytes a block that makes
    // some 80,000 bytes, more than the 65,536 in the ring, so the oldest blocks are overwritten
    // and counted as skipped.
    frames(12);
    Read r = read(cursor);
    ASSERT_EQ(r.result, 1);
    EXPECT_GT(r.skipped, 0u);
    for (; r.result == 1; r = read(cursor)) {
        SCOPED_TRACE(r.event.sequence);
        // Sequences start at 1, so event n carries the payload at index n - 1.
        EXPECT_EQ(
            r.text, std::string("big\0\0\0", 6) + payloads[r.event.sequence - 1] + std::string(1, '\0'));
    }
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(cursor.sequence, 20u);
}

TEST_F(ModuleAnimationEventsTest, RevisionChangesRetireCursors)
{
    const SVAnimationMarker track[] = {marker(0.1f, "own")};
    // The order matters: restoreEventMarkers succeeds because the entry before it has set a track
    // on clip 0.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"setEventMarkers", [&] { ASSERT_EQ(events.setEventMarkers(frame.handle, 0, track, 1), 1); }},
        {"restoreEventMarkers", [&] { ASSERT_EQ(events.restoreEventMarkers(frame.handle, 0), 1); }},
        {"new definition",
            [&] {
                animator->replaceDefinition({{"Walk", 0, 1.0f, true, AnimatorState::ClipState, -1}}, {}, {},
                    {}, 0, 0.25f, false, false, false, false);
            }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        SVAnimationEventCursor old = open();
        frames(4);
        change();
        EXPECT_EQ(read(old).result, 0);
        SVAnimationEventCursor fresh = open();
        EXPECT_EQ(fresh.sequence, 0u);
        // Twenty frames make a full second, so at least one marker is crossed wherever the clip
        // stood, and its number shows that sequences start again at 1.
        frames(20);
        const Read r = read(fresh);
        ASSERT_EQ(r.result, 1);
        EXPECT_EQ(r.event.sequence, 1u);
    }
}

TEST_F(ModuleAnimationEventsTest, RestoringBringsBackTheAuthoredMarkers)
{
    const uint64_t before = animator->definitionRevision;
    // There is no track to take away yet, so the call is refused and the revision stays, which
    // means open cursors remain valid.
    EXPECT_EQ(events.restoreEventMarkers(frame.handle, 0), 0);
    EXPECT_EQ(animator->definitionRevision, before);

    // An empty track silences the clip; restoring it lets the clip's own markers fire again.
    ASSERT_EQ(events.setEventMarkers(frame.handle, 0, nullptr, 0), 1);
    SVAnimationEventCursor cursor = open();
    frames(21);
    EXPECT_EQ(read(cursor).result, 2);
    ASSERT_EQ(events.restoreEventMarkers(frame.handle, 0), 1);
    // Restoring changed the revision, so the old cursor would be refused. Playback stands at 1.05
    // s, just past "early", which is why the next 20 frames give "mid" first.
    cursor = open();
    frames(20);
    EXPECT_EQ(names(cursor), (std::vector<std::string> {"mid", "late", "early"}));
}

TEST_F(ModuleAnimationEventsTest, MarkerRulesRefuseTheWholeTrack)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string type161(161, 't');
    const std::string payload4093(4093, 'p');
    const std::string payload4092(4092, 'p');
    struct Case {
        const char* name;
        std::function<void(SVAnimationMarker&)> edit;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"plain", [](SVAnimationMarker&) {}, true},
        {"time above the duration", [](SVAnimationMarker& m) { m.time = 1.01f; }, false},
        {"time at the duration", [](SVAnimationMarker& m) { m.time = 1.0f; }, true},
        {"negative time", [](SVAnimationMarker& m) { m.time = -0.01f; }, false},
        {"NaN time", [&](SVAnimationMarker& m) { m.time = nan; }, false},
        {"before the previous", [](SVAnimationMarker& m) { m.time = 0.39f; }, false},
        {"equal to the previous", [](SVAnimationMarker& m) { m.time = 0.4f; }, true},
        {"null name", [](SVAnimationMarker& m) { m.name = nullptr; }, false},
        {"empty name", [](SVAnimationMarker& m) { m.name = ""; }, false},
        {"name with a line feed", [](SVAnimationMarker& m) { m.name = "a\nb"; }, false},
        {"name not UTF-8", [](SVAnimationMarker& m) { m.name = "\xC0\xAF"; }, false},
        {"event type of 161 bytes", [&](SVAnimationMarker& m) { m.eventType = type161.c_str(); }, false},
        {"event type of 160 bytes", [&](SVAnimationMarker& m) { m.eventType = type161.c_str() + 1; }, true},
        {"event tag with DEL", [](SVAnimationMarker& m) { m.eventTag = "a\x7F"; }, false},
        {"null event tag", [](SVAnimationMarker& m) { m.eventTag = nullptr; }, true},
        {"payload with a line feed", [](SVAnimationMarker& m) { m.payload = "line\nnext"; }, true},
        // The four texts with their terminators fill at most 4096 bytes.
        {"text block of 4096 bytes",
            [&](SVAnimationMarker& m) {
                // The name takes 2 bytes, the null type and tag 1 each, and the payload, shortened
                // by one to 4091 bytes, takes 4092: 4096 in all.
                m.name = "s";
                m.payload = payload4092.c_str() + 1;
            },
            true},
        {"text block of 4097 bytes",
            [&](SVAnimationMarker& m) {
                // One more letter in the name brings the same sum to 4097.
                m.name = "s2";
                m.payload = payload4092.c_str() + 1;
            },
            false},
        {"payload of 4093 bytes", [&](SVAnimationMarker& m) { m.payload = payload4093.c_str(); }, false},
        {"payload not UTF-8", [](SVAnimationMarker& m) { m.payload = "\xED\xA0\x80"; }, false},
        {"volume 16", [](SVAnimationMarker& m) { m.volume = 16.0f; }, true},
        {"volume above 16", [](SVAnimationMarker& m) { m.volume = 16.01f; }, false},
        {"pitch minimum 0", [](SVAnimationMarker& m) { m.pitchMin = 0.0f; }, false},
        {"pitch maximum above 8", [](SVAnimationMarker& m) { m.pitchMax = 8.01f; }, false},
        {"pitch maximum below the minimum", [](SVAnimationMarker& m) { m.pitchMax = 0.5f; }, false},
        {"infinite pitch maximum",
            [](SVAnimationMarker& m) { m.pitchMax = std::numeric_limits<float>::infinity(); }, false},
        {"spatial 2", [](SVAnimationMarker& m) { m.spatial = 2; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first marker is valid and the case edits the second, so a refusal has to reject the
        // good marker along with the bad one. The time cases are measured against its 0.4 s.
        SVAnimationMarker markers[] = {marker(0.4f, "first"), marker(0.6f, "second")};
        c.edit(markers[1]);
        const uint64_t revision = animator->definitionRevision;
        const int32_t result = events.setEventMarkers(frame.handle, 1, markers, 2);
        EXPECT_EQ(result, c.accepted ? 1 : 0);
        EXPECT_EQ(animator->definitionRevision != revision, c.accepted);
        if (c.accepted) {
            // The size stays at 2 however many cases were accepted before, so a new track replaces
            // the old one and is not added to it.
            ASSERT_EQ(animator->eventTracks.at(1).size(), 2u);
            EXPECT_EQ(animator->eventTracks.at(1)[0].name, "first");
        }
    }
    const SVAnimationMarker one[] = {marker(0.1f, "a")};
    std::vector<SVAnimationMarker> tooMany(1025, marker(0.1f, "m"));
    // The count limit holds for all tracks together.
    EXPECT_EQ(events.setEventMarkers(frame.handle, 0, tooMany.data(), 1023), 0);
    // Clip 1 still holds two markers from the last accepted case, and 2 + 1023 is one over the
    // limit of 1024. Once they are gone, clip 0 may use all 1024 alone.
    ASSERT_EQ(events.restoreEventMarkers(frame.handle, 1), 1);
    EXPECT_EQ(events.setEventMarkers(frame.handle, 0, tooMany.data(), 1025), 0);
    EXPECT_EQ(events.setEventMarkers(frame.handle, 0, tooMany.data(), 1024), 1);
    EXPECT_EQ(events.setEventMarkers(frame.handle, -1, one, 1), 0);
    EXPECT_EQ(events.setEventMarkers(frame.handle, 3, one, 1), 0);
    // Null markers are refused with a count of 1, though null with a count of 0 is a valid empty
    // track.
    EXPECT_EQ(events.setEventMarkers(frame.handle, 0, nullptr, 1), 0);
    // A clip whose rate is 0 has no duration.
    EXPECT_EQ(events.setEventMarkers(frame.handle, 2, one, 1), 0);
    // Clip 1 took markers until now; with its rate at 0 even a marker at 0.1 s is past the end.
    renderer->clips[1]->ticksPerSecond = 0.0f;
    EXPECT_EQ(events.setEventMarkers(frame.handle, 1, one, 1), 0);
}

TEST_F(ModuleAnimationEventsTest, AnOwnerWithoutAnAnimatorIsRefused)
{
    Entity* bare = frame.scene.createEntity("Bare");
    const uint64_t handle = handleFor(bare);
    // Starts with nonzero fields so that the check below can see the refusal clear them.
    SVAnimationEventCursor cursor {1, 1};
    EXPECT_EQ(events.openEventCursor(handle, &cursor), 0);
    EXPECT_EQ(cursor.revision, 0u);
    const SVAnimationMarker one[] = {marker(0.1f, "a")};
    EXPECT_EQ(events.setEventMarkers(handle, 0, one, 1), 0);
    EXPECT_EQ(events.restoreEventMarkers(handle, 0), 0);

    // A queued removal counts as gone at once.
    Scene::IterationScope iteration(frame.scene);
    // The animator still exists while the iteration scope is open, yet the service already refuses
    // it. The animation service differs here: it goes on answering for a renderer until its
    // removal is carried out.
    ASSERT_TRUE(frame.scene.requestRemoveComponent(frame.owner, animator));
    EXPECT_EQ(events.openEventCursor(frame.handle, &cursor), 0);
}

} // namespace
