/*
 * Drives the clip list, the selected clip's events and a preview clock for the animation target. A
 * refresh reads the clips, and their answer settles the selection before that clip's events are
 * read. Event edits change the list in memory first, then commitEvents sends it. While the page is
 * visible, a timer moves the preview by a fixed step, sounds the audio events passed over and
 * pushes the new time to the bridge. Reads and dialogs can replace the lists between calls, so an
 * index or reference into them must not be held across one.
 */
#include "UI/Animation/AnimationSequenceWindowModel.h"

#include "Core/UUID.h"
#include "UI/Animation/EventEditorFields.h"
#include "UI/State/EditorServices.h"
#include "UI/State/EditorState.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>

namespace Solvarin {

namespace {

std::string aswFloatText(float value)
{
    char buffer[64];
    // Without a format, to_chars writes the shortest text that reads back as the same float, so
    // 1.001 and 1.002 stay distinct in a signature where "%.2f" would make them equal.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

} // namespace

std::optional<AnimationClipInfo> AnimationClipInfo::fromDict(const nlohmann::json& dict)
{
    if (!dict.is_object())
        return std::nullopt;
    const auto index = dict.find("index");
    if (index == dict.end() || !index->is_number())
        return std::nullopt;
    AnimationClipInfo clip;
    // Far-out numbers are clamped before the conversion, which would be undefined for them.
    const double number = std::clamp(index->get<double>(), double(INT32_MIN), double(INT32_MAX));
    // clamp lets not-a-number through because its comparisons are false, so that is caught here
    // before the cast. Fractions are cut: 2.9 becomes 2.
    clip.index = std::isnan(number) ? 0 : int32_t(number);
    const auto name = dict.find("name");
    clip.name = name != dict.end() && name->is_string() ? name->get<std::string>() : "Clip";
    const auto duration = dict.find("duration");
    if (duration != dict.end() && duration->is_number())
        clip.duration = float(duration->get<double>());
    clip.id = UUID().value();
    return clip;
}

std::vector<std::string> AnimationClipInfo::signature(const std::vector<AnimationClipInfo>& clips)
{
    std::vector<std::string> lines;
    lines.reserve(clips.size());
    // The id is left out because it is fresh for every record; with it, each read would look like
    // a changed list.
    for (const AnimationClipInfo& clip : clips)
        lines.push_back(std::to_string(clip.index) + ":" + clip.name + ":" + aswFloatText(clip.duration));
    return lines;
}

std::string AnimationClipInfo::lengthText() const
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2fs", double(duration));
    return buffer;
}

float previewPitch(float pitchMin, float pitchMax, uint32_t draw)
{
    // A draw between non-finite bounds has no meaning; such an event still sounds, at its own pitch.
    if (!std::isfinite(pitchMin) || !std::isfinite(pitchMax))
        return 1.0f;
    // Bounds may come in either order, and the floor of 0.01 keeps the pitch above zero. For 1.2
    // and 0.8, lo is 0.8 and hi is 1.2, and a draw of 2^23 gives about 1.0; two negative bounds
    // both end at 0.01.
    const float lo = std::max(std::min(pitchMin, pitchMax), 0.01f);
    const float hi = std::max(std::max(pitchMin, pitchMax), lo);
    if (lo == hi)
        return lo;
    const uint32_t k = std::min(draw, AnimationSequenceWindowModel::kPitchSteps);
    // The top step returns hi itself, since lo + (hi - lo) can round to a slightly different
    // float.
    if (k == AnimationSequenceWindowModel::kPitchSteps)
        return hi;
    return lo + (hi - lo) * float(k) / float(AnimationSequenceWindowModel::kPitchSteps);
}

AnimationSequenceWindowModel::AnimationSequenceWindowModel(EditorState& editor, Hooks hooks)
    : m_editor(editor)
    , m_hooks(std::move(hooks))
    , m_readback(editor.bridge(), editor.scheduler())
    , m_eventReadback(editor.bridge(), editor.scheduler())
{
    EditorBridge& bridge = editor.bridge();
    // Empty hooks are filled here, so the rest of the class calls them without a check. The
    // defaults keep a reference to the bridge, which must therefore outlive this model.
    if (!m_hooks.playAudio)
        m_hooks.playAudio = [&bridge](const std::string& path, float volume, float pitch) {
            return bridge.playPreviewAudioClip(path, volume, pitch);
        };
    if (!m_hooks.audioDuration)
        m_hooks.audioDuration = [&bridge](const std::string& path) { return bridge.getPreviewAudioClipDuration(path); };
    if (!m_hooks.drawPitch)
        m_hooks.drawPitch = [generator = std::mt19937(std::random_device {}())]() mutable {
            // The distribution includes both ends, so kPitchSteps can be drawn and the upper pitch
            // bound can be reached.
            return std::uniform_int_distribution<uint32_t>(0, kPitchSteps)(generator);
        };
    m_targetObserver = m_editor.animationTargetUUID.observe(
        // Observers run before the value is stored, so the new target comes from the argument.
        [this](const std::optional<std::string>& target) {
            if (m_appeared)
                refreshClipsFor(target.value_or(""));
        });
    m_timer = m_editor.scheduler().startTimer(kTickSeconds, [this] { tick(); });
}

AnimationSequenceWindowModel::~AnimationSequenceWindowModel()
{
    // The observer and the timer both captured this, so they are removed before the members they
    // use are destroyed.
    m_editor.animationTargetUUID.stopObserving(m_targetObserver);
    m_editor.scheduler().stopTimer(m_timer);
}

void AnimationSequenceWindowModel::changed()
{
    if (onChanged)
        onChanged();
}

void AnimationSequenceWindowModel::previewChanged()
{
    if (onPreviewChanged)
        onPreviewChanged();
}

void AnimationSequenceWindowModel::appear()
{
    // From here on the observer refreshes on a target change. Earlier changes can be ignored
    // because the refresh below takes the current target.
    m_appeared = true;
    refreshClips();
}

void AnimationSequenceWindowModel::disappear()
{
    isPreviewPlaying = false;
    m_readback.cancel();
    m_eventReadback.cancel();
    // The empty target is sent directly, since syncPreviewTarget would send the active entity
    // again while m_visible is still set.
    m_editor.bridge().setAnimationPreviewTargetUUID("");
}

void AnimationSequenceWindowModel::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    // Hiding pauses the preview but keeps its time; showing the page again does not resume
    // playback.
    if (!visible)
        isPreviewPlaying = false;
    syncPreviewTarget();
    previewChanged();
}

