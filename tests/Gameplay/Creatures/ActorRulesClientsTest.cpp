/*
 * Runs the actor rules clients against function tables whose slots are implemented here as small
 * free functions. The slots take their canned answers from the global g or from constants, and
 * nearly all return through answer(), which can run a hook, throw or return a chosen result. The
 * fixture resets that state and publishes the tables in the fake host under a name and a number. A
 * test then adjusts g, g_look or the host's switches, calls a client and checks what it accepted,
 * what it fell back to and whether the module was reached at all. Since g is shared by the slots,
 * a setting made before a bind also affects the slots that bind calls.
 */
#include "FakeActorRulesHost.h"
#include "LookProfiles.h"

#include "Gameplay/Creatures/ActorVoicePolicyClient.h"
#include "Gameplay/Creatures/AnimationRulesClient.h"
#include "Gameplay/Creatures/HuntClient.h"
#include "Gameplay/Creatures/LocomotionClient.h"
#include "Gameplay/Creatures/VoiceRulesClient.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace Solvarin {
namespace {

using Testing::FakeActorRulesHost;
using Testing::minimalLook;

using Solvarin::Testing::kNaN;

// What the fake module's slots answer and saw; reset by every fixture.
struct ModuleState {
    // One value serves every slot that returns through answer(), attach included. A test that
    // wants only a later call refused has to bind first and change this afterwards.
    int32_t result = 1;
    uint32_t count = 3;
    bool throws = false;
    std::string file;
    // Zero reports the real size including the terminator, so "Voices/growl.ogg" with 16
    // characters gives 17. Any other value is reported as it stands, which lets a test claim a
    // length that disagrees with the text.
    uint64_t fileLength = 0;
    // Writes 'a' over the full capacity, so that the buffer holds no terminator anywhere.
    bool fillBuffer = false;
    SVActorHuntOutput hunt {};
    float phases[2] = {0.0f, 0.0f};
    // Zero makes attach answer the entity it was called with, so a binding succeeds unless a test
    // names another entity here.
    uint64_t attachEntity = 0;
    uint64_t attachComponent = 7;
    SVActorVoicePolicy policy {};
    int policyCalls = 0;
    // Stays -1 until a slot runs with a scene set, which keeps "never recorded" apart from a depth
    // of 0.
    int32_t iterationDepth = -1;
    // May be null, in which case answer() skips the depth reading. The attach test relies on this
    // after it replaces g with a fresh ModuleState.
    Scene* scene = nullptr;
    // Runs inside the slot, so a test can act on the scene or the client while the call is still
    // open.
    std::function<void()> during;
    std::vector<std::string> events;
};
ModuleState g;

// Callers fill their output before coming here, so a throw or a refused result still leaves
// plausible data behind, and a client has to discard it by the result alone. The depth is read
// before the hook so that it shows the state the client set up, and the hook runs before the throw
// so that both can be combined.
int32_t answer()
{
    if (g.scene)
        g.iterationDepth = g.scene->getIterationDepth();
    if (g.during)
        g.during();
    if (g.throws)
        throw std::runtime_error("slot threw");
    return g.result;
}

// Voice rules.
int32_t voiceCount(const SVActorVoiceRequest*, uint32_t* count)
{
    *count = g.count;
    return answer();
}
// Copies only the characters of the file name, cut to the capacity, and not the terminator,
// although the default length counts it.
int32_t voiceFile(const SVActorVoiceRequest*, uint32_t, char* buffer, uint64_t capacity, uint64_t* length)
{
    if (g.fillBuffer)
        std::memset(buffer, 'a', capacity);
    else
        std::memcpy(buffer, g.file.data(), std::min<size_t>(g.file.size(), capacity));
    *length = g.fileLength ? g.fileLength : g.file.size() + 1;
    return answer();
}
int32_t voiceChoose(const SVActorVoiceRequest*, uint64_t, int32_t, uint64_t, SVActorVoiceChoice* out)
{
    out->index = 1;
    return answer();
}
int32_t voiceMix(const SVActorVoiceRequest*, const char*, SVActorVoiceMix* out, float)
{
    out->volume = 1.0f;
    return answer();
}
// The table is filled by position: its own size, its version, then the slots in declaration order.
// Two slots of the same signature swapped here would still compile.
const SVActorVoiceRulesService kVoice = {sizeof(SVActorVoiceRulesService), 1, voiceCount, voiceFile, voiceChoose, voiceMix};

int32_t policyResolve(const char*, uint32_t, SVActorVoicePolicy* out)
{
    // Counted before answer(), so a call that is refused or throws counts as well.
    ++g.policyCalls;
    *out = g.policy;
    return answer();
}
// The version word is 2 to match the number this table is published under.
const SVActorVoicePolicyService kPolicy = {sizeof(SVActorVoicePolicyService), 2, policyResolve};

// Hunt rules.
int32_t huntStep(const SVActorHuntState*, const SVActorHuntInput*, SVActorHuntOutput* out)
{
    *out = g.hunt;
    return answer();
}
int32_t huntRestore(const SVActorHuntState*, SVActorHuntOutput* out)
{
    *out = g.hunt;
    return answer();
}
// Shifts x by one so that a caller can tell the module's answer from its own input: (1, 2, 3)
// comes back as (2, 2, 3).
int32_t huntTravel(const SVActorHuntState*, uint64_t, SVVec3* out, float x, float y, float z)
{
    *out = {x + 1.0f, y, z};
    return answer();
}
const SVActorHuntRulesService kHunt = {sizeof(SVActorHuntRulesService), 1, huntStep, huntRestore, huntTravel};

// Component rules.
int32_t attach(const SVHostAPI*, uint64_t entity, SVComponentHandle* out)
{
    g.events.push_back("attach");
    *out = {g.attachEntity ? g.attachEntity : entity, g.attachComponent};
    return answer();
}
int32_t bindRig(const SVHostAPI*, uint64_t, uint64_t, uint64_t) { return answer(); }
// Does nothing, but has to exist: a locomotion table with a null in this position is refused at
// bind.
void reservedSlot() { }
// Echoes the speed into the gait, so a test can see that its argument reached the slot: 1.5 in,
// gait.speed 1.5 out.
int32_t solveGait(const SVHostAPI*, uint64_t, uint64_t, int32_t, uint8_t, SVActorGait* out, float speed)
{
    *out = {speed, 1.0f, 0.5f, {0.5f, 0.5f}, 0};
    return answer();
}
int32_t steer(const SVHostAPI*, uint64_t, uint64_t, SVVec3* out, float x, float y, float z, float, float)
{
    *out = {x, y, z};
    return answer();
}
int32_t phases(const SVHostAPI*, uint64_t, uint64_t, int32_t, uint8_t, float (*out)[2])
{
    (*out)[0] = g.phases[0];
    (*out)[1] = g.phases[1];
    return answer();
}
const SVActorLocomotionRulesService kLocomotion
    = {sizeof(SVActorLocomotionRulesService), 1, attach, bindRig, reservedSlot, solveGait, steer, phases};

// The second value is what getQueueOrbitSide() returns once bound, 0.5 against the 0 of an unbound
// client.
int32_t animState(const SVHostAPI*, uint64_t, uint64_t, SVActorAnimationState* out)
{
    *out = {64, 0.5f};
    return answer();
}
// The answer travels through the untyped argument, written here as a uint32_t, and not through the
// return value. That is why the client's command() still gives 1 when g.result is 0.
int32_t command(const SVHostAPI*, uint64_t, uint64_t, uint32_t code, void* argument)
{
    g.events.push_back("command " + std::to_string(code));
    *static_cast<uint32_t*>(argument) = 1;
    return answer();
}
int32_t blend(const SVHostAPI*, uint64_t, uint64_t, uint32_t, float* out)
{
    *out = 0.25f;
    return answer();
}
int32_t start(const SVHostAPI*, uint64_t, uint64_t, const SVActorClipStartQuery*, float* out)
{
    *out = 0.1f;
    return answer();
}
int32_t bias(const SVHostAPI*, uint64_t, uint64_t, const char*, uint8_t, float* out, float)
{
    *out = 2.0f;
    return answer();
}
int32_t motion(const SVHostAPI*, uint64_t, uint64_t, const SVActorAttackMotionInput*, SVActorAttackMotion* out)
{
    *out = {{0, 0, 1}, 1.0f, 0.5f};
    return answer();
}
// Answers 2 whatever it is given. The tests pass 1, so 2 means the module's answer was taken and 1
// means the client fell back to its argument.
int32_t facing(const SVHostAPI*, uint64_t, uint64_t, float* out, float)
{
    *out = 2.0f;
    return answer();
}
const SVActorAnimationRulesService kAnimation = {sizeof(SVActorAnimationRulesService), 1, attach, animState, command,
    blend, start, bias, motion, facing};

// Handed out by address, and a bound client returns that same address from lookProfile(). The
// storage must therefore outlive the clients, and a change made here after a bind shows through
// the client's pointer.
SVActorLookProfile g_look {};
const SVActorLookProfile* lookProfile(const SVHostAPI*, uint64_t, uint64_t) { return &g_look; }
const SVActorLookProfileService kLook = {sizeof(SVActorLookProfileService), 2, lookProfile};

class ActorRulesClients : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come first, because the lines below fill fields of the fresh state and a later
        // reset would wipe them.
        g = ModuleState {};
        g.scene = &scene;
        g.policy = ActorVoicePolicyClient::defaults("female", false);
        // Phase 2 and flags 8 are nonzero values that HuntClient accepts, so a taken output can be
        // told from a cleared one.
        g.hunt.state.phase = 2;
        g.hunt.flags = 8;
        g_look = minimalLook();
        // One name can carry two tables, told apart by the number: 1 holds the rules, 2 the voice
        // policy or the look profile.
        host.publish("Game.Voice", 1, &kVoice);
        host.publish("Game.Voice", 2, &kPolicy);
        host.publish("Game.Hunt", 1, &kHunt);
        host.publish("Game.Gait", 1, &kLocomotion);
        host.publish("Game.Anim", 1, &kAnimation);
        host.publish("Game.Anim", 2, &kLook);
    }

    // Must stay declared before creature, whose initializer calls createEntity on it; members are
    // initialized in declaration order.
    Scene scene {"Rules"};
    Entity* creature = scene.createEntity("Creature");
    FakeActorRulesHost host;
};

