#pragma once

#include "UI/Animation/SequenceEvent.h"
#include "UI/Inspector/InspectorReadback.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Solvarin {

class EditorState;

/// One clip of the animation target as the Clips page lists it. `id` is fresh for every record built.
struct AnimationClipInfo {
    uint64_t id = 0;
    /// The clip number the engine knows, which is what is sent; not the row.
    int32_t index = 0;
    std::string name;
    float duration = 0.0f;

    /// None without a numeric "index"; a missing name is "Clip", a missing duration 0.
    static std::optional<AnimationClipInfo> fromDict(const nlohmann::json& dict);
    /// One text per clip: index, ":", name, ":", the shortest text of the duration.
    static std::vector<std::string> signature(const std::vector<AnimationClipInfo>& clips);
    /// The row's length, "%.2fs".
    std::string lengthText() const;
};

/// The pitch of a one-shot between two bounds: lo = max(min, 0.01), hi = max(max, lo); lo when they are
/// equal; else lo + (hi − lo) × k / 2^24 for a draw k in [0, 2^24], hi for k = 2^24. Bounds that are not
/// finite play at pitch 1.
float previewPitch(float pitchMin, float pitchMax, uint32_t draw);

/// The Clips page: the target's clips, the selected clip's events (`ClipEventList`) with their add, edit,
/// delete, move and commit flows, and the preview clock with its one-shot sounds. Ticks every 1/30 s on
/// the editor's scheduler and advances the preview only while visible. Main thread.
class AnimationSequenceWindowModel {
public:
    static constexpr double kTickSeconds = 1.0 / 30.0;
    /// The clock's step at speed 1 (1/30 in single precision); it does not follow the real time between ticks.
    static constexpr float kPreviewStep = 0.033333335f;
    static constexpr float kFireTolerance = 0.0001f;
    static constexpr uint32_t kPitchSteps = 1u << 24;

    /// What the page reaches besides reads and event writes; each empty entry goes to the bridge
    /// (the draw to a seeded generator).
    struct Hooks {
        std::function<bool(const std::string& path, float volume, float pitch)> playAudio;
        std::function<float(const std::string& path)> audioDuration;
        /// A uniform draw in [0, 2^24].
        std::function<uint32_t()> drawPitch;
    };
    /// Runs the event dialog: the edited event, or none when cancelled.
    using EventDialog =
        std::function<std::optional<SequenceEvent>(const std::string& title, const SequenceEvent& initial, float duration)>;

    explicit AnimationSequenceWindowModel(EditorState& editor, Hooks hooks = {});
    ~AnimationSequenceWindowModel();
    AnimationSequenceWindowModel(const AnimationSequenceWindowModel&) = delete;
    AnimationSequenceWindowModel& operator=(const AnimationSequenceWindowModel&) = delete;

    // Life of the page.
    /// First showing: reads the clips.
    void appear();
    /// The page goes: playback stops, reads in flight are dropped, the preview shows no entity.
    void disappear();
    /// The host shows or hides the page; only a change acts.
    void setVisible(bool visible);
    bool isVisible() const { return m_visible; }
    /// One timer tick (the scheduler calls it): `advancePreview` while visible.
    void tick();

    // Clips.
    void refreshClips();
    /// Selects the clip at a row, reads its events and rewinds the preview.
    void selectClip(size_t row);
    /// The clip at `selectedClipIndex`, or null.
    const AnimationClipInfo* selectedClip() const;
    /// The selected clip's duration, 0 without one.
    float selectedDuration() const;
    /// The list and timeline are shown (else "No Animation Clips").
    bool showsEditor() const { return activeUUID && !activeUUID->empty() && !clips.empty(); }

    // Events.
    void refreshEvents();
    /// Selects the event at `index` and pauses the preview; nothing outside the list.
    void loadDraft(size_t index);
    void clearDraft() { events.clearSelection(); }
    void presentAddEventDialog(const EventDialog& dialog);
    void presentEditEventDialog(size_t index, const EventDialog& dialog);
    void deleteEvent(size_t index);
    /// Sends the clip's list (the kept tag-less events after the listed ones) and writes the backup.
    void commitEvents();
    /// A marker moved to `time`, limited to the clip; `commit` at the end of a drag.
    void moveEvent(uint64_t id, float time, bool commit);

    // Preview.
    void syncPreviewTarget();
    void syncPreviewToSelectedClip();
    void pushPreviewState(bool timeOnly);
    void advancePreview();
    void triggerPreviewAudioEvents(float from, float to, float duration, bool looped);
    void triggerPreviewAudio(const SequenceEvent& event);
    std::optional<float> resolvedAudioDuration(const std::string& path);
    /// The engine's length of a sound, uncached (the dialog's lookup after OK); 0 for an unknown file.
    float audioDurationOf(const std::string& path) { return m_hooks.audioDuration(path); }
    void hydrateAudioDurations();
    // The transport controls.
    void togglePlay();
    void restart();
    void setLooping(bool looping);
    void setSpeed(float speed);
    /// The Time slider: pauses, sounds the events between the old and new time, sends the time.
    void scrub(float time);

    /// After a change of clips, events, selection or the new-event texts.
    std::function<void()> onChanged;
    /// After a change of the preview's time, play state, loop or speed alone.
    std::function<void()> onPreviewChanged;

    std::vector<AnimationClipInfo> clips;
    size_t selectedClipIndex = 0;
    ClipEventList events;
    std::string newEventType = "audio";
    std::string newEventTag;
    std::string newEventTimeText = "0.0";
    std::string newEventPayload;
    /// After the first refresh never none; the empty text means no entity.
    std::optional<std::string> activeUUID;
    bool isPreviewPlaying = false;
    bool isPreviewLooping = true;
    float previewSpeed = 1.0f;
    float previewTime = 0.0f;
    std::unordered_map<std::string, float> audioDurationCache;

private:
    void refreshClipsFor(const std::string& target);
    void applyClips(const nlohmann::json& answer, const std::optional<std::string>& previousTarget,
        const std::vector<std::string>& previousSignature, const std::string& uuid);
    void applyEvents(const nlohmann::json& answer);
    void fire(float rangeStart, float rangeEnd);
    void changed();
    void previewChanged();

    EditorState& m_editor;
    Hooks m_hooks;
    InspectorReadback m_readback;
    InspectorReadback m_eventReadback;
    bool m_visible = false;
    bool m_appeared = false;
    uint64_t m_targetObserver = 0;
    uint64_t m_timer = 0;
};

} // namespace Solvarin