void AnimationSequenceWindowModel::tick()
{
    if (m_visible)
        advancePreview();
}

// --- Clips ----------------------------------------------------------------------------------------------

void AnimationSequenceWindowModel::refreshClips()
{
    refreshClipsFor(m_editor.animationTargetUUID.get().value_or(""));
}

void AnimationSequenceWindowModel::refreshClipsFor(const std::string& target)
{
    // The old target and signature are taken before activeUUID is overwritten and travel with the
    // read, so applyClips can tell a real change from a repeated read.
    const std::optional<std::string> previousTarget = activeUUID;
    std::vector<std::string> previousSignature = AnimationClipInfo::signature(clips);
    activeUUID = target;
    if (target.empty()) {
        syncPreviewTarget();
        clips.clear();
        events.events.clear();
        events.untagged.clear();
        changed();
        return;
    }
    m_readback.read(target, "animationClips",
        [this, previousTarget, previousSignature = std::move(previousSignature), target](const nlohmann::json& answer) {
            applyClips(answer, previousTarget, previousSignature, target);
        });
}

void AnimationSequenceWindowModel::applyClips(const nlohmann::json& answer,
    const std::optional<std::string>& previousTarget, const std::vector<std::string>& previousSignature,
    const std::string& uuid)
{
    // Cleared before the answer is checked, so one without a usable "clips" array leaves an empty
    // list.
    clips.clear();
    const auto list = answer.is_object() ? answer.find("clips") : answer.end();
    if (answer.is_object() && list != answer.end() && list->is_array())
        for (const nlohmann::json& entry : *list)
            if (std::optional<AnimationClipInfo> clip = AnimationClipInfo::fromDict(entry))
                clips.push_back(std::move(*clip));
    // The same target with an equal signature, such as "0:Walk:1.5" before and after, keeps the
    // preview's time and play state. Anything else rewinds it, including the first refresh, which
    // has no previous target.
    const bool listChanged = !(previousTarget && *previousTarget == uuid) || AnimationClipInfo::signature(clips) != previousSignature;
    // The selection is a row, so a shorter list can leave it past the end: row 3 of a list now
    // holding two clips goes back to 0.
    if (selectedClipIndex >= clips.size())
        selectedClipIndex = 0;
    syncPreviewTarget();
    if (listChanged)
        syncPreviewToSelectedClip();
    changed();
    // Comes after the selection is settled, because the read asks for the events of the selected
    // clip's index.
    refreshEvents();
}

