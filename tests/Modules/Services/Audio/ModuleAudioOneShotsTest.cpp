/*
 * Checks the one-shot, narration, studio, named emitter and creature emitter services in two
 * layers. The record tests call the checks directly, with values on and just past each limit, and
 * need no scene. The slot tests then use a frame with two owners and no playback backend, so
 * requests to play answer 0 while creating, placing, updating and removing emitters still work.
 * Creature ids come from one counter shared by the owners, but each id answers only to the owner
 * that created it, which the last two tests follow through a full quota and a forgotten owner.
 */
#include "Audio/AudioSystem.h"
#include "Modules/Services/Audio/AudioRecordCases.h"
#include "Modules/Services/Audio/ModuleAudio.h"
#include "Modules/Services/Audio/ModuleAudioRecords.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;
using Solvarin::Testing::kInf;

// The version has no default here, as the tests compare the tables of versions 1, 2 and 3 with one
// another.
const SVAudioStudioShotsService& studio(uint32_t version)
{
    return SlotFrame::service<SVAudioStudioShotsService>("Solvarin.AudioStudioShots", version);
}
const SVAudioEmittersService& named()
{
    return SlotFrame::service<SVAudioEmittersService>("Solvarin.AudioEmitters", 1);
}
const SVCreatureAudioService& creatures()
{
    return SlotFrame::service<SVCreatureAudioService>("Solvarin.CreatureAudio", 1);
}

} // namespace

class ModuleAudioOneShotsTest : public testing::Test {
protected:
    ModuleHost::ExecutionScope executing;
    SlotFrame::Owner frame;
    // A second owner in the same scene, for the tests that keep one owner's emitters apart from
    // another's. It is created through frame, so it must stay declared after it.
    uint64_t other = handleFor(frame.scene.createEntity("Other"));
};

TEST(ModuleAudioRecords, OneShotRecordsKeepTheirRangesAtTheBoundaries)
{
    // The base record uses the limits themselves: bus 5, volume and pitch 4, and distances from
    // 0.01 to 1000000. Modes 1 and 2 are the accepted ones. The distance rows lower the maximum to
    // 1.9 against a minimum of 2, which is refused, and then make both 2, which passes, so the
    // range may be empty but not reversed.
    AudioRecordCases::check<SVAudioOneShotDescription>(
        {44, 5, 2, 1, 1.0f, 2.0f, 3.0f, 4.0f, 4.0f, 0.01f, 1000000.0f},
        {
            {"size 43", [](auto& r) { r.size = 43; }, false},
            {"bus 6", [](auto& r) { r.bus = 6; }, false},
            {"mode 0", [](auto& r) { r.mode = 0; }, false},
            {"mode 1", [](auto& r) { r.mode = 1; }, true},
            {"mode 3", [](auto& r) { r.mode = 3; }, false},
            {"flag 2", [](auto& r) { r.flag = 2; }, false},
            {"x NaN", [](auto& r) { r.x = kNaN; }, false},
            {"z infinite", [](auto& r) { r.z = kInf; }, false},
            {"volume -0", [](auto& r) { r.volume = -0.0f; }, true},
            {"volume below 0", [](auto& r) { r.volume = -1e-6f; }, false},
            {"volume past 4", [](auto& r) { r.volume = 4.001f; }, false},
            {"pitch below 0.01", [](auto& r) { r.pitch = 0.0099f; }, false},
            {"pitch NaN", [](auto& r) { r.pitch = kNaN; }, false},
            {"minimum below 0.01", [](auto& r) { r.minDistance = 0.0099f; }, false},
            {"maximum below minimum", [](auto& r) { r.minDistance = 2.0f, r.maxDistance = 1.9f; }, false},
            {"maximum equals minimum", [](auto& r) { r.minDistance = 2.0f, r.maxDistance = 2.0f; }, true},
            {"maximum past 1000000", [](auto& r) { r.maxDistance = 1000001.0f; }, false},
        });
    // The size field must match this record exactly: 44, which is right for the positioned shot
    // above, is refused here. A blend of -0 passes since it equals 0.
    AudioRecordCases::check<SVAudioHeadLockedShot>({32, 0, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f},
        {
            {"size 44", [](auto& r) { r.size = 44; }, false},
            {"bus 6", [](auto& r) { r.bus = 6; }, false},
            {"blend past 1", [](auto& r) { r.blend = 1.01f; }, false},
            {"blend -0", [](auto& r) { r.blend = -0.0f; }, true},
            {"y NaN", [](auto& r) { r.y = kNaN; }, false},
        });
    // Narration has no size field and its minimum distance starts at 0.05, not at the 0.01 of the
    // one-shot, so 0.049 is refused here although a one-shot would take it.
    AudioRecordCases::check<SVLegacyNarrationDescription>({1.0f, 1.0f, 0.05f, 10.0f},
        {
            {"minimum below 0.05", [](auto& r) { r.minDistance = 0.049f; }, false},
            {"volume 4", [](auto& r) { r.volume = 4.0f; }, true},
            {"pitch past 4", [](auto& r) { r.pitch = 4.01f; }, false},
        });
    AudioRecordCases::check<SVAudioEmitterSound>({20, 1.0f, 1.0f, 0.05f, 1000000.0f},
        {
            {"size 24", [](auto& r) { r.size = 24; }, false},
            {"minimum below 0.05", [](auto& r) { r.minDistance = 0.049f; }, false},
            {"maximum infinite", [](auto& r) { r.maxDistance = kInf; }, false},
        });
    // The near distance of the base record is 1, so a far distance of 0.5 is refused for its
    // order. Jitter may reach 0.35, which the base record already uses.
    AudioRecordCases::check<SVCreatureSound>({24, 1.0f, 1.0f, 1.0f, 20.0f, 0.35f},
        {
            {"size 20", [](auto& r) { r.size = 20; }, false},
            {"jitter 0.36", [](auto& r) { r.jitter = 0.36f; }, false},
            {"jitter -0", [](auto& r) { r.jitter = -0.0f; }, true},
            {"far below near", [](auto& r) { r.farDistance = 0.5f; }, false},
            {"gain past 4", [](auto& r) { r.gain = 4.5f; }, false},
        });
}