// Each bind here fails, so every later call has to give its fallback: an untouched output, an
// empty path, zero, null, or the argument itself for facing(). The final check on host.calls shows
// that these values came from the clients and not from a slot.
TEST_F(ActorRulesClients, UnboundClientsAnswerDefaultsWithoutCallingTheModule)
{
    VoiceRulesClient voice;
    LocomotionClient locomotion;
    AnimationRulesClient animation;
    HuntClient hunt;
    // Null entity and empty identifiers bind nothing.
    EXPECT_FALSE(voice.bind(nullptr, "Game.Voice"));
    EXPECT_FALSE(voice.bind(creature, ""));
    EXPECT_FALSE(locomotion.bind(creature, ""));
    EXPECT_FALSE(animation.bind(nullptr, "Game.Anim"));
    EXPECT_FALSE(hunt.bind(creature, "Game.Missing"));
    // A marker that no fallback would produce, to show that a refused count() does not write its
    // output.
    uint32_t count = 99;
    EXPECT_FALSE(voice.count({}, count));
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(voice.file({}, 0), "");
    SVActorGait gait {};
    EXPECT_FALSE(locomotion.solveGait(0, 1.0f, false, gait));
    EXPECT_EQ(locomotion.getContactPhases(0, false), std::make_pair(0.0f, 0.0f));
    EXPECT_FALSE(locomotion.valid());
    EXPECT_FLOAT_EQ(animation.facing(1.0f), 1.0f);
    EXPECT_EQ(animation.getQueueOrbitSide(), 0.0f);
    EXPECT_EQ(animation.command(AnimationRulesClient::RequestAttackSlot), 0u);
    EXPECT_EQ(animation.lookProfile(), nullptr);
    EXPECT_FALSE(hunt.step({}));
    EXPECT_EQ(hunt.state().phase, 0);
    EXPECT_EQ(host.calls, 0);
}

