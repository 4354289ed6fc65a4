/*
 * Turns engine answers about one entity's animation into fields an inspector can show, and sends
 * edits back through the editor's bridge. A repeating timer asks for the animation section; its
 * answer fills the clip, state, parameter and playback fields, and then the events of the current
 * clip are requested. Setters change the local field first and send it afterwards, so the view
 * shows the edit before the next read. Event edits share one path that sends the complete list,
 * guarded by the clip the list was read for, the clip still awaited and a hold while a name is
 * blank. Reads are tolerant: a value of the wrong kind is skipped or replaced by a default.
 */
#include "UI/Inspector/Sections/AnimationInspectorModel.h"

#include "UI/State/EditorState.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Solvarin {

using json = nlohmann::json;

namespace {

// The first id handed out is 1, so 0 stays the mark of an item that was never numbered. The
// counter is shared by all models in the process, and being atomic it gives no id twice even
// across threads.
uint64_t aimNextItemId()
{
    static std::atomic<uint64_t> next {0};
    return ++next;
}

/// A read key that is a number (booleans count); null for anything else.
const json* aimNumber(const json& info, const char* key)
{
    const auto it = info.find(key);
    return it != info.end() && (it->is_number() || it->is_boolean()) ? &*it : nullptr;
}

double aimDouble(const json& v)
{
    return v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>();
}

// A missing, non-numeric or non-finite value leaves the field as it was, so the caller's default
// or the last read value survives a partial answer.
void aimReadFloat(const json& info, const char* key, float& field)
{
    if (const json* v = aimNumber(info, key); v && std::isfinite(aimDouble(*v)))
        field = float(aimDouble(*v));
}

void aimReadBool(const json& info, const char* key, bool& field)
{
    if (const json* v = aimNumber(info, key))
        field = aimDouble(*v) != 0.0;
}

// Fractions are cut toward zero: 2.9 gives 2, -2.9 gives -2, and true gives 1. None is returned
// for a missing or non-finite value, which lets the caller pick its own fallback.
std::optional<int64_t> aimInteger(const json& info, const char* key)
{
    const json* v = aimNumber(info, key);
    if (!v)
        return std::nullopt;
    // An unsigned value above INT64_MAX is capped there, because a plain cast would turn it into a
    // negative number.
    if (v->is_number_integer())
        return v->is_number_unsigned() ? int64_t(std::min<uint64_t>(v->get<uint64_t>(), INT64_MAX)) : v->get<int64_t>();
    const double d = aimDouble(*v);
    if (!std::isfinite(d))
        return std::nullopt;
    // Both bounds lie inside the int64_t range of about 9.22e18; converting a double outside that
    // range is undefined.
    return int64_t(std::clamp(std::trunc(d), -9.0e18, 9.0e18));
}

std::string aimText(const json& info, const char* key)
{
    const auto it = info.find(key);
    return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
}

/// The text elements of a list in order (others skipped); none when it is no list.
std::optional<std::vector<std::string>> aimTextList(const json& info, const char* key)
{
    const auto it = info.find(key);
    if (it == info.end() || !it->is_array())
        return std::nullopt;
    std::vector<std::string> texts;
    for (const json& entry : *it)
        if (entry.is_string())
            texts.push_back(entry.get<std::string>());
    return texts;
}

// Accepts a list whole or not at all: one entry that is no object rejects it. An empty list
// passes, so it can clear what is shown. Callers test this before indexing the key, because
// operator[] on a const json requires the key to exist.
bool aimDictionaryList(const json& info, const char* key)
{
    const auto it = info.find(key);
    if (it == info.end() || !it->is_array())
        return false;
    return std::all_of(it->begin(), it->end(), [](const json& entry) { return entry.is_object(); });
}

std::string aimTrimmed(const std::string& text)
{
    // Only ASCII blanks count. The bytes of multi-byte UTF-8 characters are 0x80 or higher, so
    // trimming cannot cut one apart.
    const auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && space(text[begin]))
        ++begin;
    while (end > begin && space(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Trailing slashes are dropped first, so "models/run.fbx/" gives "run.fbx" and not an empty name.
// A path without a slash comes back whole.
std::string aimLastPathComponent(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// Events with equal times keep their relative order, so rows do not swap places between reads. The
// comparison needs times that are not NaN, which is why the places that set a time test for finite
// values.
void aimSortByTime(std::vector<AnimationEventItem>& events)
{
    std::stable_sort(events.begin(), events.end(),
        [](const AnimationEventItem& a, const AnimationEventItem& b) { return a.time < b.time; });
}

} // namespace

// A string "eventTag" wins over "name" even when it is empty: name "step" with eventTag "" yields
// no item. Used for both the clip's list and the fired events, so the two follow the same rules.
std::optional<AnimationEventItem> animationEventItem(const json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    AnimationEventItem item;
    std::string tag = aimText(entry, "name");
    // Entries without a type are judged by their payload: a non-empty one makes the event "audio",
    // otherwise the type stays empty.
    if (const auto type = entry.find("eventType"); type != entry.end() && type->is_string())
        item.eventType = type->get<std::string>();
    else
        item.eventType = aimText(entry, "payload").empty() ? "" : "audio";
    if (const auto eventTag = entry.find("eventTag"); eventTag != entry.end() && eventTag->is_string())
        tag = eventTag->get<std::string>();
    item.eventTag = std::move(tag);
    if (item.eventTag.empty())
        return std::nullopt;
    aimReadFloat(entry, "time", item.time);
    item.payload = aimText(entry, "payload");
    aimReadFloat(entry, "volume", item.volume);
    aimReadFloat(entry, "pitchMin", item.pitchMin);
    aimReadFloat(entry, "pitchMax", item.pitchMax);
    aimReadBool(entry, "spatial", item.spatial);
    item.id = aimNextItemId();
    return item;
}

const std::vector<std::string>& AnimationInspectorModel::modelExtensions()
{
    static const std::vector<std::string> extensions {"fbx", "obj", "gltf", "glb", "dae", "blend", "3ds", "stl",
        "ply", "x", "smd", "md5mesh", "md2", "md3", "ms3d", "lwo", "lws"};
    return extensions;
}

AnimationInspectorModel::AnimationInspectorModel(EditorState& editor, std::string uuid, OpenTool openTool)
    : m_editor(editor)
    , m_uuid(std::move(uuid))
    , m_openTool(std::move(openTool))
    , m_readback(editor.bridge(), editor.scheduler())
    , m_eventReadback(editor.bridge(), editor.scheduler())
{
}

// The timer callback holds a plain pointer to this model, so the timer has to end first. Stopping
// goes through the editor's scheduler, so the editor must outlive the model.
AnimationInspectorModel::~AnimationInspectorModel()
{
    stop();
}

// A second call starts no second timer but does read again. The direct read fills the view now
// instead of after the first second.
void AnimationInspectorModel::start()
{
    if (m_timer == 0)
        m_timer = m_editor.scheduler().startTimer(1.0, [this] { refreshAnimation(); });
    refreshAnimation();
}

// Zero means no timer; resetting it makes repeated calls harmless and lets start work again.
void AnimationInspectorModel::stop()
{
    if (m_timer != 0)
        m_editor.scheduler().stopTimer(m_timer);
    m_timer = 0;
}

void AnimationInspectorModel::changed()
{
    if (onChanged)
        onChanged();
}

void AnimationInspectorModel::refreshAnimation()
{
    m_readback.read(m_uuid, "animation", [this](const json& answer) { applyAnimation(answer); });
}

void AnimationInspectorModel::applyAnimation(const json& answer)
{
    const auto infoIt = answer.find("info");
    // Without an info object the lists of clips, states, events, log and sources are emptied and
    // no events read follows. Parameters, playback values and root motion flags keep their last
    // state.
    if (infoIt == answer.end() || !infoIt->is_object()) {
        clipNames.clear();
        stateNames.clear();
        clipEvents.clear();
        eventLog.clear();
        clipSources.clear();
        changed();
        return;
    }
    const json& info = *infoIt;
    // The two lists treat absence differently: without "clips" the known names stay, while without
    // "states" the names are emptied.
    if (auto clips = aimTextList(info, "clips"))
        clipNames = std::move(*clips);
    stateNames = aimTextList(info, "states").value_or(std::vector<std::string>());
    m_animatorUuid = aimText(info, "animatorEntity");

    clipSources.clear();
    if (aimDictionaryList(info, "clipSources"))
        for (const json& entry : info["clipSources"]) {
            AnimationClipSourceItem item;
            item.index = aimInteger(entry, "index").value_or(-1);
            item.name = aimText(entry, "name");
            item.path = aimText(entry, "path");
            item.clipCount = aimInteger(entry, "clipCount").value_or(0);
            // Removal is sent by index, so an entry without a usable index cannot be offered, nor
            // can one without a path.
            if (item.index < 0 || item.path.empty())
                continue;
            if (item.name.empty())
                item.name = aimLastPathComponent(item.path);
            // Index 2 and path "a/run.fbx" give "2:a/run.fbx". The index keeps two entries apart
            // when the same file is attached twice.
            item.id = std::to_string(item.index) + ":" + item.path;
            clipSources.push_back(std::move(item));
        }

    aimReadBool(info, "rootMotionEnabled", rootMotionEnabled);
    aimReadBool(info, "rootMotionPosition", rootMotionPosition);
    aimReadBool(info, "rootMotionRotation", rootMotionRotation);

    // Rebuilt from nothing on each read, so a row number is only good until the next answer.
    // Values an entry leaves out fall back to the defaults of a fresh parameter, not to the
    // previous reading.
    parameters.clear();
    if (aimDictionaryList(info, "parameters"))
        for (const json& entry : info["parameters"]) {
            AnimatorParam parameter;
            parameter.name = aimText(entry, "name");
            if (parameter.name.empty())
                continue;
            if (const auto type = entry.find("type"); type != entry.end() && type->is_string())
                parameter.type = type->get<std::string>();
            aimReadFloat(entry, "float", parameter.floatValue);
            parameter.intValue = aimInteger(entry, "int").value_or(0);
            aimReadBool(entry, "bool", parameter.boolValue);
            parameter.id = parameter.name;
            parameters.push_back(std::move(parameter));
        }

    aimReadBool(info, "playing", playing);
    aimReadBool(info, "looping", looping);
    aimReadFloat(info, "speed", speed);
    aimReadFloat(info, "time", time);
    aimReadFloat(info, "duration", duration);
    aimReadFloat(info, "blendDuration", blendDuration);

    // An answer without the index keeps the current one, still clamped to the list: index 7 with
    // three clips becomes 2. With no clip names there is no valid range, and the index stays
    // untouched.
    const int64_t clip = aimInteger(info, "clipIndex").value_or(clipIndex);
    if (!clipNames.empty())
        clipIndex = std::clamp<int64_t>(clip, 0, int64_t(clipNames.size()) - 1);
    const int64_t state = aimInteger(info, "stateIndex").value_or(stateIndex);
    if (!stateNames.empty())
        stateIndex = std::clamp<int64_t>(state, 0, int64_t(stateNames.size()) - 1);
    changed();
    // Must come after the clip index is settled, since the events request is built from it.
    refreshEvents();
}

// The clip number is copied into the callback, so an answer is filed under the clip it was asked
// for even if another has been chosen since.
void AnimationInspectorModel::refreshEvents()
{
    const int64_t clip = clipIndex;
    // A list read for another clip may not be committed until this clip's events have arrived.
    if (m_eventsClip != clip)
        m_pendingEventsClip = clip;
    m_eventReadback.read(m_uuid, "animationEvents:" + std::to_string(clip),
        [this, clip](const json& answer) { applyEvents(answer, clip); });
}

void AnimationInspectorModel::applyEvents(const json& answer, int64_t clip)
{
    const bool sameClip = m_eventsClip == clip;
    // The hold belongs to the old list; a list for another clip starts without it and may replace
    // what is shown.
    if (!sameClip)
        m_commitHeld = false;
    m_eventsClip = clip;
    // Only the awaited clip's answer lifts the block on commits. If clip 2 was chosen while clip 0
    // was shown, a late answer for clip 0 leaves the block in place until clip 2 arrives.
    if (m_pendingEventsClip == clip)
        m_pendingEventsClip.reset();
    // A held commit keeps the list being typed in: the engine's copy still has the old name.
    if (aimDictionaryList(answer, "events") && !(sameClip && m_commitHeld)) {
        std::vector<AnimationEventItem> events;
        for (const json& entry : answer["events"])
            if (auto item = animationEventItem(entry))
                events.push_back(std::move(*item));
        aimSortByTime(events);
        clipEvents = std::move(events);
    }
    // Fired events are logged even while a commit is held, since the log is separate from the list
    // being edited.
    if (aimDictionaryList(answer, "fired")) {
        for (const json& entry : answer["fired"])
            if (auto item = animationEventItem(entry))
                eventLog.push_back(std::move(*item));
        // New entries go to the end, so the oldest are cut from the front: five kept plus three
        // new make eight, and the first two go.
        if (eventLog.size() > kEventLogLimit)
            eventLog.erase(eventLog.begin(), eventLog.end() - kEventLogLimit);
    }
    changed();
}

void AnimationInspectorModel::push(json change)
{
    m_editor.bridge().setSkinnedMeshInfo(m_uuid, change);
}

// The blend duration travels in the same message as the state, so the engine receives both
// together.
void AnimationInspectorModel::chooseState(int64_t index)
{
    stateIndex = index;
    push({{"stateIndex", index}, {"blendDuration", blendDuration}});
}

void AnimationInspectorModel::setBlendDuration(float value)
{
    blendDuration = value;
    push({{"blendDuration", value}});
}

// The index is set before the events request, which reads it and blocks commits until the new
// clip's list is in.
void AnimationInspectorModel::chooseClip(int64_t index)
{
    clipIndex = index;
    push({{"clipIndex", index}});
    refreshEvents();
}

void AnimationInspectorModel::setPlaying(bool value)
{
    playing = value;
    push({{"playing", value}});
}

void AnimationInspectorModel::setLooping(bool value)
{
    looping = value;
    push({{"looping", value}});
}

void AnimationInspectorModel::setSpeed(float value)
{
    speed = value;
    push({{"speed", value}});
}

void AnimationInspectorModel::setTime(float value)
{
    time = value;
    push({{"time", value}});
}

void AnimationInspectorModel::restart()
{
    setTime(0.0f);
}

void AnimationInspectorModel::setRootMotionEnabled(bool value)
{
    rootMotionEnabled = value;
    updateRootMotion();
}

void AnimationInspectorModel::setRootMotionPosition(bool value)
{
    rootMotionPosition = value;
    updateRootMotion();
}

void AnimationInspectorModel::setRootMotionRotation(bool value)
{
    rootMotionRotation = value;
    updateRootMotion();
}

// Root motion, parameters and triggers go to this entity, while playback, events and clip sources
// go to the inspected one. The fallback covers the time before the first read and answers that
// name no animator.
const std::string& AnimationInspectorModel::animatorUuid() const
{
    return m_animatorUuid.empty() ? m_uuid : m_animatorUuid;
}

// The bridge call takes the three flags as one set, so changing one resends the other two as they
// stand.
void AnimationInspectorModel::updateRootMotion()
{
    m_editor.bridge().setAnimatorRootMotion(animatorUuid(), rootMotionEnabled, rootMotionPosition, rootMotionRotation);
}

void AnimationInspectorModel::openTool(AnimationEditorPage page)
{
    if (m_openTool)
        m_openTool(page);
}

// The engine is addressed by the parameter's name and type, not by row. The local value changes
// first, so it shows until the next read rebuilds the list.
void AnimationInspectorModel::setParameterBool(size_t row, bool value)
{
    if (row >= parameters.size())
        return;
    parameters[row].boolValue = value;
    m_editor.bridge().setAnimatorParameter(animatorUuid(), parameters[row].name, parameters[row].type, value);
}

void AnimationInspectorModel::setParameterInt(size_t row, int64_t value)
{
    if (row >= parameters.size())
        return;
    parameters[row].intValue = value;
    m_editor.bridge().setAnimatorParameter(animatorUuid(), parameters[row].name, parameters[row].type, value);
}

void AnimationInspectorModel::setParameterFloat(size_t row, float value)
{
    if (row >= parameters.size())
        return;
    parameters[row].floatValue = value;
    m_editor.bridge().setAnimatorParameter(animatorUuid(), parameters[row].name, parameters[row].type, value);
}

void AnimationInspectorModel::fireTrigger(size_t row)
{
    if (row < parameters.size())
        m_editor.bridge().fireAnimatorTrigger(animatorUuid(), parameters[row].name);
}

// Sends the whole list rather than a difference, so an edit in one row also resends the others.
void AnimationInspectorModel::commitEvents()
{
    // Only the clip the list was read for, and never while another clip's list is on its way.
    if (!m_eventsClip || m_pendingEventsClip)
        return;
    // One blank name holds back the complete list, and spaces count as blank. Clearing "step" to
    // type "jump" sends nothing until the first letter. An empty list has no blank name, so
    // removing the last event still sends an empty array.
    m_commitHeld = std::any_of(clipEvents.begin(), clipEvents.end(),
        [](const AnimationEventItem& item) { return aimTrimmed(item.eventTag).empty(); });
    if (m_commitHeld)
        return;
    json events = json::array();
    // The item id is left out; events get new ids when they are read back.
    for (const AnimationEventItem& item : clipEvents)
        events.push_back({{"name", item.eventTag}, {"eventType", item.eventType}, {"eventTag", item.eventTag},
            {"time", item.time}, {"payload", item.payload}, {"volume", item.volume}, {"pitchMin", item.pitchMin},
            {"pitchMax", item.pitchMax}, {"spatial", item.spatial}});
    m_editor.bridge().setAnimationEvents(m_uuid, int32_t(*m_eventsClip), events);
}

// Sorting comes before the commit, so the new event is sent in its place in time. The name field
// is cleared but the time is kept, ready for another event at the same moment.
void AnimationInspectorModel::addEvent()
{
    const std::string name = aimTrimmed(newEventName);
    if (name.empty())
        return;
    AnimationEventItem item;
    item.id = aimNextItemId();
    item.eventType = "audio";
    item.eventTag = name;
    item.time = std::isfinite(newEventTime) && newEventTime > 0.0f ? newEventTime : 0.0f;
    clipEvents.push_back(std::move(item));
    aimSortByTime(clipEvents);
    commitEvents();
    newEventName.clear();
}

// The text is stored untrimmed, so spaces typed in the middle of an edit are not taken away;
// trimming only decides whether the commit is held.
void AnimationInspectorModel::setEventName(size_t row, const std::string& name)
{
    if (row >= clipEvents.size())
        return;
    clipEvents[row].eventTag = name;
    commitEvents();
}

// The row is not moved here, so it stays under the user's cursor while the time changes. The next
// events read that replaces the list sorts it.
void AnimationInspectorModel::setEventTime(size_t row, float value)
{
    if (row >= clipEvents.size() || !std::isfinite(value))
        return;
    clipEvents[row].time = value;
    commitEvents();
}

void AnimationInspectorModel::removeEvent(size_t row)
{
    if (row >= clipEvents.size())
        return;
    clipEvents.erase(clipEvents.begin() + std::ptrdiff_t(row));
    commitEvents();
}

void AnimationInspectorModel::importClips(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    for (const std::string& path : paths) {
        // An empty result means nothing was imported; that file is skipped and the remaining ones
        // still go through.
        const std::string imported = m_editor.bridge().importAssetAtPath(path, "model");
        if (!imported.empty())
            m_editor.bridge().addAnimationSource(m_uuid, imported);
    }
    refreshAnimation();
}

// The flag is true only for the duration of the picker call and is cleared before the import
// begins. An empty choice ends in importClips without a read.
void AnimationInspectorModel::chooseClipFiles()
{
    showClipImporter = true;
    OpenPanelRequest request;
    request.allowedFileTypes = modelExtensions();
    request.allowsMultipleSelection = true;
    const std::vector<std::string> chosen = m_editor.dialogs().runOpenPanelItems(request);
    showClipImporter = false;
    importClips(chosen);
}

void AnimationInspectorModel::removeClipSource(size_t row)
{
    if (row >= clipSources.size())
        return;
    // The stored index is sent, not the row, because skipped entries make them differ: if entry 0
    // had no path, row 0 holds index 1.
    m_editor.bridge().removeAnimationSource(m_uuid, int32_t(clipSources[row].index));
    refreshAnimation();
}

} // namespace Solvarin
