// "SampleGame.Waver", on the arm's skinned mesh: in its first update defines a one-state animator playing
// "Wave" in a loop ("Solvarin.Animator"), sets the clip's event marker "step" at 0.5 s
// ("Solvarin.AnimationEvents") and a two-bone IK chain Shoulder-Elbow-Hand towards the entity "Target"
// ("Solvarin.AnimationIK"). Every frame it logs the events it reads, and every 60 frames the hand's world
// position ("Solvarin.Animation").
#include "Waver.h"

#include "HostedComponent.h"

#include <cstdio>
#include <cstring>

namespace SampleGame {
namespace {

// The first update does all the setup, and later ones only read events and, at this interval, the
// hand. Setup resolves names to indexes first, because playing the clip, marking it and reading
// the bone all take an index. A setup that stops early is logged and not tried again. What still
// runs afterwards depends on two members: `reading` for the events and `hand` for the position.
constexpr uint64_t kHandEvery = 60;

/// Index of the clip or bone named `wanted` among `count`, read through `describe`; -1 when none.
template <class Describe>
int32_t indexNamed(uint32_t count, const char* wanted, Describe describe)
{
    // An entry that can't be described is passed over and the search goes on; when two share a
    // name, the lower index wins.
    for (uint32_t i = 0; i < count; ++i) {
        char name[64] = {};
        if (describe(i, name, sizeof name) && std::strcmp(name, wanted) == 0)
            return int32_t(i);
    }
    return -1;
}

struct Waver : HostedComponent {
    // Set at the top of start(), whatever the outcome.
    bool started = false;
    bool reading = false;
    int32_t hand = -1;
    // Opened by start() and passed to every readEvent call, so reading carries on from one update
    // to the next.
    SVAnimationEventCursor cursor {};

    // The Wave state of a fresh animator, played from its start.
    bool play(int32_t clip) const
    {
        const auto* animator = service<SVAnimatorService>("Solvarin.Animator");
        if (!animator)
            return false;
        const SVAnimatorStateDescription state {"Wave", clip, SV_ANIMATOR_CLIP_STATE, -1, 1.0f, 1, 0};
        SVAnimatorDescription description {};
        description.size = sizeof description;
        description.flags = SV_ANIMATOR_AUTO_PLAY;
        // Points at a local, which is enough here because it outlives every call made below.
        description.states = &state;
        description.stateCount = 1;
        SVAnimatorStateInfo info {};
        size_t length = 0;
        // The order matters: the state exists only once the animator is defined, and playState
        // needs the reference that describeState writes. The first failure skips the rest.
        return animator->defineAnimator(entity, &description) == 1
            && animator->describeState(entity, 0, &info, nullptr, 0, &length) == 1
            && animator->playState(entity, info.ref, 0.0f, 1) == 1;
    }

    bool reach() const
    {
        const auto* ik = service<SVAnimationIKService>("Solvarin.AnimationIK");
        const uint64_t target = host->findEntity(entity, "Target");
        if (!ik || target == 0)
            return false;
        SVIKDescription description {};
        description.size = sizeof description;
        description.chainCount = 1;
        description.enabled = 1;
        SVIKChainDescription& chain = description.chains[0];
        chain.root = "Shoulder";
        chain.mid = "Elbow";
        chain.end = "Hand";
        chain.target.entity = target;
        // Only w is set, which with the zeroed rest makes the identity rotation.
        chain.target.rotation[3] = 1.0f;
        chain.target.weight = 1.0f;
        chain.target.space = SV_IK_SPACE_WORLD;
        return ik->defineIK(entity, &description) == 1;
    }

    void start()
    {
        // Set before anything can fail, so a mesh without a rig logs one line instead of one per
        // update.
        started = true;
        const auto* animation = service<SVAnimationService>("Solvarin.Animation");
        const auto* events = service<SVAnimationEventsService>("Solvarin.AnimationEvents");
        SVAnimationRigInfo rig {};
        if (!animation || !events || animation->describeRig(entity, &rig) != 1) {
            log("Waver: no rig");
            return;
        }
        const int32_t clip = indexNamed(rig.clipCount, "Wave", [&](uint32_t i, char* name, size_t capacity) {
            SVAnimationClipInfo info {};
            size_t length = 0;
            return animation->describeClip(entity, i, &info, name, capacity, &length) == 1;
        });
        hand = indexNamed(rig.boneCount, "Hand", [&](uint32_t i, char* name, size_t capacity) {
            SVAnimationBoneInfo info {};
            size_t length = 0;
            return animation->describeBone(entity, i, &info, name, capacity, &length) == 1;
        });
        // The bone is looked up before this test, so `hand` stays valid when only the clip is
        // missing, and the position is still logged.
        if (clip < 0 || hand < 0 || !play(clip)) {
            log("Waver: cannot play Wave");
            return;
        }
        const SVAnimationMarker step {0.5f, 0, "step", nullptr, nullptr, nullptr, 1.0f, 1.0f, 1.0f, 0};
        // The cursor is opened only after the marker is accepted; otherwise `reading` stays false
        // and readEvents() does nothing.
        reading = events->setEventMarkers(entity, clip, &step, 1) == 1 && events->openEventCursor(entity, &cursor) == 1;
        if (!reading)
            log("Waver: no event marker");
        // Failure here only logs: the wave, its events and the hand position don't depend on the
        // chain.
        if (!reach())
            log("Waver: no IK chain");
    }

    void readEvents()
    {
        const auto* events = service<SVAnimationEventsService>("Solvarin.AnimationEvents");
        if (!reading || !events)
            return;
        SVAnimationEvent event {};
        char text[4096];
        size_t length = 0;
        uint64_t skipped = 0;
        // Drains all waiting events, since one update may hold several or none. Each name sits in
        // `text` at the event's own offset.
        while (events->readEvent(entity, &cursor, &event, text, sizeof text, &length, &skipped) == 1) {
            char line[256];
            std::snprintf(line, sizeof line, "Waver: event %s at frame %llu", text + event.nameOffset,
                static_cast<unsigned long long>(frame));
            log(line);
        }
    }

    void step()
    {
        if (!started)
            start();
        readEvents();
        const auto* animation = service<SVAnimationService>("Solvarin.Animation");
        SVMatrix4 world {};
        // The +1 makes the first line come at frame 59, then 119. Testing `hand` before the cast
        // keeps -1 from turning into a huge unsigned index.
        if ((frame + 1) % kHandEvery != 0 || hand < 0 || !animation
            || animation->readBoneWorldMatrix(entity, uint32_t(hand), &world) != 1)
            return;
        char line[128];
        // Elements 12 to 14 hold the matrix's translation.
        std::snprintf(line, sizeof line, "Waver: hand (%.3f, %.3f, %.3f)", world.m[12], world.m[13], world.m[14]);
        log(line);
    }
};

} // namespace

SVComponentDescriptor waverDescriptor()
{
    return hostedDescriptor<Waver>("SampleGame.Waver", "Waver");
}

} // namespace SampleGame