TEST(ModuleAudioRecords, StudioShotsCheckCountsNamesAndDistances)
{
    const SVAudioStudioShotDescription shot {36, 0, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 50.0f};
    std::vector<std::string> names;
    // 33 names are made, one more than the limit of 32, so that the second row can pass a count of
    // 33 with a real entry behind it.
    for (int i = 0; i < 33; ++i)
        names.push_back("p" + std::to_string(i));
    // The parameters keep raw pointers into the strings of names, so names must be complete first:
    // a vector that grows moves its strings and can leave earlier pointers dangling.
    std::vector<SVAudioStudioShotParameter> parameters;
    for (const std::string& name : names)
        parameters.push_back({name.c_str(), 0.5f, 0});
    const std::string longest(128, 'n'), tooLong(129, 'n');
    struct Case {
        const char* name;
        std::function<void(SVAudioStudioShotDescription&, std::vector<SVAudioStudioShotParameter>&)> change;
        // The count is passed separately from the list, which stays 33 entries long, so a row
        // decides how many of them the check may read.
        uint32_t count;
        bool accepted;
    };
    // The unchanged list passes with 32 entries and fails with 33. Making entry 7 share the name
    // of entry 2 is refused, as both are among the 32 that count. With a count of 5 the check
    // reads indices 0 to 4, so the null name at index 5 does not matter. The rows with a count of
    // 0 spoil the shot itself and need no parameters.
    const std::vector<Case> cases = {
        {"32 distinct", [](auto&, auto&) {}, 32, true},
        {"33", [](auto&, auto&) {}, 33, false},
        {"repeated name", [](auto&, auto& p) { p[7].name = p[2].name; }, 32, false},
        {"name of 128 bytes", [&](auto&, auto& p) { p[0].name = longest.c_str(); }, 2, true},
        {"name of 129 bytes", [&](auto&, auto& p) { p[0].name = tooLong.c_str(); }, 2, false},
        {"empty name", [](auto&, auto& p) { p[1].name = ""; }, 2, false},
        {"null name", [](auto&, auto& p) { p[1].name = nullptr; }, 2, false},
        {"NaN value", [](auto&, auto& p) { p[0].value = kNaN; }, 1, false},
        {"a bad parameter past the count", [](auto&, auto& p) { p[5].name = nullptr; }, 5, true},
        {"size 32", [](auto& s, auto&) { s.size = 32; }, 0, false},
        {"flag 2", [](auto& s, auto&) { s.flag = 2; }, 0, false},
        {"x infinite", [](auto& s, auto&) { s.x = kInf; }, 0, false},
        {"volume past 4", [](auto& s, auto&) { s.volume = 4.01f; }, 0, false},
        {"pitch 0", [](auto& s, auto&) { s.pitch = 0.0f; }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVAudioStudioShotDescription record = shot;
        // The copy is shallow: each row gets its own entries to change, while the name pointers
        // still lead to the shared strings.
        std::vector<SVAudioStudioShotParameter> list = parameters;
        c.change(record, list);
        Modules::Audio::StudioDistances range;
        EXPECT_EQ(
            Modules::Audio::studioShotChecks(record, list.data(), c.count, true, range), c.accepted);
    }
    Modules::Audio::StudioDistances range;
    // A null list is valid when the count is 0; with a count of 1 it is refused before an entry
    // could be read.
    EXPECT_TRUE(Modules::Audio::studioShotChecks(shot, nullptr, 0, true, range));
    EXPECT_FALSE(Modules::Audio::studioShotChecks(shot, nullptr, 1, true, range));
}

TEST(ModuleAudioRecords, OptionalStudioDistancesTakeTheEventsOwn)
{
    struct Case {
        float minimum, maximum;
        // The expected answers with the last flag of studioShotChecks false and true: fixed
        // distances must both be real, optional ones may be -1.
        bool fixed, optional;
        float takenMinimum, takenMaximum;
    };
    // Exactly -1 stands for the event's own distance; -2 is just out of range. A pair of -1 is
    // passed on unchanged, and so is a maximum of -1 after a real minimum. When only the minimum
    // is -1 it becomes 0.01, so {-1, 50} gives 0.01 to 50, while {-1, 0.005} is refused because
    // its maximum lies below that. The zeros in refused rows are filler and are not compared.
    const std::vector<Case> cases = {
        {-1.0f, -1.0f, false, true, -1.0f, -1.0f},
        {-1.0f, 50.0f, false, true, 0.01f, 50.0f},
        {-1.0f, 0.005f, false, false, 0.0f, 0.0f},
        {2.0f, -1.0f, false, true, 2.0f, -1.0f},
        {0.005f, -1.0f, false, false, 0.0f, 0.0f},
        {0.01f, 1000000.0f, true, true, 0.01f, 1000000.0f},
        {5.0f, 2.0f, false, false, 0.0f, 0.0f},
        {-2.0f, -2.0f, false, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minimum) + " " + std::to_string(c.maximum));
        const SVAudioStudioShotDescription shot {36, 1, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, c.minimum, c.maximum};
        Modules::Audio::StudioDistances range;
        EXPECT_EQ(Modules::Audio::studioShotChecks(shot, nullptr, 0, false, range), c.fixed);
        // Clears what the first call may have written, so the values compared below come from the
        // second call alone.
        range = {};
        ASSERT_EQ(Modules::Audio::studioShotChecks(shot, nullptr, 0, true, range), c.optional);
        if (c.optional) {
            EXPECT_EQ(range.minimum, c.takenMinimum);
            EXPECT_EQ(range.maximum, c.takenMaximum);
        }
    }
}