void AnimationSequenceWindowModel::selectClip(size_t row)
{
    // The row is stored unchecked. For one outside the list selectedClip() returns null, and the
    // code that reads or sends then uses clip index 0.
    selectedClipIndex = row;
    refreshEvents();
    syncPreviewToSelectedClip();
    changed();
}

const AnimationClipInfo* AnimationSequenceWindowModel::selectedClip() const
{
    return selectedClipIndex < clips.size() ? &clips[selectedClipIndex] : nullptr;
}

float AnimationSequenceWindowModel::selectedDuration() const
{
    const AnimationClipInfo* clip = selectedClip();
    return clip ? clip->duration : 0.0f;
}

// --- Events ---------------------------------------------------------------------------------------------

void AnimationSequenceWindowModel::refreshEvents()
{
    if (!activeUUID || activeUUID->empty()) {
        events.events.clear();
        events.untagged.clear();
        clearDraft();
        changed();
        return;
    }
    const AnimationClipInfo* clip = selectedClip();
    const int32_t clipIndex = clip ? clip->index : 0;
    // The section name carries the engine's clip number, not the row: a clip with index 7 in row 2
    // is read as "animationEvents:7".
    m_eventReadback.read(*activeUUID, "animationEvents:" + std::to_string(clipIndex),
        [this](const nlohmann::json& answer) { applyEvents(answer); });
}

void AnimationSequenceWindowModel::applyEvents(const nlohmann::json& answer)
{
    const std::optional<size_t> selection = events.selectedIndex;
    if (!events.apply(answer))
        return;
    hydrateAudioDurations();
    // "0.0" is the initial text, so it is swapped for a time inside the clip: "0.100" for a clip
    // of 2 s, "0.050" for one of 0.05 s. The result has three decimals and no longer matches, so
    // later reads leave it alone.
    if (newEventTimeText == "0.0" && selectedClip()) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.3f", double(std::min(selectedClip()->duration, 0.1f)));
        newEventTimeText = buffer;
    }
    // The selection is restored by position, and cleared when the new list is too short. loadDraft
    // also pauses the preview, so the preview listeners are told below as well.
    if (selection && *selection < events.events.size())
        loadDraft(*selection);
    else
        clearDraft();
    changed();
    previewChanged();
}

void AnimationSequenceWindowModel::loadDraft(size_t index)
{
    if (index >= events.events.size())
        return;
    isPreviewPlaying = false;
    events.select(index);
}

void AnimationSequenceWindowModel::presentAddEventDialog(const EventDialog& dialog)
{
    const float duration = selectedDuration();
    SequenceEvent initial;
    initial.eventType = newEventType;
    initial.eventTag = newEventTag;
    initial.payload = newEventPayload;
    initial.audioDuration = resolvedAudioDuration(newEventPayload);
    initial.id = UUID().value();
    initial.time = parseEventTimeText(newEventTimeText, duration);
    if (!dialog)
        return;
    const std::optional<SequenceEvent> result = dialog("Add Animation Event", initial, duration);
    if (!result)
        return;
    events.add(*result);
    commitEvents();
    changed();
}

