/*
 * Keeps the state behind three inspector panels: an audio source, a reverb zone and a decal. They
 * share one cycle: a read delivers a JSON answer, an apply step copies the values of the right
 * kind into fields, and a callback tells the view. Edits change a field and go out through the
 * editor's bridge. The audio and reverb panels send their full record, so their fields should hold
 * a read state before an edit, whereas the decal sends only the key that changed. The reverb panel
 * also polls its weight on a timer between reads.
 */
#include "UI/Inspector/Sections/EffectInspectorModels.h"

#include "UI/State/EditorState.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace Solvarin {

namespace {

using nlohmann::json;

// The result points into the given object and is valid only as long as that object lives. Anything
// that is not an object simply has no members, so callers need not check the answer first.
const json* effectMember(const json& d, const char* key)
{
    if (!d.is_object())
        return nullptr;
    const auto it = d.find(key);
    return it == d.end() ? nullptr : &*it;
}

// A read keeps a field unless its value has the field's kind; flags are also read from numbers.
void effectTake(const json& d, const char* key, std::string& field)
{
    if (const json* v = effectMember(d, key); v && v->is_string())
        field = v->get<std::string>();
}
// Takes numbers only; a boolean leaves the field alone. The overload follows the field's C++ type,
// so changing that type also changes which JSON values are accepted.
void effectTake(const json& d, const char* key, float& field)
{
    if (const json* v = effectMember(d, key); v && v->is_number())
        field = v->get<float>();
}
void effectTake(const json& d, const char* key, bool& field)
{
    if (const json* v = effectMember(d, key); v && (v->is_boolean() || v->is_number()))
        field = v->is_boolean() ? v->get<bool>() : v->get<double>() != 0.0;
}

/// The numbers of a list of at least `least` numbers; none otherwise.
std::optional<std::vector<float>> effectNumbers(const json& d, const char* key, size_t least)
{
    const json* v = effectMember(d, key);
    if (!v || !v->is_array() || v->size() < least)
        return std::nullopt;
    std::vector<float> out;
    for (const json& element : *v) {
        // One wrong element rejects the whole list, so a caller keeps its old vector instead of a
        // mix of old and new components.
        if (!element.is_number())
            return std::nullopt;
        out.push_back(element.get<float>());
    }
    return out;
}

// A missing key or a value that is no list gives an empty result, and entries that are not text
// are left out.
std::vector<std::string> effectTexts(const json& d, const char* key)
{
    std::vector<std::string> out;
    if (const json* v = effectMember(d, key); v && v->is_array())
        for (const json& element : *v)
            if (element.is_string())
                out.push_back(element.get<std::string>());
    return out;
}

/// The dot segments of a path resolved, as a chosen or dropped file is taken.
std::string effectStandardPath(const std::string& path)
{
    // Works on the text alone and neither touches the disk nor follows links: "a/./b/../c.wav"
    // becomes "a/c.wav".
    return std::filesystem::path(path).lexically_normal().string();
}

/// One line on standard output: the inspectors' file failures never reach the editor console.
void effectReport(const std::string& line)
{
    // The line is passed as an argument because a path may contain percent signs. The flush makes
    // it appear at once even when output is buffered.
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace

// --- Audio source ----------------------------------------------------------------------------------------------

AudioInspectorModel::AudioInspectorModel(EditorState& editor, std::string entityUUID)
    : m_editor(editor)
    , m_uuid(std::move(entityUUID))
    , m_readback(editor.bridge(), editor.scheduler())
    , m_backendReadback(editor.bridge(), editor.scheduler())
{
}

void AudioInspectorModel::layoutChanged()
{
    if (onLayoutChanged)
        onLayoutChanged();
}

// Two independent reads: the source's own values, and the state of the audio backend. Each reports
// a layout change when its answer is applied.
void AudioInspectorModel::refresh()
{
    m_readback.read(m_uuid, "audio", [this](const json& answer) { apply(answer); });
    m_backendReadback.read(m_uuid, "audioBackend", [this](const json& answer) {
        const json* info = effectMember(answer, "info");
        // Reset first, so an answer without details shows the backend as unavailable and not with
        // its previous state.
        backendDiagnostic.clear();
        backendAvailable = false;
        if (info) {
            effectTake(*info, "diagnostic", backendDiagnostic);
            effectTake(*info, "available", backendAvailable);
        }
        layoutChanged();
    });
}

void AudioInspectorModel::apply(const json& answer)
{
    const json* info = effectMember(answer, "info");
    // An empty info object counts as no audio source. The fields return to defaults because a
    // later partial answer keeps whatever it does not mention, and values of a source that is gone
    // would otherwise show through.
    if (!info || !info->is_object() || info->empty()) {
        hasAudioSource = false;
        sourceType = "File";
        audioPath.clear();
        eventPath.clear();
        availableEvents.clear();
        volume = pitch = 1.0f;
        looping = playOnStart = stream = false;
        spatial = true;
        bus = "SFX";
        minDistance = 1.0f;
        maxDistance = 50.0f;
        rolloff = 1.0f;
        layoutChanged();
        return;
    }
    hasAudioSource = true;
    effectTake(*info, "sourceType", sourceType);
    effectTake(*info, "filePath", audioPath);
    effectTake(*info, "eventPath", eventPath);
    effectTake(*info, "volume", volume);
    effectTake(*info, "pitch", pitch);
    effectTake(*info, "looping", looping);
    effectTake(*info, "playOnStart", playOnStart);
    effectTake(*info, "spatial", spatial);
    effectTake(*info, "bus", bus);
    effectTake(*info, "stream", stream);
    effectTake(*info, "minDistance", minDistance);
    effectTake(*info, "maxDistance", maxDistance);
    effectTake(*info, "rolloff", rolloff);
    // The event list sits beside "info" in the answer, not inside it, and is replaced even when
    // absent.
    availableEvents = effectTexts(answer, "events");
    layoutChanged();
}

// Writes the full record, so a change to one field also resends the others as last read or edited.
void AudioInspectorModel::push()
{
    m_editor.bridge().setAudioSourceInfo(m_uuid,
        {{"sourceType", sourceType}, {"filePath", audioPath}, {"eventPath", eventPath}, {"volume", volume},
            {"pitch", pitch}, {"looping", looping}, {"playOnStart", playOnStart}, {"spatial", spatial},
            {"bus", bus}, {"stream", stream}, {"minDistance", minDistance}, {"maxDistance", maxDistance},
            {"rolloff", rolloff}});
}

// The read afterwards fetches the values the engine gave the new source; until it is applied the
// panel still shows none.
void AudioInspectorModel::add()
{
    m_editor.bridge().addAudioSource(m_uuid);
    refresh();
}

// Only the flag changes here; the remaining fields keep their values until the next read is
// applied.
void AudioInspectorModel::remove()
{
    m_editor.bridge().removeAudioSource(m_uuid);
    hasAudioSource = false;
    layoutChanged();
}

void AudioInspectorModel::chooseSourceType(const std::string& type)
{
    sourceType = type;
    push();
    layoutChanged();
}

void AudioInspectorModel::loadClip()
{
    OpenPanelRequest request;
    request.message = "Choose an audio clip";
    for (const char* extension : kAudioExtensions)
        request.allowedFileTypes.push_back(extension);
    if (const auto path = m_editor.dialogs().runOpenPanel(request))
        applyAudioPath(*path);
}

void AudioInspectorModel::clearClip()
{
    audioPath.clear();
    push();
    layoutChanged();
}

// Checks the type itself instead of relying on the picker's filter. Nothing is changed or sent for
// a file it turns down.
void AudioInspectorModel::applyAudioPath(const std::string& chosen)
{
    const std::string path = effectStandardPath(chosen);
    const std::filesystem::path file(path);
    // For "Take.WAV" this yields ".WAV", then "WAV" without the dot, then "wav", so the comparison
    // ignores case. The lambda takes an unsigned char because std::tolower is undefined for
    // negative values.
    std::string extension = file.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return char(std::tolower(c)); });
    if (std::find(kAudioExtensions.begin(), kAudioExtensions.end(), extension) == kAudioExtensions.end()) {
        effectReport("Unsupported audio type: " + file.filename().string());
        return;
    }
    const std::string imported = m_editor.bridge().importAssetAtPath(path, "audio");
    // An import that returns no path falls back to the chosen file's own path.
    audioPath = imported.empty() ? path : imported;
    push();
    layoutChanged();
}