// Without a playback backend every play, prewarm and duration request answers 0, valid or not.
TEST_F(ModuleAudioOneShotsTest, PlayRequestsAnswerZeroWithoutBackend)
{
    AudioSystem& audio = AudioSystem::getInstance();
    // The missing backend is confirmed first, through both the result and the error text, because
    // the zeros expected below depend on it.
    EXPECT_FALSE(audio.initialize());
    EXPECT_NE(audio.getLastError().find("Audio backend disabled"), std::string::npos);
    const uint64_t o = frame.handle;
    const auto& shots = SlotFrame::service<SVAudioOneShotsService>("Solvarin.AudioOneShots", 2);
    const auto& files = SlotFrame::service<SVAudioFilesService>("Solvarin.AudioFiles", 1);
    const auto& narration = SlotFrame::service<SVLegacyNarrationService>("Solvarin.LegacyNarration", 1);
    const SVAudioOneShotDescription at {44, 1, 1, 0, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 10.0f};
    const SVAudioHeadLockedShot head {32, 1, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f};
    const SVLegacyNarrationDescription line {1.0f, 1.0f, 1.0f, 10.0f};
    // With both distances at -1 this record passes studioShotChecks only when optional distances
    // are allowed. Here the answer is 0 in each version either way.
    const SVAudioStudioShotDescription studioShot {36, 0, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, -1.0f, -1.0f};
    const SVAudioStudioShotParameter parameter {"intensity", 0.5f, 0};
    const SVAudioEmitterSound sound {20, 1.0f, 1.0f, 1.0f, 10.0f};
    const SVCreatureSound growl {24, 1.0f, 1.0f, 1.0f, 10.0f, 0.1f};
    // Creating and placing an emitter works without a backend and has to come before the play
    // request, so that the request names an existing, placed emitter.
    const uint64_t creature = creatures().createCreatureEmitter(o);
    ASSERT_NE(creature, 0u);
    ASSERT_EQ(creatures().placeCreatureEmitter(o, creature, {1.0f, 0.0f, 0.0f}), 1);
    // A start value other than 0 shows that the refused duration request still writes its output;
    // it is compared after the loop has run it.
    float seconds = 7.0f;
    // The lambdas hold references to the records above and run only in the loop below, within the
    // same scope.
    const std::vector<std::pair<const char*, std::function<int32_t()>>> plays = {
        {"playOneShot", [&] { return shots.playOneShot(o, "Sounds/Beep.wav", 1); }},
        {"playOneShot mode 2", [&] { return shots.playOneShot(o, "Sounds/Beep.wav", 2); }},
        {"playOneShotAt", [&] { return shots.playOneShotAt(o, "Sounds/Beep.wav", &at); }},
        {"playHeadLockedShot", [&] { return shots.playHeadLockedShot(o, "Sounds/Beep.wav", &head); }},
        {"readFileDuration", [&] { return files.readFileDuration(o, "Sounds/Beep.wav", &seconds); }},
        {"playNarration", [&] { return narration.playNarration(o, "Sounds/Line.wav", &line); }},
        {"playStudioShot v1", [&] { return studio(1).playStudioShot(o, "event:/Boom", &studioShot); }},
        {"playStudioShot v2", [&] { return studio(2).playStudioShot(o, "event:/Boom", &studioShot); }},
        {"prewarmStudioShot", [&] { return studio(3).prewarmStudioShot(o, "event:/Boom"); }},
        {"playStudioShotWithParameters",
            [&] {
                return studio(3).playStudioShotWithParameters(o, "event:/Boom", &studioShot, &parameter, 1);
            }},
        {"playNamedEmitterSound",
            [&] {
                return named().playNamedEmitterSound(o, "door", "Sounds/Beep.wav", {0, 0, 0}, &sound);
            }},
        {"playCreatureEmitterSound",
            [&] { return creatures().playCreatureEmitterSound(o, creature, "Sounds/Growl.wav", &growl); }},
    };
    for (const auto& [name, play] : plays) {
        SCOPED_TRACE(name);
        EXPECT_EQ(play(), 0);
    }
    EXPECT_EQ(seconds, 0.0f);
    // Later versions extend the table: version 1 has no prewarm function, and version 3 keeps the
    // playStudioShot of version 2.
    EXPECT_EQ(studio(1).prewarmStudioShot, nullptr);
    EXPECT_EQ(studio(3).playStudioShot, studio(2).playStudioShot);
    EXPECT_EQ(SlotFrame::service<SVAudioOneShotsService>("Solvarin.AudioOneShots", 1).playOneShot,
        shots.playOneShot);
    EXPECT_EQ(creatures().destroyCreatureEmitter(o, creature), 1);
}

