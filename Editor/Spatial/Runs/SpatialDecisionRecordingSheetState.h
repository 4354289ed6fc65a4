#pragma once

#include "Spatial/Runs/SpatialDecisionRecording.h"
#include "Spatial/Tools/SpatialSheetShell.h"
#include "UI/State/EditorServices.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Solvarin {

/// The decision recording sheet's state and rules: the frame shown, playback at one frame per second on the
/// scheduler's timer, the video export on a background thread, and the hand-over of a decision for an
/// alternate action. Main thread.
class SpatialDecisionRecordingSheetState : public SpatialSheetShell {
public:
    using Inspect = std::function<void(const SpatialTaskDecisionSelection&)>;

    SpatialDecisionRecordingSheetState(SpatialDecisionRecording recording, EditorScheduler& scheduler,
        Inspect inspect = {});
    ~SpatialDecisionRecordingSheetState();

    const SpatialDecisionRecording& recording() const { return m_recording; }
    size_t index() const { return m_index; }
    bool playing() const { return m_playing; }
    bool exporting() const { return m_exporting; }

    /// Play and the slider need two frames.
    bool canScrub() const { return m_recording.frames().size() >= 2; }
    double sliderMaximum() const;
    /// "Play" or "Pause".
    const char* playTitle() const { return m_playing ? "Pause" : "Play"; }
    /// "Decision <i> / <n>", or "Final observation" on the last frame.
    std::string positionText() const;
    /// The decision's action label, or on the last frame the terminal reason (the outcome when it is empty).
    std::string actionText() const;
    /// The decision behind the shown frame, when the sheet was given a hand-over and the trial sits in a run.
    std::optional<SpatialTaskDecisionSelection> alternate() const;
    /// "<controller>-<seed>.mp4".
    std::string suggestedVideoName() const;

    /// Play from the first frame when on the last one, else pause or resume.
    void togglePlay();
    /// A slider move: stops playback and shows the frame at the value, truncated.
    void setSlider(double value);
    /// Stops playback and hands the shown frame's decision over.
    void tryAlternate();
    /// Exports to `destination` (replacing a file there) off the main thread; "Exporting…" until it ends with
    /// "Video exported." or the error's text.
    void exportTo(const std::filesystem::path& destination);

private:
    void setPlaying(bool playing);
    void tick();

    SpatialDecisionRecording m_recording;
    EditorScheduler& m_scheduler;
    Inspect m_inspect;
    size_t m_index = 0;
    bool m_playing = false;
    bool m_exporting = false;
    EditorScheduler::TimerId m_timer = 0;
};

} // namespace Solvarin
