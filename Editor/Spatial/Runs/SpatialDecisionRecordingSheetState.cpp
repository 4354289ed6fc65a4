/*
 * Steps through a recording's frames by timer, slider or play button, and runs its video export.
 * The shown position is a single index into the frames: below the action count it stands for a
 * decision, from there on for the final observation. Playback starts and stops through setPlaying,
 * which changes the flag and the timer together. Index, flags and timer have no lock, so the
 * export job works on its own copy of the recording and posts its result back to the main thread.
 */
#include "Spatial/Runs/SpatialDecisionRecordingSheetState.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

SpatialDecisionRecordingSheetState::SpatialDecisionRecordingSheetState(SpatialDecisionRecording recording,
    EditorScheduler& scheduler, Inspect inspect)
    : m_recording(std::move(recording))
    , m_scheduler(scheduler)
    , m_inspect(std::move(inspect))
{
}

SpatialDecisionRecordingSheetState::~SpatialDecisionRecordingSheetState()
{
    retire();
    if (m_timer)
        m_scheduler.stopTimer(m_timer);
}

double SpatialDecisionRecordingSheetState::sliderMaximum() const
{
    // At least 1, so a slider starting at 0 never gets an empty range: five frames give 4, one
    // frame gives 1.
    return std::max(1.0, static_cast<double>(m_recording.frames().size()) - 1);
}

std::string SpatialDecisionRecordingSheetState::positionText() const
{
    const size_t actions = m_recording.actions().size();
    if (m_index < actions)
        return "Decision " + std::to_string(m_index + 1) + " / " + std::to_string(actions);
    return "Final observation";
}

std::string SpatialDecisionRecordingSheetState::actionText() const
{
    if (m_index < m_recording.actions().size())
        return m_recording.actions()[m_index].label();
    return m_recording.terminalReason().empty() ? m_recording.outcome() : m_recording.terminalReason();
}

std::optional<SpatialTaskDecisionSelection> SpatialDecisionRecordingSheetState::alternate() const
{
    if (!m_inspect)
        return std::nullopt;
    return m_recording.decision(static_cast<int64_t>(m_index));
}

std::string SpatialDecisionRecordingSheetState::suggestedVideoName() const
{
    return m_recording.controller() + "-" + m_recording.seed() + ".mp4";
}

void SpatialDecisionRecordingSheetState::togglePlay()
{
    const size_t last = m_recording.frames().empty() ? 0 : m_recording.frames().size() - 1;
    if (!m_playing && m_index == last)
        m_index = 0;
    setPlaying(!m_playing);
    // Started on the only frame there is: nothing to play.
    if (m_playing && m_index == last)
        setPlaying(false);
    changed();
}

void SpatialDecisionRecordingSheetState::setPlaying(bool playing)
{
    m_playing = playing;
    // A running timer is stopped before a new one starts, so two timers can't both advance the
    // index.
    if (m_timer) {
        m_scheduler.stopTimer(m_timer);
        m_timer = 0;
    }
    if (playing)
        m_timer = m_scheduler.startTimer(1.0, [this] { tick(); });
}

void SpatialDecisionRecordingSheetState::tick()
{
    const size_t last = m_recording.frames().size() - 1;
    if (m_index < last)
        ++m_index;
    if (m_index >= last)
        setPlaying(false);
    changed();
}

void SpatialDecisionRecordingSheetState::setSlider(double value)
{
    setPlaying(false);
    const double top = static_cast<double>(m_recording.frames().size()) - 1;
    // Non-finite input becomes 0 first, because casting NaN to an integer is undefined. With five
    // frames, 2.9 shows index 2 and 9 shows index 4. The inner max keeps clamp's upper bound from
    // dropping below its lower one when there are no frames.
    m_index = static_cast<size_t>(std::clamp(std::trunc(std::isfinite(value) ? value : 0.0), 0.0, std::max(0.0, top)));
    changed();
}

void SpatialDecisionRecordingSheetState::tryAlternate()
{
    const auto selection = alternate();
    if (!selection)
        return;
    setPlaying(false);
    changed();
    // A selection exists only if m_inspect is set, so this never calls an empty function.
    m_inspect(*selection);
}

void SpatialDecisionRecordingSheetState::exportTo(const std::filesystem::path& destination)
{
    if (m_exporting)
        return;
    m_exporting = true;
    show("Exporting…");
    EditorScheduler& scheduler = m_scheduler;
    scheduler.postBackground(QueuePriority::UserInitiated,
        [this, recording = m_recording, destination, alive = lifetime(), &scheduler] {
            auto failure = recording.exportVideo(destination);
            scheduler.postMain([this, alive, failure = std::move(failure)] {
                // The sheet may be gone by now, so the lifetime token is tested before any member
                // is touched.
                if (alive.expired())
                    return;
                m_exporting = false;
                show(failure ? failure->description() : std::string("Video exported."));
            });
        });
}

} // namespace Solvarin