// The event paths are fetched after the reload so that they come from the freshly loaded banks.
void AudioInspectorModel::reloadBanks()
{
    m_editor.bridge().reloadFMODStudioBanks();
    availableEvents = m_editor.bridge().getFMODStudioEventPaths();
    layoutChanged();
}

// The edited bound stops at the other one and never pushes it: with a maximum of 50, entering 60
// stores 50.
void AudioInspectorModel::setMinDistance(float value)
{
    minDistance = std::min(value, maxDistance);
    push();
}

// The mirror rule: with a minimum of 5, entering 3 stores 5.
void AudioInspectorModel::setMaxDistance(float value)
{
    maxDistance = std::max(minDistance, value);
    push();
}

// --- Reverb zone -----------------------------------------------------------------------------------------------

ReverbZoneInspectorModel::ReverbZoneInspectorModel(EditorState& editor, std::string entityUUID)
    : m_editor(editor)
    , m_uuid(std::move(entityUUID))
    , m_readback(editor.bridge(), editor.scheduler())
{
}

// The timer callback uses this object, so it must not outlive it. The editor has to exist until
// then, as its scheduler does the stopping.
ReverbZoneInspectorModel::~ReverbZoneInspectorModel()
{
    if (m_timer)
        m_editor.scheduler().stopTimer(m_timer);
}

