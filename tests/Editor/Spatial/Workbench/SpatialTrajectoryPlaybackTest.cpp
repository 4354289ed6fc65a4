/*
 * Checks how recorded trajectories are read, shown and played back. Some tests call
 * SpatialTrajectoryFile::read directly for size, shape and error kinds; the others go through the
 * model, where inspectTrajectory() starts a read and draining the scheduler publishes its frames,
 * status and selection. Playback is driven by advancing the scheduler one interval at a time, so
 * no test waits for real time. The JSON helpers build small recordings whose values reveal which
 * frame is being shown.
 */
#include "Editor/Spatial/SpatialWorkbenchFixture.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace Solvarin::Testing {
namespace {

// Builds a frame with one body whose x position equals the tick, so a test can tell from a
// position which frame it came from. The extra braces around the body make entities a list holding
// one object.
json frameJSON(int64_t tick, int64_t bodyID = 3)
{
    return {{"tick", tick}, {"hash", "h" + std::to_string(tick)}, {"reward", 0.5}, {"done", false},
        {"entities", {{{"id", bodyID}, {"position", {double(tick), 0, 0}}, {"rotation", {0, 0, 0, 1}},
                         {"velocity", {1, 0, 0}}}}}};
}

json framesWithTicks(const std::vector<int64_t>& ticks)
{
    // Starts as an explicit array, so that no ticks gives an empty list and not null.
    json list = json::array();
    for (const int64_t tick : ticks)
        list.push_back(frameJSON(tick));
    return list;
}

struct SpatialPlayback : SpatialWorkbenchFixture {
    fs::path write(const std::string& name, const std::string& bytes)
    {
        const fs::path file = temp.path() / name;
        writeFile(file.string(), bytes);
        return file;
    }
    // Writes the frames along with any other top-level members in rest. A frames member in rest
    // would be replaced, and reusing a name within a test writes to the same path.
    fs::path trajectory(const std::string& name, const json& frames, json rest = json::object())
    {
        rest["frames"] = frames;
        return write(name, rest.dump());
    }
    /// Opens and waits for the read to be published.
    void open(const fs::path& file, std::optional<int64_t> startingAt = std::nullopt, const std::string& title = "T")
    {
        model->inspectTrajectory(file, title, startingAt);
        scheduler.drain();
    }
    /// A recording of `count` frames with ticks 0, 1, 2...
    void openFrames(size_t count)
    {
        std::vector<int64_t> ticks;
        for (size_t i = 0; i < count; ++i)
            ticks.push_back(int64_t(i));
        open(trajectory("frames.json", framesWithTicks(ticks)));
    }
    // Advances by exactly one playback interval, the unit in which the expected positions are
    // counted.
    void tick() { scheduler.advance(SpatialWorkbenchModel::kPlaybackIntervalSeconds); }
};

TEST_F(SpatialPlayback, ReadsUpToNinetySixMillionBytes)
{
    // Trailing spaces are valid after a JSON document, so padding this body up to the limit
    // changes its size but not its meaning. The limit itself is still readable; one byte more is
    // not.
    const std::string body = json {{"frames", framesWithTicks({0, 1})}}.dump();
    for (const auto& [size, readable] : {std::pair {SpatialTrajectoryFile::kLimitBytes, true},
             std::pair {SpatialTrajectoryFile::kLimitBytes + 1, false}}) {
        SCOPED_TRACE(size);
        const fs::path file = temp.path() / "large.json";
        {
            // The inner scope closes the stream, so all bytes are written out before the file is
            // read.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << body << std::string(size - body.size(), ' ');
        }
        const auto read = SpatialTrajectoryFile::read(file);
        EXPECT_EQ(read.ok(), readable);
        if (!readable) {
            EXPECT_EQ(read.error().description(), "The file \"large.json\" couldn't be opened because it is too large.");
        }
        // Removes the large file before the next size is written.
        fs::remove(file);
    }
}

TEST_F(SpatialPlayback, FramesMustBeOneToTenThousandAndOneObjects)
{
    auto ticks = [](size_t count) {
        json list = json::array();
        for (size_t i = 0; i < count; ++i)
            list.push_back(frameJSON(int64_t(i)));
        return list;
    };
    // Corrupt covers JSON that parses but has no usable list of frame objects, or too many of
    // them. Decode covers broken JSON and frames whose members are missing or of the wrong type.
    // For example, tick 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds.
    struct Case {
        const char* name;
        std::string text;
        std::optional<SpatialFileError::Kind> error;
    } cases[] = {
        {"one frame", json {{"frames", ticks(1)}}.dump(), std::nullopt},
        {"10,001 frames", json {{"frames", ticks(10001)}}.dump(), std::nullopt},
        {"10,002 frames", json {{"frames", ticks(10002)}}.dump(), SpatialFileError::Kind::Corrupt},
        {"no frame", R"({"frames": []})", SpatialFileError::Kind::Corrupt},
        {"no frames member", R"({"controller": "reference"})", SpatialFileError::Kind::Corrupt},
        {"frames not a list", R"({"frames": {}})", SpatialFileError::Kind::Corrupt},
        {"a frame not an object", R"({"frames": [1]})", SpatialFileError::Kind::Corrupt},
        {"top level a list", "[]", SpatialFileError::Kind::Corrupt},
        {"truncated", R"({"frames": [{"tick": 0,)", SpatialFileError::Kind::Decode},
        {"missing hash", R"({"frames": [{"tick": 0, "reward": 0, "done": false, "entities": []}]})",
            SpatialFileError::Kind::Decode},
        {"fractional tick",
            R"({"frames": [{"tick": 1.5, "hash": "h", "reward": 0, "done": false, "entities": []}]})",
            SpatialFileError::Kind::Decode},
        {"null reward", R"({"frames": [{"tick": 1, "hash": "h", "reward": null, "done": false, "entities": []}]})",
            SpatialFileError::Kind::Decode},
        {"done as number", R"({"frames": [{"tick": 1, "hash": "h", "reward": 0, "done": 0, "entities": []}]})",
            SpatialFileError::Kind::Decode},
        {"body without id",
            R"({"frames": [{"tick": 1, "hash": "h", "reward": 0, "done": false, "entities": [{"position": [], "rotation": [], "velocity": []}]}]})",
            SpatialFileError::Kind::Decode},
        {"tick beyond the signed range",
            R"({"frames": [{"tick": 9223372036854775808, "hash": "h", "reward": 0, "done": false, "entities": []}]})",
            SpatialFileError::Kind::Decode},
        {"position of text",
            R"({"frames": [{"tick": 1, "hash": "h", "reward": 0, "done": false, "entities": [{"id": 1, "position": ["x"], "rotation": [], "velocity": []}]}]})",
            SpatialFileError::Kind::Decode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = SpatialTrajectoryFile::read(write("case.json", c.text));
        // Stops the test on a mismatch, so error() is not asked of a read that succeeded.
        ASSERT_EQ(read.ok(), !c.error);
        if (c.error) {
            EXPECT_EQ(read.error().kind, *c.error);
        }
    }
    const auto missing = SpatialTrajectoryFile::read(temp.path() / "absent.json");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, SpatialFileError::Kind::Missing);
}

TEST_F(SpatialPlayback, AFailedOpenKeepsTheShownRecording)
{
    open(trajectory("good.json", framesWithTicks({0, 1}), {{"controller", "reference"}, {"success", false}}));
    ASSERT_TRUE(model->inspectingRecording());
    // Kept to show that the failed open below does not touch the preview.
    const uint64_t revision = model->previewRevision();
    // The frame lacks its hash, and the message must name that member.
    open(write("bad.json", R"({"frames": [{"tick": 0, "reward": 0, "done": false, "entities": []}]})"));
    // A search from position 0 that returns 0 means the status begins with this text; the detail
    // after it is checked separately.
    EXPECT_EQ(model->status().rfind("Could not open trajectory: ", 0), 0u) << model->status();
    EXPECT_NE(model->status().find("\"hash\""), std::string::npos) << model->status();
    EXPECT_FALSE(model->loadingTrajectory());
    EXPECT_TRUE(model->inspectingRecording());
    EXPECT_EQ(model->frames().size(), 2u);
    EXPECT_EQ(model->previewRevision(), revision);
    EXPECT_FALSE(model->playing());
}

TEST_F(SpatialPlayback, TheResultIsTheDocumentWithoutFramesAndActions)
{
    open(trajectory("t.json", framesWithTicks({0, 1}),
        {{"actions", json::array()}, {"controller", "policy"}, {"extra", 4}, {"success", true}}));
    // Unknown members such as extra are kept; only frames and actions are taken out.
    EXPECT_EQ(model->result(), (json {{"controller", "policy"}, {"extra", 4}, {"success", true}}));
    // The expected path is resolved first, because the temporary folder may be reached through a
    // symbolic link.
    EXPECT_EQ(model->recordedVisionDirectory(), std::optional<fs::path>(fs::canonical(temp.path())));
    EXPECT_EQ(model->recordingTitle(), std::optional<std::string>("T"));
}

TEST_F(SpatialPlayback, StatusNamesControllerFramesAndOutcome)
{
    // A known termination reason outranks success: forbidden_contact with success true still
    // reports the contact. An unknown reason such as meteor falls back to success, and a missing
    // success counts as stopped. A controller that is absent or not text is shown as Recording.
    struct Case {
        json rest;
        const char* status;
    } cases[] = {
        {{{"success", true}}, "Recording · 2 frames · Target reached"},
        {json::object(), "Recording · 2 frames · Stopped"},
        {{{"controller", "reference"}, {"success", false}}, "Reference PD · 2 frames · Stopped"},
        {{{"controller", "custom"}, {"success", true}, {"termination", {{"reason", "forbidden_contact"}, {"entity_id", 3}}}},
            "custom · 2 frames · Contact with body 3"},
        {{{"success", true}, {"termination", {{"reason", "meteor"}}}}, "Recording · 2 frames · Target reached"},
        {{{"controller", 7}, {"termination", {{"reason", "time_limit"}}}}, "Recording · 2 frames · Time limit reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        open(trajectory("t.json", framesWithTicks({0, 1}), c.rest));
        EXPECT_EQ(model->status(), c.status);
    }
}

TEST_F(SpatialPlayback, StartingAtPositionsWithoutPlaying)
{
    // Visible on purpose: a plain open would start playing, so the loop shows that a starting tick
    // prevents it.
    model->workspaceVisible = true;
    const fs::path file = trajectory("t.json", framesWithTicks({0, 60, 150}));
    // With ticks 0, 60 and 150, a start at 120 has no exact match and lands on index 2, while 500
    // lies past the last tick and falls back to index 0.
    for (const auto& [startingAt, index] : {std::pair<int64_t, size_t> {120, 2}, {150, 2}, {60, 1}, {500, 0}}) {
        SCOPED_TRACE(startingAt);
        open(file, startingAt);
        EXPECT_EQ(model->frameIndex(), index);
        EXPECT_FALSE(model->playing());
    }
    open(file);
    EXPECT_TRUE(model->playing()) << "a visible workbench plays a recording opened from its start";
    model->workspaceVisible = false;
    open(file);
    EXPECT_FALSE(model->playing());
    EXPECT_EQ(model->frameIndex(), 0u);
}

TEST_F(SpatialPlayback, RatesAdvanceOneTwoThreeFramesAndStopOnTheLast)
{
    // Rates 0.5, 1.0 and 1.5 move one, two and three frames per interval, so seven frames reach
    // index 6 after six, three and two ticks. A rate of 0.4 moves nothing, and playback stays on.
    struct Case {
        double rate;
        std::vector<size_t> positions;
    } cases[] = {
        {0.5, {1, 2, 3, 4, 5, 6}},
        {1.0, {2, 4, 6}},
        {1.5, {3, 6}},
        {0.4, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // Opening again puts each case back at index 0, paused, so the toggle below starts
        // playback.
        openFrames(7);
        model->playbackRate.set(c.rate);
        model->togglePlayback();
        ASSERT_TRUE(model->playing());
        for (const size_t position : c.positions) {
            tick();
            EXPECT_EQ(model->frameIndex(), position);
        }
        EXPECT_EQ(model->playing(), c.rate < 0.5) << "stops exactly on the last frame";
        // Needed for the 0.4 case, which never reaches the last frame and would still be playing.
        model->pause();
    }
    // Paused on the last frame, playback restarts from the first.
    openFrames(4);
    model->frameIndex.set(3);
    model->playbackRate.set(1.0);
    model->togglePlayback();
    EXPECT_EQ(model->frameIndex(), 0u);
    tick();
    EXPECT_EQ(model->frameIndex(), 2u);
    model->togglePlayback();
    EXPECT_FALSE(model->playing());
    tick();
    EXPECT_EQ(model->frameIndex(), 2u) << "a paused recording does not move";
}

TEST_F(SpatialPlayback, AOneFrameRecordingNeverPlays)
{
    // A visible workbench would start a longer recording by itself, so this covers automatic start
    // as well as the toggle.
    model->workspaceVisible = true;
    openFrames(1);
    EXPECT_TRUE(model->inspectingRecording());
    EXPECT_FALSE(model->playing());
    model->togglePlayback();
    EXPECT_FALSE(model->playing());
}

TEST_F(SpatialPlayback, CurrentAndTheSelectedBody)
{
    json frames = framesWithTicks({0, 1});
    // Body 5 is added to the first frame alone, while body 3 is in both.
    frames[0]["entities"].push_back(frameJSON(0, 5)["entities"][0]);
    open(trajectory("t.json", frames));
    model->frameIndex.set(1);
    ASSERT_TRUE(model->current());
    EXPECT_EQ(model->current()->tick, 1);
    model->selectedEntity.set(5);
    ASSERT_TRUE(model->selectedRecordedBody()) << "a body the frame lacks shows its first state";
    EXPECT_EQ(model->selectedRecordedBody()->position, (std::vector<double> {0, 0, 0}));
    model->selectedEntity.set(3);
    // Body 3 is in the current frame, so its position there, x = 1, is used and not its first
    // state.
    EXPECT_EQ(model->selectedRecordedBody()->position, (std::vector<double> {1, 0, 0}));
    model->selectedEntity.set(9);
    EXPECT_FALSE(model->selectedRecordedBody());
    // Two frames have indices 0 and 1, so 2 is past the end and yields neither a frame nor a body,
    // although the index itself can be set.
    model->frameIndex.set(2);
    EXPECT_FALSE(model->current());
    EXPECT_FALSE(model->selectedRecordedBody());
}

TEST_F(SpatialPlayback, TheGoalSelectsTheInitialBody)
{
    // Gives the task a goal body of 3, which applies when the recording carries no scene. A scene
    // with its own goal wins and selects 4. A goal id given as text is not converted, and the
    // selection becomes 2 instead of the task's 3.
    model->editTask(R"({"version": 1, "goal": {"entity_id": 3, "position": [1, 0, 0]}, "bodies": []})");
    struct Case {
        json rest;
        int64_t selected;
    } cases[] = {
        {json::object(), 3},
        {{{"scene", {{"goal", {{"entity_id", 4}}}, {"bodies", json::array()}}}}, 4},
        {{{"scene", {{"goal", {{"entity_id", "4"}}}, {"bodies", json::array()}}}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rest.dump());
        // No case expects 9, so a selection left over from before the open would be noticed.
        model->selectedEntity.set(9);
        open(trajectory("t.json", framesWithTicks({0, 1}), c.rest));
        EXPECT_EQ(model->selectedEntity(), c.selected);
    }
}

TEST_F(SpatialPlayback, ReturnToTaskEmptiesTheRecording)
{
    openFrames(3);
    // Set after opening: had the workbench been visible earlier, the recording would already be
    // playing and the toggle would pause it.
    model->workspaceVisible = true;
    model->togglePlayback();
    model->returnToTask();
    EXPECT_EQ(model->status(), "Ready to run the current task.");
    EXPECT_FALSE(model->playing());
    EXPECT_TRUE(model->frames().empty());
    EXPECT_EQ(model->recordedVisionDirectory(), std::nullopt);
    tick();
    EXPECT_EQ(model->frameIndex(), 0u) << "the timer stopped with the playback";

    model->status.set("kept");
    const uint64_t revision = model->previewRevision();
    // With no recording open, returning again keeps the status but still raises the preview
    // revision by one.
    model->returnToTask();
    EXPECT_EQ(model->status(), "kept");
    EXPECT_EQ(model->previewRevision(), revision + 1);
}

TEST_F(SpatialPlayback, OpeningIsRefusedWhileBusyAndStaleReadsAreDropped)
{
    const fs::path file = trajectory("t.json", framesWithTicks({0, 1}));
    model->inspectTrajectory(file, "first", std::nullopt);
    EXPECT_TRUE(model->loadingTrajectory());
    EXPECT_EQ(model->status(), "Opening recording…");
    // The first read is still pending because the scheduler has not been drained, so this request
    // is dropped, not queued, and the title stays "first".
    model->inspectTrajectory(file, "second", std::nullopt);
    scheduler.drain();
    EXPECT_EQ(model->recordingTitle(), std::optional<std::string>("first"));

    model->inspectTrajectory(file, "stale", std::nullopt);
    // Changes the project between the request and its result. The late read must not be shown, the
    // loading flag must clear, and the recording opened above must be gone too.
    model->useProject(project);
    scheduler.drain();
    EXPECT_FALSE(model->inspectingRecording());
    EXPECT_FALSE(model->loadingTrajectory());
}

} // namespace
} // namespace Solvarin::Testing
