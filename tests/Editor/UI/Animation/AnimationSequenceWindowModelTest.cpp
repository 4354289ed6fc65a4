/*
 * These tests exercise the animation sequence window's model and the event dialog's number fields
 * without a real window or engine. A fixture joins the model to a fake bridge, which answers reads
 * from canned JSON and logs calls, and to a manual scheduler that delivers the answers and drives
 * the preview clock. A typical test sets the answers, selects a target, acts on the model, and
 * then compares its state with the calls taken from the bridge. Taking calls also clears them, so
 * the point at which a test does so decides what its next check sees.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"

#include "UI/Animation/AnimationSequenceWindowModel.h"
#include "UI/Animation/EventEditorFields.h"
#include "UI/State/EditorState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include <unistd.h>

using namespace Solvarin;
using namespace Solvarin::Testing;
using json = nlohmann::json;

namespace {

// Clips are numbered from 0 in the order given, so a clip's position and its "index" agree.
json aswClips(std::initializer_list<std::pair<const char*, float>> clips)
{
    json list = json::array();
    int index = 0;
    for (const auto& [name, duration] : clips)
        list.push_back({{"index", index++}, {"name", name}, {"duration", duration}});
    return {{"clips", list}};
}

// A payload makes the event an "audio" one; without a payload it is a "step" event, which the
// clock test uses as an event that stays silent.
json aswEvent(const char* tag, float time, const char* payload = "")
{
    return {{"eventTag", tag}, {"time", time}, {"payload", payload}, {"eventType", *payload ? "audio" : "step"}};
}

// The model's hooks capture `this`, so a fixture must stay where it was built and outlive its
// model. `draw` is the number the pitch hook hands out; its default of 0 picks the lower pitch
// bound.
struct SequenceFixture {
    ModelFixture f;
    EditorState& editor = f.make();
    std::vector<std::string> sounds;
    uint32_t draw = 0;
    std::unique_ptr<AnimationSequenceWindowModel> model;

    explicit SequenceFixture(bool visible = true)
    {
        AnimationSequenceWindowModel::Hooks hooks;
        // Writes path, volume and pitch into one string, such as "one.wav 1.00 1.00", so that
        // order and values are compared together.
        hooks.playAudio = [this](const std::string& path, float volume, float pitch) {
            char text[64];
            std::snprintf(text, sizeof text, " %.2f %.2f", double(volume), double(pitch));
            sounds.push_back(path + text);
            return false;
        };
        hooks.drawPitch = [this] { return draw; };
        model = std::make_unique<AnimationSequenceWindowModel>(editor, hooks);
        model->setVisible(visible);
        // Drops the calls made during construction and `setVisible`, so a test's first `take`
        // starts with those of `appear`.
        f.bridge.takeCalls();
        model->appear();
    }
    // Setting the target only queues work; draining the scheduler delivers the clip and event
    // answers before the test goes on.
    void target(const char* uuid)
    {
        editor.animationTargetUUID.set(std::string(uuid));
        f.scheduler.drain();
    }
    /// The calls of `prefix` the bridge saw since the last `take`.
    std::vector<std::string> take(const std::string& prefix)
    {
        // The bridge's whole log is emptied, so calls that do not match `prefix` are lost too.
        // With an empty prefix every call matches, and tests use `take("")` to start from a clean
        // log.
        std::vector<std::string> out;
        for (const std::string& call : f.bridge.takeCalls())
            if (call.rfind(prefix, 0) == 0)
                out.push_back(call);
        return out;
    }
    void tick(int count)
    {
        // Advances one tick interval at a time, so a clock step runs per round rather than one
        // large jump.
        for (int i = 0; i < count; ++i)
            f.scheduler.advance(AnimationSequenceWindowModel::kTickSeconds);
    }
};

TEST(AnimationSequenceWindowModel, ClipListSelectionSurvivesUnlessPastTheEnd)
{
    SequenceFixture s;
    EXPECT_EQ(s.model->activeUUID, "");
    EXPECT_FALSE(s.model->showsEditor());
    // With no target the preview is told an empty entity, which shows as a name followed by a
    // space and nothing else.
    EXPECT_EQ(s.take("previewTarget"), (std::vector<std::string> {"previewTarget "}));

    s.f.bridge.inspectorAnswers["animationClips"] = aswClips({{"A", 1}, {"B", 1}, {"C", 1}});
    s.target("e1");
    ASSERT_EQ(s.model->clips.size(), 3u);
    s.model->selectClip(2);
    EXPECT_EQ(s.take("readInspector").back(), "readInspector e1/animationEvents:2");

    // Position 2 is valid in a list of four and is kept. In a list of two it lies past the end and
    // falls back to 0.
    const struct {
        size_t count;
        size_t selected;
    } cases[] = {{4, 2}, {2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // Set directly rather than through `selectClip`, so no event read is started for the old
        // list.
        s.model->selectedClipIndex = 2;
        json list = json::array();
        for (size_t i = 0; i < c.count; ++i)
            list.push_back({{"index", i}, {"name", "Clip" + std::to_string(i)}, {"duration", 1.0}});
        s.f.bridge.inspectorAnswers["animationClips"] = {{"clips", list}};
        s.model->refreshClips();
        s.f.scheduler.drain();
        EXPECT_EQ(s.model->selectedClipIndex, c.selected);
    }

    // A named clip without "index" is dropped; an index alone is "Clip" of length 0.
    s.f.bridge.inspectorAnswers["animationClips"] = {{"clips", {{{"name", "Lost"}}, {{"index", 3}}, {{"index", 1}, {"name", "Run"}, {"duration", 1.236}}}}};
    // Positions and engine indices part ways here: the clip at position 0 has index 3. Code that
    // talks to the engine needs the index, not the position in the list.
    s.model->refreshClips();
    s.f.scheduler.drain();
    ASSERT_EQ(s.model->clips.size(), 2u);
    EXPECT_EQ(s.model->clips[0].name, "Clip");
    EXPECT_EQ(s.model->clips[0].index, 3);
    EXPECT_EQ(s.model->clips[0].lengthText(), "0.00s");
    EXPECT_EQ(s.model->clips[1].lengthText(), "1.24s");

    // No target again: empty state and no preview entity, the selection kept.
    s.model->selectedClipIndex = 1;
    // The target is cleared without draining, so the checks below also require the state to be
    // reset at once.
    s.take("");
    s.editor.animationTargetUUID.set(std::nullopt);
    EXPECT_FALSE(s.model->showsEditor());
    EXPECT_TRUE(s.model->clips.empty());
    EXPECT_EQ(s.model->selectedClipIndex, 1u);
    EXPECT_EQ(s.take("previewTarget"), (std::vector<std::string> {"previewTarget "}));
}

// Refreshing with an equal list must not disturb playback, so it sends nothing and keeps the time
// at 0.7. A change in one duration, 2 to 2.5, is enough to count as a new list, which sends the
// full preview state and returns to 0.
TEST(AnimationSequenceWindowModel, OnlyAChangedClipListRewindsThePreview)
{
    SequenceFixture s;
    s.f.bridge.inspectorAnswers["animationClips"] = aswClips({{"Idle", 1}, {"Wave", 2}});
    s.target("e1");
    s.model->previewTime = 0.7f;
    s.take("");
    s.model->refreshClips();
    s.f.scheduler.drain();
    EXPECT_TRUE(s.take("previewState").empty());
    EXPECT_EQ(s.model->previewTime, 0.7f);

    s.f.bridge.inspectorAnswers["animationClips"] = aswClips({{"Idle", 1}, {"Wave", 2.5f}});
    s.model->refreshClips();
    s.f.scheduler.drain();
    EXPECT_EQ(s.take("previewState"),
        (std::vector<std::string> {R"(previewState {"clipIndex":0,"looping":true,"playing":false,"speed":1.0,"time":0.0})"}));
    EXPECT_EQ(s.model->previewTime, 0.0f);
}

TEST(AnimationSequenceWindowModel, AfterThePageGoesALateAnswerChangesNothing)
{
    SequenceFixture s;
    s.f.bridge.inspectorAnswers["animationClips"] = aswClips({{"Idle", 1}});
    s.target("e1");
    // Without a clip at the selection the records carry clip 0.
    s.model->selectedClipIndex = 4;
    s.take("");
    // The selection points past the single clip, so this covers the fallback index. The argument
    // `true` gives the short record with just the clip index and the time.
    s.model->pushPreviewState(true);
    EXPECT_EQ(s.take("previewState"), (std::vector<std::string> {R"(previewState {"clipIndex":0,"time":0.0})"}));

    // The bridge now stores its answers instead of delivering them, so the read is still open when
    // the page disappears.
    s.f.bridge.holdReads = true;
    s.f.bridge.inspectorAnswers["animationClips"] = aswClips({{"Idle", 1}, {"Wave", 2}});
    s.model->refreshClips();
    s.model->disappear();
    EXPECT_EQ(s.take("previewTarget"), (std::vector<std::string> {"previewTarget "}));
    // The late answer holds two clips. The model must still show one afterwards, which proves that
    // the answer was ignored and not merely delayed.
    for (const auto& answer : s.f.bridge.heldReads)
        answer();
    s.f.bridge.heldReads.clear();
    EXPECT_EQ(s.model->clips.size(), 1u);
}

// The selection is kept by position, not by tag or id. Position 1 survives the move to a list of
// four events, and is cleared once the list has a single event.
TEST(AnimationSequenceWindowModel, AnEventReadKeepsTheSelectedPositionAndPausesThePreview)
{
    SequenceFixture s;
    s.f.bridge.inspectorAnswers["animationClips"] = aswClips({{"Idle", 0.05f}, {"Wave", 1}});
    s.f.bridge.inspectorAnswers["animationEvents:0"] = {{"events", {aswEvent("a", 0.01f), aswEvent("b", 0.02f), aswEvent("c", 0.03f)}}};
    s.target("e1");
    ASSERT_EQ(s.model->events.events.size(), 3u);
    // Set once, from the first read with a clip: the smaller of the duration and 0.1.
    EXPECT_EQ(s.model->newEventTimeText, "0.050");
    s.model->loadDraft(1);
    // `selectClip` may change this flag itself, so it is set again after that call. The later
    // check then shows that the arriving answer is what pauses the preview.
    s.model->isPreviewPlaying = true;

    s.f.bridge.inspectorAnswers["animationEvents:1"] = {
        {"events", {aswEvent("a", 0.1f), aswEvent("b", 0.2f), aswEvent("c", 0.3f), aswEvent("d", 0.4f)}}};
    s.f.bridge.holdReads = true;
    s.model->selectClip(1);
    s.model->isPreviewPlaying = true;
    // Selecting a clip must start exactly one read; `front()` on an empty list would be undefined.
    ASSERT_EQ(s.f.bridge.heldReads.size(), 1u);
    s.f.bridge.heldReads.front()();
    s.f.bridge.heldReads.clear();
    s.f.bridge.holdReads = false;
    EXPECT_EQ(s.model->events.selectedIndex, 1u);
    EXPECT_FALSE(s.model->isPreviewPlaying);
    // The second clip lasts 1 second, which would give "0.100" if the text were computed again. It
    // stays as it was, so a new read does not overwrite the time field.
    EXPECT_EQ(s.model->newEventTimeText, "0.050");

    s.f.bridge.inspectorAnswers["animationEvents:1"] = {{"events", {aswEvent("a", 0.1f)}}};
    s.model->refreshEvents();
    s.f.scheduler.drain();
    EXPECT_FALSE(s.model->events.selectedIndex.has_value());
}

TEST(AnimationSequenceWindowModel, AddAndEditRunTheDialogThenCommitTheWholeListWithItsBackup)
{
    SequenceFixture s;
    // The process id keeps test processes that run side by side out of each other's folder. It is
    // removed first in case an earlier run left files under the same id.
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("asw-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    s.editor.projectRootURL.set(root);
    s.f.bridge.inspectorAnswers["animationClips"] = aswClips({{"Wave", 1}});
    s.f.bridge.inspectorAnswers["animationEvents:0"] = {
        {"events", {aswEvent("Step", 0.2f), {{"eventTag", ""}, {"time", 0.4}}}}};
    s.target("e1");

    std::vector<std::string> seen;
    const auto dialog = [&](std::optional<SequenceEvent> answer) {
        return [&seen, answer](const std::string& title, const SequenceEvent& initial, float duration) {
            char text[96];
            std::snprintf(text, sizeof text, "%s %.3f %.2f", title.c_str(), double(initial.time), double(duration));
            seen.push_back(text);
            return answer;
        };
    };
    // A comma is read as the decimal point, giving 1.25, which is then limited to the clip's
    // duration. That is why the dialog opens at 1.000.
    s.model->newEventTimeText = "1,25";
    s.take("");
    s.model->presentAddEventDialog(dialog(std::nullopt));
    EXPECT_TRUE(s.take("setAnimationEvents").empty()) << "a cancelled dialog commits nothing";

    SequenceEvent blip;
    blip.eventType = "audio";
    blip.eventTag = "Blip";
    blip.payload = "Assets/Audio/Blip.wav";
    blip.time = 0.1f;
    s.model->presentAddEventDialog(dialog(blip));
    EXPECT_EQ(seen, (std::vector<std::string> {"Add Animation Event 1.000 1.00", "Add Animation Event 1.000 1.00"}));
    // The list is kept in time order and the selection follows the new event: Blip at 0.1 goes
    // before Step at 0.2, so its position is 0. The event without a tag is not listed, hence two
    // events and not three.
    ASSERT_EQ(s.model->events.events.size(), 2u);
    EXPECT_EQ(s.model->events.events[0].eventTag, "Blip");
    EXPECT_EQ(s.model->events.selectedIndex, 0u);
    const std::vector<std::string> writes = s.take("setAnimationEvents");
    ASSERT_EQ(writes.size(), 1u);
    // The engine's tag-less event goes back after the listed ones.
    const json sent = json::parse(writes[0].substr(writes[0].find('[')));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["eventTag"], "Blip");
    EXPECT_EQ(sent[2]["eventTag"], "");
    // The backup is named after the target and the clip, and must hold the same events as the
    // write, including the one without a tag.
    const std::filesystem::path backup = root / "Library" / "AnimationEventBackups" / "e1_Wave.json";
    ASSERT_TRUE(std::filesystem::exists(backup));
    EXPECT_EQ(json::parse(std::ifstream(backup))["events"], sent);

    SequenceEvent late = s.model->events.events[0];
    // Moving Blip from 0.1 to 0.9 puts it behind Step at 0.2. The selection has to move with it
    // from position 0 to 1.
    late.time = 0.9f;
    s.model->presentEditEventDialog(0, dialog(late));
    EXPECT_EQ(seen.back(), "Edit Animation Event 0.100 1.00");
    EXPECT_EQ(s.model->events.events[1].eventTag, "Blip");
    EXPECT_EQ(s.model->events.selectedIndex, 1u);
    EXPECT_EQ(s.take("setAnimationEvents").size(), 1u);

    s.model->deleteEvent(1);
    EXPECT_FALSE(s.model->events.selectedIndex.has_value());
    // Step and the event without a tag remain, so deleting also rewrites the backup.
    EXPECT_EQ(json::parse(std::ifstream(backup))["events"].size(), 2u);
    std::filesystem::remove_all(root);
}

struct ClockCase {
    const char* name;
    float duration;
    bool looping;
    int ticks;
    float endTime;
    bool playing;
    std::vector<std::string> sounds;
};

TEST(AnimationSequenceWindowModel, PreviewClockWrapsOrStopsAndSoundsTheEventsItPasses)
{
    // The expected times are built from the model's own step so that they follow it. The rows
    // still limit its size: 29 steps must stay below the event at 0.98, and 30 steps must reach 1
    // but end less than 0.005 beyond it, or "early" would sound again.
    const float step = AnimationSequenceWindowModel::kPreviewStep;
    const ClockCase cases[] = {
        // 29 steps stay below 1; the 30th passes it and wraps.
        {"1 s looping", 1.0f, true, 29, 29 * step, true, {"early", "mid"}},
        {"1 s looping", 1.0f, true, 30, 30 * step - 1.0f, true, {"early", "mid", "late", "end"}},
        // Without looping the clock stops at the duration exactly and still sounds the event there.
        {"1 s once", 1.0f, false, 30, 1.0f, false, {"early", "mid", "late", "end"}},
        // The wrapping tick sounds the events before the end, then those after 0.
        {"0.99 s looping", 0.99f, true, 30, 30 * step - 0.99f, true, {"early", "mid", "late", "early"}},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.ticks));
        SequenceFixture s;
        s.f.bridge.inspectorAnswers["animationClips"] = aswClips({{"Wave", c.duration}});
        // "quiet" has no payload and is expected in no row. In the 0.99 second clip "end" at 1.0
        // lies beyond the duration and is not reached, while the wrap lands at least 0.01 past 0
        // and so passes "early" a second time.
        s.f.bridge.inspectorAnswers["animationEvents:0"] = {{"events",
            {aswEvent("zero", 0.0f, "zero"), aswEvent("early", 0.005f, "early"), aswEvent("mid", 0.5f, "mid"),
                aswEvent("quiet", 0.6f), aswEvent("late", 0.98f, "late"), aswEvent("end", 1.0f, "end")}}};
        s.target("e1");
        s.model->setLooping(c.looping);
        s.model->togglePlay();
        EXPECT_TRUE(s.sounds.empty()) << "an event at 0 never sounds on Play from 0";
        // Clears the calls made by loading and by Play, so the count below covers the ticks alone.
        s.take("");
        s.tick(c.ticks);
        EXPECT_NEAR(s.model->previewTime, c.endTime, 1e-5);
        EXPECT_GT(s.model->previewTime, 0.0f);
        EXPECT_EQ(s.model->isPreviewPlaying, c.playing);
        std::vector<std::string> paths;
        for (const std::string& sound : s.sounds)
            paths.push_back(sound.substr(0, sound.find(' ')));
        EXPECT_EQ(paths, c.sounds);
        const std::vector<std::string> states = s.take("previewState");
        // One state is sent per tick, including the tick that stops the clock.
        ASSERT_EQ(states.size(), size_t(c.ticks));
        // "previewState " is 13 characters long, so the rest is the JSON record. Its two keys are
        // the clip index and the time.
        EXPECT_EQ(json::parse(states.back().substr(13)).size(), 2u) << "ticks send the time alone";
    }
}

TEST(AnimationSequenceWindowModel, PlayScrubAndHiddenTicks)
{
    SequenceFixture s;
    s.f.bridge.inspectorAnswers["animationClips"] = aswClips({{"Wave", 3}});
    s.f.bridge.inspectorAnswers["animationEvents:0"] = {{"events",
        {aswEvent("zero", 0.0f, "zero.wav"), aswEvent("tiny", 0.00005f, "tiny.wav"), aswEvent("one", 1.0f, "one.wav"),
            aswEvent("two", 2.0f, "two.wav")}}};
    s.target("e1");
    // Just after 0 sounds on Play from 0.
    s.model->togglePlay();
    EXPECT_EQ(s.sounds, (std::vector<std::string> {"tiny.wav 1.00 1.00"}));
    s.sounds.clear();

    // Scrubbing back from 2.0 to 0.5 pauses and sounds what lies between, and sends the time alone.
    s.model->previewTime = 2.0f;
    s.take("");
    s.model->scrub(0.5f);
    EXPECT_FALSE(s.model->isPreviewPlaying);
    // The range includes the point the scrub started from, so the event at 2.0 sounds. Sounds come
    // in time order even though the scrub runs backwards.
    EXPECT_EQ(s.sounds, (std::vector<std::string> {"one.wav 1.00 1.00", "two.wav 1.00 1.00"}));
    EXPECT_EQ(s.take("previewState"), (std::vector<std::string> {R"(previewState {"clipIndex":0,"time":0.5})"}));
    s.sounds.clear();
    // This scrub from 0.5 passes the event at 0.00005 and must stay silent as well, as must the
    // tiny step away from 0 that follows.
    s.model->scrub(0.0f);
    s.model->scrub(0.00001f);
    EXPECT_TRUE(s.sounds.empty()) << "scrubbing from 0 skips the events at and just after 0";

    // Restart while playing keeps playing; hidden ticks do nothing; hiding stops and clears the preview.
    s.model->togglePlay();
    s.model->restart();
    EXPECT_TRUE(s.model->isPreviewPlaying);
    EXPECT_EQ(s.model->previewTime, 0.0f);
    s.take("");
    s.model->setVisible(false);
    EXPECT_FALSE(s.model->isPreviewPlaying);
    EXPECT_EQ(s.take("previewTarget"), (std::vector<std::string> {"previewTarget "}));
    // Forces the flag on while the window is hidden. The time must still not move, so ticks depend
    // on visibility and not just on this flag.
    s.model->isPreviewPlaying = true;
    s.tick(3);
    EXPECT_EQ(s.model->previewTime, 0.0f);
    s.model->setVisible(true);
    // The full log is compared rather than one prefix, so an extra read of clips or events would
    // fail the test.
    const std::vector<std::string> calls = s.f.bridge.takeCalls();
    EXPECT_EQ(calls, (std::vector<std::string> {"previewTarget e1"})) << "showing again reads nothing";
}

TEST(AnimationSequenceWindowModel, OneShotPitchVolumeAndPath)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const uint32_t top = AnimationSequenceWindowModel::kPitchSteps;
    const struct {
        float lo, hi;
        uint32_t draw;
        float pitch;
    } pitches[] = {
        {1.5f, 0.5f, 0, 0.5f}, {1.5f, 0.5f, top, 1.5f}, {1.5f, 0.5f, top / 2, 1.0f},
        {0.005f, 0.001f, top, 0.01f}, {0.7f, 0.7f, top / 2, 0.7f}, {inf, 1.0f, 0, 1.0f}, {0.5f, inf, top, 1.0f},
        {nan, 2.0f, top, 1.0f}, {-inf, inf, 0, 1.0f},
    };
    // The draw picks a point between the ordered bounds: 0 gives the lower, `kPitchSteps` the
    // upper, and half of it gives 0.5 + (1.5 - 0.5) / 2 = 1.0. Bounds given the wrong way round
    // are swapped, a result below 0.01 is raised to it, and a bound that is not finite gives pitch
    // 1.
    for (const auto& p : pitches) {
        SCOPED_TRACE(std::to_string(p.lo) + " " + std::to_string(p.hi) + " " + std::to_string(p.draw));
        const float pitch = previewPitch(p.lo, p.hi, p.draw);
        EXPECT_TRUE(std::isfinite(pitch));
        EXPECT_FLOAT_EQ(pitch, p.pitch);
    }

    SequenceFixture s;
    SequenceEvent event;
    // The payload is trimmed before it is used as a path, the negative volume is raised to 0, and
    // the infinite bound gives pitch 1. The second trigger has a payload of blanks alone and must
    // not reach the audio hook.
    event.payload = "  Assets/Audio/Blip.wav\n";
    event.volume = -2.0f;
    event.pitchMin = inf;
    s.model->triggerPreviewAudio(event);
    event.payload = " \t";
    s.model->triggerPreviewAudio(event);
    EXPECT_EQ(s.sounds, (std::vector<std::string> {"Assets/Audio/Blip.wav 0.00 1.00"}));
}

// Answers are remembered under the trimmed path, so the padded and the plain spelling share one
// question to the bridge. A blank path is never asked about.
TEST(AnimationSequenceWindowModel, AudioDurationsAreAskedOncePerTrimmedPath)
{
    SequenceFixture s;
    s.f.bridge.audioDurations["Assets/Audio/Blip.wav"] = 0.4f;
    s.take("");
    EXPECT_EQ(s.model->resolvedAudioDuration(" Assets/Audio/Blip.wav "), 0.4f);
    EXPECT_EQ(s.model->resolvedAudioDuration("Assets/Audio/Blip.wav"), 0.4f);
    EXPECT_EQ(s.model->resolvedAudioDuration("missing.wav"), std::nullopt);
    // The bridge could answer now, but the remembered miss still wins. A file that appears later
    // therefore stays unknown to this model.
    s.f.bridge.audioDurations["missing.wav"] = 1.0f;
    EXPECT_EQ(s.model->resolvedAudioDuration("missing.wav"), std::nullopt) << "a first miss is kept";
    EXPECT_EQ(s.model->resolvedAudioDuration("  "), std::nullopt);
    EXPECT_EQ(s.take("audioDuration"),
        (std::vector<std::string> {"audioDuration Assets/Audio/Blip.wav", "audioDuration missing.wav"}));
}

// The dialog's fields are text that `from` formats and `result` reads back. Text that is no number
// keeps the event's initial value, and a number out of range is moved to the nearest limit.
TEST(EventEditorFields, NumbersAreReadInFullAndRepairedOnOk)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    SequenceEvent initial;
    initial.eventType = "audio";
    initial.eventTag = "Blip";
    initial.time = 0.5f;
    initial.volume = 0.8f;
    initial.pitchMin = 0.9f;
    initial.pitchMax = 1.1f;
    initial.id = 7;
    const EventEditorFields opened = EventEditorFields::from(initial);
    EXPECT_EQ(opened.time, "0.500");
    EXPECT_EQ(opened.volume, "0.80");
    EXPECT_EQ(opened.pitchMax, "1.10");

    // The whole text must be a number, so blanks at either end are refused. Values too large for a
    // float become infinity, such as 3.5e38 against a maximum of about 3.4e38, and values too
    // small become 0, rather than counting as unreadable.
    const struct {
        const char* text;
        std::optional<float> value;
    } numbers[] = {{"1,25", 1.25f}, {"1.25", 1.25f}, {" 1,25", std::nullopt}, {"1.25 ", std::nullopt}, {"", std::nullopt},
        {"abc", std::nullopt}, {"-1", -1.0f}, {"+2", 2.0f}, {"+-2", std::nullopt}, {"1e40", kInf}, {"-1e999", -kInf},
        {"1e-999", 0.0f}, {"0.0000000000000000000000000000000000000000000000001", 0.0f}, {"3.5e38", kInf},
        // 1e50 times 1e-10: every digit of the mantissa counts, and a two-digit exponent is read as itself.
        {"100000000000000000000000000000000000000000000000000e-10", kInf}};
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.text);
        EXPECT_EQ(EventEditorFields::parseNumber(n.text), n.value);
    }
    // Not-a-number is unequal to itself, so it cannot stand in the table. The fallback of 0 makes
    // an unreadable result fail here.
    EXPECT_TRUE(std::isnan(EventEditorFields::parseNumber("nan").value_or(0.0f)));

    // Time is held between 0 and the duration, so 12.5 becomes 2, and a duration of 0 leaves
    // nothing but 0. The minimum pitch is at least 0.01 and the maximum at least the minimum. In
    // the last row the empty maximum keeps its 1.1 and is then raised to 1.5.
    const struct {
        const char* time;
        float duration;
        const char* pitchMin;
        const char* pitchMax;
        float wantTime, wantMin, wantMax;
    } cases[] = {
        {"12.5", 2.0f, "1", "1", 2.0f, 1.0f, 1.0f},
        {"-1", 2.0f, "0", "0.5", 0.0f, 0.01f, 0.5f},
        {"0.7", 0.0f, "1.2", "0.5", 0.0f, 1.2f, 1.2f},
        {"x", 2.0f, "1.5", "", 0.5f, 1.5f, 1.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.time) + " " + c.pitchMin + " " + c.pitchMax);
        EventEditorFields fields = opened;
        fields.time = c.time;
        fields.pitchMin = c.pitchMin;
        fields.pitchMax = c.pitchMax;
        const SequenceEvent out = fields.result(initial, c.duration, {});
        EXPECT_FLOAT_EQ(out.time, c.wantTime);
        EXPECT_FLOAT_EQ(out.pitchMin, c.wantMin);
        EXPECT_FLOAT_EQ(out.pitchMax, c.wantMax);
    }

    EventEditorFields fields = opened;
    fields.volume = "-3";
    fields.eventTag = "  Step\n";
    fields.payload = "   ";
    fields.spatial = false;
    // Counts the questions, because a payload that trims to nothing must not be looked up: its
    // duration stays unset rather than 0.
    int lookups = 0;
    const auto lookup = [&](const std::string&) {
        ++lookups;
        return 0.0f;
    };
    SequenceEvent out = fields.result(initial, 2.0f, lookup);
    EXPECT_EQ(out.volume, 0.0f);
    EXPECT_EQ(out.eventTag, "Step");
    EXPECT_EQ(out.payload, "");
    EXPECT_FALSE(out.audioDuration.has_value());
    EXPECT_FALSE(out.spatial);
    // The result gets an id of its own, so code must not expect to find an edited event by its old
    // id.
    EXPECT_NE(out.id, initial.id);
    EXPECT_EQ(lookups, 0);
    fields.payload = " Assets/Audio/Missing.wav ";
    out = fields.result(initial, 2.0f, lookup);
    EXPECT_EQ(out.audioDuration, 0.0f) << "an unknown file keeps its 0";
    EXPECT_EQ(lookups, 1);
}

// Not-a-number ends at the lower bound of each clamp; an infinity only where an upper bound catches it
// (the time), since the preview draws a pitch between two finite bounds; elsewhere the field keeps its value.
TEST(EventEditorFields, NotANumberAndInfinitiesEndAtTheirClamps)
{
    SequenceEvent initial;
    initial.time = 0.5f;
    initial.volume = 0.8f;
    initial.pitchMin = 0.9f;
    initial.pitchMax = 1.1f;
    const struct {
        const char* text;
        float time, volume, pitchMin, pitchMax;
    } cases[] = {
        {"nan", 0.0f, 0.0f, 0.01f, 0.01f},
        {"-nan", 0.0f, 0.0f, 0.01f, 0.01f},
        {"inf", 2.0f, 0.8f, 0.9f, 1.1f},
        {"1e999", 2.0f, 0.8f, 0.9f, 1.1f},
        {"infinity", 2.0f, 0.8f, 0.9f, 1.1f},
        {"-inf", 0.0f, 0.0f, 0.01f, 0.01f},
        {"-1e999", 0.0f, 0.0f, 0.01f, 0.01f},
        {"1e-999", 0.0f, 0.0f, 0.01f, 0.01f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EventEditorFields fields = EventEditorFields::from(initial);
        // The same text goes into four fields to show how their limits differ. "inf" gives the
        // time 2, its upper limit, but leaves volume and both pitches at their initial values.
        // "-inf" ends at the lower limits 0 and 0.01.
        fields.time = fields.volume = fields.pitchMin = fields.pitchMax = c.text;
        const SequenceEvent out = fields.result(initial, 2.0f, {});
        EXPECT_EQ(out.time, c.time);
        EXPECT_EQ(out.volume, c.volume);
        EXPECT_EQ(out.pitchMin, c.pitchMin);
        EXPECT_EQ(out.pitchMax, c.pitchMax);
    }
    // The maximum follows the minimum the same dialog produced.
    EventEditorFields fields = EventEditorFields::from(initial);
    // A minimum above the initial maximum of 1.1 shows which limit applies: not-a-number ends at
    // 1.5, the new minimum, and not at 0.01.
    fields.pitchMin = "1.5";
    fields.pitchMax = "nan";
    EXPECT_EQ(fields.result(initial, 2.0f, {}).pitchMax, 1.5f);
    fields.pitchMax = "inf";
    EXPECT_EQ(fields.result(initial, 2.0f, {}).pitchMax, 1.5f) << "the kept 1.1 is raised to the minimum";
}

} // namespace