void ReverbZoneInspectorModel::layoutChanged()
{
    if (onLayoutChanged)
        onLayoutChanged();
}

// May be called again each time the panel appears: the timer is started once, while the values are
// read anew.
void ReverbZoneInspectorModel::shown()
{
    if (!m_timer)
        m_timer = m_editor.scheduler().startTimer(kWeightPollSeconds, [this] { tick(); });
    refresh();
}

void ReverbZoneInspectorModel::refresh()
{
    m_readback.read(m_uuid, "reverb", [this](const json& answer) { apply(answer); });
}

void ReverbZoneInspectorModel::apply(const json& answer)
{
    const json* found = effectMember(answer, "info");
    // An absent or malformed info becomes an empty object, so one test decides whether a zone
    // exists. Without a zone the other fields are left as they were.
    const json info = found && found->is_object() ? *found : json::object();
    hasZone = !info.empty();
    if (hasZone) {
        effectTake(info, "snapshotPath", snapshotPath);
        // The target has three components, so extra numbers in the answer are ignored; with fewer
        // than three the old size stays.
        if (const auto v = effectNumbers(info, "size", 3))
            std::copy_n(v->begin(), 3, size.begin());
        if (const auto v = effectNumbers(info, "center", 3))
            std::copy_n(v->begin(), 3, center.begin());
        effectTake(info, "blendDistance", blendDistance);
        effectTake(info, "fadeTime", fadeTime);
        effectTake(info, "priority", priority);
        // A read without a weight shows none, unlike a poll.
        weight = 0.0f;
        effectTake(info, "weight", weight);
        snapshotPaths.clear();
        // The engine's list mixes kinds of paths, told apart by prefix: "snapshot:/Cave" is kept
        // and "event:/Door" is not.
        for (const std::string& path : effectTexts(answer, "events"))
            if (path.starts_with("snapshot:/"))
                snapshotPaths.push_back(path);
    }
    layoutChanged();
}

// Asks the bridge directly and takes only the weight, so polling cannot overwrite a field that is
// being edited. An answer without a weight keeps the last one.
void ReverbZoneInspectorModel::tick()
{
    if (!hasZone)
        return;
    const json info = m_editor.bridge().getAudioReverbZoneInfo(m_uuid);
    const float before = weight;
    effectTake(info, "weight", weight);
    // The view is told only when the value moved, which spares it a redraw on each poll of a
    // steady weight.
    if (weight != before && onWeightChanged)
        onWeightChanged();
}

// The weight is not sent, as it is only read from the engine. Priority is held as a float but goes
// out as an integer, with halves rounded away from zero: 2.5 becomes 3.
void ReverbZoneInspectorModel::push()
{
    m_editor.bridge().setAudioReverbZoneInfo(m_uuid,
        {{"snapshotPath", snapshotPath}, {"size", size}, {"center", center}, {"blendDistance", blendDistance},
            {"fadeTime", fadeTime}, {"priority", int64_t(std::lround(priority))}});
}

void ReverbZoneInspectorModel::add()
{
    m_editor.bridge().addAudioReverbZone(m_uuid);
    refresh();
}

// Clearing the flag also makes the timer's polls return early, though the timer itself keeps
// running.
void ReverbZoneInspectorModel::remove()
{
    m_editor.bridge().removeAudioReverbZone(m_uuid);
    hasZone = false;
    layoutChanged();
}

void ReverbZoneInspectorModel::reloadBanks()
{
    m_editor.bridge().reloadFMODStudioBanks();
    refreshSnapshots();
}

// Replaces only the choices on offer; the chosen snapshot path stays even if it is no longer among
// them.
void ReverbZoneInspectorModel::refreshSnapshots()
{
    snapshotPaths.clear();
    for (const std::string& path : m_editor.bridge().getFMODStudioEventPaths())
        if (path.starts_with("snapshot:/"))
            snapshotPaths.push_back(path);
    layoutChanged();
}

void ReverbZoneInspectorModel::chooseSnapshot(const std::string& path)
{
    snapshotPath = path;
    push();
}

// --- Decal -----------------------------------------------------------------------------------------------------

