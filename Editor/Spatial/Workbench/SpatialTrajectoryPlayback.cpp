/*
 * Opens a recorded trajectory and plays it back in the workbench model. The files are read on a
 * background queue and the result is published on the main queue, where the operation serial and
 * the alive token decide whether it still applies. Once the frames are published, a timer moves
 * frameIndex forward, and the lookups at the end turn that index into the shown frame and the
 * selected body. Playback needs at least two frames, and opening a recording pauses the one that
 * is running.
 */
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include "UI/State/EditorServices.h"

#include <cmath>

namespace Solvarin {

namespace {

/// "<controller title> · <n> frames · <outcome>".
std::string recordingStatus(const nlohmann::json& result, size_t frameCount)
{
    // A missing or non-string controller becomes "Recording", which still passes through the title
    // lookup.
    const auto controller = result.find("controller");
    const std::string title
        = spatialControllerTitle(controller != result.end() && controller->is_string() ? controller->get<std::string>()
                                                                                       : std::string("Recording"));
    std::optional<std::string> outcome;
    const auto termination = result.find("termination");
    if (termination != result.end() && termination->is_object()) {
        const auto reason = termination->find("reason");
        if (reason != termination->end() && reason->is_string()) {
            SpatialTermination end {reason->get<std::string>(), std::nullopt};
            const auto entity = termination->find("entity_id");
            // An unsigned id above INT64_MAX would turn negative in get<int64_t>(), so it is left
            // out and the label is built from the reason alone.
            if (entity != termination->end() && entity->is_number_integer()
                && !(entity->is_number_unsigned() && entity->get<uint64_t>() > uint64_t(INT64_MAX)))
                end.entityID = entity->get<int64_t>();
            outcome = end.label();
        }
    }
    // Without a usable termination reason the success flag decides, and a missing or non-boolean
    // flag counts as "Stopped".
    if (!outcome) {
        const auto success = result.find("success");
        outcome = success != result.end() && success->is_boolean() && success->get<bool>() ? "Target reached" : "Stopped";
    }
    return title + " · " + std::to_string(frameCount) + " frames · " + *outcome;
}

} // namespace

void SpatialWorkbenchModel::inspectTrajectory(const Path& url, const std::string& title, std::optional<int64_t> startingAt)
{
    if (isBusy())
        return;
    bumpSerial();
    // Copied after the bump, so a later change of the serial makes the completion below drop its
    // result.
    const uint64_t serial = m_operationSerial;
    loadingTrajectory.set(true);
    pause();
    status.set("Opening recording…");

    std::weak_ptr<bool> alive = m_alive;
    EditorScheduler* scheduler = &m_scheduler;
    // The background step works on captured copies and the scheduler pointer, so no model member
    // is read off the main queue; this is only handed on to the main-queue callback.
    m_scheduler.postBackground(QueuePriority::UserInitiated, [this, alive, scheduler, serial, url, title, startingAt] {
        auto read = std::make_shared<SpatialFileResult<SpatialTrajectory>>(SpatialTrajectoryFile::read(url));
        // The vision recording beside the trajectory, when there is one; its absence is no failure.
        auto vision = std::make_shared<std::optional<SpatialVisionRecording>>(
            *read ? SpatialVisionRecording::read(read->value().folder) : std::nullopt);
        scheduler->postMain([this, alive, serial, title, startingAt, read, vision] {
            // The alive test comes first, because reading m_operationSerial already needs the
            // model to exist.
            if (alive.expired() || serial != m_operationSerial)
                return;
            loadingTrajectory.set(false);
            if (!*read) {
                status.set("Could not open trajectory: " + read->error().description());
                return;
            }
            SpatialTrajectory trajectory = std::move(*read).value();
            inspectingRecording.set(true);
            recordingTitle.set(title);
            showRuns.set(false);
            // Counted before the move below, after which trajectory.frames can no longer be relied
            // on.
            const size_t frameCount = trajectory.frames.size();
            result.set(std::move(trajectory.result));
            frames.set(std::move(trajectory.frames));
            // Picks the first frame at or after the requested tick: with ticks 0, 10 and 20 and a
            // request for 12, the index is 2. If no frame is that late, it stays 0.
            size_t index = 0;
            if (startingAt) {
                const auto& list = frames();
                for (size_t i = 0; i < list.size(); ++i)
                    if (list[i].tick >= *startingAt) {
                        index = i;
                        break;
                    }
            }
            frameIndex.set(index);
            recordedVisionDirectory.set(trajectory.folder);
            recordedVision.set(std::move(*vision));
            previewRevision.set(previewRevision() + 1);
            const nlohmann::json target = goal();
            const auto entity = target.is_object() ? target.find("entity_id") : target.end();
            // The goal's entity becomes the selection when its id is an integer that fits int64_t;
            // in every other case entity 2 is selected.
            selectedEntity.set(entity != target.end() && entity->is_number_integer()
                        && !(entity->is_number_unsigned() && entity->get<uint64_t>() > uint64_t(INT64_MAX))
                    ? entity->get<int64_t>()
                    : 2);
            status.set(recordingStatus(result(), frameCount));
            // A recording opened at a given tick stays still on that frame; otherwise it starts
            // playing if the workspace is visible.
            if (workspaceVisible && !startingAt)
                togglePlayback();
        });
    });
}

void SpatialWorkbenchModel::togglePlayback()
{
    if (playing()) {
        pause();
        return;
    }
    const size_t count = frames().size();
    // Besides having nothing to step through, a count of zero would make count - 1 below wrap
    // around.
    if (count < 2)
        return;
    // Starting again at the end rewinds first, since the first tick would otherwise pause at once.
    if (frameIndex() >= count - 1)
        frameIndex.set(0);
    playing.set(true);
    std::weak_ptr<bool> alive = m_alive;
    m_playbackTimer = m_scheduler.startTimer(kPlaybackIntervalSeconds, [this, alive] {
        if (!alive.expired())
            playbackTick();
    });
}

void SpatialWorkbenchModel::playbackTick()
{
    const size_t count = frames().size();
    if (count == 0) {
        pause();
        return;
    }
    // Frames per tick are twice the rate with the fraction dropped: a rate of 1.0 gives 2, 0.75
    // gives 1, and 0.4 gives 0, which holds the frame.
    const double step = std::trunc(2.0 * playbackRate());
    const size_t last = count - 1;
    // A negative or absurd rate never moves backwards or past the end.
    const size_t advance = step > 0 ? static_cast<size_t>(std::min(step, double(count))) : 0;
    // With ten frames, index 8 and an advance of 4, the minimum lands on 9, the last index, and
    // playback pauses there.
    frameIndex.set(std::min(frameIndex() + advance, last));
    if (frameIndex() == last)
        pause();
}

// Empty when the index lies outside the list, as it does when no frames are loaded.
std::optional<SpatialFrame> SpatialWorkbenchModel::current() const
{
    const auto& list = frames();
    if (frameIndex() < list.size())
        return list[frameIndex()];
    return std::nullopt;
}

std::optional<SpatialFrame::Body> SpatialWorkbenchModel::selectedRecordedBody() const
{
    const auto frame = current();
    if (!frame)
        return std::nullopt;
    const int64_t wanted = selectedEntity();
    for (const auto& body : frame->entities)
        if (body.id == wanted)
            return body;
    // A body that the current frame leaves out is looked up in the first frame instead. front() is
    // valid here because current() has already found a frame.
    for (const auto& body : frames().front().entities)
        if (body.id == wanted)
            return body;
    return std::nullopt;
}

} // namespace Solvarin