// Leap decides the occlusion height and the layer mask, while the profile decides reserved56. For
// the flags leap wins: "mutant" has 15 without it, but both profiles have 2 with it. The name is
// compared with its case, so "Mutant" gets the same values as "female".
TEST_F(ActorRulesClients, VoicePolicyDefaultsByColumnAndProfile)
{
    ActorVoicePolicyClient client;
    struct Case {
        const char* profile;
        bool leap;
        uint32_t flags;
        float height;
        float reserved56;
        // Without leap every bit but bit 7 is set, giving 0xFFFFFF7F; with leap all 32 are set.
        uint32_t mask;
    } const cases[] = {
        {"female", false, 0, 0.76f, -1.3f, ~(1u << 7)},
        {"mutant", false, 15, 0.76f, 0.07f, ~(1u << 7)},
        {"Mutant", false, 0, 0.76f, -1.3f, ~(1u << 7)},
        {"female", true, 2, 0.5f, -1.3f, ~0u},
        {"mutant", true, 2, 0.5f, 0.07f, ~0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + (c.leap ? " leap" : ""));
        const SVActorVoicePolicy& p = client.resolve(creature, "", c.profile, c.leap);
        EXPECT_FALSE(client.fromModule());
        EXPECT_EQ(p.voiceFlags, c.flags);
        EXPECT_FLOAT_EQ(p.occlusionHeight, c.height);
        EXPECT_FLOAT_EQ(p.reserved56, c.reserved56);
        EXPECT_EQ(p.occlusionLayerMask, c.mask);
        // The built-in defaults must satisfy the validity check too, for every combination in the
        // table.
        EXPECT_TRUE(validActorVoicePolicy(p));
    }
    EXPECT_EQ(host.calls, 0);
}