DecalInspectorModel::DecalInspectorModel(EditorState& editor, std::string entityUUID)
    : m_editor(editor)
    , m_uuid(std::move(entityUUID))
    , m_readback(editor.bridge(), editor.scheduler())
{
}

void DecalInspectorModel::refresh()
{
    m_readback.read(m_uuid, "decal", [this](const json& answer) { apply(answer); });
}

void DecalInspectorModel::apply(const json& answer)
{
    // An answer without info leaves the fields as they are and does not notify the view.
    const json* info = effectMember(answer, "info");
    if (!info || !info->is_object())
        return;
    // Emptied before filling, so a slot whose texture was cleared disappears instead of keeping
    // its old path.
    texturePaths.clear();
    if (auto v = effectNumbers(*info, "color", 4))
        tint = std::move(*v);
    effectTake(*info, "opacity", opacity);
    effectTake(*info, "softness", softness);
    if (auto v = effectNumbers(*info, "tiling", 2))
        tiling = std::move(*v);
    if (auto v = effectNumbers(*info, "offset", 2))
        offset = std::move(*v);
    // The slot's raw name serves both as the key in the answer and as the key in the map, so
    // lookups must use the same text.
    for (const Slot& slot : kSlots)
        if (const json* path = effectMember(*info, slot.raw); path && path->is_string())
            texturePaths[slot.raw] = path->get<std::string>();
    if (onChanged)
        onChanged();
}

// Carries only the keys that changed, so other decal values are not resent with an edit.
void DecalInspectorModel::send(const json& values)
{
    m_editor.bridge().setDecalInfo(m_uuid, values);
}

void DecalInspectorModel::pickTint()
{
    ColorPanelRequest request;
    request.title = "Tint";
    // The request needs four components; any the tint lacks are filled with 1.
    for (size_t i = 0; i < 4; ++i)
        request.color[i] = i < tint.size() ? tint[i] : 1.0f;
    if (const auto chosen = m_editor.dialogs().runColorPanel(request)) {
        // The picked alpha is not used. setTint does not notify the view itself, so that is done
        // here after the choice; a cancelled panel changes nothing.
        setTint((*chosen)[0], (*chosen)[1], (*chosen)[2]);
        if (onChanged)
            onChanged();
    }
}

// Alpha is fixed at 1, since the decal has a separate opacity value.
void DecalInspectorModel::setTint(float r, float g, float b)
{
    tint = {r, g, b, 1.0f};
    send({{"color", tint}});
}

void DecalInspectorModel::setOpacity(float value)
{
    opacity = value;
    send({{"opacity", value}});
}

void DecalInspectorModel::setSoftness(float value)
{
    softness = value;
    send({{"softness", value}});
}

// Both components are sent together: with tiling 1 and 1, setting axis 1 to 4 sends 1 and 4. An
// axis outside the list changes nothing, and the current values are sent again.
void DecalInspectorModel::setTiling(size_t axis, float value)
{
    if (axis < tiling.size())
        tiling[axis] = value;
    send({{"tiling", tiling}});
}

void DecalInspectorModel::setOffset(size_t axis, float value)
{
    if (axis < offset.size())
        offset[axis] = value;
    send({{"offset", offset}});
}

void DecalInspectorModel::loadSlot(const std::string& slot)
{
    OpenPanelRequest request;
    request.message = "Choose a decal texture";
    for (const char* extension : kImageExtensions)
        request.allowedFileTypes.push_back(extension);
    if (const auto path = m_editor.dialogs().runOpenPanel(request))
        applyTexturePath(*path, slot);
}

// The imported path is preferred, with the chosen one as fallback. After a successful load the
// slots are read back, so the panel shows what the engine reports; a failed load leaves them alone
// and prints a line.
void DecalInspectorModel::applyTexturePath(const std::string& chosen, const std::string& slot)
{
    const std::string path = effectStandardPath(chosen);
    const std::string imported = m_editor.bridge().importAssetAtPath(path, "texture");
    const std::string load = imported.empty() ? path : imported;
    if (m_editor.bridge().loadDecalTexture(m_uuid, slot, load))
        refresh();
    else
        effectReport("Engine failed to load decal texture at path: " + load);
}

void DecalInspectorModel::clearSlot(const std::string& slot)
{
    m_editor.bridge().clearDecalTexture(m_uuid, slot);
    refresh();
}

// Uses find because operator[] would add an empty entry and cannot be called on a const map. A
// slot without a texture gives an empty string.
std::string DecalInspectorModel::pathOf(const std::string& slot) const
{
    const auto it = texturePaths.find(slot);
    return it == texturePaths.end() ? std::string() : it->second;
}

} // namespace Solvarin