void AnimationSequenceWindowModel::presentEditEventDialog(size_t index, const EventDialog& dialog)
{
    if (index >= events.events.size() || !dialog)
        return;
    // A copy, because the list may be replaced while the dialog is open and a reference into it
    // would dangle.
    const SequenceEvent initial = events.events[index];
    // Without a selected clip there is no length to limit by, so the event's own time is passed as
    // the limit.
    const float limit = selectedClip() ? selectedClip()->duration : initial.time;
    const std::optional<SequenceEvent> result = dialog("Edit Animation Event", initial, limit);
    // The dialog's loop may have applied a read that changed the list under it.
    if (!result || index >= events.events.size())
        return;
    events.replace(index, *result);
    commitEvents();
    changed();
}

void AnimationSequenceWindowModel::deleteEvent(size_t index)
{
    if (!events.remove(index))
        return;
    commitEvents();
    changed();
}

void AnimationSequenceWindowModel::commitEvents()
{
    const AnimationClipInfo* clip = selectedClip();
    const int32_t clipIndex = clip ? clip->index : 0;
    // The fallback name is "clip_0", since the index is 0 when no clip is selected.
    const std::string clipName = clip ? clip->name : "clip_" + std::to_string(clipIndex);
    commitClipEvents(m_editor.bridge(), m_editor.projectRootURL.get(), activeUUID.value_or(""), clipIndex, clipName,
        events.commitPayload());
}

void AnimationSequenceWindowModel::moveEvent(uint64_t id, float time, bool commit)
{
    // Without a selected clip the limit equals the requested time and so does not restrict it.
    const float limit = selectedClip() ? selectedClip()->duration : time;
    if (!events.move(id, time, limit))
        return;
    // During a drag only the list in memory follows the marker; the write waits for the call with
    // commit set.
    if (commit)
        commitEvents();
    changed();
}

// --- Preview --------------------------------------------------------------------------------------------

void AnimationSequenceWindowModel::syncPreviewTarget()
{
    m_editor.bridge().setAnimationPreviewTargetUUID(m_visible ? activeUUID.value_or("") : std::string());
}

void AnimationSequenceWindowModel::syncPreviewToSelectedClip()
{
    // The clock is reset even without an entity; only the push to the bridge needs one.
    previewTime = 0.0f;
    isPreviewPlaying = false;
    if (activeUUID && !activeUUID->empty())
        pushPreviewState(false);
    previewChanged();
}

void AnimationSequenceWindowModel::pushPreviewState(bool timeOnly)
{
    const AnimationClipInfo* clip = selectedClip();
    // The time is meaningless without its clip, so both go into the short record too. Play state,
    // loop and speed are added only for the full one.
    nlohmann::json record = {{"clipIndex", clip ? clip->index : 0}, {"time", previewTime}};
    if (!timeOnly) {
        record["playing"] = isPreviewPlaying;
        record["looping"] = isPreviewLooping;
        record["speed"] = previewSpeed;
    }
    m_editor.bridge().setAnimationPreviewPlaybackState(record);
}

void AnimationSequenceWindowModel::advancePreview()
{
    const AnimationClipInfo* clip = selectedClip();
    // Written as !(duration > 0) so that a not-a-number duration stops here as well as zero or a
    // negative one; fmod below needs a positive length.
    if (!isPreviewPlaying || !activeUUID || activeUUID->empty() || !clip || !(clip->duration > 0.0f))
        return;
    const float duration = clip->duration;
    const float start = previewTime;
    previewTime = start + previewSpeed * kPreviewStep;
    bool wrapped = false;
    if (previewTime >= duration) {
        if (isPreviewLooping) {
            // With a 1 s clip, speed 1 and a start of 0.98, the step reaches about 1.013 and wraps
            // to 0.013. fmod also brings a step longer than the whole clip back into range, which
            // a single subtraction would not.
            previewTime = std::fmod(previewTime, duration);
            wrapped = true;
        } else {
            // Stopping exactly on the end lets an event placed at the clip's duration still sound,
            // as fire includes the end of its range.
            previewTime = duration;
            isPreviewPlaying = false;
        }
    }
    if (!events.events.empty())
        triggerPreviewAudioEvents(start, previewTime, duration, wrapped);
    pushPreviewState(true);
    previewChanged();
}