TEST_F(ActorRulesClients, VoicePolicyFromTheModuleIsValidatedWholeAndAskedOncePerKey)
{
    struct Case {
        const char* what;
        // Each row changes one field of a valid policy, so a refusal can only come from that
        // field. Minus zero is accepted because it compares equal to zero, which a test of the
        // sign bit would get wrong.
        void (*change)(SVActorVoicePolicy&);
        bool taken;
    } const cases[] = {
        {"valid", [](SVActorVoicePolicy& p) { p.pitchJitter = 0.5f; }, true},
        {"occlusion max 1.5", [](SVActorVoicePolicy& p) { p.occlusionMax = 1.5f; }, false},
        {"flags 16", [](SVActorVoicePolicy& p) { p.voiceFlags = 16; }, false},
        {"nan height", [](SVActorVoicePolicy& p) { p.voiceHeight = kNaN; }, false},
        {"interval below jitter", [](SVActorVoicePolicy& p) { p.idleVoiceInterval = 0.1f; }, false},
        {"byte 76 below 80", [](SVActorVoicePolicy& p) { p.reserved68[2] = 0.1f; }, false},
        {"minus zero", [](SVActorVoicePolicy& p) { p.occlusionInterval = -0.0f; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new client per row starts with no remembered key, so the first resolve has to ask the
        // module.
        ActorVoicePolicyClient client;
        g.policy = ActorVoicePolicyClient::defaults("female", false);
        c.change(g.policy);
        g.policyCalls = 0;
        const SVActorVoicePolicy& p = client.resolve(creature, "Game.Voice", "female", false);
        EXPECT_EQ(client.fromModule(), c.taken);
        EXPECT_TRUE(host.lastIo);
        // One bad field discards the whole policy. In the 1.5 row the module sends 1.5 and the
        // caller sees the default 0.82.
        EXPECT_FLOAT_EQ(p.occlusionMax, c.taken ? g.policy.occlusionMax : 0.82f);
        // Same entity, service, profile and leap, so the earlier outcome is reused. This holds for
        // refused policies too: the count stays at 1 in rows where taken is false, so a bad module
        // is not asked again on each resolve.
        client.resolve(creature, "Game.Voice", "female", false);
        EXPECT_EQ(g.policyCalls, 1);
        // A new key asks again.
        client.resolve(creature, "Game.Voice", "female", true);
        EXPECT_EQ(g.policyCalls, 2);
    }
}

// Only a whole path element ".." is refused, at the start, in the middle or at the end, so
// "..growl/a.ogg" passes although it begins with two dots. Every refusal gives an empty string.
TEST_F(ActorRulesClients, VoiceFileMustBeARelativeTerminatedPathWithoutParentElements)
{
    VoiceRulesClient voice;
    ASSERT_TRUE(voice.bind(creature, "Game.Voice"));
    struct Case {
        std::string file;
        // The reported length counts the terminator and must agree with the buffer. For
        // "Voices/growl.ogg" a length of 5 would put the terminator at index 4, where the buffer
        // has 'e'; for "a" a length of 1 leaves no room for one.
        uint64_t length;
        bool fill;
        std::string expected;
    } const cases[] = {
        {"Voices/growl.ogg", 0, false, "Voices/growl.ogg"},
        {"..growl/a.ogg", 0, false, "..growl/a.ogg"},
        {"../growl.ogg", 0, false, ""},
        {"Voices/../growl.ogg", 0, false, ""},
        {"Voices/..", 0, false, ""},
        {"/Voices/growl.ogg", 0, false, ""},
        {"Voices/growl.ogg", 5, false, ""},
        {"a", 1, false, ""},
        {"", 0, true, ""},
        {"", 4097, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + std::to_string(c.length));
        g.file = c.file;
        g.fileLength = c.length;
        g.fillBuffer = c.fill;
        EXPECT_EQ(voice.file({}, 0), c.expected);
    }
    g.fillBuffer = false;
    g.file = "Voices/growl.ogg";
    g.result = 2;
    EXPECT_EQ(voice.file({}, 0), "");
}

TEST_F(ActorRulesClients, VoiceCountsFrom1To128)
{
    VoiceRulesClient voice;
    ASSERT_TRUE(voice.bind(creature, "Game.Voice"));
    // Both ends belong to the range: 1 and 128 are taken, 0 and 129 refused. On refusal the
    // caller's 77 must survive.
    const std::pair<uint32_t, bool> cases[] = {{0, false}, {1, true}, {128, true}, {129, false}};
    for (const auto& [count, taken] : cases) {
        SCOPED_TRACE(count);
        g.count = count;
        uint32_t answer = 77;
        EXPECT_EQ(voice.count({}, answer), taken);
        EXPECT_EQ(answer, taken ? count : 77u);
    }
}

// Steps and restores share g.hunt, so one bad field is tried against both. They differ on refusal:
// in the "phase 5" row the step leaves phase 1 and flags 4 from the step before, while the restore
// ends at phase 0 and flags 0.
TEST_F(ActorRulesClients, HuntOutputsAreTakenOnlyWhenEveryFieldHolds)
{
    struct Case {
        const char* what;
        void (*change)(SVActorHuntOutput&);
        bool taken;
    } const cases[] = {
        {"valid", [](SVActorHuntOutput&) {}, true},
        {"phase 4", [](SVActorHuntOutput& o) { o.state.phase = 4; }, true},
        {"phase 5", [](SVActorHuntOutput& o) { o.state.phase = 5; }, false},
        {"flags 16", [](SVActorHuntOutput& o) { o.flags = 16; }, false},
        {"flag 2", [](SVActorHuntOutput& o) { o.state.flag = 2; }, false},
        {"nan target", [](SVActorHuntOutput& o) { o.state.target.y = kNaN; }, false},
        {"infinite leg time", [](SVActorHuntOutput& o) { o.state.legTime = INFINITY; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HuntClient hunt;
        ASSERT_TRUE(hunt.bind(creature, "Game.Hunt"));
        g.hunt = {};
        // The first step stores phase 1 and flags 4, which differ from the 3 and 8 sent next, so
        // kept and replaced values cannot be confused.
        g.hunt.state.phase = 1;
        g.hunt.flags = 4;
        ASSERT_TRUE(hunt.step({}));
        ASSERT_EQ(hunt.state().phase, 1);
        g.hunt.state.phase = 3;
        g.hunt.flags = 8;
        c.change(g.hunt);
        EXPECT_EQ(hunt.step({}), c.taken);
        // A refused step keeps the previous state.
        EXPECT_EQ(hunt.state().phase, c.taken ? static_cast<int32_t>(g.hunt.state.phase) : 1);
        EXPECT_EQ(hunt.flags(), c.taken ? g.hunt.flags : 4u);
        // A refused restore resets the state.
        HuntClient::State saved;
        // A value the module never answers in this test. The valid row ends at phase 3, which
        // shows that a restore takes the module's output and not the saved state.
        saved.phase = 2;
        hunt.setPending(saved);
        EXPECT_EQ(hunt.applyPending(), c.taken);
        // A refused restore is used up as well, so it is not tried again at the next bind.
        EXPECT_FALSE(hunt.restorePending());
        EXPECT_EQ(hunt.state().phase, c.taken ? static_cast<int32_t>(g.hunt.state.phase) : 0);
        EXPECT_EQ(hunt.flags(), c.taken ? g.hunt.flags : 0u);
    }
}

TEST_F(ActorRulesClients, HuntRestoreWaitsForTheOwnerThreadAndTheNextBind)
{
    HuntClient hunt;
    HuntClient::State saved;
    saved.phase = 4;
    hunt.setPending(saved);
    // huntRestore ignores the state it receives and answers g.hunt, so the phase found after the
    // bind comes from here.
    g.hunt.state.phase = 4;
    // Away from the owner thread the request is only put off: applyPending() fails but the saved
    // state remains pending.
    host.owner = false;
    EXPECT_FALSE(hunt.applyPending());
    EXPECT_TRUE(hunt.restorePending());
    host.owner = true;
    // The bind sends the pending state.
    EXPECT_TRUE(hunt.bind(creature, "Game.Hunt"));
    EXPECT_FALSE(hunt.restorePending());
    EXPECT_EQ(hunt.state().phase, 4);
    Math::Vector3 travel;
    EXPECT_TRUE(hunt.travelTarget(1, {1, 2, 3}, travel));
    EXPECT_EQ(travel, Math::Vector3(2, 2, 3));
    // A failed bind unbinds and clears the hunt flags; the state stays.
    g.hunt.flags = 4;
    ASSERT_TRUE(hunt.step({}));
    ASSERT_EQ(hunt.flags(), 4u);
    EXPECT_FALSE(hunt.bind(creature, "Game.Missing"));
    EXPECT_FALSE(hunt.bound());
    EXPECT_EQ(hunt.flags(), 0u);
    EXPECT_EQ(hunt.state().phase, 4);
}

TEST_F(ActorRulesClients, TablesNeedTheirSizeVersionAndEverySlot)
{
    SVActorLocomotionRulesService small = kLocomotion;
    // Six slots of 8-byte pointers already take 48 bytes, so a table of that size cannot also hold
    // its size and version words.
    small.size = 48;
    SVActorLocomotionRulesService noReserved = kLocomotion;
    noReserved.reserved = nullptr;
    SVActorLocomotionRulesService version2 = kLocomotion;
    // Still published under number 1, so the mismatch can only be found by reading the word inside
    // the table.
    version2.version = 2;
    SVActorHuntRulesService noTravel = kHunt;
    noTravel.travelTarget = nullptr;
    struct Case {
        const char* what;
        const void* table;
        // The table pointer is untyped, so this picks the client whose layout matches it.
        bool locomotion;
    } const cases[] = {
        {"48-byte locomotion table", &small, true},
        {"null reserved slot", &noReserved, true},
        {"version word 2", &version2, true},
        {"hunt without travel target", &noTravel, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.publish("Game.Bad", 1, c.table);
        if (c.locomotion) {
            LocomotionClient client;
            EXPECT_FALSE(client.bind(creature, "Game.Bad"));
            EXPECT_FALSE(client.valid());
        } else {
            HuntClient client;
            EXPECT_FALSE(client.bind(creature, "Game.Bad"));
        }
    }
    // Bad tables are refused before any slot runs, attach included.
    EXPECT_EQ(host.calls, 0);
}

// A successful return is not enough: the handle must name the creature itself and a nonzero
// component, and the result must be exactly 1.
TEST_F(ActorRulesClients, AttachMustAnswerAComponentOfTheCreature)
{
    Entity* other = scene.createEntity("Other");
    struct Case {
        const char* what;
        uint64_t entity;
        uint64_t component;
        int32_t result;
        bool bound;
    } const cases[] = {
        {"own entity", 0, 7, 1, true},
        {"another entity", reinterpret_cast<uintptr_t>(other), 7, 1, false},
        {"component id 0", 0, 0, 1, false},
        {"answer 2", 0, 7, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g.attachEntity = c.entity;
        g.attachComponent = c.component;
        g.result = c.result;
        LocomotionClient client;
        EXPECT_EQ(client.bind(creature, "Game.Gait"), c.bound);
        EXPECT_EQ(client.valid(), c.bound);
        // Holds for bound and refused rows alike, since attaching alone does not bind the rig.
        EXPECT_TRUE(client.rigBindPending);
    }
    // A confirmed binding does not call the module again.
    g = ModuleState {};
    LocomotionClient client;
    ASSERT_TRUE(client.bind(creature, "Game.Gait"));
    ASSERT_TRUE(client.bindRig(nullptr));
    EXPECT_FALSE(client.rigBindPending);
    // Taken after both the attach and the rig bind, so any further call would show. The repeated
    // bind must also leave rigBindPending false, or the rig would be bound again each time.
    const int calls = host.calls;
    EXPECT_TRUE(client.bind(creature, "Game.Gait"));
    EXPECT_EQ(host.calls, calls);
    EXPECT_FALSE(client.rigBindPending);
    // An unusable component answers nothing.
    host.usable = false;
    EXPECT_FALSE(client.valid());
    SVActorGait gait {};
    EXPECT_FALSE(client.solveGait(0, 1.0f, false, gait));
    EXPECT_EQ(host.calls, calls);
}

// A phase lies in the closed range 0 to 1, and the pair stands or falls together: (0.5, 1.2) gives
// (0, 0), not (0.5, 0). NaN fails every ordered comparison, so a check written as "below 0 or
// above 1" would let it through.
TEST_F(ActorRulesClients, ContactPhasesAndGaitAnswersStayWithinTheirRanges)
{
    LocomotionClient client;
    ASSERT_TRUE(client.bind(creature, "Game.Gait"));
    struct Case {
        float first, second;
        std::pair<float, float> expected;
    } const cases[] = {
        {0.16f, 0.66f, {0.16f, 0.66f}},
        {-0.0f, 1.0f, {0.0f, 1.0f}},
        {-0.1f, 0.5f, {0.0f, 0.0f}},
        {0.5f, 1.2f, {0.0f, 0.0f}},
        {kNaN, 0.5f, {0.0f, 0.0f}},
        {0.5f, kNaN, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
        g.phases[0] = c.first;
        g.phases[1] = c.second;
        EXPECT_EQ(client.getContactPhases(0, false), c.expected);
    }
    SVActorGait gait {};
    EXPECT_TRUE(client.solveGait(0, 1.5f, false, gait));
    EXPECT_FLOAT_EQ(gait.speed, 1.5f);
    // Cleared so that the zero speed checked below proves the two refused calls left the output
    // alone.
    gait = {};
    EXPECT_FALSE(client.solveGait(0, kNaN, false, gait));
    EXPECT_FALSE(client.solveGait(0, -1.0f, false, gait));
    EXPECT_EQ(gait.speed, 0.0f);
    Math::Vector3 steering;
    EXPECT_TRUE(client.resolveSteering({1, 0, 0}, 1.0f, 0.1f, steering));
    EXPECT_EQ(steering, Math::Vector3(1, 0, 0));
    EXPECT_FALSE(client.resolveSteering({kNaN, 0, 0}, 1.0f, 0.1f, steering));
}

TEST_F(ActorRulesClients, GuardOpensASceneIterationAndRefusesReentryAndOtherThreads)
{
    VoiceRulesClient voice;
    ASSERT_TRUE(voice.bind(creature, "Game.Voice"));
    uint32_t count = 0;
    ASSERT_TRUE(voice.count({}, count));
    // answer() recorded the depth while the slot ran, so the client had one iteration open then,
    // and the next check shows that it closed it.
    EXPECT_EQ(g.iterationDepth, 1);
    EXPECT_EQ(scene.getIterationDepth(), 0);

    // The module calls back into the same client: refused, not queued.
    bool inner = true;
    g.during = [&] {
        g.during = nullptr;
        uint32_t nested = 0;
        inner = voice.count({}, nested);
    };
    EXPECT_TRUE(voice.count({}, count));
    // inner began as true, so false means the nested count() really ran and was refused, while the
    // outer call still succeeded.
    EXPECT_FALSE(inner);

    // Destruction asked for during the call waits until it returned.
    Entity* victim = scene.createEntity("Victim");
    // Saved now because the pointer must not be used once the entity is gone; the later lookups go
    // by id.
    const UUID victimId = victim->getUUID();
    bool presentInside = false;
    g.during = [&] {
        scene.requestDestroyEntity(victim);
        presentInside = scene.findEntity(victimId) != nullptr;
    };
    EXPECT_TRUE(voice.count({}, count));
    EXPECT_TRUE(presentInside);
    EXPECT_EQ(scene.findEntity(victimId), nullptr);
    // The hook would otherwise run again in the calls below and ask for the destruction of an
    // entity that no longer exists.
    g.during = nullptr;

    // A throw fails the call, clears busy and ends the iteration.
    g.throws = true;
    EXPECT_FALSE(voice.count({}, count));
    EXPECT_EQ(scene.getIterationDepth(), 0);
    g.throws = false;
    // Succeeds only if the throw left no busy mark behind; a client still marked busy would refuse
    // this as reentry.
    EXPECT_TRUE(voice.count({}, count));

    // Only exactly 1 is success.
    g.result = 2;
    EXPECT_FALSE(voice.count({}, count));
    g.result = 1;

    // The refusals below, on a foreign thread or with a dead host, must happen before the module
    // is called, so this count may not move.
    const int calls = host.calls;
    host.owner = false;
    EXPECT_FALSE(voice.count({}, count));
    EXPECT_FALSE(voice.bind(creature, "Game.Voice"));
    host.owner = true;
    host.dead = true;
    EXPECT_FALSE(voice.count({}, count));
    EXPECT_EQ(host.calls, calls);
}

TEST_F(ActorRulesClients, AnimationRulesStateCommandsAndLookProfile)
{
    AnimationRulesClient client;
    ASSERT_TRUE(client.bind(creature, "Game.Anim"));
    EXPECT_EQ(client.lookProfile(), &g_look);
    EXPECT_FLOAT_EQ(client.getQueueOrbitSide(), 0.5f);
    EXPECT_EQ(client.command(AnimationRulesClient::RequestAttackSlot), 1u);
    EXPECT_FLOAT_EQ(client.facing(1.0f), 2.0f);
    SVActorAttackMotion motionAnswer {};
    EXPECT_TRUE(client.attackMotion({}, motionAnswer));
    // The command's own result is ignored.
    g.result = 0;
    EXPECT_EQ(client.command(AnimationRulesClient::RequestAttackSlot), 1u);
    // The same result of 0 that command() ignores does count as a failure here, so the argument
    // comes back.
    EXPECT_FLOAT_EQ(client.facing(1.0f), 1.0f);
    // Restored before the loop, because attach returns this value too and each fresh bind would
    // fail on 0.
    g.result = 1;

    struct Case {
        const char* what;
        // Each row changes one field of minimalLook(). Some limits include their end and some do
        // not: a target height of -1e6 and a fade distance of 1e6 are taken, while a fade distance
        // or an acquire rate of 0 is refused.
        void (*change)(SVActorLookProfile&);
        bool taken;
    } const cases[] = {
        {"valid", [](SVActorLookProfile&) {}, true},
        {"bone without letters", [](SVActorLookProfile& p) { p.groups[1].names[0] = "::"; }, false},
        {"empty bone", [](SVActorLookProfile& p) { p.groups[2].names[2] = ""; }, false},
        {"share 1.5", [](SVActorLookProfile& p) { p.groups[0].yawShare = 1.5f; }, false},
        {"yaw limit 181", [](SVActorLookProfile& p) { p.yawLimit = 181.0f; }, false},
        {"pitch down 5", [](SVActorLookProfile& p) { p.pitchMin = 5.0f; }, false},
        {"speed 0", [](SVActorLookProfile& p) { p.acquireRate = 0.0f; }, false},
        {"far below near", [](SVActorLookProfile& p) { p.speedMax = 0.1f; }, false},
        {"strength base 1.01", [](SVActorLookProfile& p) { p.strengthBase = 1.01f; }, false},
        {"distance pad -0.1", [](SVActorLookProfile& p) { p.distancePad = -0.1f; }, false},
        {"fade distance 0", [](SVActorLookProfile& p) { p.fadeDistance = 0.0f; }, false},
        {"fade distance 1e6", [](SVActorLookProfile& p) { p.fadeDistance = 1000000.0f; }, true},
        {"attack weight 1.5", [](SVActorLookProfile& p) { p.attackWeight = 1.5f; }, false},
        {"target height -1e6", [](SVActorLookProfile& p) { p.targetHeight = -1000000.0f; }, true},
        {"attack target height NaN", [](SVActorLookProfile& p) { p.attackTargetHeight = NAN; }, false},
        {"target height 1.1e6", [](SVActorLookProfile& p) { p.targetHeight = 1100000.0f; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_look = minimalLook();
        c.change(g_look);
        AnimationRulesClient fresh;
        // An invalid profile leaves the binding standing without one.
        EXPECT_TRUE(fresh.bind(creature, "Game.Anim"));
        EXPECT_EQ(fresh.lookProfile() != nullptr, c.taken);
    }
    // Kept in a local because the profile stores only the raw pointer from c_str(), so the string
    // has to live through the check.
    const std::string longName(257, 'b');
    g_look = minimalLook();
    g_look.groups[0].names[1] = longName.c_str();
    // Calls the check directly, without a bind, so the refusal is about the profile alone.
    EXPECT_FALSE(AnimationRulesClient::validLookProfile(g_look));
}

} // namespace
} // namespace Solvarin
