#pragma once

#include "UI/Inspector/InspectorReadback.h"
#include "UI/State/EditorRecords.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorState;

/// One animator parameter as the inspector holds it; `id` is the name.
struct AnimatorParam {
    std::string id;
    std::string name;
    /// "Float", "Int", "Bool" or "Trigger"; any other text acts as "Float".
    std::string type = "Float";
    float floatValue = 0.0f;
    int64_t intValue = 0;
    bool boolValue = false;
};

/// One notify event of a clip; `eventTag` is shown as its name and sent as "name" and "eventTag".
struct AnimationEventItem {
    /// New for every item built; identifies log rows only.
    uint64_t id = 0;
    std::string eventType;
    std::string eventTag;
    float time = 0.0f;
    std::string payload;
    float volume = 1.0f;
    float pitchMin = 1.0f;
    float pitchMax = 1.0f;
    bool spatial = true;
};

/// One model file attached to the skeleton as extra clips.
struct AnimationClipSourceItem {
    /// The decimal index, ":" and the path.
    std::string id;
    int64_t index = -1;
    std::string name;
    std::string path;
    int64_t clipCount = 0;
};

/// The animation inspector's view state and writes for one entity: reads the "animation" section once a
/// second and, after each, the events of the current clip; sends every edit at once. Main thread.
///
/// Events are committed only to the clip their list was read for: after a clip change nothing is committed
/// until the new clip's events have arrived. While an event's name is empty (or spaces) the commit is held
/// and reads leave the list on screen alone; it is sent once every name has text again.
class AnimationInspectorModel {
public:
    using OpenTool = std::function<void(AnimationEditorPage)>;
    /// The fired-event log keeps the newest this many.
    static constexpr size_t kEventLogLimit = 6;
    /// The model file extensions the clip picker accepts, in order.
    static const std::vector<std::string>& modelExtensions();

    AnimationInspectorModel(EditorState& editor, std::string uuid, OpenTool openTool);
    ~AnimationInspectorModel();
    AnimationInspectorModel(const AnimationInspectorModel&) = delete;
    AnimationInspectorModel& operator=(const AnimationInspectorModel&) = delete;

    const std::string& uuid() const { return m_uuid; }
    /// Where the animator operations go: the entity of the animator the last read showed (the entity
    /// itself or its nearest ancestor), else the entity.
    const std::string& animatorUuid() const;
    /// Starts the 1 s timer (once) and reads; `stop` ends the timer.
    void start();
    void stop();
    void refreshAnimation();
    /// The apply step of an "animation" read, followed by an events read.
    void applyAnimation(const nlohmann::json& answer);
    /// Reads "animationEvents:<clipIndex>".
    void refreshEvents();
    /// The apply step of an events read for `clip`.
    void applyEvents(const nlohmann::json& answer, int64_t clip);

    // Playback, picked state and root motion; each sends its change at once.
    void chooseState(int64_t index);
    void setBlendDuration(float value);
    /// Sets the clip, sends it and reads the new clip's events at once.
    void chooseClip(int64_t index);
    void setPlaying(bool value);
    void setLooping(bool value);
    void setSpeed(float value);
    void setTime(float value);
    void restart();
    void setRootMotionEnabled(bool value);
    void setRootMotionPosition(bool value);
    void setRootMotionRotation(bool value);
    void updateRootMotion();
    /// Opens the animation document on a page; nothing without an open-tool action.
    void openTool(AnimationEditorPage page);

    // Parameters by row; a row past the list is ignored.
    void setParameterBool(size_t row, bool value);
    void setParameterInt(size_t row, int64_t value);
    void setParameterFloat(size_t row, float value);
    void fireTrigger(size_t row);

    // Events by row; a row past the list is ignored.
    /// Adds the trimmed `newEventName` at `newEventTime` (below 0 or not a number: 0) in time order.
    void addEvent();
    void setEventName(size_t row, const std::string& name);
    void setEventTime(size_t row, float time);
    void removeEvent(size_t row);
    /// The clip the event list on screen was read for; none before the first events read.
    std::optional<int64_t> eventsClip() const { return m_eventsClip; }
    /// True while an empty name holds the commit back.
    bool commitHeld() const { return m_commitHeld; }

    // Clip sources.
    /// Imports each file as a model and attaches what the project now holds; one read afterwards.
    void importClips(const std::vector<std::string>& paths);
    /// Opens the file picker for model files (several at once) and imports the choice.
    void chooseClipFiles();
    void removeClipSource(size_t row);

    /// Called after a read changed the fields.
    std::function<void()> onChanged;

    std::vector<std::string> clipNames;
    int64_t clipIndex = 0;
    std::vector<std::string> stateNames;
    int64_t stateIndex = 0;
    float blendDuration = 0.25f;
    bool playing = false;
    bool looping = true;
    float speed = 1.0f;
    float time = 0.0f;
    float duration = 0.0f;
    bool rootMotionEnabled = false;
    bool rootMotionPosition = true;
    bool rootMotionRotation = false;
    std::vector<AnimatorParam> parameters;
    std::vector<AnimationEventItem> clipEvents;
    std::string newEventName;
    float newEventTime = 0.0f;
    std::vector<AnimationEventItem> eventLog;
    std::vector<AnimationClipSourceItem> clipSources;
    bool showClipImporter = false;

private:
    void push(nlohmann::json change);
    void commitEvents();
    void changed();

    EditorState& m_editor;
    std::string m_uuid;
    std::string m_animatorUuid;
    OpenTool m_openTool;
    InspectorReadback m_readback;
    InspectorReadback m_eventReadback;
    uint64_t m_timer = 0;
    std::optional<int64_t> m_eventsClip;
    std::optional<int64_t> m_pendingEventsClip;
    bool m_commitHeld = false;
};

/// One event dictionary as the inspector reads it ("name", else "eventTag"); none when it has no tag.
std::optional<AnimationEventItem> animationEventItem(const nlohmann::json& entry);

} // namespace Solvarin