void AnimationSequenceWindowModel::triggerPreviewAudioEvents(float from, float to, float duration, bool looped)
{
    // A wrapped step covers two stretches, the tail of the clip and its new beginning; as one
    // range it would start after its end and match nothing. duration is read only in this case, so
    // callers that never wrap pass 0.
    if (looped) {
        fire(from, duration);
        fire(0.0f, to);
    } else {
        fire(from, to);
    }
}

void AnimationSequenceWindowModel::fire(float rangeStart, float rangeEnd)
{
    // A copy: a sound's call may run the main loop, which may replace the list.
    const std::vector<SequenceEvent> list = events.events;
    // The range excludes its start and includes its end, both shifted by the tolerance, so
    // adjoining steps do not sound an event twice. An event at 0.5 sounds in the step from 0.467
    // to 0.5; in the next one 0.5001 < 0.5 fails.
    for (const SequenceEvent& event : list)
        if (event.isAudio() && rangeStart + kFireTolerance < event.time && event.time <= rangeEnd + kFireTolerance)
            triggerPreviewAudio(event);
}

void AnimationSequenceWindowModel::triggerPreviewAudio(const SequenceEvent& event)
{
    const std::string path = trimmedEventText(event.payload);
    if (path.empty())
        return;
    const float pitch = previewPitch(event.pitchMin, event.pitchMax, m_hooks.drawPitch());
    // Negative, not-a-number and (from no source) infinite volumes go out as silence.
    const float volume = std::isfinite(event.volume) && event.volume > 0.0f ? event.volume : 0.0f;
    m_hooks.playAudio(path, volume, pitch);
}

std::optional<float> AnimationSequenceWindowModel::resolvedAudioDuration(const std::string& path)
{
    const std::string trimmed = trimmedEventText(path);
    if (trimmed.empty())
        return std::nullopt;
    auto it = audioDurationCache.find(trimmed);
    // The key is the trimmed path, so padded and plain spellings share an entry. A length of 0 is
    // cached too: such a sound is looked up once and afterwards reported as none from the cache.
    if (it == audioDurationCache.end())
        it = audioDurationCache.emplace(trimmed, m_hooks.audioDuration(trimmed)).first;
    return it->second > 0.0f ? std::optional<float>(it->second) : std::nullopt;
}

void AnimationSequenceWindowModel::hydrateAudioDurations()
{
    for (SequenceEvent& event : events.events)
        event.audioDuration = resolvedAudioDuration(event.payload);
}

void AnimationSequenceWindowModel::togglePlay()
{
    isPreviewPlaying = !isPreviewPlaying;
    if (isPreviewPlaying && !events.events.empty())
        triggerPreviewAudioEvents(previewTime - kFireTolerance, previewTime, 0.0f, false);
    pushPreviewState(false);
    previewChanged();
}

void AnimationSequenceWindowModel::restart()
{
    // The play state is left alone, so a running preview carries on from the start and a paused
    // one waits there.
    previewTime = 0.0f;
    pushPreviewState(false);
    previewChanged();
}

void AnimationSequenceWindowModel::setLooping(bool looping)
{
    isPreviewLooping = looping;
    pushPreviewState(false);
    previewChanged();
}

void AnimationSequenceWindowModel::setSpeed(float speed)
{
    previewSpeed = speed;
    pushPreviewState(false);
    previewChanged();
}

void AnimationSequenceWindowModel::scrub(float time)
{
    const float old = previewTime;
    previewTime = time;
    isPreviewPlaying = false;
    // The range is ordered first, so dragging back from 0.8 to 0.3 sounds the events between them
    // just as dragging forward does.
    if (!events.events.empty())
        triggerPreviewAudioEvents(std::min(old, time), std::max(old, time), 0.0f, false);
    pushPreviewState(true);
    previewChanged();
}

} // namespace Solvarin