TEST_F(ModuleAudioOneShotsTest, BookkeepingSlotsRefuseWhatTheFrameRefuses)
{
    const SVAudioEmittersService& emitters = named();
    const SVCreatureAudioService& creatureSlots = creatures();
    // This emitter serves the place and clear rows, which can be repeated on one id. Destroying
    // uses its id up, so that row draws on the pool instead.
    const uint64_t placed = creatureSlots.createCreatureEmitter(frame.handle);
    std::vector<uint64_t> pool;
    for (int i = 0; i < 4; ++i)
        pool.push_back(creatureSlots.createCreatureEmitter(frame.handle));
    const auto one = [](int32_t result) { return result == 1; };
    const std::vector<SlotFrame::Case> cases = {
        {"updateNamedEmitter",
            [&](uint64_t o, uint64_t) {
                return one(emitters.updateNamedEmitter(o, "door", {1, 2, 3}));
            },
            false, false, nullptr, true},
        {"setNamedEmitterOcclusion",
            [&](uint64_t o, uint64_t) {
                return one(emitters.setNamedEmitterOcclusion(o, "door", 0.0f, 1.0f));
            },
            false, false, nullptr, true},
        {"removeNamedEmitter",
            [&](uint64_t o, uint64_t) { return one(emitters.removeNamedEmitter(o, "door")); }, true, false,
            nullptr, true},
        {"createCreatureEmitter",
            [&](uint64_t o, uint64_t) {
                // The row destroys what it creates, so repeated calls do not use up the owner's
                // quota and cause a refusal that has nothing to do with the frame.
                const uint64_t id = creatureSlots.createCreatureEmitter(o);
                return id != 0 && one(creatureSlots.destroyCreatureEmitter(o, id));
            },
            false, false, nullptr, true},
        {"placeCreatureEmitter",
            [&](uint64_t o, uint64_t) {
                return one(creatureSlots.placeCreatureEmitter(o, placed, {0, 0, 0}));
            },
            false, false, nullptr, true},
        {"clearCreatureEmitter",
            [&](uint64_t o, uint64_t) { return one(creatureSlots.clearCreatureEmitter(o, placed)); }, false,
            false, nullptr, true},
        {"destroyCreatureEmitter",
            [&](uint64_t o, uint64_t) {
                // An id leaves the pool only after a successful destroy, so a refused owner does
                // not cost one. The pool must stay larger than the number of successes, as back()
                // needs an entry.
                if (!one(creatureSlots.destroyCreatureEmitter(o, pool.back())))
                    return false;
                pool.pop_back();
                return true;
            },
            true, false, nullptr, true},
    };
    SlotFrame::check(cases, frame.world());
    // Two of the four ids are left, which proves that destroying succeeded exactly twice and that
    // the refused calls removed nothing.
    EXPECT_EQ(pool.size(), 2u);
}

TEST_F(ModuleAudioOneShotsTest, NamedEmittersTakeKeysOfOneTo128BytesAndFiniteValues)
{
    const SVAudioEmittersService& emitters = named();
    const std::string longest(128, 'k'), tooLong(129, 'k');
    // 129 bytes without a terminator: the key check has to give up by the 129th byte, since
    // looking further for the end would read past the array.
    std::array<char, 129> unterminated;
    unterminated.fill('k');
    // Expected answers of update, occlusion and remove.
    struct Case {
        const char* name;
        const char* key;
        SVVec3 position;
        // The two values given to the occlusion slot, each of which must lie from 0 to 1. The
        // table tries a bad first value, -0.01, and a bad second one, 1.01.
        float first, second;
        int32_t update, occlusion, remove;
    };
    // A bad key fails in the three calls alike, but a bad value fails only in the call that takes
    // it. In the NaN position row the update answers 0, yet occlusion and remove answer 1, so
    // neither depends on an update having succeeded for that key.
    const std::vector<Case> cases = {
        {"128 bytes", longest.c_str(), {0, 0, 0}, 0.0f, 1.0f, 1, 1, 1},
        {"129 bytes", tooLong.c_str(), {0, 0, 0}, 0.0f, 1.0f, 0, 0, 0},
        {"unterminated", unterminated.data(), {0, 0, 0}, 0.0f, 1.0f, 0, 0, 0},
        {"empty", "", {0, 0, 0}, 0.0f, 1.0f, 0, 0, 0},
        {"null", nullptr, {0, 0, 0}, 0.0f, 1.0f, 0, 0, 0},
        {"NaN position", "k", {0, kNaN, 0}, 0.0f, 1.0f, 0, 1, 1},
        {"infinite position", "k", {kInf, 0, 0}, 0.0f, 1.0f, 0, 1, 1},
        {"occlusion -0", "k", {0, 0, 0}, -0.0f, 0.5f, 1, 1, 1},
        {"occlusion past 1", "k", {0, 0, 0}, 0.5f, 1.01f, 1, 0, 1},
        {"occlusion below 0", "k", {0, 0, 0}, -0.01f, 0.5f, 1, 0, 1},
        {"occlusion NaN", "k", {0, 0, 0}, kNaN, 0.5f, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(emitters.updateNamedEmitter(frame.handle, c.key, c.position), c.update);
        EXPECT_EQ(emitters.setNamedEmitterOcclusion(frame.handle, c.key, c.first, c.second), c.occlusion);
        // Removing comes last, so the rows that share the key "k" do not inherit an emitter from
        // the row before.
        EXPECT_EQ(emitters.removeNamedEmitter(frame.handle, c.key), c.remove);
    }
}

TEST_F(ModuleAudioOneShotsTest, CreatureIdsAreNeverReusedAndEachOwnerHoldsAtMost64)
{
    const SVCreatureAudioService& slots = creatures();
    // Ids are consecutive from the first, which is never 0 (the refusal).
    const uint64_t first = slots.createCreatureEmitter(frame.handle);
    ASSERT_NE(first, 0u);
    // The loop creates 63 more, which makes 64 with the first. If the first id is 10, they run
    // from 10 to 73 and the next request is refused with 0.
    for (uint64_t expected = first + 1; expected < first + 64; ++expected)
        ASSERT_EQ(slots.createCreatureEmitter(frame.handle), expected);
    EXPECT_EQ(slots.createCreatureEmitter(frame.handle), 0u);
    const uint64_t theirs = slots.createCreatureEmitter(other);
    // The refused request used up no id, so the other owner gets the very next one: 74 in the same
    // example. It also shows that the quota is counted per owner and the ids are not.
    EXPECT_EQ(theirs, first + 64);
    // Another owner's id is not this owner's.
    EXPECT_EQ(slots.placeCreatureEmitter(frame.handle, theirs, {0, 0, 0}), 0);
    EXPECT_EQ(slots.clearCreatureEmitter(frame.handle, theirs), 0);
    EXPECT_EQ(slots.destroyCreatureEmitter(frame.handle, theirs), 0);
    EXPECT_EQ(slots.placeCreatureEmitter(other, theirs, {0, 0, 0}), 1);
    EXPECT_EQ(slots.placeCreatureEmitter(other, theirs, {0, kNaN, 0}), 0);
    // An id that was never handed out is refused just like one that belongs to someone else.
    EXPECT_EQ(slots.placeCreatureEmitter(other, theirs + 1000, {0, 0, 0}), 0);
    // Freeing one slot lets the full owner create again, with a new, higher id.
    EXPECT_EQ(slots.destroyCreatureEmitter(frame.handle, first + 9), 1);
    // A second destroy of the same id answers 0, so it cannot free another place in the quota.
    EXPECT_EQ(slots.destroyCreatureEmitter(frame.handle, first + 9), 0);
    // The new id follows the highest one given out, 75 in the example, rather than filling the gap
    // at 19. An old id that a caller still holds therefore never points to a newer emitter.
    EXPECT_EQ(slots.createCreatureEmitter(frame.handle), theirs + 1);
    // One destroy made room for one emitter, and the owner is full again.
    EXPECT_EQ(slots.createCreatureEmitter(frame.handle), 0u);
}

TEST_F(ModuleAudioOneShotsTest, ForgettingAnOwnerDropsOnlyItsCreatureEmitters)
{
    const SVCreatureAudioService& slots = creatures();
    const uint64_t mine = slots.createCreatureEmitter(frame.handle);
    const uint64_t theirs = slots.createCreatureEmitter(other);
    // Placing must work before the owner is forgotten; otherwise the zeros below would prove
    // nothing.
    ASSERT_EQ(slots.placeCreatureEmitter(frame.handle, mine, {0, 0, 0}), 1);
    // Drops the emitters by handle while the entity itself stays in the scene, which is why the
    // same handle can create again at the end.
    ModuleAudio::forgetOwner(frame.handle);
    EXPECT_EQ(slots.placeCreatureEmitter(frame.handle, mine, {0, 0, 0}), 0);
    EXPECT_EQ(slots.clearCreatureEmitter(frame.handle, mine), 0);
    EXPECT_EQ(slots.destroyCreatureEmitter(frame.handle, mine), 0);
    EXPECT_EQ(slots.placeCreatureEmitter(other, theirs, {0, 0, 0}), 1);
    // The owner starts again from an empty count with ids never used before.
    EXPECT_GT(slots.createCreatureEmitter(frame.handle), theirs);
}
